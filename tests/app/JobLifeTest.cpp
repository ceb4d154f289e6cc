// A job's life beyond the bytes: a device that is down and comes back, a
// job cancelled while it prints, a restart, values the printer does not
// support, requests PAPPL cannot take, Identify-Printer.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace wjapp;

namespace
{

struct Receipt
{
  PageGeometry geometry;
  std::vector<Picture> pages;
};

// The sample receipt on the 80 x 150 mm size, `pages` times.
Receipt SampleJob(const std::string &printerUri, int pages, std::string *error)
{
  Receipt receipt;
  receipt.geometry = FindMedia(printerUri, 8000, 15000, error);
  Picture page = Fit(SampleReceipt(), 72, AppPageHeader(receipt.geometry).cupsHeight);
  receipt.pages.assign(static_cast<std::size_t>(pages), page);
  return receipt;
}

// The sample receipt once, as 1-bit PWG raster on its own media.
PrintedJob PrintSampleJob(AppWithPrinter &app, Receipt *receipt)
{
  std::string error;
  *receipt = SampleJob(app.uri, 1, &error);
  if (!error.empty())
  {
    PrintedJob failed;
    failed.error = error;
    return failed;
  }
  return PrintAndCollect(app.uri, app.device, AppRaster(receipt->pages, receipt->geometry), "image/pwg-raster",
                         MediaAttributes(receipt->geometry));
}

bool HasReasonFor(const std::vector<std::string> &reasons)
{
  // PAPPL names an unreachable device "offline"; IPP spells the same with
  // a severity suffix, and connecting-to-device while it retries.
  return std::any_of(reasons.begin(), reasons.end(), [](const std::string &r) {
    return r.rfind("offline", 0) == 0 || r.rfind("connecting-to-device", 0) == 0;
  });
}

std::string Joined(const std::vector<std::string> &values)
{
  std::string text;
  for (const std::string &value : values)
    text += value + " ";
  return text;
}

TEST(JobLife, DeviceDownThenBack)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  Receipt receipt = SampleJob(app.uri, 1, &error);
  ASSERT_EQ(error, "");
  int port = app.device.port;
  wjtest::StopFakePrinter(app.device);
  std::size_t before = wjtest::FakePrinterConnections(app.device).size();

  // The app takes a raster job as it streams in, so Print-Job is answered
  // once the job has printed: it goes out from a thread of its own.
  SubmitResult submitted;
  Bytes raster = AppRaster(receipt.pages, receipt.geometry);
  std::thread client(
      [&] { submitted = SubmitJob(app.uri, raster, "image/pwg-raster", MediaAttributes(receipt.geometry)); });

  // The job waits, and the printer says why.
  std::vector<std::string> reasons;
  for (int i = 0; i < 150 && !HasReasonFor(reasons); ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reasons = PrinterStrings(app.uri, "printer-state-reasons");
  }
  EXPECT_TRUE(HasReasonFor(reasons)) << "printer-state-reasons: " << Joined(reasons);
  int waiting = ProcessingJobId(app.uri);
  EXPECT_NE(waiting, 0) << "no job waits";
  int state = JobState(app.uri, waiting);
  EXPECT_TRUE(state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING) << "job-state " << state;

  ASSERT_TRUE(wjtest::StartFakePrinter(app.device, port));
  client.join();
  ASSERT_LE(submitted.status, IPP_STATUS_OK_EVENTS_COMPLETE) << submitted.message << app.server.Log();
  EXPECT_EQ(WaitForJobEnd(app.uri, submitted.jobId, 60), IPP_JSTATE_COMPLETED) << app.server.Log();
  Bytes printed;
  EXPECT_TRUE(CollectConnections(app.device, before, 20000, &printed));
  wjtest::FilterResult filter = RunProjectFilter(FilterRaster(receipt.pages), "PageSize=80x150mm");
  EXPECT_TRUE(printed == filter.out) << DescribeDifference(printed, filter.out);
  // The reason goes once the printer is seen again, within a few seconds.
  for (int i = 0; i < 100 && HasReasonFor(reasons); ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reasons = PrinterStrings(app.uri, "printer-state-reasons");
  }
  EXPECT_FALSE(HasReasonFor(reasons)) << "still: " << Joined(reasons);
}

