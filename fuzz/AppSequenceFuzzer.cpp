// Fuzzes sequences of job operations against the printer application
// serving in this process, with its mends for PAPPL 1.3.1 linked in: the
// server is the application's own system object (CreateAppSystem) with one
// printer on a file device, run by PAPPL on a thread of its own, on a free
// loopback port.  Each input is a sequence of operations, two bytes each
// (the operation, its argument): Create-Job (with a hold), Hold-Job,
// Release-Job, Send-Document (a receipt, a damaged PNG, text sent as PNG,
// nothing), Cancel-Job, Print-Job, Hold-New-Jobs, Release-Held-New-Jobs and
// Set-System-Attributes with its group once or twice.  After the sequence
// every job it made is cancelled and the printer left idle, so that a job
// thread's fault falls within the input that caused it; the server must
// still answer.  A crash anywhere in the process (PAPPL's job threads
// included) is the sanitizers' report.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>

#include "PrinterApp.h"

namespace
{

[[noreturn]] void Fail(const char *what)
{
  std::fprintf(stderr, "fuzz_app_sequence: %s\n", what);
  std::abort();
}

constexpr const char *DeviceId = "MFG:WJ;MDL:WJ-5300 POS;CLS:PRINTER;";
constexpr int MaxOperations = 24;

struct Server
{
  std::string Dir;
  int Port = 0;
  std::string PrinterUri;
  std::string SystemUri;
  std::vector<std::string> Documents; // files Send-Document and Print-Job send
  http_t *Http = nullptr;
};

Server TheServer;

int FreeLoopbackPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length))
    Fail("no free loopback port");
  close(fd);
  return ntohs(address.sin_port);
}

void WriteDocument(Server &server, const char *name, const std::string &bytes)
{
  std::string path = server.Dir + "/" + name;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    Fail("cannot write a document");
  std::fclose(file);
  server.Documents.push_back(path);
}

ipp_t *NewRequest(ipp_op_t op, const std::string &uri, int jobId = 0)
{
  ipp_t *request = ippNewRequest(op);
  bool system = uri == TheServer.SystemUri;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, system ? "system-uri" : "printer-uri", nullptr,
               uri.c_str());
  if (jobId)
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "fuzz");
  return request;
}

// The response's status; the job id it names into *jobId.
ipp_status_t Send(ipp_t *request, const std::string &document = "", int *jobId = nullptr)
{
  const char *resource =
      ippGetOperation(request) == IPP_OP_SET_SYSTEM_ATTRIBUTES ? "/ipp/system" : "/ipp/print/receipt";
  ipp_t *response = document.empty() ? cupsDoRequest(TheServer.Http, request, resource)
                                     : cupsDoFileRequest(TheServer.Http, request, resource, document.c_str());
  ipp_status_t status = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  if (jobId)
    if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
      *jobId = ippGetInteger(id, 0);
  ippDelete(response);
  return status;
}

bool PrinterAnswers(int *state)
{
  ipp_t *request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, TheServer.PrinterUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state");
  ipp_t *response = cupsDoRequest(TheServer.Http, request, "/ipp/print/receipt");
  ipp_attribute_t *attr = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  if (attr)
    *state = ippGetInteger(attr, 0);
  ippDelete(response);
  return attr != nullptr;
}

void StartServer()
{
  char dir[] = "/tmp/fuzz-app-sequence-XXXXXX";
  if (!mkdtemp(dir))
    Fail("no scratch folder");
  Server &server = TheServer;
  server.Dir = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(TheServer.Dir, ignored);
  });
  server.Port = FreeLoopbackPort();
  std::string spool = server.Dir + "/spool";
  std::string log = std::getenv("FUZZ_APP_LOG") ? std::getenv("FUZZ_APP_LOG") : server.Dir + "/log";
  std::string port = std::to_string(server.Port);
  cups_option_t *options = nullptr;
  int count = cupsAddOption("server-port", port.c_str(), 0, &options);
  count = cupsAddOption("spool-directory", spool.c_str(), count, &options);
  // Its own state file: the default one of a server run as root is the system's.
  std::string stateFile = server.Dir + "/state";
  count = cupsAddOption("state-file", stateFile.c_str(), count, &options);
  count = cupsAddOption("log-file", log.c_str(), count, &options);
  count =
      cupsAddOption("log-level", std::getenv("FUZZ_APP_LOG_LEVEL") ? std::getenv("FUZZ_APP_LOG_LEVEL") : "error",
                    count, &options);
  count = cupsAddOption("listen-hostname", "localhost", count, &options);
  pappl_system_t *system = CreateAppSystem(count, options, nullptr);
  cupsFreeOptions(count, options);
  if (!system)
    Fail("the system was not created");
  std::string device = "file://" + server.Dir + "/printed";
  pappl_printer_t *printer = papplPrinterCreate(system, 0, "receipt", "wj5300pos_80mm", DeviceId, device.c_str());
  if (!printer)
    Fail("the printer was not created");
  // A short history: each input adds jobs, and the state saved at each
  // change lists them all.
  papplPrinterSetMaxCompletedJobs(printer, 20);
  std::thread([system] { papplSystemRun(system); }).detach();

  server.PrinterUri = "ipp://localhost:" + port + "/ipp/print/receipt";
  server.SystemUri = "ipp://localhost:" + port + "/ipp/system";
  WriteDocument(server, "receipt.bin", "receipt\n");
  // A PNG whose image data stops short, and text sent as PNG.
  WriteDocument(server, "cut.png",
                std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40\0\0\0\x40\x08\0\0\0\0\x25\x0b\xe6\x89"
                            "\0\0\x0f\xa0IDAT\x78\x9c\x62\x60",
                            45));
  WriteDocument(server, "text.png", "no picture at all\n");
  for (int i = 0; i < 200; ++i)
  {
    server.Http =
        httpConnect2("localhost", server.Port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
    int state = 0;
    if (server.Http && PrinterAnswers(&state))
      return;
    httpClose(server.Http);
    server.Http = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Fail("the server does not answer");
}

const char *const Holds[] = {"indefinite", "no-hold", "weekend", "day-time", "evening", "third-shift"};

struct Sequence
{
  std::vector<int> Jobs;
};

int PickJob(const Sequence &sequence, std::uint8_t argument)
{
  return sequence.Jobs.empty() ? 1 : sequence.Jobs[argument % sequence.Jobs.size()];
}

void CreateJob(Sequence &sequence, std::uint8_t argument)
{
  ipp_t *request = NewRequest(IPP_OP_CREATE_JOB, TheServer.PrinterUri);
  if (argument & 0x80)
    ippAddDate(request, IPP_TAG_JOB, "job-hold-until-time", ippTimeToDate(time(nullptr) + (argument & 3)));
  else if (argument % 8 < 6)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, Holds[argument % 8]);
  int jobId = 0;
  Send(request, "", &jobId);
  if (jobId)
    sequence.Jobs.push_back(jobId);
}

