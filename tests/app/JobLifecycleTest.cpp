// The queue across a stop, a restart and a crash, and printers that go
// away: a stop with a job waiting for its printer (by signal and by the
// shutdown subcommand), a cancel after the restart, a server killed while
// a job prints, a queue that builds up while the printer is off, a printer
// that resets or never reads, one that goes away with a job queued behind,
// an open job whose document never comes, Send-Document to a closed job, a
// second server on the same state.
// Receipts go in the printer's own command format, which reaches the fake
// printer as it is sent, so each connection shows which job it carried.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace wjapp;

namespace
{

constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";

Bytes Payload(const std::string &text, std::size_t repeat = 1)
{
  Bytes bytes;
  for (std::size_t i = 0; i < repeat; ++i)
    bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

SubmitResult SubmitCommands(const AppWithPrinter &app, const Bytes &payload)
{
  return SubmitJob(app.uri, payload, CommandFormat, {});
}

std::string JobString(const std::string &printerUri, int jobId, const char *name)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  IppPtr response = DoRequest(printerUri, request);
  ipp_attribute_t *attr = response ? ippFindAttribute(response.get(), name, IPP_TAG_ZERO) : nullptr;
  if (!attr)
    return "";
  char text[1024];
  ippAttributeString(attr, text, sizeof(text));
  return text;
}

// How often Get-Jobs (which-jobs as given) lists the job.
int TimesListed(const std::string &printerUri, int jobId, const char *whichJobs)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOBS, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, whichJobs);
  IppPtr response = DoRequest(printerUri, request);
  int listed = 0;
  for (ipp_attribute_t *attr = response ? ippFirstAttribute(response.get()) : nullptr; attr;
       attr = ippNextAttribute(response.get()))
    if (ippGetName(attr) && std::string(ippGetName(attr)) == "job-id" && ippGetInteger(attr, 0) == jobId)
      ++listed;
  return listed;
}

