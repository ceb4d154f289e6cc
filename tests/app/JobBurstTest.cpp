// Bursts of jobs from many clients at once at one printer: every job prints
// once, alone on the device, and ends in the state that tells what
// happened; the server keeps answering through a burst of streamed raster.
#include "AppHarness.h"
#include "JobBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace wjapp;

namespace
{

constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";
constexpr std::size_t Clients = 20;

// The sample receipt on 80 x 150 mm, as the filter prints it: a whole job
// in the printer's command format.
Bytes SampleCommandStream(std::string *error)
{
  wjtest::FilterResult filter =
      RunProjectFilter(FilterRaster({Fit(SampleReceipt(), 72, 1200)}), "PageSize=80x150mm");
  if (filter.status != 0 || filter.out.empty())
    *error = "the filter did not print the sample: " + filter.err;
  return filter.out;
}

// The printer's state within a few seconds: a server whose threads are
// stuck keeps accepting connections but never answers.  Only printer-state:
// PAPPL 1.3.1 now and then sends a full Get-Printer-Attributes response
// some bytes short of its Content-Length, which holds a client until the
// server drops the connection 30 s later.
bool AnswersWithin(const std::string &printerUri, double seconds)
{
  char scheme[32], user[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host,
                  sizeof(host), &port, resource, sizeof(resource));
  http_t *http = httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                              static_cast<int>(seconds * 1000), nullptr);
  if (!http)
    return false;
  httpSetTimeout(http, seconds, nullptr, nullptr);
  ipp_t *request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state");
  ipp_t *response = cupsDoRequest(http, request, resource);
  bool answered = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE &&
                  ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ippDelete(response);
  httpClose(http);
  return answered;
}

// The document in a file for the clients, written before they start (the
// harness's folders are made by one thread at a time).
std::string WriteDocument(const Bytes &document)
{
  std::string path = PrivateDir("document") + "/document";
  return WriteBytes(path, document) ? path : "";
}

// Print-Job with the document and at most a media name, without the
// harness's look at the printer's attributes first (that response is the
// one PAPPL sometimes cuts short, above).
SubmitResult PrintJob(const std::string &printerUri, const std::string &documentPath, const std::string &format,
                      const std::string &media)
{
  ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  if (!media.empty())
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media.c_str());
  IppPtr response = DoRequest(printerUri, request, documentPath);
  SubmitResult result;
  result.status = response ? ippGetStatusCode(response.get()) : cupsLastError();
  result.message = cupsLastErrorString();
  if (ipp_attribute_t *id = response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr)
    result.jobId = ippGetInteger(id, 0);
  return result;
}

