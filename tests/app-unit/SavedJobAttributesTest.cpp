// A queued job's attributes as PAPPL 1.3.1 loads them at start: the ones
// it made for the job, then the saved ones (which hold the same names
// again, from the previous start) added through the check.
#include <gtest/gtest.h>

#include <string>

#include <cups/cups.h>

#include "SavedJobAttributes.h"

namespace
{

int CountNamed(ipp_t *ipp, const std::string &name)
{
  int count = 0;
  for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr; attr = ippNextAttribute(ipp))
    if (ippGetName(attr) && name == ippGetName(attr))
      ++count;
  return count;
}

// The attributes PAPPL gives a job it creates from the state file.
void AddMadeAttributes(ipp_t *job, int jobId)
{
  std::string uri = "ipp://localhost:8631/ipp/print/receipt/" + std::to_string(jobId);
  ippAddString(job, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, "tester");
  ippAddInteger(job, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(job, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
}

} // namespace

TEST(SavedJobAttributes, EachAttributeOnceAcrossRestarts)
{
  // What was saved at the first stop: the made attributes and the client's.
  ipp_t *saved = ippNew();
  AddMadeAttributes(saved, 7);
  ippAddString(saved, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "kitchen ticket");
  ippAddString(saved, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-cut-document", nullptr, "full-after");
  ippAddSeparator(saved);

  // Two restarts: each makes the job anew and loads what the last saved.
  for (int start = 1; start <= 2; ++start)
  {
    SCOPED_TRACE("start " + std::to_string(start));
    ipp_t *job = ippNew();
    AddMadeAttributes(job, 7);
    AddSavedJobAttributes(job, saved);
    for (const char *name : {"job-originating-user-name", "job-id", "job-uri", "job-name", "wj-cut-document"})
      EXPECT_EQ(CountNamed(job, name), 1) << name;
    EXPECT_EQ(ippGetInteger(ippFindAttribute(job, "job-id", IPP_TAG_INTEGER), 0), 7);
    EXPECT_STREQ(ippGetString(ippFindAttribute(job, "wj-cut-document", IPP_TAG_KEYWORD), 0, nullptr),
                 "full-after");
    ippDelete(saved);
    saved = job; // saved again at the next stop
  }
  ippDelete(saved);
}
