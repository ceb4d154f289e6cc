// Starting programs from the tests: one fork and exec for the filter, the
// preview tool and the CUPS programs alike.  The child gets the descriptors
// it is given as its standard input, output and error and no other of the
// test process's, a prepared environment, and SIGPIPE at its default (as the
// scheduler starts filters) unless asked otherwise.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "ByteCapture.h"

namespace wjtest
{

struct ChildSetup
{
  std::string program;               // the file executed
  std::vector<std::string> argv;     // argv[0] first
  std::vector<std::string> setEnv;   // NAME=value, over the test process's environment
  std::vector<std::string> unsetEnv; // names taken out of it
  int stdinFd = -1;                  // the test process's descriptors; -1: /dev/null
  int stdoutFd = -1;
  int stderrFd = -1;
  bool closeStdout = false;     // the child starts with standard output closed
  bool ignoreSigpipe = false;   // SIGPIPE ignored instead of at its default
  bool ownProcessGroup = false; // the child leads a process group, which a timeout ends whole
  long addressSpaceLimit = 0;   // RLIMIT_AS of the child, 0: none
  long fileSizeLimit = 0;       // RLIMIT_FSIZE of the child (SIGXFSZ then ignored), 0: none
};

// Forks and execs; the child's pid.  An exec that fails ends the child
// with status 127.
pid_t StartChild(const ChildSetup &setup);

// The test process's environment, less the names unset or set anew, then
// the assignments (of a name set twice the last), for a child's execve.
std::vector<std::string> EnvironmentWith(const std::vector<std::string> &set,
                                         const std::vector<std::string> &unset = {});
// Pointers to the strings and a null, as execve takes them.
std::vector<char *> Pointers(std::vector<std::string> &strings);

struct ChildExit
{
  int status = -1;       // exit status, -1 when ended by a signal
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool timedOut = false; // killed after the timeout
};

// Waits for the child to end.  With a timeout (seconds) it is killed with
// SIGKILL when the time is up, its process group with it if it leads one.
ChildExit WaitChild(pid_t pid, int timeoutSeconds = 0);
// True, and the child reaped, when it has ended already.
bool ChildHasEnded(pid_t pid);
// SIGTERM, graceSeconds for the child to end, then SIGKILL; reaps it.
void StopChild(pid_t pid, int graceSeconds = 10);

// A program run to its end, standard input from bytes, standard output and
// error captured in scratch files.
struct ProgramRun
{
  ProgramRun() = default;
  ProgramRun(std::vector<std::string> argv_, std::vector<std::string> env_ = {}, std::string stdoutPath_ = "",
             int timeoutSeconds_ = 0)
      : argv(std::move(argv_)), env(std::move(env_)), stdoutPath(std::move(stdoutPath_)),
        timeoutSeconds(timeoutSeconds_)
  {
  }

  std::vector<std::string> argv; // argv[0] is the file run, unless program names another
  std::vector<std::string> env;  // NAME=value, added to the environment
  std::string stdoutPath;        // standard output goes to this file; empty: into out
  int timeoutSeconds = 0;        // 0: waits as long as it runs; else a hung program is killed with its children
  std::string program;           // the file run, when argv[0] is only the name it is called by
  Bytes stdinBytes;              // standard input; none: /dev/null
};

struct ProgramResult
{
  Bytes out;       // standard output, unless it went to stdoutPath
  std::string err; // standard error
  int status = -1; // exit status, -1 when ended by a signal or timed out
  int signal = 0;
  bool timedOut = false;
};

ProgramResult RunProgram(const ProgramRun &run);

// The full path of a program found on PATH or in the system's bin folders;
// empty when there is none.
std::string FindProgram(const std::string &name);

// A loopback TCP port that nothing listens on right now.
int FreeLoopbackPort();

} // namespace wjtest