// Print-Job until the printer takes the job, as a client does that retries
// on server-error-busy; 0 when it never does.
int SubmitRetryingOnBusy(const std::string &printerUri, const std::string &documentPath, const std::string &format,
                         const std::string &media, std::string *message)
{
  for (int attempt = 0; attempt < 200; ++attempt)
  {
    SubmitResult result = PrintJob(printerUri, documentPath, format, media);
    if (result.status <= IPP_STATUS_OK_EVENTS_COMPLETE && result.jobId > 0)
      return result.jobId;
    *message = ippErrorString(result.status) + std::string(" ") + result.message;
    if (result.status != IPP_STATUS_ERROR_BUSY)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// Every job the printer was sent, from all its connections once they are
// closed: each connection must carry whole jobs, one after another.
struct Received
{
  std::size_t connections = 0;
  std::size_t jobs = 0; // job ends counted over all connections
  std::string broken;   // a connection that is not a run of whole documents
};

Received CollectAll(wjtest::FakePrinter &printer, const Bytes &document, int timeoutMs)
{
  std::vector<wjtest::FakeConnection> connections;
  for (int waited = 0; waited <= timeoutMs; waited += 100)
  {
    connections = wjtest::FakePrinterConnections(printer);
    if (std::all_of(connections.begin(), connections.end(), [](const auto &c) { return c.closed; }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Received received;
  received.connections = connections.size();
  for (std::size_t i = 0; i < connections.size(); ++i)
  {
    const Bytes &bytes = connections[i].bytes;
    received.jobs += wjtest::CountOccurrences(bytes, wjtest::DocumentEndPlain);
    bool whole = !bytes.empty() && bytes.size() % document.size() == 0;
    for (std::size_t at = 0; whole && at < bytes.size(); at += document.size())
      whole = std::equal(document.begin(), document.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (!whole && received.broken.empty())
      received.broken = "connection " + std::to_string(i) + " of " + std::to_string(bytes.size()) +
                        " bytes is no run of whole " + std::to_string(document.size()) + "-byte jobs" +
                        (connections[i].closed ? "" : " (still open)");
  }
  return received;
}

// Runs `perClient` jobs on each of `clients` threads; the ids of the jobs
// the printer took, and the first refusal.
struct Burst
{
  std::vector<int> jobIds;
  std::string refusal;
};

Burst SubmitBurst(const std::string &printerUri, const std::string &documentPath, const std::string &format,
                  const std::string &media, std::size_t clients, std::size_t perClient)
{
  std::vector<std::vector<int>> ids(clients);
  std::vector<std::string> refusals(clients);
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (std::size_t j = 0; j < perClient; ++j)
        if (int id = SubmitRetryingOnBusy(printerUri, documentPath, format, media, &refusals[c]))
          ids[c].push_back(id);
    });
  for (std::thread &thread : threads)
    thread.join();
  Burst burst;
  for (std::size_t c = 0; c < clients; ++c)
  {
    burst.jobIds.insert(burst.jobIds.end(), ids[c].begin(), ids[c].end());
    if (burst.refusal.empty() && ids[c].size() != perClient)
      burst.refusal = refusals[c];
  }
  return burst;
}

// Each job ended completed, and the printer got each once, on a connection
// of its own: as many job ends and connections as jobs, every connection a
// whole document.
void ExpectEachPrintedOnce(AppWithPrinter &app, const Burst &burst, const Bytes &document, std::size_t jobs)
{
  EXPECT_EQ(burst.jobIds.size(), jobs) << burst.refusal;
  std::vector<int> sorted = burst.jobIds;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a job id given twice";
  int notCompleted = 0;
  std::string first;
  for (int id : burst.jobIds)
  {
    int state = WaitForJobEnd(app.uri, id, 60);
    if (state != IPP_JSTATE_COMPLETED && !notCompleted++)
      first = "job " + std::to_string(id) + " ended in state " + std::to_string(state);
  }
  EXPECT_EQ(notCompleted, 0) << first;
  Received received = CollectAll(app.device, document, 20000);
  EXPECT_EQ(received.jobs, burst.jobIds.size()) << "job ends over " << received.connections << " connections";
  EXPECT_EQ(received.connections, burst.jobIds.size()) << "connections for " << received.jobs << " job ends";
  EXPECT_EQ(received.broken, "");
}

TEST(JobBurst, CommandJobsFromManyClientsPrintOnceEach)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  Bytes document = SampleCommandStream(&error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(wjtest::CountOccurrences(document, wjtest::DocumentEndPlain), 1u);

  Burst burst = SubmitBurst(app.uri, WriteDocument(document), CommandFormat, "", Clients, 5);
  ExpectEachPrintedOnce(app, burst, document, Clients * 5);
  EXPECT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
}

// The sample receipt as PWG raster on 80 x 150 mm, and what the printer
// must get for it.
struct SampleRaster
{
  std::string media;
  Bytes raster;
  Bytes printed;
};

std::string MakeSampleRaster(const std::string &printerUri, SampleRaster &sample)
{
  std::string error;
  PageGeometry geometry = FindMedia(printerUri, 8000, 15000, &error);
  if (!error.empty())
    return error;
  if (geometry.custom)
    return "80 x 150 mm is no size of the printer's own";
  std::vector<Picture> pages = {Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight)};
  sample.media = geometry.mediaName;
  sample.raster = AppRaster(pages, geometry);
  wjtest::FilterResult filter = RunProjectFilter(FilterRaster(pages), "PageSize=80x150mm");
  sample.printed = filter.out;
  return filter.status == 0 ? "" : filter.err;
}

// Raster bursts: the clients go out on a thread of their own, since a
// server that stops answering would hold them; while they run the server
// must keep answering, and afterwards every job has printed once and
// SIGTERM ends the server.  A printer off at first comes back after
// OffSeconds.
struct RasterBurstCase
{
  const char *Name;
  std::size_t Clients;
  std::size_t PerClient;
  bool PrinterOffAtFirst;
  int OffSeconds;
};

void RunRasterBurst(const RasterBurstCase &test)
{
  SCOPED_TRACE(test.Name);
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  SampleRaster sample;
  ASSERT_EQ(MakeSampleRaster(app.uri, sample), "");
  int port = app.device.port;
  if (test.PrinterOffAtFirst)
    wjtest::StopFakePrinter(app.device);

  std::string rasterPath = WriteDocument(sample.raster);
  std::atomic<bool> done{false};
  Burst burst;
  std::thread clients([&] {
    burst = SubmitBurst(app.uri, rasterPath, "image/pwg-raster", sample.media, test.Clients, test.PerClient);
    done = true;
  });
  bool answering = true;
  bool printerOn = !test.PrinterOffAtFirst;
  for (int waited = 0; waited < 600 && !done && answering; ++waited)
  {
    answering = AnswersWithin(app.uri, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!printerOn && waited >= test.OffSeconds * 10)
      printerOn = wjtest::StartFakePrinter(app.device, port);
  }
  EXPECT_TRUE(answering) << "the server stopped answering during the burst";
  EXPECT_TRUE(done) << "the burst did not end within a minute";
  if (done)
  {
    EXPECT_TRUE(AnswersWithin(app.uri, 5)) << "no answer after the burst";
    ExpectEachPrintedOnce(app, burst, sample.printed, test.Clients * test.PerClient);
  }

  int status = StopProcess(app.server.process, SIGTERM, 20000);
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "SIGTERM did not stop the server";
  clients.join();
}

// A busy printer used to answer server-error-busy and, doing so, could stop
// the whole server; now each stream waits for its turn.
TEST(JobBurst, RasterJobsFromManyClientsLeaveTheServerAnswering)
{
  static constexpr RasterBurstCase Cases[] = {
      {"20 clients, 3 receipts each", Clients, 3, false, 0},
      {"3 clients while the printer is off for 6 s", 3, 1, true, 6},
  };
  for (const RasterBurstCase &test : Cases)
    RunRasterBurst(test);
}

// The ids of the printer's jobs not yet completed.
std::vector<int> UnfinishedJobIds(const std::string &printerUri)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOBS, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  IppPtr response = DoRequest(printerUri, request);
  std::vector<int> ids;
  for (ipp_attribute_t *a = response ? ippFirstAttribute(response.get()) : nullptr; a;
       a = ippNextAttribute(response.get()))
    if (ippGetName(a) && !std::strcmp(ippGetName(a), "job-id"))
      ids.push_back(ippGetInteger(a, 0));
  return ids;
}

// A stream that waits for its printer and is cancelled meanwhile is
// answered with its cancelled state and never printed; the job before it
// prints once the printer is back.
TEST(JobBurst, RasterStreamCancelledWhileWaitingIsNotPrinted)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  SampleRaster sample;
  ASSERT_EQ(MakeSampleRaster(app.uri, sample), "");
  int port = app.device.port;
  wjtest::StopFakePrinter(app.device);

  std::string rasterPath = WriteDocument(sample.raster);
  SubmitResult first, second;
  std::atomic<bool> firstDone{false}, secondDone{false};
  std::thread firstClient([&] {
    first = PrintJob(app.uri, rasterPath, "image/pwg-raster", sample.media);
    firstDone = true;
  });
  std::vector<int> ids;
  for (int waited = 0; waited < 100 && ids.size() < 1;
       ++waited, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    ids = UnfinishedJobIds(app.uri);
  ASSERT_EQ(ids.size(), 1u) << "the first job does not wait for the printer";
  int firstId = ids[0];
  std::thread secondClient([&] {
    second = PrintJob(app.uri, rasterPath, "image/pwg-raster", sample.media);
    secondDone = true;
  });
  for (int waited = 0; waited < 100 && ids.size() < 2 && !secondDone;
       ++waited, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    ids = UnfinishedJobIds(app.uri);
  EXPECT_FALSE(secondDone) << "the second stream was answered at once: " << ippErrorString(second.status) << " "
                           << second.message;
  if (ids.size() == 2)
  {
    int secondId = ids[0] == firstId ? ids[1] : ids[0];
    EXPECT_LE(CancelJob(app.uri, secondId), IPP_STATUS_OK_EVENTS_COMPLETE);
    for (int waited = 0; waited < 200 && !secondDone; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(secondDone) << "the cancelled stream got no answer";
    EXPECT_EQ(JobState(app.uri, secondId), IPP_JSTATE_CANCELED);
  }

  ASSERT_TRUE(wjtest::StartFakePrinter(app.device, port));
  firstClient.join();
  secondClient.join();
  EXPECT_LE(first.status, IPP_STATUS_OK_EVENTS_COMPLETE) << first.message;
  EXPECT_EQ(WaitForJobEnd(app.uri, firstId, 60), IPP_JSTATE_COMPLETED);
  Received received = CollectAll(app.device, sample.printed, 20000);
  EXPECT_EQ(received.jobs, 1u) << "job ends over " << received.connections << " connections";
  EXPECT_EQ(received.broken, "");
}

} // namespace
