// How long a shop waits for a receipt: from starting lp until the last byte
// of the job reaches a printer on a socket queue, through a private cupsd
// on loopback (the end-to-end tests' helpers) and a printer on a loopback
// port that reads the job.  bench/run-lp-latency.sh builds and runs it.
//
//   wj_bench_lp_latency [--snmp-supplies] [receipts]
//
// --snmp-supplies makes the queue from a copy of the 80 mm PPD with
// *cupsSNMPSupplies: True, CUPS's default, to show what the False in our
// PPDs saves.  Prints one line a receipt; exit 1 when a job fails.
#include "PrivateCupsd.h"

#include <cups/cups.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace wje2e;

namespace
{

// Waits for fd to become readable; false after a minute, a bound for a
// hung job only.
bool Readable(int fd)
{
  pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 60000) == 1;
}

int Fail(const std::string &why, const Scheduler *s = nullptr)
{
  std::fprintf(stderr, "wj_bench_lp_latency: %s\n%s", why.c_str(), s ? s->Log().c_str() : "");
  return 1;
}

int Run(bool snmpSupplies, int receipts)
{
  std::string missing = MissingCupsProgram();
  if (!missing.empty())
    return Fail(missing + " is not installed");
  Scheduler s;
  std::string started = StartScheduler(s);
  if (!started.empty())
    return Fail(started);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return Fail("cannot listen on loopback");
  std::string uri = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  std::string model = "wj5300pos/wj5300pos.ppd";
  if (snmpSupplies)
  {
    std::string ppd = ReadFileText(SourcePath("ppd/wj5300pos.ppd"));
    const std::string off = "\n*cupsSNMPSupplies: False\n";
    std::size_t at = ppd.find(off);
    if (at == std::string::npos)
      return Fail("ppd/wj5300pos.ppd has no *cupsSNMPSupplies: False");
    model = s.dir + "/snmp-supplies.ppd";
    std::ofstream(model) << ppd.replace(at, off.size(), "\n*cupsSNMPSupplies: True\n");
  }
  std::string added = AddQueue(s, "socket", uri, model);
  if (!added.empty())
    return Fail(added);

  std::string receipt = SourcePath("samples/receipt.pdf");
  std::printf("%s, %s\n", receipt.c_str(),
              snmpSupplies ? "the 80 mm PPD with *cupsSNMPSupplies: True" : "the 80 mm PPD");
  for (int job = 1; job <= receipts; ++job)
  {
    auto start = std::chrono::steady_clock::now();
    int jobId = SubmitJob(s, "socket", receipt);
    if (jobId < 0)
      return Fail("lp refused the job", &s);
    // lp has returned by now; the backend's connection waits in the
    // listener's queue if it came first.
    if (!Readable(listener))
      return Fail("the printer got no connection in a minute", &s);
    int fd = accept(listener, nullptr, nullptr);
    std::size_t bytes = 0;
    auto lastByte = start;
    char buffer[65536];
    for (ssize_t n; Readable(fd) && (n = read(fd, buffer, sizeof buffer)) > 0;)
    {
      bytes += std::size_t(n);
      lastByte = std::chrono::steady_clock::now();
    }
    close(fd);
    int state = WaitForJob(s, "socket", jobId);
    if (state != IPP_JSTATE_COMPLETED)
      return Fail("job " + std::to_string(jobId) + " ended in state " + std::to_string(state), &s);
    std::printf("receipt %d: lp to the last byte at the printer: %.3f s (%zu bytes)\n", job,
                std::chrono::duration<double>(lastByte - start).count(), bytes);
    std::fflush(stdout);
  }
  close(listener);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  bool snmpSupplies = false;
  int receipts = 3;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    if (arg == "--snmp-supplies")
      snmpSupplies = true;
    else if (std::atoi(argv[i]) > 0)
      receipts = std::atoi(argv[i]);
    else
    {
      std::fprintf(stderr, "usage: %s [--snmp-supplies] [receipts]\n", argv[0]);
      return 2;
    }
  }
  // Returns before the temporary folders go at exit: the scheduler in Run
  // is stopped first.
  return Run(snmpSupplies, receipts);
}
