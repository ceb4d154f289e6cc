#include "FilterHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <poll.h>
#include <unistd.h>

#ifndef WJ_FILTER_PATH
#error "WJ_FILTER_PATH must name the filter binary"
#endif
#ifndef WJ_SOURCE_DIR
#error "WJ_SOURCE_DIR must name the source tree"
#endif

namespace wjtest
{

namespace
{

[[noreturn]] void Fail(const std::string &what)
{
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

Bytes ReadAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitLines(const std::string &text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string FormatFloat(float value)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

int UniqueCounter()
{
  static int counter = 0;
  return ++counter;
}

std::vector<std::string> StandardArgs(const std::string &options)
{
  return {"1", "tester", "receipt", "1", options};
}

// Child side of a run: wires descriptors, environment and limits, then execs.
[[noreturn]] void ExecFilter(const std::vector<std::string> &args, const std::string &ppdPath, bool unsetPpd,
                             long addressSpaceLimit, bool ignoreSigpipe = false)
{
  // The scheduler starts filters with default signal actions; the test
  // process may have set SIGPIPE aside for its own writes.
  std::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
  if (unsetPpd)
    unsetenv("PPD");
  else
    setenv("PPD", ppdPath.c_str(), 1);
  if (addressSpaceLimit > 0)
  {
    rlimit limit{static_cast<rlim_t>(addressSpaceLimit), static_cast<rlim_t>(addressSpaceLimit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char *> argv;
  static std::string name = "rastertowj5300pos";
  argv.push_back(name.data());
  std::vector<std::string> copy = args;
  for (auto &arg : copy)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(WJ_FILTER_PATH, argv.data());
  _exit(127);
}

// Child side: in, out and err become the standard descriptors, and the
// originals are closed so that the filter holds nothing else of the test's.
void WireChildStdio(int in, int out, int err)
{
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (int fd : {in, out, err})
    if (fd > 2)
      close(fd);
}

// What a plain replay of a saved case (standard output a file) reproduces;
// a pipe read fast or slowly gets the same bytes.  A run option that this
// misses shows as a replay that differs from the recorded results.
bool IsReplayable(const FilterRun &run)
{
  return run.addressSpaceLimit == 0 && !run.closeStdout && !run.brokenPipeStdout && !run.ignoreSigpipe &&
         run.stdoutPath.empty() && !run.nonBlockingStdout;
}

std::string CurrentTestName()
{
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "";
}

bool IsRegularFile(const std::string &path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void WriteBytes(const std::string &path, const Bytes &content)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out)
    Fail("write " + path);
}

// FNV-1a over 64 bits: the same name for the same case on every run.
std::uint64_t MixBytes(std::uint64_t hash, const Bytes &bytes)
{
  for (std::uint8_t byte : bytes)
  {
    hash ^= byte;
    hash *= 0x100000001B3u;
  }
  return hash;
}

void FillStatus(int waitStatus, FilterResult &result)
{
  if (WIFEXITED(waitStatus))
    result.status = WEXITSTATUS(waitStatus);
  else if (WIFSIGNALED(waitStatus))
    result.signal = WTERMSIG(waitStatus);
}

} // namespace

// ---------------------------------------------------------------- raster

cups_page_header2_t MakeHeader(unsigned bytesPerLine, unsigned height, unsigned dpi)
{
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof(h));
  h.HWResolution[0] = dpi;
  h.HWResolution[1] = dpi;
  h.NumCopies = 1;
  h.cupsWidth = bytesPerLine * 8;
  h.cupsHeight = height;
  h.cupsBitsPerColor = 1;
  h.cupsBitsPerPixel = 1;
  h.cupsBytesPerLine = bytesPerLine;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = CUPS_CSPACE_K;
  h.cupsNumColors = 1;
  h.PageSize[0] = dpi ? bytesPerLine * 8 * 72 / dpi : 0;
  h.PageSize[1] = dpi ? height * 72 / dpi : 0;
  std::strcpy(h.MediaType, "plain");
  return h;
}

RasterPage BlankPage(unsigned bytesPerLine, unsigned height, unsigned dpi)
{
  RasterPage page{MakeHeader(bytesPerLine, height, dpi), {}};
  page.lines.assign(height, Bytes(bytesPerLine, 0));
  return page;
}

Bytes WriteRaster(const std::vector<RasterPage> &pages, cups_mode_t mode)
{
  std::string path = ScratchDir() + "/raster-" + std::to_string(UniqueCounter());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    Fail("open " + path);
  cups_raster_t *ras = cupsRasterOpen(fd, mode);
  if (!ras)
    Fail("cupsRasterOpen");
  for (const RasterPage &page : pages)
  {
    cups_page_header2_t header = page.header;
    if (!cupsRasterWriteHeader2(ras, &header))
      Fail("cupsRasterWriteHeader2");
    for (const Bytes &line : page.lines)
    {
      Bytes copy = line;
      cupsRasterWritePixels(ras, copy.data(), static_cast<unsigned>(copy.size()));
    }
  }
  cupsRasterClose(ras);
  close(fd);
  return ReadAll(path);
}

// ---------------------------------------------------------------- PPD

std::string PpdText(const PpdFixture &fixture)
{
  std::ostringstream ppd;
  ppd << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"FIXTURE.PPD\"\n"
         "*Manufacturer: \"Fixture\"\n"
         "*Product: \"(Fixture)\"\n"
         "*ModelName: \"Fixture\"\n"
         "*ShortNickName: \"Fixture\"\n"
         "*NickName: \"Fixture\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*cupsFilter2: \"application/vnd.cups-raster application/vnd.wj5300pos 0 rastertowj5300pos\"\n";
  for (const auto &[name, option] : fixture.options)
  {
    ppd << "*OpenUI *" << name << ": PickOne\n";
    if (!option.defaultChoice.empty())
      ppd << "*Default" << name << ": " << option.defaultChoice << "\n";
    for (const std::string &choice : option.choices)
      ppd << "*" << name << " " << choice << ": \"\"\n";
    ppd << "*CloseUI: *" << name << "\n";
  }
  if (!fixture.pageSizes.empty())
  {
    std::string def = fixture.defaultPageSize.empty() ? fixture.pageSizes.front().name : fixture.defaultPageSize;
    ppd << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: " << def << "\n";
    for (const PpdPageSize &size : fixture.pageSizes)
      ppd << "*PageSize " << size.name << ": \"<</PageSize[" << FormatFloat(size.width) << " "
          << FormatFloat(size.length) << "]>>setpagedevice\"\n";
    ppd << "*CloseUI: *PageSize\n*DefaultImageableArea: " << def << "\n";
    for (const PpdPageSize &size : fixture.pageSizes)
      ppd << "*ImageableArea " << size.name << ": \"" << FormatFloat(size.left) << " " << FormatFloat(size.bottom)
          << " " << FormatFloat(size.right) << " " << FormatFloat(size.top) << "\"\n";
    ppd << "*DefaultPaperDimension: " << def << "\n";
    for (const PpdPageSize &size : fixture.pageSizes)
      ppd << "*PaperDimension " << size.name << ": \"" << FormatFloat(size.width) << " "
          << FormatFloat(size.length) << "\"\n";
  }
  return ppd.str();
}

PpdFixture OptionsPpd(const std::map<std::string, std::string> &defaults)
{
  PpdFixture fixture;
  for (const auto &[name, value] : defaults)
    fixture.options[name] = PpdOption{value, {value}};
  return fixture;
}

std::string ProjectPpdPath()
{
  return std::string(WJ_SOURCE_DIR) + "/ppd/wj5300pos.ppd";
}

// ---------------------------------------------------------------- running

std::string ScratchDir()
{
  static std::string dir = [] {
    char pattern[] = "/tmp/wj5300pos-test-XXXXXX";
    if (!mkdtemp(pattern))
      Fail("mkdtemp");
    std::string made = pattern;
    static std::string removeAtExit;
    removeAtExit = made;
    std::atexit([] {
      std::string command = "rm -rf '" + removeAtExit + "'";
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", removeAtExit.c_str());
    });
    return made;
  }();
  return dir;
}

std::string WriteFile(const std::string &name, const std::string &content)
{
  return WriteFile(name, Bytes(content.begin(), content.end()));
}

std::string WriteFile(const std::string &name, const Bytes &content)
{
  std::string path = ScratchDir() + "/" + std::to_string(UniqueCounter()) + "-" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  return path;
}

FilterResult RunFilter(const FilterRun &run)
{
  const char *record = std::getenv("WJ_RECORD_RUNS");
  std::string recorded;
  if (record && *record && IsReplayable(run))
    recorded = SaveRun(record, run, CurrentTestName());

  std::vector<std::string> args = run.args.empty() ? StandardArgs("") : run.args;
  std::string ppdPath = run.ppdPath.empty() ? WriteFile("fixture.ppd", run.ppdText) : run.ppdPath;
  std::string inPath = WriteFile("stdin.ras", run.stdinBytes);
  if (run.rasterAsFile)
    args.push_back(inPath);
  std::string base = ScratchDir() + "/run-" + std::to_string(UniqueCounter());
  std::string outPath = base + ".out";
  std::string errPath = base + ".err";

  // A broken pipe: its reading end is closed before the filter starts, as
  // when the backend has gone.
  int brokenPipe[2] = {-1, -1};
  if (run.brokenPipeStdout)
  {
    if (pipe(brokenPipe) != 0)
      Fail("pipe");
    close(brokenPipe[0]);
  }
  int goodPipe[2] = {-1, -1};
  if (run.pipeStdout && pipe(goodPipe) != 0)
    Fail("pipe");

  pid_t pid = fork();
  if (pid < 0)
    Fail("fork");
  if (pid == 0)
  {
    int out = run.brokenPipeStdout        ? brokenPipe[1]
              : run.pipeStdout            ? goodPipe[1]
              : !run.stdoutPath.empty()   ? open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                          : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (run.pipeStdout)
    {
      close(goodPipe[0]);
      if (run.nonBlockingStdout)
        fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    }
    WireChildStdio(open(run.rasterAsFile ? "/dev/null" : inPath.c_str(), O_RDONLY), out,
                   open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (run.closeStdout)
      close(1);
    ExecFilter(args, ppdPath, run.unsetPpd, run.addressSpaceLimit, run.ignoreSigpipe);
  }
  if (run.brokenPipeStdout)
    close(brokenPipe[1]);
  FilterResult result;
  if (run.pipeStdout)
  {
    close(goodPipe[1]);
    std::uint8_t chunk[65536];
    std::size_t piece = run.slowReader ? 4096 : sizeof(chunk);
    ssize_t got;
    while ((got = read(goodPipe[0], chunk, piece)) != 0)
      if (got > 0)
      {
        result.out.insert(result.out.end(), chunk, chunk + got);
        if (run.slowReader)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      else if (errno != EINTR)
        Fail("read");
    close(goodPipe[0]);
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);

  FillStatus(waitStatus, result);
  if (!run.pipeStdout && run.stdoutPath.empty() && !run.brokenPipeStdout)
    result.out = ReadAll(outPath);
  Bytes err = ReadAll(errPath);
  result.err.assign(err.begin(), err.end());
  result.lines = SplitLines(result.err);
  // What this build did, so that a replay can be checked against it.
  if (!recorded.empty())
  {
    std::string status = std::to_string(result.signal ? 128 + result.signal : result.status) + "\n";
    WriteBytes(recorded + "/expected-out", result.out);
    WriteBytes(recorded + "/expected-err", err);
    WriteBytes(recorded + "/expected-status", Bytes(status.begin(), status.end()));
  }
  return result;
}

FilterResult RunFilter(const std::string &ppdText, const Bytes &raster, const std::string &options)
{
  FilterRun run;
  run.args = StandardArgs(options);
  run.ppdText = ppdText;
  run.stdinBytes = raster;
  return RunFilter(run);
}

LiveFilter StartFilter(const std::string &ppdText, const std::string &options)
{
  std::signal(SIGPIPE, SIG_IGN);
  LiveFilter live;
  std::string ppdPath = WriteFile("fixture.ppd", ppdText);
  live.outPath = ScratchDir() + "/live-" + std::to_string(UniqueCounter()) + ".out";
  int inPipe[2];
  int errPipe[2];
  if (pipe(inPipe) != 0 || pipe(errPipe) != 0)
    Fail("pipe");
  pid_t pid = fork();
  if (pid < 0)
    Fail("fork");
  if (pid == 0)
  {
    close(inPipe[1]);
    close(errPipe[0]);
    WireChildStdio(inPipe[0], open(live.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), errPipe[1]);
    ExecFilter(StandardArgs(options), ppdPath, false, 0);
  }
  close(inPipe[0]);
  close(errPipe[1]);
  live.pid = pid;
  live.stdinFd = inPipe[1];
  live.stderrFd = errPipe[0];
  return live;
}

void Feed(LiveFilter &live, const Bytes &bytes)
{
  std::size_t done = 0;
  while (done < bytes.size())
  {
    ssize_t n = write(live.stdinFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<std::size_t>(n);
  }
}

bool WaitForStderr(LiveFilter &live, const std::string &text)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (live.errSoFar.find(text) == std::string::npos)
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Wait with a bound, so that a filter that never says it fails the test
    // instead of hanging it.
    pollfd readable{live.stderrFd, POLLIN, 0};
    if (poll(&readable, 1, 100) == 0)
      continue;
    char buffer[4096];
    ssize_t n = read(live.stderrFd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    live.errSoFar.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

bool WaitForTermHandler(LiveFilter &live)
{
  // The SigCgt mask of /proc/PID/status shows caught signals; SIGTERM is 15.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string statusPath = "/proc/" + std::to_string(live.pid) + "/status";
  while (std::chrono::steady_clock::now() < deadline)
  {
    std::ifstream status(statusPath);
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigCgt:", 0) == 0)
      {
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ull << (SIGTERM - 1)))
          return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

FilterResult Finish(LiveFilter &live)
{
  close(live.stdinFd);
  char buffer[4096];
  ssize_t n;
  while ((n = read(live.stderrFd, buffer, sizeof(buffer))) != 0)
  {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    live.errSoFar.append(buffer, static_cast<std::size_t>(n));
  }
  close(live.stderrFd);
  int waitStatus = 0;
  waitpid(live.pid, &waitStatus, 0);
  FilterResult result;
  FillStatus(waitStatus, result);
  result.out = ReadAll(live.outPath);
  result.err = live.errSoFar;
  result.lines = SplitLines(result.err);
  return result;
}

std::vector<Bytes> RunFilterWrites(const std::string &ppdText, const Bytes &raster)
{
  std::string ppdPath = WriteFile("fixture.ppd", ppdText);
  std::string inPath = WriteFile("stdin.ras", raster);
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0)
    Fail("socketpair");
  // Room for the largest write the filter's output buffer can make.
  int room = 1 << 20;
  setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
  pid_t pid = fork();
  if (pid < 0)
    Fail("fork");
  if (pid == 0)
  {
    close(sockets[0]);
    WireChildStdio(open(inPath.c_str(), O_RDONLY), sockets[1], open("/dev/null", O_WRONLY));
    ExecFilter(StandardArgs(""), ppdPath, false, 0);
  }
  close(sockets[1]);
  std::vector<Bytes> writes;
  Bytes buffer(1 << 20);
  for (;;)
  {
    ssize_t n = recv(sockets[0], buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    writes.emplace_back(buffer.begin(), buffer.begin() + n);
  }
  close(sockets[0]);
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  return writes;
}

FilterResult RunWithSigterm(const std::string &ppdText, const Bytes &stream, std::size_t fed,
                            const std::string &waitFor, int signals)
{
  const long split = static_cast<long>(std::min(fed, stream.size()));
  LiveFilter live = StartFilter(ppdText);
  Feed(live, Bytes(stream.begin(), stream.begin() + split));
  bool ready = waitFor.empty() ? WaitForTermHandler(live) : WaitForStderr(live, waitFor);
  if (!ready)
    throw std::runtime_error(waitFor.empty() ? "the filter never installed its SIGTERM handler"
                                             : "the filter never wrote " + waitFor);
  for (int i = 0; i < signals; ++i)
    kill(live.pid, SIGTERM);
  Feed(live, Bytes(stream.begin() + split, stream.end()));
  return Finish(live);
}

// ---------------------------------------------------------------- cases

std::string SaveRun(const std::string &dir, const FilterRun &run, const std::string &label)
{
  std::map<std::string, Bytes> files;
  std::vector<std::string> args = run.args.empty() ? StandardArgs("") : run.args;
  // Arguments that name scratch files name copies inside the case folder
  // (or, for files that do not exist, names that do not exist there either).
  const std::string scratch = ScratchDir() + "/";
  for (std::string &arg : args)
    if (arg.rfind(scratch, 0) == 0)
    {
      std::string name = "file-" + arg.substr(scratch.size());
      std::replace(name.begin(), name.end(), '/', '_');
      if (IsRegularFile(arg))
        files[name] = ReadAll(arg);
      arg = name;
    }
  if (run.rasterAsFile)
  {
    args.push_back("raster");
    files["raster"] = run.stdinBytes;
    files["stdin"] = Bytes();
  }
  else
    files["stdin"] = run.stdinBytes;
  Bytes joined;
  for (const std::string &arg : args)
  {
    joined.insert(joined.end(), arg.begin(), arg.end());
    joined.push_back(0);
  }
  files["args"] = joined;
  if (run.unsetPpd)
    files["no-ppd"] = Bytes();
  else if (run.ppdPath.empty())
    files["ppd"] = Bytes(run.ppdText.begin(), run.ppdText.end());
  else if (IsRegularFile(run.ppdPath))
    files["ppd"] = ReadAll(run.ppdPath);
  else
    files["ppd-missing"] = Bytes();

  std::uint64_t digest = 0xCBF29CE484222325u;
  for (const auto &[name, content] : files)
  {
    std::string head = name + '\0' + std::to_string(content.size()) + '\0';
    digest = MixBytes(digest, Bytes(head.begin(), head.end()));
    digest = MixBytes(digest, content);
  }
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(digest));
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    Fail("mkdir " + dir);
  std::string folder = dir + "/" + hex;
  std::string line = label + "\n";
  if (mkdir(folder.c_str(), 0755) == 0)
  {
    for (const auto &[name, content] : files)
      WriteBytes(folder + "/" + name, content);
    WriteBytes(folder + "/label", Bytes(line.begin(), line.end()));
    return folder;
  }
  if (errno != EEXIST)
    Fail("mkdir " + folder);
  // The same case, saved before: one more label for it.
  Bytes labels = ReadAll(folder + "/label");
  if (("\n" + std::string(labels.begin(), labels.end())).find("\n" + line) == std::string::npos)
    std::ofstream(folder + "/label", std::ios::app) << line;
  return folder;
}

// ---------------------------------------------------------------- bytes

const Bytes JobStartPlain = Hex("1B 40 1D 65 75 43 01 1D 50 CB CB");
const Bytes JobEndPlain = Hex("1D 65 7A 1D 65 78 00 1B 40");
const Bytes FirstPageStartPlain = Hex("1D 65 79 1D 65 78 00");

Bytes PagesOf(const Bytes &out)
{
  Bytes head = Concat({JobStartPlain, FirstPageStartPlain});
  if (out.size() < head.size() + JobEndPlain.size() || !std::equal(head.begin(), head.end(), out.begin()) ||
      !std::equal(JobEndPlain.rbegin(), JobEndPlain.rend(), out.rbegin()))
    return out;
  return Bytes(out.begin() + static_cast<long>(head.size()), out.end() - static_cast<long>(JobEndPlain.size()));
}

std::vector<std::string> LinesStartingWith(const FilterResult &result, const std::string &prefix)
{
  std::vector<std::string> found;
  for (const std::string &line : result.lines)
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
  return found;
}

} // namespace wjtest