TEST(JobLife, CancelMidJobStillSendsTheJobEnd)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  Receipt receipt = SampleJob(app.uri, 3, &error);
  ASSERT_EQ(error, "");
  Bytes raster = AppRaster(receipt.pages, receipt.geometry);
  std::size_t before = wjtest::FakePrinterConnections(app.device).size();

  // The first page and a half go out; the rest is held until the job is
  // cancelled, so that the cancel lands while the job prints.
  StreamingJob job;
  ASSERT_TRUE(StartStreamingJob(job, app.uri, "image/pwg-raster", MediaAttributes(receipt.geometry)));
  std::size_t held = raster.size() / 2;
  ASSERT_TRUE(SendJobData(job, raster.data(), held));
  ASSERT_TRUE(wjtest::WaitForConnectionBytes(app.device, before, 1, 30000)) << app.server.Log();
  int jobId = 0;
  for (int i = 0; i < 100 && jobId == 0; ++i)
  {
    jobId = ProcessingJobId(app.uri);
    if (jobId == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(jobId, 0);
  EXPECT_EQ(CancelJob(app.uri, jobId), IPP_STATUS_OK);
  SendJobData(job, raster.data() + held, raster.size() - held); // may be refused now
  FinishStreamingJob(job);
  EXPECT_EQ(WaitForJobEnd(app.uri, jobId, 60), IPP_JSTATE_CANCELED);

  Bytes printed;
  ASSERT_TRUE(CollectConnections(app.device, before, 20000, &printed)) << app.server.Log();
  wjtest::FilterResult whole = RunProjectFilter(FilterRaster(receipt.pages), "PageSize=80x150mm");
  Paper cancelled = DecodeStream(printed), full = DecodeStream(whole.out);
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  EXPECT_LT(cancelled.rows.size(), full.rows.size()) << "the job was not cut short";
  // What the filter sends on SIGTERM after the page it stopped in: the job
  // end of the same options.
  EXPECT_EQ(wjtest::ToHex(JobEndOf(printed)), wjtest::ToHex(JobEndOf(whole.out)));
}

TEST(JobLife, RestartKeepsPrintersAndDefaults)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  RunResult modified = RunAppCommand(app.server, {"modify", "-d", app.name, "-o", "wj-cut-document=full-after",
                                                  "-o", "wj-buzzer=before", "-o", "wj-drawer-2-pulse=300"});
  ASSERT_EQ(modified.status, 0) << modified.output << app.server.Log();
  EXPECT_EQ(PrinterStrings(app.uri, "wj-cut-document-default"), std::vector<std::string>{"full-after"});

  int port = app.server.port;
  StopAppServer(app.server);
  ASSERT_EQ(StartAppServer(app.server, port), "");

  EXPECT_EQ(PrinterStrings(app.uri, "printer-name"), std::vector<std::string>{app.name}) << app.server.Log();
  EXPECT_EQ(PrinterStrings(app.uri, "wj-cut-document-default"), std::vector<std::string>{"full-after"});
  EXPECT_EQ(PrinterStrings(app.uri, "wj-buzzer-default"), std::vector<std::string>{"before"});
  Receipt receipt;
  PrintedJob job = PrintSampleJob(app, &receipt);
  ASSERT_EQ(job.error, "") << app.server.Log();
  wjtest::FilterResult filter = RunProjectFilter(
      FilterRaster(receipt.pages), "PageSize=80x150mm zelCutDoc=4 zelBuzzer=1 zelTimeOfPulseDrawer2=300");
  EXPECT_TRUE(job.bytes == filter.out) << DescribeDifference(job.bytes, filter.out);
}

// Values outside each attribute's -supported, in its own syntax where it
// has one (a keyword for the boolean).
const JobAttribute InvalidValues[] = {
    {"wj-blank-lines", "skip-middle"}, {"wj-cut-document", "half-after"}, {"wj-cut-page", "diagonal"},
    {"wj-top-of-form", "sometimes"},   {"wj-buzzer", "during"},           {"wj-buzzer-pattern", "9"},
    {"wj-buzzer-repeat", "7"},         {"wj-drawer-1", "sideways"},       {"wj-drawer-1-pulse", "1000"},
    {"wj-drawer-2", "open"},           {"wj-drawer-2-pulse", "20"},
};

