// A shop's rush at the printer application: clients at once sending
// receipts to several printers, half in the printer's command format and
// half as PWG raster, each retrying on server-error-busy.  Through the
// end-to-end tests' harness: the server serving on loopback as an
// unprivileged user, a fake socket printer per printer counting job ends.
// bench/run-app-burst.sh builds and runs it.
//
//   wj_bench_app_burst PRINTERS CLIENTS JOBS
//
// Prints a Markdown table: wall time until every job ended, server CPU,
// jobs per second, and what the printers got (job ends against jobs sent,
// the connections they came on, the jobs' end states).
// Exit 1 when any job did not print exactly once or did not complete.
#include "AppHarness.h"
#include "JobBytes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace wjapp;

namespace
{

constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";

struct Document
{
  std::string path;
  std::string format;
  std::string media;
};

struct Submitted
{
  std::size_t printer = 0;
  int jobId = 0;
};

int PrintOnce(const std::string &printerUri, const Document &document)
{
  for (int attempt = 0; attempt < 2000; ++attempt)
  {
    ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 document.format.c_str());
    if (!document.media.empty())
      ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, document.media.c_str());
    IppPtr response = DoRequest(printerUri, request, document.path);
    ipp_status_t status = response ? ippGetStatusCode(response.get()) : cupsLastError();
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE)
    {
      ipp_attribute_t *id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
      return id ? ippGetInteger(id, 0) : 0;
    }
    if (status != IPP_STATUS_ERROR_BUSY)
      return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

double ServerCpuSeconds(pid_t pid)
{
  std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
  {
    if (i == 14)
      user = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15)
      system = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc != 4)
  {
    std::fprintf(stderr, "Usage: %s PRINTERS CLIENTS JOBS\n", argv[0]);
    return 2;
  }
  const std::size_t printers = std::strtoul(argv[1], nullptr, 10);
  const std::size_t clients = std::strtoul(argv[2], nullptr, 10);
  const std::size_t jobs = std::strtoul(argv[3], nullptr, 10);
  if (!printers || !clients || !jobs)
    return 2;

  std::vector<std::unique_ptr<wjtest::FakePrinter>> devices;
  AppServer server;
  std::string error = StartAppServer(server);
  std::vector<std::string> uris;
  for (std::size_t p = 0; p < printers && error.empty(); ++p)
  {
    devices.push_back(std::make_unique<wjtest::FakePrinter>());
    if (!wjtest::StartFakePrinter(*devices.back()))
      error = "a fake printer cannot listen";
    else
      error = AddPrinter(server, "receipt" + std::to_string(p), "wj5300pos_80mm",
                         wjtest::FakePrinterUri(*devices.back()));
    uris.push_back(PrinterUri(server, "receipt" + std::to_string(p)));
  }
  PageGeometry geometry;
  if (error.empty())
    geometry = FindMedia(uris[0], 8000, 15000, &error);
  if (!error.empty())
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  // The sample receipt both ways: as raster, and as the filter's command
  // stream for the same page.
  std::vector<Picture> pages = {Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight)};
  Bytes command = RunProjectFilter(FilterRaster(pages), "PageSize=80x150mm").out;
  std::string dir = PrivateDir("burst");
  Document documents[2] = {{dir + "/receipt.prn", CommandFormat, ""},
                           {dir + "/receipt.pwg", "image/pwg-raster", geometry.mediaName}};
  if (!WriteBytes(documents[0].path, command) || !WriteBytes(documents[1].path, AppRaster(pages, geometry)))
    return 1;

  double cpuBefore = ServerCpuSeconds(server.process.pid);
  auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<Submitted>> taken(clients);
  std::vector<std::thread> threads;
  for (std::size_t c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (std::size_t j; (j = next++) < jobs;)
        taken[c].push_back({j % printers, PrintOnce(uris[j % printers], documents[j % 2])});
    });
  for (std::thread &thread : threads)
    thread.join();
  std::map<int, std::size_t> states;
  std::size_t accepted = 0;
  for (const auto &list : taken)
    for (const Submitted &job : list)
      if (job.jobId)
      {
        ++accepted;
        ++states[WaitForJobEnd(uris[job.printer], job.jobId, 120)];
      }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = ServerCpuSeconds(server.process.pid) - cpuBefore;

  std::size_t ends = 0, connections = 0;
  for (auto &device : devices)
    for (int waited = 0; waited < 200; ++waited)
    {
      std::vector<wjtest::FakeConnection> all = wjtest::FakePrinterConnections(*device);
      if (std::all_of(all.begin(), all.end(), [](const auto &c) { return c.closed; }) || waited == 199)
      {
        connections += all.size();
        for (const auto &connection : all)
          ends += wjtest::CountOccurrences(connection.bytes, wjtest::DocumentEndPlain);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

  std::printf("| printers | clients | jobs sent | accepted | completed | other end states | job ends at the "
              "printers | device connections | wall s | jobs/s | server CPU s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::size_t completed = states[IPP_JSTATE_COMPLETED];
  std::printf("| %zu | %zu | %zu | %zu | %zu | %zu | %zu | %zu | %.2f | %.1f | %.2f |\n", printers, clients, jobs,
              accepted, completed, accepted - completed, ends, connections, seconds,
              static_cast<double>(accepted) / seconds, cpu);
  StopAppServer(server);
  return accepted == jobs && completed == jobs && ends == jobs ? 0 : 1;
}
