/*
 * Starts child programs, waits for them and reports how they ended. StartChild prepares
 * everything, forks and puts the child on the watchdog's list; WaitChild, ChildHasEnded and
 * StopChild reap through ReapWatchedChild, which takes it off again. Once one of them has reaped a
 * child, its pid must not be used any more. RunProgram joins these steps into one call, with
 * scratch files for the child's output.
 */
#include "ProcessRunner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ProcessWatchdog.h"
#include "ScratchFiles.h"

extern char **environ;

namespace wjtest
{

namespace
{

std::string NameOf(const std::string &assignment)
{
  // Without an equals sign find gives npos, and the whole text is the name.
  return assignment.substr(0, assignment.find('='));
}

// Child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(const ChildSetup &setup, char *const argv[], char *const envp[])
{
  if (setup.ownProcessGroup)
    setpgid(0, 0);
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  // An ignored signal stays ignored across exec, so the disposition is set in both cases rather
  // than inherited from the test process.
  action.sa_handler = setup.ignoreSigpipe ? SIG_IGN : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  if (setup.addressSpaceLimit > 0)
  {
    // Soft and hard limit are the same, so an unprivileged child cannot raise its limit again.
    rlimit limit{static_cast<rlim_t>(setup.addressSpaceLimit), static_cast<rlim_t>(setup.addressSpaceLimit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (setup.fileSizeLimit > 0)
  {
    // Past the limit a write fails with EFBIG instead of ending the child.
    action.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &action, nullptr);
    rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  const int given[3] = {setup.stdinFd, setup.stdoutFd, setup.stderrFd};
  for (int target = 0; target < 3; ++target)
  {
    int fd = given[target] >= 0 ? given[target] : open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    // dup2 leaves the copy without close-on-exec, so the standard descriptors stay open in the new
    // program even if the originals had that flag.
    if (fd < 0 || dup2(fd, target) < 0)
      _exit(126);
  }
  // Nothing else of the test process's: a pipe end held open here would
  // keep the other end from seeing its end.
  if (close_range(3, ~0U, 0) != 0)
    for (int fd = 3; fd < 4096; ++fd)
      close(fd);
  // Closed only after all three are in place: an open in between would take the lowest free
  // number, which would then be 1.
  if (setup.closeStdout)
    close(1);
  execve(setup.program.c_str(), argv, envp);
  // Reached only when execve failed. _exit skips the exit handlers copied from the test process;
  // with exit, the one in ScratchFiles.cpp would delete folders the tests still use.
  _exit(127);
}

ChildExit ExitOf(int waitStatus)
{
  ChildExit exit;
  if (WIFEXITED(waitStatus))
    exit.status = WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus))
    exit.signal = WTERMSIG(waitStatus);
  return exit;
}

} // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string> &set, const std::vector<std::string> &unset)
{
  // The unset names come first, then the name of each assignment in order, so set[i] has its name
  // at unset.size() + i. The second loop below relies on this to look only at later assignments.
  // With unset {A} and set {B=1, B=2} the names are {A, B, B}: B=1 is searched from index 2, finds
  // the later B and is dropped; B=2 is searched from index 3 and stays.
  std::vector<std::string> names = unset;
  for (const std::string &assignment : set)
    names.push_back(NameOf(assignment));
  auto isReplaced = [&](const std::string &assignment, std::size_t from) {
    for (std::size_t i = from; i < names.size(); ++i)
      if (NameOf(assignment) == names[i])
        return true;
    return false;
  };
  std::vector<std::string> env;
  for (char **entry = environ; *entry; ++entry)
    if (!isReplaced(*entry, 0))
      env.push_back(*entry);
  // Of a name set twice the last assignment holds, as with setenv.
  for (std::size_t i = 0; i < set.size(); ++i)
    if (!isReplaced(set[i], unset.size() + i + 1))
      env.push_back(set[i]);
  return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and must not be
// changed while they are in use.
std::vector<char *> Pointers(std::vector<std::string> &strings)
{
  std::vector<char *> pointers;
  for (std::string &text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t StartChild(const ChildSetup &setup)
{
  // Everything the child needs is made here, before the fork.
  std::vector<std::string> args = setup.argv;
  std::vector<std::string> env = EnvironmentWith(setup.setEnv, setup.unsetEnv);
  std::vector<char *> argv = Pointers(args);
  std::vector<char *> envp = Pointers(env);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0)
    ExecChild(setup, argv.data(), envp.data());
  if (setup.ownProcessGroup)
    setpgid(pid, pid); // also here: the watchdog may have to kill the group before the child has run
  WatchChild(pid);
  return pid;
}

ChildExit WaitChild(pid_t pid, int timeoutSeconds)
{
  // With a timeout the child is polled every 20 ms, so its end may be noticed that much late.
  // Without one the call blocks.
  int waitStatus = 0;
  if (timeoutSeconds <= 0)
  {
    ReapWatchedChild(pid, &waitStatus, true, false);
    return ExitOf(waitStatus);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!ReapWatchedChild(pid, &waitStatus, false, false))
  {
    if (std::chrono::steady_clock::now() > deadline)
    {
      // The group, where the child leads one, else the child alone.
      if (kill(-pid, SIGKILL) != 0)
        kill(pid, SIGKILL);
      ReapWatchedChild(pid, &waitStatus, true, false);
      ChildExit exit = ExitOf(waitStatus);
      // Forced to -1 so that a child that exited by itself just before the kill still counts as
      // timed out.
      exit.status = -1;
      exit.timedOut = true;
      return exit;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ExitOf(waitStatus);
}

bool ChildHasEnded(pid_t pid)
{
  // False also for a pid that has been reaped already, so after a true result do not ask again.
  return ReapWatchedChild(pid, nullptr, false, false);
}

void StopChild(pid_t pid, int graceSeconds)
{
  // Both signals here go to the child alone, not to its process group. With graceSeconds 0 the
  // loop is skipped and SIGKILL follows at once.
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (ChildHasEnded(pid))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  ReapWatchedChild(pid, nullptr, true, false);
}

ProgramResult RunProgram(const ProgramRun &run)
{
  std::string outPath = run.stdoutPath.empty() ? ScratchPath("stdout") : run.stdoutPath;
  std::string errPath = ScratchPath("stderr");
  ChildSetup setup;
  // at(0) throws std::out_of_range when neither program nor argv names a file.
  setup.program = run.program.empty() ? run.argv.at(0) : run.program;
  setup.argv = run.argv;
  setup.setEnv = run.env;
  // A group of its own lets the kill in WaitChild reach the processes the program started as well.
  setup.ownProcessGroup = run.timeoutSeconds > 0;
  // WriteFile has closed its stream on return, so the bytes are in the file before it is opened
  // for reading.
  if (!run.stdinBytes.empty())
    setup.stdinFd = open(WriteFile("stdin", run.stdinBytes).c_str(), O_RDONLY);
  // Files rather than pipes: a child with much output cannot block on a full pipe while this
  // process only waits for its end.
  setup.stdoutFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  setup.stderrFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (setup.stdoutFd < 0 || setup.stderrFd < 0 || (!run.stdinBytes.empty() && setup.stdinFd < 0))
    throw std::runtime_error("cannot open the standard files of " + setup.program);
  pid_t pid = StartChild(setup);
  for (int fd : {setup.stdinFd, setup.stdoutFd, setup.stderrFd})
    if (fd >= 0)
      close(fd);
  ChildExit exit = WaitChild(pid, run.timeoutSeconds);

  ProgramResult result;
  result.status = exit.status;
  result.signal = exit.signal;
  result.timedOut = exit.timedOut;
  if (run.stdoutPath.empty())
    result.out = ReadFileBytes(outPath);
  result.err = ReadFileText(errPath);
  return result;
}

std::string FindProgram(const std::string &name)
{
  // The system folders come last, so an earlier match on PATH wins.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
  {
    std::string candidate = dir + "/" + name;
    struct stat st;
    // Empty PATH entries are skipped, and the S_ISREG test keeps out folders, which often carry
    // the execute bit too.
    if (!dir.empty() && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

int FreeLoopbackPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind pick a free one; getsockname then tells which. The socket
  // is closed before returning, so the port is not reserved and should be used soon. The result is
  // -1 when either call fails.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

} // namespace wjtest