bool Listed(const SubmitResult &result, const std::string &name)
{
  return std::find(result.unsupported.begin(), result.unsupported.end(), name) != result.unsupported.end();
}

TEST(JobLife, UnsupportedVendorValuesAreRefused)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  Receipt receipt = SampleJob(app.uri, 1, &error);
  ASSERT_EQ(error, "");
  Bytes raster = AppRaster(receipt.pages, receipt.geometry);
  Bytes defaults = RunProjectFilter(FilterRaster(receipt.pages), "PageSize=80x150mm").out;

  for (const JobAttribute &bad : InvalidValues)
  {
    SCOPED_TRACE(bad.name + "=" + bad.value);
    JobAttributes attributes = MediaAttributes(receipt.geometry);
    attributes.push_back(bad);

    // Refused, or substituted and said so; never successful-ok.
    SubmitResult validated = SubmitJob(app.uri, {}, "image/pwg-raster", attributes, true);
    EXPECT_TRUE(validated.status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES ||
                validated.status == IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED)
        << "Validate-Job: " << ippErrorString(validated.status);
    EXPECT_TRUE(Listed(validated, bad.name)) << "not in the unsupported group";

    // Where the client asks for fidelity, only refusal is right.
    JobAttributes strict = attributes;
    strict.push_back({"ipp-attribute-fidelity", "true"});
    SubmitResult refused = SubmitJob(app.uri, raster, "image/pwg-raster", strict);
    EXPECT_EQ(refused.status, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES) << ippErrorString(refused.status);

    PrintedJob job = PrintAndCollect(app.uri, app.device, raster, "image/pwg-raster", attributes);
    if (job.submitted.status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
      continue;
    EXPECT_EQ(job.submitted.status, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED) << ippErrorString(job.submitted.status);
    EXPECT_TRUE(Listed(job.submitted, bad.name)) << "Print-Job: not in the unsupported group";
    // Substituted: the job prints as if the attribute were not sent.
    ASSERT_EQ(job.error, "") << app.server.Log();
    EXPECT_TRUE(job.bytes == defaults) << DescribeDifference(job.bytes, defaults);
  }
}

// PAPPL 1.3.1 turns a client's 8-bit page into dots in a line as wide as
// the job's media: a wider page is refused, whichever page it is, and the
// server prints the next grey job as it prints the same page in 1-bit.
TEST(JobLife, GreyRasterWiderThanTheMediaIsRefused)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_58mm"), "");
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 5800, 15000, &error);
  ASSERT_EQ(error, "");
  Picture page = Fit(SampleReceipt(), 48, AppPageHeader(geometry).cupsHeight);
  JobAttributes media = MediaAttributes(geometry);

  // An 80 mm page (176 dots wider) alone, then after a page of the right width.
  const std::vector<std::vector<unsigned>> widths = {{176}, {0, 176}, {4096}};
  for (const std::vector<unsigned> &widerBy : widths)
  {
    SCOPED_TRACE("pages " + std::to_string(widerBy.size()) + ", last wider by " + std::to_string(widerBy.back()));
    std::vector<Picture> pages(widerBy.size(), page);
    SubmitResult job = SubmitJob(app.uri, AppGreyRaster(pages, geometry, widerBy), "image/pwg-raster", media);
    ASSERT_LT(job.status, IPP_STATUS_REDIRECTION_OTHER_SITE) << job.message << app.server.Log();
    EXPECT_EQ(WaitForJobEnd(app.uri, job.jobId), IPP_JSTATE_ABORTED) << app.server.Log();
    ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
  }

  // The same page to the printer's URI as a job-uri, which PAPPL takes as
  // the printer's.
  const std::string wide = PrivateDir("document") + "/wide.pwg";
  ASSERT_TRUE(WriteBytes(wide, AppGreyRaster({page}, geometry, {176})));
  ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, app.uri, "job-uri");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
  IppPtr response = DoRequest(app.uri, request, wide);
  ASSERT_TRUE(response);
  ipp_attribute_t *jobId = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  ASSERT_NE(jobId, nullptr) << ippGetStatusCode(response.get()) << app.server.Log();
  EXPECT_EQ(WaitForJobEnd(app.uri, ippGetInteger(jobId, 0)), IPP_JSTATE_ABORTED) << app.server.Log();
  ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();

  PrintedJob black = PrintAndCollect(app.uri, app.device, AppRaster({page}, geometry), "image/pwg-raster", media);
  ASSERT_EQ(black.error, "") << app.server.Log();
  PrintedJob grey =
      PrintAndCollect(app.uri, app.device, AppGreyRaster({page}, geometry), "image/pwg-raster", media);
  ASSERT_EQ(grey.error, "") << app.server.Log();
  EXPECT_TRUE(grey.bytes == black.bytes) << DescribeDifference(grey.bytes, black.bytes);
  EXPECT_FALSE(black.bytes.empty());
  EXPECT_NE(app.server.Log().find("wider than the media"), std::string::npos) << app.server.Log();
}

