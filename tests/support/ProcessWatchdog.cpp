#include "ProcessWatchdog.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wjtest
{

namespace
{

// The children the watchdog kills when the test process is gone.  It runs
// after a fork of a threaded process: no allocation, only system calls.
struct WatchList
{
  std::array<pid_t, 4096> Pids{};
  std::size_t Count = 0;
};

void AddPid(WatchList &list, pid_t pid)
{
  if (list.Count < list.Pids.size())
    list.Pids[list.Count++] = pid;
}

void RemovePid(WatchList &list, pid_t pid)
{
  for (std::size_t i = 0; i < list.Count; ++i)
    if (list.Pids[i] == pid)
    {
      list.Pids[i] = list.Pids[--list.Count];
      return;
    }
}

// Messages are "+pid\n" and "-pid\n", each written whole (shorter than
// PIPE_BUF), so the threads' messages do not interleave.
[[noreturn]] void RunWatchdog(int fd)
{
  static WatchList list;
  char buffer[512];
  char line[32];
  std::size_t used = 0;
  for (;;)
  {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    for (ssize_t i = 0; i < got; ++i)
    {
      char c = buffer[i];
      if (c != '\n')
      {
        if (used < sizeof(line) - 1)
          line[used++] = c;
        continue;
      }
      pid_t pid = 0;
      for (std::size_t j = 1; j < used && line[j] >= '0' && line[j] <= '9'; ++j)
        pid = pid * 10 + (line[j] - '0');
      if (used && pid > 0)
      {
        if (line[0] == '+')
          AddPid(list, pid);
        else
          RemovePid(list, pid);
      }
      used = 0;
    }
  }
  for (std::size_t i = 0; i < list.Count; ++i)
  {
    kill(-list.Pids[i], SIGKILL);
    kill(list.Pids[i], SIGKILL);
  }
  _exit(0);
}

int WatchdogSocket()
{
  static std::once_flag once;
  static int fd = -1;
  std::call_once(once, [] {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      return;
    pid_t pid = fork();
    if (pid == 0)
    {
      // Its own group and deaf to the terminal's and ctest's signals, so
      // that it outlives the test process; nothing of the test process's
      // open but its end of the socket (ctest waits for the output pipes).
      setpgid(0, 0);
      std::signal(SIGINT, SIG_IGN);
      std::signal(SIGTERM, SIG_IGN);
      std::signal(SIGHUP, SIG_IGN);
      std::signal(SIGPIPE, SIG_IGN);
      int null = open("/dev/null", O_RDWR);
      if (null >= 0)
        for (int target = 0; target < 3; ++target)
          dup2(null, target);
      dup2(pair[1], 3);
      close_range(4, ~0U, 0);
      RunWatchdog(3);
    }
    close(pair[1]);
    if (pid > 0)
      fd = pair[0];
    else
      close(pair[0]);
  });
  return fd;
}

void Tell(char sign, pid_t pid)
{
  int fd = WatchdogSocket();
  if (fd < 0 || pid <= 0)
    return;
  char message[32];
  int length = std::snprintf(message, sizeof(message), "%c%d\n", sign, static_cast<int>(pid));
  while (send(fd, message, static_cast<std::size_t>(length), MSG_NOSIGNAL) < 0 && errno == EINTR)
  {
  }
}

} // namespace

void WatchChild(pid_t pid)
{
  Tell('+', pid);
}

void ForgetChild(pid_t pid)
{
  Tell('-', pid);
}

bool ReapWatchedChild(pid_t pid, int *waitStatus, bool block, bool killGroup)
{
  siginfo_t info;
  std::memset(&info, 0, sizeof(info));
  // WNOWAIT leaves the child a zombie, so its pid (and the group's id) stays
  // its own until the group is killed.
  int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0)
    if (errno != EINTR)
      return false;
  if (info.si_pid != pid)
    return false;
  if (killGroup)
    kill(-pid, SIGKILL);
  ForgetChild(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  if (waitStatus)
    *waitStatus = status;
  return true;
}

} // namespace wjtest
