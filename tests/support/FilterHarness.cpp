/*
 * Starts the filter binary as a child process with crafted raster input and PPD, and collects its
 * output, messages and exit. WriteRaster turns pages into the input stream. RunFilter handles a
 * whole run, while StartFilter, Feed, WaitForStderr and Finish drive one step by step, sharing a
 * LiveFilter that holds the pipe ends, the pid and the messages read so far. A live run must end
 * in Finish, which closes those ends and waits for the child. With WJ_RECORD_RUNS set, RunFilter
 * also saves replayable cases through SaveRun and adds the results it saw.
 */
#include "FilterHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include "ProcessRunner.h"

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

// A final newline adds no empty line, while blank lines inside the text are kept, so positions in
// the result match line positions in the text.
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

// These follow the CUPS filter order: job id, user, title, copies, options. A raster file name,
// when there is one, comes sixth.
std::vector<std::string> StandardArgs(const std::string &options)
{
  return {"1", "tester", "receipt", "1", options};
}

int OpenOrFail(const std::string &path, int flags)
{
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0)
    Fail("open " + path);
  return fd;
}

// The filter as the scheduler starts it: its name as argv[0], the PPD
// named in the environment.
ChildSetup FilterSetup(const std::vector<std::string> &args, const std::string &ppdPath, bool unsetPpd)
{
  ChildSetup setup;
  setup.program = WJ_FILTER_PATH;
  setup.argv.push_back("rastertowj5300pos");
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  if (unsetPpd)
    setup.unsetEnv.push_back("PPD");
  else
    setup.setEnv.push_back("PPD=" + ppdPath);
  return setup;
}

void CloseAll(std::initializer_list<int> fds)
{
  for (int fd : fds)
    if (fd >= 0)
      close(fd);
}

// What a plain replay of a saved case (standard output a file) reproduces;
// a pipe read fast or slowly gets the same bytes.  A run option that this
// misses shows as a replay that differs from the recorded results.
bool IsReplayable(const FilterRun &run)
{
  return run.addressSpaceLimit == 0 && run.fileSizeLimit == 0 && !run.closeStdout && !run.brokenPipeStdout && !run.ignoreSigpipe &&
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
  // One test after the write is enough, since a failed open also leaves the stream in a failed
  // state.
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

void FillExit(const ChildExit &exit, FilterResult &result)
{
  result.status = exit.status;
  result.signal = exit.signal;
}

} // namespace

// ---------------------------------------------------------------- raster

cups_page_header2_t MakeHeader(unsigned bytesPerLine, unsigned height, unsigned dpi)
{
  cups_page_header2_t h;
  // Zeroes the fields not set below. Stack leftovers there would change the raster bytes from run
  // to run, and with them the digest in SaveRun.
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
  // 80 bytes at 203 dpi are 640 dots, which give 46080 / 203 = 226 points, rounded down. A dpi of
  // 0 gives 0 instead of a division by zero.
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

RasterPage InkPage(unsigned height, unsigned bytesPerLine)
{
  RasterPage page = BlankPage(bytesPerLine, height);
  for (Bytes &line : page.lines)
    line[0] = 0x80;
  return page;
}

Bytes WriteRaster(const std::vector<RasterPage> &pages, cups_mode_t mode)
{
  std::string path = ScratchPath("raster");
  int fd = OpenOrFail(path, O_WRONLY | O_CREAT | O_TRUNC);
  cups_raster_t *ras = cupsRasterOpen(fd, mode);
  if (!ras)
    Fail("cupsRasterOpen");
  for (const RasterPage &page : pages)
  {
    // The CUPS call takes a non-const pointer, so it gets a copy and the caller's page stays as
    // given. The lines below are copied for the same reason.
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
  return ReadFileBytes(path);
}

// A file that cannot be opened gives no pages, as does one without a readable header. A page cut
// short keeps the lines read in full, so lines.size() below cupsHeight shows the loss.
std::vector<RasterPage> ReadRaster(const std::string &path)
{
  std::vector<RasterPage> pages;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return pages;
  if (cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ))
  {
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(ras, &header))
    {
      RasterPage page{header, {}};
      Bytes line(header.cupsBytesPerLine);
      for (unsigned y = 0; y < header.cupsHeight; ++y)
      {
        if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
          break;
        page.lines.push_back(line);
      }
      pages.push_back(page);
    }
    cupsRasterClose(ras);
  }
  close(fd);
  return pages;
}