ipp_t *MakeSizeCol(const char *name)
{
  ipp_t *col = ippNew();
  ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, name);
  return col;
}

// count copies of col as the attribute name of group; col is freed.
void AddCollections(ipp_t *request, const char *name, ipp_t *col, int count, ipp_tag_t group = IPP_TAG_PRINTER)
{
  ipp_attribute_t *attr = ippAddCollections(request, group, name, count, nullptr);
  for (int i = 0; i < count; ++i)
    ippSetCollection(request, &attr, i, col);
  ippDelete(col);
}

ipp_t *MakeSizeColWithSource(const char *name, int source)
{
  ipp_t *col = MakeSizeCol(name);
  ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-source", source);
  return col;
}

// Requests that PAPPL 1.3.1 would act on through a null pointer or past its
// arrays: refused, and the server goes on printing.  A printer's requests
// may also come addressed to its URI as a job-uri (no job number), which
// PAPPL takes as the printer's.
TEST(JobLife, RequestsThatWouldEndTheServerAreRefused)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  using AddFunction = void (*)(ipp_t * request);
  struct Case
  {
    const char *what;
    ipp_op_t operation;
    const char *target;    // printer-uri or job-uri (a new job's, for Send-Document)
    const char *attribute; // named in the response; nullptr: the request is refused as a whole
    AddFunction addTo;
  };
  const Case cases[] = {
      {"unknown default size", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "media-col-default",
       [](ipp_t *r) { AddCollections(r, "media-col-default", MakeSizeCol("bogus"), 1); }},
      {"default size of zero width", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "media-col-default",
       [](ipp_t *r) {
         ipp_t *size = ippNew();
         ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 0);
         ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 100000);
         ipp_t *col = ippNew();
         ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
         ippDelete(size);
         AddCollections(r, "media-col-default", col, 1);
       }},
      {"default media source as an integer", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "media-col-default",
       [](ipp_t *r) {
         AddCollections(r, "media-col-default", MakeSizeColWithSource("oe_80x1000mm_80x1000mm", 1), 1);
       }},
      {"unknown ready size", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "media-col-ready",
       [](ipp_t *r) { AddCollections(r, "media-col-ready", MakeSizeCol("roll_current"), 1); }},
      {"more ready media collections than sources", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri",
       "media-col-ready",
       [](ipp_t *r) { AddCollections(r, "media-col-ready", MakeSizeCol("oe_80x1000mm_80x1000mm"), 40); }},
      {"more ready media than sources", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "media-ready",
       [](ipp_t *r) {
         ipp_attribute_t *attr =
             ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-ready", 200, nullptr, nullptr);
         for (int i = 0; i < 200; ++i)
           ippSetString(r, &attr, i, "oe_80x1000mm_80x1000mm");
       }},
      {"geo-location as an integer", IPP_OP_SET_PRINTER_ATTRIBUTES, "printer-uri", "printer-geo-location",
       [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-geo-location", 5); }},
      {"geo-location as an integer, to the job-uri", IPP_OP_SET_PRINTER_ATTRIBUTES, "job-uri",
       "printer-geo-location",
       [](ipp_t *r) { ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-geo-location", 5); }},
      // PAPPL accepts these jobs and their thread dies when it reads the media.
      {"a job's media source as an integer", IPP_OP_PRINT_JOB, "printer-uri", "media-col",
       [](ipp_t *r) {
         AddCollections(r, "media-col", MakeSizeColWithSource("oe_80x1000mm_80x1000mm", 1), 1, IPP_TAG_JOB);
       }},
      {"a job's second media-col, whose size PAPPL does not check", IPP_OP_PRINT_JOB, "printer-uri", "media-col",
       [](ipp_t *r) {
         AddCollections(r, "media-col", MakeSizeCol("oe_80x1000mm_80x1000mm"), 1, IPP_TAG_OPERATION);
         AddCollections(r, "media-col", MakeSizeCol("bogus"), 1, IPP_TAG_JOB);
       }},
      {"Send-Document's unknown media size", IPP_OP_SEND_DOCUMENT, "job-uri", "media-col",
       [](ipp_t *r) {
         ippAddBoolean(r, IPP_TAG_OPERATION, "last-document", 1);
         AddCollections(r, "media-col", MakeSizeCol("bogus"), 1, IPP_TAG_JOB);
       }},
      // PAPPL loops for ever, growing its response until memory runs out.
      {"two subscription groups", IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, "printer-uri", nullptr,
       [](ipp_t *r) {
         for (int group = 0; group < 2; ++group)
         {
           if (group)
             ippAddSeparator(r);
           ippAddString(r, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
           ippAddString(r, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr, "job-completed");
         }
       }},
  };
  std::string error;
  Receipt receipt = SampleJob(app.uri, 1, &error);
  ASSERT_EQ(error, "");
  const std::string document = PrivateDir("document") + "/receipt.pwg";
  ASSERT_TRUE(WriteBytes(document, AppRaster(receipt.pages, receipt.geometry)));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string uri = app.uri;
    int jobId = 0;
    if (c.operation == IPP_OP_SEND_DOCUMENT)
    {
      IppPtr created = SendRequest(app.uri, IPP_OP_CREATE_JOB, app.uri);
      ipp_attribute_t *id = created ? ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
      ASSERT_NE(id, nullptr) << app.server.Log();
      jobId = ippGetInteger(id, 0);
      uri += "/" + std::to_string(jobId);
    }
    bool withDocument = c.operation == IPP_OP_PRINT_JOB || c.operation == IPP_OP_SEND_DOCUMENT;
    ipp_t *request = NewRequest(c.operation, uri, c.target);
    if (withDocument)
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    c.addTo(request);
    IppPtr response = DoRequest(app.uri, request, withDocument ? document : "");
    ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
    ASSERT_TRUE(response);
    EXPECT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    if (c.attribute)
    {
      EXPECT_NE(ippFindAttribute(response.get(), c.attribute, IPP_TAG_ZERO), nullptr)
          << "not in the unsupported group";
    }
    if (jobId)
      CancelJob(app.uri, jobId);
  }

  PrintedJob job = PrintSampleJob(app, &receipt);
  ASSERT_EQ(job.error, "") << app.server.Log();
  EXPECT_FALSE(InkRows(DecodeStream(job.bytes)).empty());
  ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
}

TEST(JobLife, IdentifyPrinterSoundsTheBuzzer)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  ipp_t *request = NewRequest(IPP_OP_IDENTIFY_PRINTER, app.uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "identify-actions", nullptr, "sound");
  IppPtr response = DoRequest(app.uri, request);
  ASSERT_TRUE(response);
  EXPECT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_OK);
  Bytes sent;
  ASSERT_TRUE(CollectConnections(app.device, 0, 20000, &sent)) << app.server.Log();
  Paper paper = DecodeStream(sent);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_GE(paper.buzzers, 1);
  EXPECT_TRUE(InkRows(paper).empty()) << "Identify-Printer printed something";
}

} // namespace
