#include "HardeningSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef WJ_FILTER_PATH
#error "WJ_FILTER_PATH must name the filter binary"
#endif

namespace wjtest
{

namespace
{

Bytes ReadFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

Bytes WithHeaderField(Bytes stream, std::size_t at, std::uint32_t value)
{
  std::memcpy(stream.data() + at, &value, sizeof(value));
  return stream;
}

Bytes Garbage(std::size_t count)
{
  Bytes bytes(count);
  std::uint32_t state = 0x2545F491u;
  for (std::uint8_t &byte : bytes)
  {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

FilterResult RunIntoBrokenPipe(const std::string &ppdText, const Bytes &raster, void (*sigpipe)(int))
{
  std::string ppdPath = WriteFile("fixture.ppd", ppdText);
  std::string inPath = WriteFile("stdin.ras", raster);
  std::string errPath = WriteFile("broken-pipe.err", std::string());
  int out[2];
  if (pipe(out) != 0)
    return {};
  close(out[0]);

  pid_t pid = fork();
  if (pid == 0)
  {
    int in = open(inPath.c_str(), O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err, 2);
    std::signal(SIGPIPE, sigpipe);
    setenv("PPD", ppdPath.c_str(), 1);
    char name[] = "rastertowj5300pos", job[] = "1", user[] = "u", title[] = "t", copies[] = "1", options[] = "";
    char *argv[] = {name, job, user, title, copies, options, nullptr};
    execv(WJ_FILTER_PATH, argv);
    _exit(127);
  }
  close(out[1]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);

  FilterResult result;
  if (WIFEXITED(waitStatus))
    result.status = WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus))
    result.signal = WTERMSIG(waitStatus);
  Bytes err = ReadFile(errPath);
  result.err.assign(err.begin(), err.end());
  std::size_t start = 0;
  while (start < result.err.size())
  {
    std::size_t end = result.err.find('\n', start);
    if (end == std::string::npos)
      end = result.err.size();
    result.lines.push_back(result.err.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

bool WaitForOutputEnding(const LiveFilter &live, const Bytes &tail)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline)
  {
    Bytes out = ReadFile(live.outPath);
    if (out.size() >= tail.size() && std::equal(tail.begin(), tail.end(), out.end() - static_cast<long>(tail.size())))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

} // namespace wjtest
