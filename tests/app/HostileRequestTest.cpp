// Requests and sequences of requests that ended the server or left a job
// in a state it could not leave, through the real server on loopback: after
// each sequence the server still answers, and the next receipt prints.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

using namespace wjapp;

namespace
{

constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";

int JobIdOf(const IppPtr &response)
{
  ipp_attribute_t *id = response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  return id ? ippGetInteger(id, 0) : 0;
}

ipp_status_t StatusOf(const IppPtr &response)
{
  return response ? ippGetStatusCode(response.get()) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

struct Session
{
  AppWithPrinter &app;
  int jobId = 0;      // the job the sequence made
  std::string failed; // what went wrong on the way
};

// Create-Job, with job-hold-until (or job-hold-until-time seconds ahead,
// for a number) when hold is not empty.
void CreateJob(Session &s, const std::string &hold = "")
{
  ipp_t *request = NewRequest(IPP_OP_CREATE_JOB, s.app.uri);
  if (!hold.empty() && std::isdigit(static_cast<unsigned char>(hold[0])))
    ippAddDate(request, IPP_TAG_JOB, "job-hold-until-time", ippTimeToDate(time(nullptr) + std::stoi(hold)));
  else if (!hold.empty())
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, hold.c_str());
  IppPtr response = DoRequest(s.app.uri, request);
  s.jobId = JobIdOf(response);
  if (!s.jobId)
    s.failed = std::string("Create-Job: ") + ippErrorString(StatusOf(response));
}

void JobRequest(Session &s, ipp_op_t op)
{
  if (StatusOf(SendRequest(s.app.uri, op, s.app.uri, s.jobId)) > IPP_STATUS_OK_EVENTS_COMPLETE)
    s.failed = std::string(ippOpString(op)) + " refused";
}

void PrinterRequest(Session &s, ipp_op_t op)
{
  if (StatusOf(SendRequest(s.app.uri, op, s.app.uri)) > IPP_STATUS_OK_EVENTS_COMPLETE)
    s.failed = std::string(ippOpString(op)) + " refused";
}

void HoldWithNoHold(Session &s)
{
  ipp_t *request = NewRequest(IPP_OP_HOLD_JOB, s.app.uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", s.jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "no-hold");
  if (StatusOf(DoRequest(s.app.uri, request)) > IPP_STATUS_OK_EVENTS_COMPLETE)
    s.failed = "Hold-Job no-hold refused";
}

// The document of the job the sequence made.
bool SendDocument(Session &s, const Bytes &document)
{
  const std::string path = PrivateDir("document") + "/sent.bin";
  WriteBytes(path, document);
  ipp_t *request = NewRequest(IPP_OP_SEND_DOCUMENT, s.app.uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", s.jobId);
  ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CommandFormat);
  return StatusOf(DoRequest(s.app.uri, request, path)) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

Bytes Marked(const std::string &mark)
{
  return Bytes(mark.begin(), mark.end());
}

bool Contains(const Bytes &bytes, const Bytes &part)
{
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Whether the printer received the bytes within the bound, looked for as
// they arrive rather than once the job's connection has closed.
bool Printed(wjtest::FakePrinter &printer, const Bytes &mark, int timeoutSeconds = 30)
{
  for (int i = 0; i < timeoutSeconds * 10; ++i)
  {
    for (const wjtest::FakeConnection &connection : wjtest::FakePrinterConnections(printer))
      if (Contains(connection.bytes, mark))
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Print-Job of a document in the printer's own format; its job id.
int PrintCommandJob(AppWithPrinter &app, const Bytes &document)
{
  SubmitResult submitted = SubmitJob(app.uri, document, CommandFormat, {});
  return submitted.status <= IPP_STATUS_OK_EVENTS_COMPLETE ? submitted.jobId : 0;
}

// PAPPL's rule for "weekend": due at once from Friday 18:00 local time on.
bool IsWeekendForPappl()
{
  time_t now = time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return local.tm_wday == 0 || local.tm_wday == 6 || (local.tm_wday == 5 && local.tm_hour >= 18);
}

// How the sequence's own job must end up, once a later job has printed.
enum class After
{
  NoJob,       // the sequence made no job to look at
  WaitsHeld,   // held (by its time, or for its document)
  PrintsOnSend // held for its document; Send-Document prints it
};

} // namespace

// Each sequence, then another job: the server answers, the other job
// prints, and the sequence's job is where IPP says it must be.
TEST(HostileRequests, SequencesLeaveTheServerServing)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  struct Case
  {
    const char *what;
    std::function<void(Session &)> run;
    After after;
  };
  const Case cases[] = {
      {"Create-Job, Release-Job",
       [](Session &s) {
         CreateJob(s);
         JobRequest(s, IPP_OP_RELEASE_JOB);
       },
       After::PrintsOnSend},
      {"Create-Job held indefinitely, Release-Job",
       [](Session &s) {
         CreateJob(s, "indefinite");
         JobRequest(s, IPP_OP_RELEASE_JOB);
       },
       After::PrintsOnSend},
      {"Create-Job, Hold-Job no-hold",
       [](Session &s) {
         CreateJob(s);
         HoldWithNoHold(s);
       },
       After::PrintsOnSend},
      {"Hold-New-Jobs, Create-Job, Release-Held-New-Jobs",
       [](Session &s) {
         PrinterRequest(s, IPP_OP_HOLD_NEW_JOBS);
         CreateJob(s);
         PrinterRequest(s, IPP_OP_RELEASE_HELD_NEW_JOBS);
       },
       After::PrintsOnSend},
      {"Create-Job held for an hour", [](Session &s) { CreateJob(s, "3600"); }, After::WaitsHeld},
      {"Create-Job held until the weekend", [](Session &s) { CreateJob(s, "weekend"); },
       IsWeekendForPappl() ? After::PrintsOnSend : After::WaitsHeld},
      {"Set-System-Attributes with its system group twice",
       [](Session &s) {
         ipp_t *request = NewRequest(IPP_OP_SET_SYSTEM_ATTRIBUTES, SystemUri(s.app.server), "system-uri");
         for (int group = 0; group < 2; ++group)
         {
           if (group)
             ippAddSeparator(request);
           ippAddString(request, IPP_TAG_SYSTEM, IPP_TAG_TEXT, "system-location", nullptr, "till 2");
         }
         if (StatusOf(DoRequest(SystemUri(s.app.server), request)) != IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
           s.failed = "not refused";
       },
       After::NoJob},
      {"Set-Printer-Attributes with its printer group twice",
       [](Session &s) {
         ipp_t *request = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, s.app.uri);
         for (int group = 0; group < 2; ++group)
         {
           if (group)
             ippAddSeparator(request);
           ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "till 2");
         }
         if (StatusOf(DoRequest(s.app.uri, request)) != IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
           s.failed = "not refused";
       },
       After::NoJob},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Session s{app, 0, ""};
    c.run(s);
    EXPECT_EQ(s.failed, "");

    // The next receipt prints; a job PAPPL would start without a document
    // would start before it and end the server.
    const Bytes mark = Marked(std::string("after: ") + c.what + "\n");
    int next = PrintCommandJob(app, mark);
    EXPECT_NE(next, 0);
    EXPECT_EQ(WaitForJobEnd(app.uri, next, 30), IPP_JSTATE_COMPLETED);
    ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
    EXPECT_TRUE(Printed(app.device, mark)) << app.server.Log();

    if (c.after == After::NoJob)
      continue;
    EXPECT_EQ(JobState(app.uri, s.jobId), IPP_JSTATE_HELD);
    if (c.after == After::PrintsOnSend)
    {
      const Bytes sent = Marked(std::string("sent: ") + c.what + "\n");
      EXPECT_TRUE(SendDocument(s, sent));
      EXPECT_EQ(WaitForJobEnd(app.uri, s.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
      EXPECT_TRUE(Printed(app.device, sent));
    }
    else
      CancelJob(app.uri, s.jobId);
  }
}

// A job held until a time a few seconds ahead waits for it, then prints:
// PAPPL's own check releases such a job at once, and never once its time
// has passed.
TEST(HostileRequests, TimedHoldPrintsWhenItsTimeComes)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  const Bytes mark = Marked("held for three seconds\n");
  const std::string path = PrivateDir("document") + "/held.bin";
  WriteBytes(path, mark);
  ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, app.uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CommandFormat);
  ippAddDate(request, IPP_TAG_JOB, "job-hold-until-time", ippTimeToDate(time(nullptr) + 3));
  int jobId = JobIdOf(DoRequest(app.uri, request, path));
  ASSERT_NE(jobId, 0) << app.server.Log();
  // Another job makes PAPPL look for jobs to start.
  const Bytes other = Marked("other\n");
  EXPECT_EQ(WaitForJobEnd(app.uri, PrintCommandJob(app, other), 30), IPP_JSTATE_COMPLETED);
  EXPECT_TRUE(Printed(app.device, other));
  EXPECT_EQ(JobState(app.uri, jobId), IPP_JSTATE_HELD);
  EXPECT_EQ(WaitForJobEnd(app.uri, jobId, 20), IPP_JSTATE_COMPLETED) << app.server.Log();
  EXPECT_TRUE(Printed(app.device, mark));
}

// requested-attributes with one value said thousands of times: PAPPL's
// time grows with the square of the count (1,600: half a minute).  Folded,
// the answer comes within the bound and is the answer to "all".
TEST(HostileRequests, RepeatedRequestedAttributesAreFolded)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  constexpr int Repeats = 4000;
  ipp_t *request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, app.uri);
  ipp_attribute_t *attr = ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                                        Repeats, nullptr, nullptr);
  for (int i = 0; i < Repeats; ++i)
    ippSetString(request, &attr, i, "all");
  IppPtr response;
  std::thread client([&] { response = DoRequest(app.uri, request); });
  // Answered within tens of seconds, or the server is stopped by the test.
  for (int i = 0; i < 200 && !response; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool answered = response != nullptr;
  if (!answered)
    StopAppServer(app.server);
  client.join();
  ASSERT_TRUE(answered) << "no answer within 20 s" << app.server.Log();
  EXPECT_EQ(StatusOf(response), IPP_STATUS_OK);
  EXPECT_NE(ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM), nullptr);
  EXPECT_NE(ippFindAttribute(response.get(), "document-format-supported", IPP_TAG_ZERO), nullptr);
}

// compression: documents are taken uncompressed only, and the printer
// offers no other; gzip of a 200 MB document once spooled all 200 MB.
TEST(HostileRequests, CompressedDocumentsAreRefused)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  EXPECT_EQ(PrinterStrings(app.uri, "compression-supported"), std::vector<std::string>{"none"});
  const std::string path = PrivateDir("document") + "/plain.bin";
  WriteBytes(path, Marked("not compressed at all\n"));
  for (const char *compression : {"gzip", "deflate"})
  {
    SCOPED_TRACE(compression);
    ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, app.uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, compression);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CommandFormat);
    IppPtr response = DoRequest(app.uri, request, path);
    EXPECT_EQ(StatusOf(response), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    EXPECT_NE(ippFindAttribute(response.get(), "compression", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(JobIdOf(response), 0);
  }
  EXPECT_EQ(WaitForJobEnd(app.uri, PrintCommandJob(app, Marked("plain\n")), 30), IPP_JSTATE_COMPLETED);
}
