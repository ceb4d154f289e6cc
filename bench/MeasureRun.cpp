// Runs one command several times with a file on standard input and both
// output streams on /dev/null, and prints the medians of its CPU times and
// its peak resident memory, as the kernel accounts them (wait4).
//
//   wj_bench_measure RUNS INPUT COMMAND [ARG...]
//
// Output, one line: cpu_s user_s sys_s wall_s maxrss_kib (each the median
// over the runs), then the worst exit status.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

double SecondsOf(const timeval &tv)
{
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double MedianOf(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double NowSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc < 4)
  {
    std::fputs("usage: wj_bench_measure RUNS INPUT COMMAND [ARG...]\n", stderr);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  if (runs < 1)
    return 2;

  std::vector<double> cpu, user, sys, wall, rss;
  int worstStatus = 0;
  for (int run = 0; run < runs; ++run)
  {
    double start = NowSeconds();
    pid_t pid = fork();
    if (pid < 0)
    {
      std::perror("fork");
      return 1;
    }
    if (pid == 0)
    {
      int in = open(argv[2], O_RDONLY);
      int null = open("/dev/null", O_WRONLY);
      if (in < 0 || null < 0)
        _exit(127);
      dup2(in, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(in);
      close(null);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
    {
      std::perror("wait4");
      return 1;
    }
    wall.push_back(NowSeconds() - start);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    worstStatus = std::max(worstStatus, code);
    user.push_back(SecondsOf(usage.ru_utime));
    sys.push_back(SecondsOf(usage.ru_stime));
    cpu.push_back(SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime));
    rss.push_back(static_cast<double>(usage.ru_maxrss));
  }
  std::printf("%.4f %.4f %.4f %.4f %.0f %d\n", MedianOf(cpu), MedianOf(user), MedianOf(sys), MedianOf(wall),
              MedianOf(rss), worstStatus);
  return 0;
}