std::string ProjectPpdPath()
{
  return std::string(WJ_SOURCE_DIR) + "/ppd/wj5300pos.ppd";
}

// ---------------------------------------------------------------- running

FilterResult RunFilter(const FilterRun &run)
{
  const char *record = std::getenv("WJ_RECORD_RUNS");
  std::string recorded;
  // The case is saved before the run, while the files named in the arguments still hold what the
  // filter is about to read.
  if (record && *record && IsReplayable(run))
    recorded = SaveRun(record, run, CurrentTestName());

  std::vector<std::string> args = run.args.empty() ? StandardArgs("") : run.args;
  std::string ppdPath = run.ppdPath.empty() ? WriteFile("fixture.ppd", run.ppdText) : run.ppdPath;
  std::string inPath = WriteFile("stdin.ras", run.stdinBytes);
  if (run.rasterAsFile)
    args.push_back(inPath);
  std::string outPath = ScratchPath("run.out");
  std::string errPath = ScratchPath("run.err");

  ChildSetup setup = FilterSetup(args, ppdPath, run.unsetPpd);
  setup.addressSpaceLimit = run.addressSpaceLimit;
  setup.fileSizeLimit = run.fileSizeLimit;
  setup.ignoreSigpipe = run.ignoreSigpipe;
  setup.closeStdout = run.closeStdout;
  if (!run.rasterAsFile)
    setup.stdinFd = OpenOrFail(inPath, O_RDONLY);
  // Standard error goes to a file, so it cannot fill a pipe and block the filter while the loop
  // below reads only standard output.
  setup.stderrFd = OpenOrFail(errPath, O_WRONLY | O_CREAT | O_TRUNC);

  // Where standard output goes.  A broken pipe has its reading end closed
  // before the filter starts, as when the backend has gone.
  int pipeEnds[2] = {-1, -1};
  if (run.brokenPipeStdout || run.pipeStdout)
  {
    if (pipe(pipeEnds) != 0)
      Fail("pipe");
    if (run.brokenPipeStdout)
    {
      close(pipeEnds[0]);
      pipeEnds[0] = -1;
    }
    // The flag belongs to the pipe, so setting it here sets it for the filter.
    if (run.nonBlockingStdout)
      fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK);
    setup.stdoutFd = pipeEnds[1];
  }
  else
    setup.stdoutFd = OpenOrFail(run.stdoutPath.empty() ? outPath : run.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);

  pid_t pid = StartChild(setup);
  // The parent's copies must go before the read loop: while this process holds the writing end of
  // the pipe, read would never return 0.
  CloseAll({setup.stdinFd, setup.stdoutFd, setup.stderrFd});

  FilterResult result;
  if (run.pipeStdout)
  {
    std::uint8_t chunk[65536];
    // Small reads with a pause of 1 ms after each let the pipe fill up, so that the filter meets a
    // reader slower than itself: 64 KiB takes at least 16 reads and pauses.
    std::size_t piece = run.slowReader ? 4096 : sizeof(chunk);
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, piece)) != 0)
      if (got > 0)
      {
        result.out.insert(result.out.end(), chunk, chunk + got);
        if (run.slowReader)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      else if (errno != EINTR)
        Fail("read");
    close(pipeEnds[0]);
  }
  // The wait comes after the pipe is drained, because a filter blocked on a full pipe would never
  // exit.
  FillExit(WaitChild(pid), result);

  // With a broken pipe or a stdoutPath chosen by the caller, result.out stays empty; a pipe that
  // was read has filled it already.
  if (!run.pipeStdout && run.stdoutPath.empty() && !run.brokenPipeStdout)
    result.out = ReadFileBytes(outPath);
  result.err = ReadFileText(errPath);
  result.lines = SplitLines(result.err);
  // What this build did, so that a replay can be checked against it.
  if (!recorded.empty())
  {
    // A death by signal is folded into the shell's form: SIGTERM, which is 15, is recorded as 143.
    std::string status = std::to_string(result.signal ? 128 + result.signal : result.status) + "\n";
    WriteBytes(recorded + "/expected-out", result.out);
    WriteBytes(recorded + "/expected-err", Bytes(result.err.begin(), result.err.end()));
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
  // Without this, feeding a filter that has already exited would kill the test process; with it
  // the write fails and Feed returns. The setting stays in force for the rest of the process.
  std::signal(SIGPIPE, SIG_IGN);
  LiveFilter live;
  std::string ppdPath = WriteFile("fixture.ppd", ppdText);
  live.outPath = ScratchPath("live.out");
  int inPipe[2];
  int errPipe[2];
  if (pipe(inPipe) != 0 || pipe(errPipe) != 0)
    Fail("pipe");
  ChildSetup setup = FilterSetup(StandardArgs(options), ppdPath, false);
  setup.stdinFd = inPipe[0];
  setup.stdoutFd = OpenOrFail(live.outPath, O_WRONLY | O_CREAT | O_TRUNC);
  setup.stderrFd = errPipe[1];
  live.pid = StartChild(setup);
  CloseAll({inPipe[0], setup.stdoutFd, errPipe[1]});
  live.stdinFd = inPipe[1];
  live.stderrFd = errPipe[0];
  return live;
}