bool WaitForJobState(const std::string &printerUri, int jobId, int state, int timeoutSeconds)
{
  for (int i = 0; i < timeoutSeconds * 10; ++i)
  {
    if (JobState(printerUri, jobId) == state)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The payloads the printer received on connections from `from` on, in the
// order they were opened; each once its sender closed it.
std::vector<Bytes> ReceivedSince(wjtest::FakePrinter &printer, std::size_t from, std::size_t count)
{
  wjtest::WaitForClosedConnections(printer, from + count, 20000);
  std::vector<Bytes> received;
  std::vector<wjtest::FakeConnection> connections = wjtest::FakePrinterConnections(printer);
  for (std::size_t i = from; i < connections.size(); ++i)
    if (!connections[i].bytes.empty())
      received.push_back(connections[i].bytes);
  return received;
}

// How a server is stopped: SIGTERM (systemd's stop), or the `shutdown`
// subcommand (PAPPL's Shutdown-System).
enum class StopWay
{
  Signal,
  Subcommand,
};

// True when the server ended by itself within the harness's bound of 15 s
// (after which StopProcess kills it), with status 0 for a signal.
bool StopServer(AppServer &server, StopWay way = StopWay::Signal)
{
  if (way == StopWay::Signal)
  {
    int status = StopProcess(server.process);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  RunResult run = RunAppCommand(server, {"shutdown"});
  for (int i = 0; i < 150 && ProcessRunning(server.process); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool ended = !ProcessRunning(server.process);
  StopProcess(server.process);
  return run.status == 0 && ended;
}

std::string Text(const Bytes &bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

// The job completes, and of the printer's connections from the before-th
// on, only one carried anything: the job's receipt, text.
void ExpectPrintedAlone(AppWithPrinter &app, int jobId, std::size_t before, const std::string &text)
{
  EXPECT_EQ(WaitForJobEnd(app.uri, jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
  std::vector<Bytes> received = ReceivedSince(app.device, before, 1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Text(received[0]), text);
}

} // namespace

// A receipt queued while the printer is off, then a stop: the stop is
// quick, and after a restart with the printer back the receipt prints
// once, is listed once, and its connection ends with it.
const struct
{
  const char *name;
  StopWay way;
} StopWays[] = {
    {"SIGTERM", StopWay::Signal},
    {"the shutdown subcommand", StopWay::Subcommand},
};

TEST(JobLifecycle, QueuedReceiptSurvivesAStopWithThePrinterOff)
{
  for (const auto &stopWay : StopWays)
  {
    SCOPED_TRACE(stopWay.name);
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
    int printerPort = app.device.port;
    wjtest::StopFakePrinter(app.device);
    std::size_t before = wjtest::FakePrinterConnections(app.device).size();

    Bytes receipt = Payload("receipt queued while the printer was off\n");
    SubmitResult queued = SubmitCommands(app, receipt);
    ASSERT_LE(queued.status, IPP_STATUS_OK_EVENTS_COMPLETE) << queued.message << app.server.Log();
    ASSERT_TRUE(WaitForJobState(app.uri, queued.jobId, IPP_JSTATE_PROCESSING, 10)) << app.server.Log();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // PAPPL is retrying the device

    EXPECT_TRUE(StopServer(app.server, stopWay.way)) << app.server.Log();

    ASSERT_TRUE(wjtest::StartFakePrinter(app.device, printerPort));
    ASSERT_EQ(StartAppServer(app.server, app.server.port), "");
    EXPECT_EQ(WaitForJobEnd(app.uri, queued.jobId, 30), IPP_JSTATE_COMPLETED)
        << JobString(app.uri, queued.jobId, "job-state-message") << app.server.Log();
    std::vector<Bytes> received = ReceivedSince(app.device, before, 1);
    ASSERT_EQ(received.size(), 1u) << app.server.Log();
    EXPECT_EQ(Text(received[0]), Text(receipt));
    EXPECT_EQ(TimesListed(app.uri, queued.jobId, "all"), 1) << app.server.Log();
    EXPECT_EQ(TimesListed(app.uri, queued.jobId, "completed"), 1);

    // A later receipt: its connection is closed when it ends, and the next
    // stop is quick too.
    std::size_t afterResume = wjtest::FakePrinterConnections(app.device).size();
    SubmitResult later = SubmitCommands(app, Payload("a later receipt\n"));
    ASSERT_EQ(WaitForJobEnd(app.uri, later.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
    EXPECT_TRUE(wjtest::WaitForClosedConnections(app.device, afterResume + 1, 1000))
        << "the connection stays open";
    EXPECT_TRUE(StopServer(app.server, stopWay.way)) << app.server.Log();
  }
}

// A receipt waiting for a printer that stays off is cancelled, while the
// server runs and after a restart: it ends, and nothing prints when the
// printer comes back.
TEST(JobLifecycle, CancelEndsAReceiptWaitingForItsPrinter)
{
  for (bool restart : {false, true})
  {
    SCOPED_TRACE(restart ? "after a restart" : "while the server runs");
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
    int printerPort = app.device.port;
    wjtest::StopFakePrinter(app.device);
    std::size_t before = wjtest::FakePrinterConnections(app.device).size();
    SubmitResult waiting = SubmitCommands(app, Payload("cancelled\n"));
    ASSERT_TRUE(WaitForJobState(app.uri, waiting.jobId, IPP_JSTATE_PROCESSING, 10)) << app.server.Log();
    if (restart)
    {
      StopServer(app.server);
      ASSERT_EQ(StartAppServer(app.server, app.server.port), "");
    }
    EXPECT_EQ(CancelJob(app.uri, waiting.jobId), IPP_STATUS_OK);
    EXPECT_EQ(WaitForJobEnd(app.uri, waiting.jobId, 15), IPP_JSTATE_CANCELED) << app.server.Log();
    ASSERT_TRUE(wjtest::StartFakePrinter(app.device, printerPort));
    SubmitResult next = SubmitCommands(app, Payload("next\n"));
    ExpectPrintedAlone(app, next.jobId, before, "next\n");
  }
}

// kill -9 while a receipt is on its way to the printer and two wait: after
// the restart the interrupted one is ended with a reason (it may have
// printed) and the two print by themselves, in the order they came.
TEST(JobLifecycle, KilledServerResumesTheQueueInOrder)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  // The printer takes the first receipt's connection and reads nothing, so
  // that the job is still printing when the server dies.
  wjtest::PauseFakePrinter(app.device, true);
  std::size_t opened = wjtest::FakePrinterConnections(app.device).size();
  SubmitResult first = SubmitCommands(app, Payload("first\n"));
  ASSERT_TRUE(wjtest::WaitForConnectionBytes(app.device, opened, 0, 10000));
  ASSERT_TRUE(WaitForJobState(app.uri, first.jobId, IPP_JSTATE_PROCESSING, 10)) << app.server.Log();
  SubmitResult second = SubmitCommands(app, Payload("second\n"));
  SubmitResult third = SubmitCommands(app, Payload("third\n"));
  ASSERT_EQ(JobState(app.uri, third.jobId), IPP_JSTATE_PENDING) << app.server.Log();
  std::this_thread::sleep_for(std::chrono::seconds(2)); // the state is saved
  StopProcess(app.server.process, SIGKILL);

  wjtest::PauseFakePrinter(app.device, false);
  std::size_t before = wjtest::FakePrinterConnections(app.device).size();
  ASSERT_EQ(StartAppServer(app.server, app.server.port), "");
  EXPECT_EQ(WaitForJobEnd(app.uri, first.jobId, 10), IPP_JSTATE_ABORTED) << app.server.Log();
  EXPECT_NE(JobString(app.uri, first.jobId, "job-state-message").find("stopped while"), std::string::npos)
      << JobString(app.uri, first.jobId, "job-state-message");
  EXPECT_EQ(WaitForJobEnd(app.uri, second.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
  EXPECT_EQ(WaitForJobEnd(app.uri, third.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
  std::vector<Bytes> received = ReceivedSince(app.device, before, 2);
  ASSERT_EQ(received.size(), 2u) << app.server.Log();
  EXPECT_EQ(Text(received[0]), "second\n");
  EXPECT_EQ(Text(received[1]), "third\n");
}

// Receipts queued while the printer is off print in the order they came
// once it is back, each once, on its own connection: PAPPL starts the
// newest pending job first.
TEST(JobLifecycle, ReceiptsQueuedWhileThePrinterIsOffPrintInTheirOrder)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  int printerPort = app.device.port;
  wjtest::StopFakePrinter(app.device);
  std::size_t before = wjtest::FakePrinterConnections(app.device).size();
  std::vector<std::string> receipts;
  std::vector<int> jobIds;
  for (int i = 1; i <= 5; ++i)
  {
    receipts.push_back("receipt " + std::to_string(i) + " of the queue\n");
    SubmitResult job = SubmitCommands(app, Payload(receipts.back()));
    ASSERT_LE(job.status, IPP_STATUS_OK_EVENTS_COMPLETE) << job.message << app.server.Log();
    jobIds.push_back(job.jobId);
    // The first waits for the printer, the others behind it.
    if (i == 1)
    {
      ASSERT_TRUE(WaitForJobState(app.uri, job.jobId, IPP_JSTATE_PROCESSING, 10)) << app.server.Log();
    }
  }
  ASSERT_EQ(JobState(app.uri, jobIds.back()), IPP_JSTATE_PENDING) << app.server.Log();

  ASSERT_TRUE(wjtest::StartFakePrinter(app.device, printerPort));
  for (int id : jobIds)
    EXPECT_EQ(WaitForJobEnd(app.uri, id, 30), IPP_JSTATE_COMPLETED) << "job " << id << app.server.Log();
  std::vector<std::string> received;
  for (const Bytes &bytes : ReceivedSince(app.device, before, receipts.size()))
    received.push_back(Text(bytes));
  EXPECT_EQ(received, receipts);
}

// A printer that goes away after the job's bytes left the server: the
// bytes fit in the socket buffers, so only the printer's end of the
// connection tells whether it took them.
struct GoneCase
{
  const char *name;
  std::size_t resetAfterBytes; // 0: reads all
  bool neverReads;
  int endState;
};

const GoneCase GoneCases[] = {
    {"reads to the end and closes", 0, false, IPP_JSTATE_COMPLETED},
    {"takes 2000 bytes and resets", 2000, false, IPP_JSTATE_ABORTED},
    {"accepts and never reads", 0, true, IPP_JSTATE_ABORTED},
};

TEST(JobLifecycle, PrinterThatGoesAwayMidReceiptAbortsTheJob)
{
  for (const GoneCase &gone : GoneCases)
  {
    SCOPED_TRACE(gone.name);
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
    wjtest::ResetFakePrinterAfter(app.device, gone.resetAfterBytes);
    wjtest::PauseFakePrinter(app.device, gone.neverReads);
    Bytes receipt = Payload("a line of a receipt that the printer may not take\n", 400); // 20 KB
    SubmitResult job = SubmitCommands(app, receipt);
    ASSERT_LE(job.status, IPP_STATUS_OK_EVENTS_COMPLETE) << job.message;
    EXPECT_EQ(WaitForJobEnd(app.uri, job.jobId, 40), gone.endState) << app.server.Log();
    std::string message = JobString(app.uri, job.jobId, "job-state-message");
    if (gone.endState == IPP_JSTATE_ABORTED)
      EXPECT_NE(message.find("127.0.0.1:" + std::to_string(app.device.port)), std::string::npos) << message;
    else
      EXPECT_EQ(Text(ReceivedSince(app.device, 0, 1).at(0)), Text(receipt));
    wjtest::PauseFakePrinter(app.device, false);
    EXPECT_TRUE(StopServer(app.server));
  }
}

// The printer goes away while one receipt is on its way and another waits:
// the first is aborted with the reason, the second waits for the printer
// and prints when it is back.
TEST(JobLifecycle, ReceiptQueuedBehindOneThePrinterDroppedWaitsForIt)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  int printerPort = app.device.port;
  wjtest::PauseFakePrinter(app.device, true);
  std::size_t opened = wjtest::FakePrinterConnections(app.device).size();
  SubmitResult dropped = SubmitCommands(app, Payload("dropped\n"));
  ASSERT_TRUE(wjtest::WaitForConnectionBytes(app.device, opened, 0, 10000));
  SubmitResult queued = SubmitCommands(app, Payload("queued\n"));
  ASSERT_EQ(JobState(app.uri, queued.jobId), IPP_JSTATE_PENDING) << app.server.Log();
  wjtest::StopFakePrinter(app.device); // resets the connection it has not read
  EXPECT_EQ(WaitForJobEnd(app.uri, dropped.jobId, 20), IPP_JSTATE_ABORTED) << app.server.Log();
  EXPECT_TRUE(WaitForJobState(app.uri, queued.jobId, IPP_JSTATE_PROCESSING, 10));
  // It waits, and the printer says why.
  bool offline = false;
  for (int i = 0; i < 50 && !offline; ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string &reason : PrinterStrings(app.uri, "printer-state-reasons"))
      offline = offline || reason.rfind("offline", 0) == 0;
  }
  EXPECT_TRUE(offline);
  EXPECT_EQ(JobState(app.uri, queued.jobId), IPP_JSTATE_PROCESSING)
      << JobString(app.uri, queued.jobId, "job-state-message");
  std::size_t before = wjtest::FakePrinterConnections(app.device).size();
  wjtest::PauseFakePrinter(app.device, false);
  ASSERT_TRUE(wjtest::StartFakePrinter(app.device, printerPort));
  ExpectPrintedAlone(app, queued.jobId, before, "queued\n");
}

// Create-Job with no document: the job is ended once the time-out passes,
// and the printer goes on printing.
TEST(JobLifecycle, OpenJobTimesOut)
{
  AppWithPrinter app;
  app.server.options = {"multiple-operation-time-out=2"};
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  ipp_t *request = NewRequest(IPP_OP_CREATE_JOB, app.uri);
  IppPtr created = DoRequest(app.uri, request);
  ASSERT_TRUE(created);
  ASSERT_EQ(ippGetStatusCode(created.get()), IPP_STATUS_OK) << cupsLastErrorString();
  int jobId = ippGetInteger(ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER), 0);
  EXPECT_EQ(WaitForJobEnd(app.uri, jobId, 15), IPP_JSTATE_ABORTED) << app.server.Log();
  EXPECT_NE(JobString(app.uri, jobId, "job-state-message").find("multiple-operation-time-out"), std::string::npos);
  SubmitResult next = SubmitCommands(app, Payload("next\n"));
  EXPECT_EQ(WaitForJobEnd(app.uri, next.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
}

// A second server on the state file of a running one refuses to start and
// says why; the first goes on serving.
TEST(JobLifecycle, SecondServerOnTheSameStateIsRefused)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  ProcessLaunch second = AppServerLaunch(app.server);
  for (std::string &arg : second.argv)
    if (arg.rfind("server-port=", 0) == 0)
      arg = "server-port=" + std::to_string(FreeLoopbackPort());
  second.logPath.clear();
  RunResult run = RunAsServerUser(second, 20);
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Another server"), std::string::npos) << run.output;
  EXPECT_TRUE(GetPrinterAttributes(app.uri)) << app.server.Log();
}

namespace
{

int CreateJob(const std::string &printerUri)
{
  IppPtr created = DoRequest(printerUri, NewRequest(IPP_OP_CREATE_JOB, printerUri));
  ipp_attribute_t *id = created ? ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  return id ? ippGetInteger(id, 0) : 0;
}

// Send-Document with last-document=true, with the payload as its document
// unless it is empty.
ipp_status_t SendDocument(const std::string &printerUri, int jobId, const Bytes &payload)
{
  ipp_t *request = NewRequest(IPP_OP_SEND_DOCUMENT, printerUri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
  std::string path;
  if (!payload.empty())
  {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CommandFormat);
    path = PrivateDir("send-document") + "/document";
    WriteBytes(path, payload);
  }
  IppPtr response = DoRequest(printerUri, request, path);
  return response ? ippGetStatusCode(response.get()) : cupsLastError();
}

} // namespace

// Send-Document to a job that takes no more documents is refused and the
// job keeps its state; to an open job it is taken (with a document the
// job prints, without one the job ends rather than staying active).
TEST(JobLifecycle, SendDocumentOnlyToAnOpenJob)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  SubmitResult printed = SubmitCommands(app, Payload("printed\n"));
  ASSERT_EQ(WaitForJobEnd(app.uri, printed.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();
  const struct
  {
    const char *name;
    int jobId;
    Bytes payload;
    ipp_status_t status;
    int endState;
  } cases[] = {
      {"printed job, no data", printed.jobId, {}, IPP_STATUS_ERROR_NOT_POSSIBLE, IPP_JSTATE_COMPLETED},
      {"printed job, data", printed.jobId, Payload("again\n"), IPP_STATUS_ERROR_NOT_POSSIBLE,
       IPP_JSTATE_COMPLETED},
      {"open job, data", CreateJob(app.uri), Payload("sent\n"), IPP_STATUS_OK, IPP_JSTATE_COMPLETED},
      {"open job, no data", CreateJob(app.uri), {}, IPP_STATUS_OK, IPP_JSTATE_ABORTED},
  };
  for (const auto &sent : cases)
  {
    SCOPED_TRACE(sent.name);
    ASSERT_NE(sent.jobId, 0);
    EXPECT_EQ(SendDocument(app.uri, sent.jobId, sent.payload), sent.status) << cupsLastErrorString();
    EXPECT_EQ(WaitForJobEnd(app.uri, sent.jobId, 30), sent.endState) << app.server.Log();
    // An ended job is among the ended ones (PAPPL's not-completed list
    // hides an ended job that it left among the active ones).
    for (int i = 0; i < 50 && TimesListed(app.uri, sent.jobId, "completed") != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(TimesListed(app.uri, sent.jobId, "completed"), 1);
  }
  std::vector<Bytes> received = ReceivedSince(app.device, 0, 2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(Text(received[1]), "sent\n");
}

namespace
{

// Asks the server over one connection of its own, again and again, until
// it stops answering: the system's and the printer's attributes and the
// jobs, the answers that read the strings a stop frees.
void AskUntilTheServerIsGone(const AppWithPrinter &app, std::atomic<bool> &stop, std::atomic<int> &answered)
{
  const std::string systemUri = SystemUri(app.server);
  http_t *http = httpConnect2("127.0.0.1", app.server.port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                              10000, nullptr);
  const ipp_op_t operations[] = {IPP_OP_GET_SYSTEM_ATTRIBUTES, IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_GET_JOBS};
  for (std::size_t i = 0; http && !stop; ++i)
  {
    ipp_op_t op = operations[i % 3];
    bool system = op == IPP_OP_GET_SYSTEM_ATTRIBUTES;
    ipp_t *request = NewRequest(op, system ? systemUri : app.uri, system ? "system-uri" : "printer-uri");
    ipp_t *response = cupsDoRequest(http, request, system ? "/ipp/system" : ("/ipp/print/" + app.name).c_str());
    if (!response)
      break;
    ++answered;
    ippDelete(response);
  }
  httpClose(http);
}

} // namespace

// Requests in flight at a stop.  PAPPL 1.3.1 freed the system under the
// client threads still answering them once no job was active (the
// sanitizer build reads freed memory there); now the stop waits for them,
// ends idle connections at once, and frees nothing while one runs.  Each
// round: clients asking without a pause, an idle connection open, a
// receipt printed, then SIGTERM or Shutdown-System: the server ends by
// itself with status 0.
TEST(JobLifecycle, RequestsInFlightAtAStop)
{
  for (StopWay way : {StopWay::Signal, StopWay::Subcommand, StopWay::Signal})
  {
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
    SubmitResult job = SubmitCommands(app, Payload("before the stop\n"));
    ASSERT_EQ(job.status, IPP_STATUS_OK) << job.message;
    EXPECT_EQ(WaitForJobEnd(app.uri, job.jobId, 30), IPP_JSTATE_COMPLETED) << app.server.Log();

    http_t *idle = httpConnect2("127.0.0.1", app.server.port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                10000, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
      clients.emplace_back([&] { AskUntilTheServerIsGone(app, stop, answered); });
    for (int waited = 0; waited < 100 && answered < 50; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(answered, 50) << "the clients were not answered before the stop";

    EXPECT_TRUE(StopServer(app.server, way)) << app.server.Log();
    stop = true;
    for (std::thread &client : clients)
      client.join();
    httpClose(idle);
  }
}