void HoldJob(const Sequence &sequence, std::uint8_t argument)
{
  ipp_t *request = NewRequest(IPP_OP_HOLD_JOB, TheServer.PrinterUri, PickJob(sequence, argument >> 3));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-hold-until", nullptr, Holds[argument % 6]);
  Send(request);
}

void SendDocument(const Sequence &sequence, std::uint8_t argument)
{
  ipp_t *request = NewRequest(IPP_OP_SEND_DOCUMENT, TheServer.PrinterUri, PickJob(sequence, argument >> 3));
  ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", (argument & 4) == 0);
  int document = argument & 3;
  if (document == 3)
  {
    Send(request); // no data
    return;
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               document ? "image/png" : CommandFormat);
  Send(request, TheServer.Documents[static_cast<std::size_t>(document)]);
}

void PrintJob(Sequence &sequence, std::uint8_t argument)
{
  ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, TheServer.PrinterUri);
  int document = argument % 3;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               document ? "image/png" : CommandFormat);
  if (argument & 0x80)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, Holds[(argument >> 2) % 6]);
  int jobId = 0;
  Send(request, TheServer.Documents[static_cast<std::size_t>(document)], &jobId);
  if (jobId)
    sequence.Jobs.push_back(jobId);
}

void SetSystemAttributes(std::uint8_t argument)
{
  ipp_t *request = NewRequest(IPP_OP_SET_SYSTEM_ATTRIBUTES, TheServer.SystemUri);
  for (int group = 0; group < 1 + (argument & 1); ++group)
  {
    if (group)
      ippAddSeparator(request);
    ippAddString(request, IPP_TAG_SYSTEM, IPP_TAG_TEXT, "system-location", nullptr, "fuzz");
  }
  Send(request);
}

void RunOperation(Sequence &sequence, std::uint8_t operation, std::uint8_t argument)
{
  switch (operation % 9)
  {
  case 0:
    CreateJob(sequence, argument);
    break;
  case 1:
    HoldJob(sequence, argument);
    break;
  case 2:
    Send(NewRequest(IPP_OP_RELEASE_JOB, TheServer.PrinterUri, PickJob(sequence, argument)));
    break;
  case 3:
    SendDocument(sequence, argument);
    break;
  case 4:
    Send(NewRequest(IPP_OP_CANCEL_JOB, TheServer.PrinterUri, PickJob(sequence, argument)));
    break;
  case 5:
    PrintJob(sequence, argument);
    break;
  case 6:
    Send(NewRequest(IPP_OP_HOLD_NEW_JOBS, TheServer.PrinterUri));
    break;
  case 7:
    Send(NewRequest(IPP_OP_RELEASE_HELD_NEW_JOBS, TheServer.PrinterUri));
    break;
  default:
    SetSystemAttributes(argument);
    break;
  }
}

// Every job of the sequence cancelled, new jobs no longer held, and the
// printer idle again: what a job thread does with the sequence's jobs
// happens within this input.  The server must answer throughout.
void EndSequence(const Sequence &sequence)
{
  Send(NewRequest(IPP_OP_RELEASE_HELD_NEW_JOBS, TheServer.PrinterUri));
  for (int jobId : sequence.Jobs)
    Send(NewRequest(IPP_OP_CANCEL_JOB, TheServer.PrinterUri, jobId));
  int state = 0;
  for (int i = 0; i < 1000; ++i)
  {
    if (!PrinterAnswers(&state))
      Fail("the server stopped answering");
    if (state == IPP_PSTATE_IDLE)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Fail("the printer is still busy 5 s after its jobs were cancelled");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  Sequence sequence;
  for (std::size_t i = 0; i + 1 < size && i / 2 < MaxOperations; i += 2)
    RunOperation(sequence, data[i], data[i + 1]);
  EndSequence(sequence);
  return 0;
}
