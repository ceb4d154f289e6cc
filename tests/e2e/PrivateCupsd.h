// A private cupsd on loopback: its own configuration, spool, state and log
// folders under a temporary directory, both printer descriptions in its
// driver listing, queues added with lpadmin and jobs sent with lp.  A
// system CUPS is never touched.
#pragma once

#include "ProcessRunner.h"
#include "CupsChain.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace wje2e
{

using wjtest::FreeLoopbackPort;

// The scheduler, started in the foreground as our child and stopped by its
// process id when the object goes, however the test ends.
struct Scheduler
{
  std::string dir;
  int port = -1;
  pid_t pid = -1;
  std::string errorLog;
  std::string output; // a file: device for the tests that want one

  Scheduler() = default;
  Scheduler(const Scheduler &) = delete;
  Scheduler &operator=(const Scheduler &) = delete;
  ~Scheduler();

  std::string Server() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Log() const { return ReadFileText(errorLog); }
  // CUPS_SERVER for the client programs.
  std::vector<std::string> Client() const { return {"CUPS_SERVER=" + Server()}; }
  // The scheduler's copies of its queues' PPDs.
  std::string PpdDir() const { return dir + "/etc/ppd"; }
};

// The client programs and renderers every scheduler test needs; empty when
// all are there, else the name of one that is missing.
std::string MissingCupsProgram();

// Writes the configuration and starts cupsd; empty when it answers, else
// what went wrong.  The driver listing has both PPDs as
// wj5300pos/wj5300pos.ppd and wj5300pos/wj5300pos-58mm.ppd.
std::string StartScheduler(Scheduler &s);

// lpadmin -p queue -E -v uri, then -m model (a driver listing name) or,
// for a path, -P; plus -o name=value for each of `options`.  Empty when it
// worked, else lpadmin's message and the log.
std::string AddQueue(const Scheduler &s, const std::string &queue, const std::string &uri,
                     const std::string &model, const std::vector<std::string> &options = {});

// lp -d queue [-n copies] [-o option ...] document; the job id, or -1.
int SubmitJob(const Scheduler &s, const std::string &queue, const std::string &document,
              const std::vector<std::string> &options = {}, int copies = 1);

// Waits for the job to end: its final state, or 0 when the log reports an
// insecure filter (cupsd would then hold the job until MaxJobTime) or the
// bound passes.
int WaitForJob(const Scheduler &s, const std::string &queue, int jobId);

// Prints the document on a new file: queue with `model` and `options`
// (each -o name=value) and returns the stream the printer got; empty with
// a failure recorded when the job did not complete.
Bytes PrintToFile(Scheduler &s, const std::string &queue, const std::string &model,
                  const std::string &document, const std::vector<std::string> &options = {},
                  int copies = 1);

} // namespace wje2e