// One write may take only part of the bytes, hence the loop. An error ends it without a report, so
// a filter that quits early has to be noticed from what Finish returns.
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

// Searches everything read so far, so text that came in during an earlier wait matches at once,
// and text split over two reads is still found. False means that the time ran out or that standard
// error ended or failed first.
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

// A SIGTERM sent before the handler is in place would end the filter by the default action, so the
// wait comes before the signal. Each round opens the status file anew to get the current mask.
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
        // The 7 characters of the label are cut off and stoull skips the tab after them. Signal 1
        // is bit 0, so SIGTERM is bit 14, or 0x4000.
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
  // Closing the pipe gives the filter its end of input, without which it could wait for more
  // raster forever. Its messages are then read to the end before WaitChild, for the same reason as
  // in RunFilter.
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
  FilterResult result;
  FillExit(WaitChild(live.pid), result);
  result.out = ReadFileBytes(live.outPath);
  result.err = live.errSoFar;
  result.lines = SplitLines(result.err);
  return result;
}

std::vector<Bytes> RunFilterWrites(const std::string &ppdText, const Bytes &raster)
{
  std::string ppdPath = WriteFile("fixture.ppd", ppdText);
  std::string inPath = WriteFile("stdin.ras", raster);
  int sockets[2];
  // SOCK_SEQPACKET keeps message boundaries, so each recv returns what one write sent; a pipe or a
  // stream socket could merge several writes.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0)
    Fail("socketpair");
  // Room for the largest write the filter's output buffer can make.
  int room = 1 << 20;
  setsockopt(sockets[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
  ChildSetup setup = FilterSetup(StandardArgs(""), ppdPath, false);
  setup.stdinFd = OpenOrFail(inPath, O_RDONLY);
  setup.stdoutFd = sockets[1];
  pid_t pid = StartChild(setup);
  CloseAll({setup.stdinFd, sockets[1]});
  std::vector<Bytes> writes;
  // What does not fit the buffer is lost from a message, hence a size equal to the send room asked
  // for above.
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
  WaitChild(pid);
  return writes;
}

FilterResult RunWithSigterm(const std::string &ppdText, const Bytes &stream, std::size_t fed,
                            const std::string &waitFor, int signals)
{
  // A fed value past the end is clamped: with 100 bytes and fed 150 the split is 100, and the
  // second Feed sends nothing.
  const long split = static_cast<long>(std::min(fed, stream.size()));
  LiveFilter live = StartFilter(ppdText);
  Feed(live, Bytes(stream.begin(), stream.begin() + split));
  bool ready = waitFor.empty() ? WaitForTermHandler(live) : WaitForStderr(live, waitFor);
  if (!ready)
    throw std::runtime_error(waitFor.empty() ? "the filter never installed its SIGTERM handler"
                                             : "the filter never wrote " + waitFor);
  // Standard signals do not queue, so several sent in a row may reach the filter as fewer.
  for (int i = 0; i < signals; ++i)
    kill(live.pid, SIGTERM);
  Feed(live, Bytes(stream.begin() + split, stream.end()));
  return Finish(live);
}

// ---------------------------------------------------------------- cases

std::string SaveRun(const std::string &dir, const FilterRun &run, const std::string &label)
{
  // A map is walked in name order, which the digest relies on: the same files added in another
  // sequence still give the same folder.
  std::map<std::string, Bytes> files;
  std::vector<std::string> args = run.args.empty() ? StandardArgs("") : run.args;
  // Arguments that name scratch files name copies inside the case folder
  // (or, for files that do not exist, names that do not exist there either).
  const std::string scratch = ScratchDir() + "/";
  for (std::string &arg : args)
    if (arg.rfind(scratch, 0) == 0)
    {
      // A scratch file sub/in.ras becomes file-sub_in.ras, which keeps the case folder flat. The
      // prefix keeps it apart from fixed names such as args, ppd and stdin.
      std::string name = "file-" + arg.substr(scratch.size());
      std::replace(name.begin(), name.end(), '/', '_');
      if (IsRegularFile(arg))
        files[name] = ReadFileBytes(arg);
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
    // A zero byte ends each argument, so that empty ones and ones with spaces or newlines stay
    // distinct.
    joined.insert(joined.end(), arg.begin(), arg.end());
    joined.push_back(0);
  }
  files["args"] = joined;
  // One of three names is stored, so that an unset PPD, a readable one and a path with no regular
  // file behind it give different digests.
  if (run.unsetPpd)
    files["no-ppd"] = Bytes();
  else if (run.ppdPath.empty())
    files["ppd"] = Bytes(run.ppdText.begin(), run.ppdText.end());
  else if (IsRegularFile(run.ppdPath))
    files["ppd"] = ReadFileBytes(run.ppdPath);
  else
    files["ppd-missing"] = Bytes();

  std::uint64_t digest = 0xCBF29CE484222325u;
  for (const auto &[name, content] : files)
  {
    // The name and the size mark where an entry's content begins and ends, so bytes moved from one
    // file to the next change the digest. The label is left out, which lets tests that run the
    // same case share a folder.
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
  // Only one caller can create the folder, even when tests run in parallel, and that one writes
  // the files.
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
  std::string labels = ReadFileText(folder + "/label");
  // The added newlines make the search match whole lines, so the label A.Run is not taken as
  // present because BA.Run is.
  if (("\n" + labels).find("\n" + line) == std::string::npos)
    std::ofstream(folder + "/label", std::ios::app) << line;
  return folder;
}

// ---------------------------------------------------------------- bytes

Bytes PagesOf(const Bytes &out)
{
  // Output without both the plain start and the plain end comes back whole, so a failed comparison
  // shows all of it. The size test comes first: it keeps the comparisons in range and stops the
  // two parts from overlapping.
  Bytes head = Concat({JobStartPlain, FirstPageStartPlain});
  if (out.size() < head.size() + JobEndPlain.size() || !std::equal(head.begin(), head.end(), out.begin()) ||
      !std::equal(JobEndPlain.rbegin(), JobEndPlain.rend(), out.rbegin()))
    return out;
  return Bytes(out.begin() + static_cast<long>(head.size()), out.end() - static_cast<long>(JobEndPlain.size()));
}

std::vector<std::string> LinesStartingWith(const FilterResult &result, const std::string &prefix)
{
  std::vector<std::string> found;
  // Searching backwards from position 0 tests only the start of the line; an empty prefix matches
  // every line.
  for (const std::string &line : result.lines)
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
  return found;
}

} // namespace wjtest
