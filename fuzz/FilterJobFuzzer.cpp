// Fuzzes the filter's real job loop: the first ControlBytes bytes of an
// input choose the PPD, its option values and page size and how the raster
// reaches the filter; the rest is the raster stream, taken as it is.
//
// The loop runs in this process, so everything it must not do here is
// arranged around it rather than changed in it:
// - its standard output goes to a memory file that is checked afterwards
//   (a well-formed command stream that carries every ink line);
// - an input whose raster asks for lines longer than MaxLineBytes, or more
//   line data than MaxReadBytes in all, is skipped (see PrescanRaster): the
//   filter's answer to a line it cannot allocate is exit(1), which would end
//   the fuzzer, and is tested through the real binary instead;
// - the SIGTERM handler it installs is put back after every run, and a
//   SIGTERM that it caught is passed on to the fuzzer.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "CommandStream.h"
#include "JobBytes.h"
#include "OptionLookup.h"
#include "PageStart.h"
#include "PpdText.h"
#include "PrintGeometry.h"
#include "rastertowj5300pos.h"

namespace
{

// Longest raster line the fuzzer lets through.  Above it stands the
// allocator's limit (__asan_default_options below): the reader allocates a
// line itself for compressed streams and takes a refused allocation as a
// bad header, so a header asking for more than the allocator grants never
// reaches the filter, and the prescan skips one asking for more than this.
// The filter's own line buffer is then always granted.
constexpr std::uint32_t MaxLineBytes = 256u << 10;
// Line data the reader may deliver in one input, each line also costing
// the filter its own work; compressed streams repeat lines cheaply, and
// more is skipped to keep every run short.
constexpr std::uint64_t MaxReadBytes = 1u << 20;
constexpr std::uint64_t LineCost = 64;

constexpr std::size_t ControlBytes = 24;

const char *const OptionNames[] = {
    "zelCutPosition",
    "zelTopOfForm",
    "zelCutDoc",
    "zelCutPage",
    "zelBuzzer",
    "zelBuzPattern",
    "zelBuzRepeat",
    "zelDrawer1",
    "zelTimeOfPulseDrawer1",
    "zelDrawer2",
    "zelTimeOfPulseDrawer2",
};
constexpr std::size_t OptionCount = sizeof(OptionNames) / sizeof(OptionNames[0]);

// Choice keywords: the acting values, their neighbours, and keywords that
// are no plain decimal number.
const char *const Keywords[32] = {
    "0",    "1",   "2",    "3",   "4",   "5",          "6",          "44",          "45",
    "46",   "-1",  "-2",   "-3",  "100", "101",        "255",        "256",         "300",
    "600",  "007", "2abc", "abc", "+3",  "2147483647", "2147483648", "-2147483649", "99999999999999999999",
    "0x10", "1.5", "A",    "-",   "9",
};

const float EdgeValues[16] = {0.0f,   9.0f,   216.0f,  204.0f, 226.8f, 288.0f, -9.0f,  1e30f,
                              -1e30f, 11.34f, 215.43f, 0.5f,   648.0f, 74.0f,  170.0f, 3e9f};

struct Control
{
  bool rasterOnStdin;
  int ppdKind; // 0, 1: generated; 2: the project's PPD; 3: generated, no zel options
  bool noPageSize;
  bool oddJobOptions;
  std::uint8_t option[OptionCount];
  int pageSizeMode; // 0 default present, 1 default names no size, 2 job picks the second, 3 no imageable area
  float left, right;
};

float ReadEdge(const std::uint8_t *raw, int kind)
{
  std::uint32_t bits;
  std::memcpy(&bits, raw, sizeof(bits));
  switch (kind)
  {
  case 0:
    return EdgeValues[raw[0] & 15];
  case 1: {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  case 2:
    return static_cast<float>(static_cast<std::int8_t>(raw[0]));
  default:
    return static_cast<float>(bits & 0xFFFF) / 64.0f - 64.0f;
  }
}

Control ReadControl(const std::uint8_t *data)
{
  Control c{};
  c.rasterOnStdin = data[0] & 1;
  c.ppdKind = (data[0] >> 1) & 3;
  c.noPageSize = data[0] & 8;
  c.oddJobOptions = data[0] & 16;
  std::memcpy(c.option, data + 1, OptionCount);
  c.pageSizeMode = data[12] & 3;
  c.left = ReadEdge(data + 13, (data[12] >> 2) & 3);
  c.right = ReadEdge(data + 17, (data[12] >> 4) & 3);
  return c;
}

// The PPD text and the job options string the control block asks for.
void MakePpd(const Control &c, std::string *ppd, std::string *jobOptions)
{
  wjtest::PpdFixture fixture;
  jobOptions->clear();
  for (std::size_t i = 0; i < OptionCount && c.ppdKind != 3; ++i)
  {
    int mode = (c.option[i] >> 5) & 3;
    if (mode == 0)
      continue;
    const char *first = Keywords[c.option[i] & 31];
    const char *second = Keywords[(c.option[i] + 1 + (c.option[i] >> 7) * 6) & 31];
    std::string name = OptionNames[i];
    wjtest::PpdOption option{mode == 3 ? "Missing" : first, {first}};
    if (mode == 2 && std::strcmp(first, second) != 0)
    {
      option.choices.push_back(second);
      *jobOptions += name + "=" + second + " ";
    }
    fixture.options[name] = option;
  }
  if (!c.noPageSize)
  {
    // Fz2 has the edges the other way round.
    fixture.pageSizes = {{"Fz1", 226.77f, 841.89f, c.left, 0.0f, c.right, 841.89f},
                         {"Fz2", 164.41f, 595.28f, c.right, 0.0f, c.left, 595.28f}};
    fixture.pageSizes[0].imageableArea = c.pageSizeMode != 3;
    if (c.pageSizeMode == 1)
      fixture.defaultPageSize = "Missing";
    if (c.pageSizeMode == 2)
      *jobOptions += "PageSize=Fz2 ";
  }
  if (c.oddJobOptions)
    *jobOptions += "zelCutPosition= PageSize=Missing zelBuzzer='1 2' noValue \"zelDrawer1\"=1";
  *ppd = wjtest::PpdText(fixture);
}

// A memory file, reached by path through /proc so that the filter opens
// it as it would open any file.
struct MemoryFile
{
  int fd = -1;
  std::string path;
};

MemoryFile MakeMemoryFile(const char *name)
{
  MemoryFile file;
  file.fd = memfd_create(name, 0);
  if (file.fd < 0)
  {
    std::perror("memfd_create");
    std::abort();
  }
  file.path = "/proc/self/fd/" + std::to_string(file.fd);
  return file;
}

void Fill(const MemoryFile &file, const void *data, std::size_t size)
{
  if (ftruncate(file.fd, 0) != 0)
    std::abort();
  const char *bytes = static_cast<const char *>(data);
  std::size_t done = 0;
  while (done < size)
  {
    ssize_t n = pwrite(file.fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0)
      std::abort();
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> ReadBack(int fd)
{
  std::vector<std::uint8_t> bytes;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end <= 0)
    return bytes;
  bytes.resize(static_cast<std::size_t>(end));
  std::size_t done = 0;
  while (done < bytes.size())
  {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0)
      std::abort();
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// One page as the reader delivers it to the filter.
struct ReadPage
{
  std::uint32_t bytesPerLine;
  std::uint32_t resolution;
  // The first `kept` bytes of every line read, back to back: all the
  // encoder ever looks at (MaxPrintBytesPerLine, or fewer on short lines).
  std::uint32_t kept;
  std::size_t lineCount;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t *Line(std::size_t y) const
  {
    return bytes.data() + y * kept;
  }
};

enum class Prescan
{
  Run,
  Skip,
};

// Reads the raster as the job loop will, with the same reader and the same
// calls, so that it sees exactly the headers and lines the filter will see.
Prescan PrescanRaster(const std::string &path, std::vector<ReadPage> *pages)
{
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    std::abort();
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  Prescan verdict = Prescan::Run;
  std::uint64_t readBytes = 0;
  cups_page_header2_t header;
  while (ras && cupsRasterReadHeader2(ras, &header))
  {
    if (header.cupsBytesPerLine > MaxLineBytes)
    {
      verdict = Prescan::Skip;
      break;
    }
    std::uint32_t kept = header.cupsBytesPerLine < MaxPrintBytesPerLine ? header.cupsBytesPerLine
                                                                        : std::uint32_t{MaxPrintBytesPerLine};
    ReadPage page{header.cupsBytesPerLine, header.HWResolution[0], kept, 0, {}};
    std::vector<std::uint8_t> line(header.cupsBytesPerLine ? header.cupsBytesPerLine : 1);
    for (std::uint32_t y = 0; y < header.cupsHeight; ++y)
    {
      readBytes += header.cupsBytesPerLine + LineCost;
      if (readBytes > MaxReadBytes)
        break;
      if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) == 0)
        break;
      page.bytes.insert(page.bytes.end(), line.begin(), line.begin() + kept);
      ++page.lineCount;
    }
    // A planar page's other planes follow its first: the filter reads past
    // them when it has read the whole first plane, and so must this, or a
    // plane that looks like a page header becomes a page it never printed.
    std::uint32_t colorOrder;
    std::memcpy(&colorOrder, &header.cupsColorOrder, sizeof(colorOrder));
    if (colorOrder == CUPS_ORDER_PLANAR && page.lineCount == header.cupsHeight && readBytes <= MaxReadBytes)
    {
      while (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != 0)
      {
        readBytes += header.cupsBytesPerLine + LineCost;
        if (readBytes > MaxReadBytes)
          break;
      }
    }
    pages->push_back(std::move(page));
    if (readBytes > MaxReadBytes)
    {
      verdict = Prescan::Skip;
      break;
    }
  }
  cupsRasterClose(ras);
  close(fd);
  return verdict;
}

// Standard error as it was at start-up: -close_fd_mask=2 sends the
// filter's messages to /dev/null, but a failed check must still be read.
int ReportFd = STDERR_FILENO;

[[noreturn]] void Fail(const char *what)
{
  dprintf(ReportFd, "fuzz_filter_job: %s\n", what);
  std::abort();
}

// The print geometry the filter computes for a page, from the same PPD
// lookups; the check below is about where the bytes go, not about it.
struct Geometry
{
  int leftOffset;
  int printBytesPerLine;
};

// The current page size's imageable edges, once per job: the PPD and its
// marks are the same for every page.
struct PageSizeEdges
{
  bool looked = false;
  bool haveSize = false;
  float left = 0.0f;
  float right = 0.0f;
  int headBytes = 0; // limit to the head: the page size is beyond the PPD's range
};

Geometry PageGeometry(const std::string &ppdPath, const std::string &jobOptions, const ReadPage &page,
                      PageSizeEdges *edges)
{
  if (!edges->looked)
  {
    edges->looked = true;
    ppd_file_t *ppd = ppdOpenFile(ppdPath.c_str());
    if (ppd)
    {
      ppdMarkDefaults(ppd);
      cups_option_t *options = nullptr;
      int count = cupsParseOptions(jobOptions.c_str(), 0, &options);
      if (count != 0 && options)
      {
        cupsMarkOptions(ppd, count, options);
        cupsFreeOptions(count, options);
      }
      PageStartJob job = ReadPageStartJob(ppd);
      if (PageSizeBeyondRange(ppd, job, nullptr, 0))
        edges->headBytes = job.HeadBytes;
      const ppd_choice_t *choice = FindCurrentChoice(ppd, "PageSize");
      const ppd_size_t *size = choice ? ppdPageSize(ppd, choice->choice) : nullptr;
      if (size)
      {
        edges->haveSize = true;
        edges->left = size->left;
        edges->right = size->right;
      }
      ppdClose(ppd);
    }
  }
  Geometry g{};
  ComputePrintGeometry(page.bytesPerLine, page.resolution, edges->haveSize, edges->left, edges->right,
                       &g.leftOffset, &g.printBytesPerLine);
  LimitPrintGeometryToHead(g.leftOffset, edges->headBytes, &g.printBytesPerLine);
  return g;
}

// Nothing lost: the paper must carry, in order, every line whose printable
// bytes (LeftOffset to PrintBytesPerLine) hold ink, those bytes at their
// place, and the blank lines between two such lines of a page fed.
void CheckInkReachesPaper(const std::vector<std::uint8_t> &out, const std::vector<ReadPage> &pages,
                          const std::string &ppdPath, const std::string &jobOptions)
{
  StreamParse parse;
  if (!ParseCommandStream(out.data(), out.size(), &parse))
    Fail("the filter's output is no well-formed command stream");
  PaperBitmap paper;
  if (!DecodePaper(parse, &paper))
    return; // longer than the decoder renders
  const std::size_t width = static_cast<std::size_t>(paper.widthBytes);

  // Each line's printable bytes as they should stand on the paper.
  struct InkRow
  {
    std::size_t page;
    std::size_t line;
    std::vector<std::uint8_t> row;
  };
  std::vector<InkRow> expected;
  PageSizeEdges edges;
  for (std::size_t p = 0; p < pages.size(); ++p)
  {
    Geometry g = PageGeometry(ppdPath, jobOptions, pages[p], &edges);
    // Far negative margins wrap the one-byte band position.
    if (g.leftOffset < -100)
      return;
    for (std::size_t y = 0; y < pages[p].lineCount; ++y)
    {
      const std::uint8_t *line = pages[p].Line(y);
      std::vector<std::uint8_t> row(width, 0);
      bool ink = false;
      if (static_cast<std::uint32_t>(g.printBytesPerLine) > pages[p].kept)
        Fail("PrintBytesPerLine beyond the line");
      for (int c = g.leftOffset < 0 ? 0 : g.leftOffset; c < g.printBytesPerLine; ++c)
      {
        std::uint8_t byte = line[c];
        if (!byte)
          continue;
        std::size_t at = static_cast<std::size_t>(c - g.leftOffset);
        if (at >= width)
          Fail("ink beyond the paper's width");
        row[at] = byte;
        ink = true;
      }
      if (ink)
        expected.push_back({p, y, std::move(row)});
    }
  }

  std::vector<std::uint32_t> inkRows;
  for (std::uint32_t r = 0; r < paper.rows; ++r)
  {
    const std::uint8_t *row = paper.bits.data() + r * width;
    for (std::size_t c = 0; c < width; ++c)
      if (row[c])
      {
        inkRows.push_back(r);
        break;
      }
  }
  if (inkRows.size() != expected.size())
    Fail("the paper has not as many ink rows as the raster has printable ink lines");
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    if (std::memcmp(paper.bits.data() + inkRows[i] * width, expected[i].row.data(), width) != 0)
      Fail("an ink line reached the paper changed");
    if (i > 0 && expected[i].page == expected[i - 1].page &&
        inkRows[i] - inkRows[i - 1] != expected[i].line - expected[i - 1].line)
      Fail("the lines between two ink lines were not fed");
  }
}

struct Files
{
  MemoryFile ppd;
  MemoryFile raster;
  MemoryFile out;
  std::string projectPpd;
};

Files &SetUp()
{
  static Files files = [] {
    Files f;
    f.ppd = MakeMemoryFile("ppd");
    f.raster = MakeMemoryFile("raster");
    f.out = MakeMemoryFile("stdout");
    // The printer stream goes to a memory file; libFuzzer writes only to
    // standard error.  Buffered as the filter's main buffers it.
    std::fflush(stdout);
    if (dup2(f.out.fd, STDOUT_FILENO) < 0)
      std::abort();
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof(buffer));
    f.projectPpd = WJ_PROJECT_PPD;
    return f;
  }();
  return files;
}

} // namespace

extern "C" const char *__asan_default_options()
{
  // Allocations above this fail, as they may on a real machine; see
  // MaxLineBytes.
  return "max_allocation_size_mb=64:allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  ReportFd = dup(STDERR_FILENO);
  if (ReportFd < 0)
    ReportFd = STDERR_FILENO;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < ControlBytes)
    return -1;
  Files &files = SetUp();
  Control control = ReadControl(data);

  std::string ppdText;
  std::string jobOptions;
  MakePpd(control, &ppdText, &jobOptions);
  Fill(files.ppd, ppdText.data(), ppdText.size());
  Fill(files.raster, data + ControlBytes, size - ControlBytes);
  const std::string &ppdPath = control.ppdKind == 2 ? files.projectPpd : files.ppd.path;

  std::vector<ReadPage> pages;
  if (PrescanRaster(files.raster.path, &pages) == Prescan::Skip)
    return -1;

  setenv("PPD", ppdPath.c_str(), 1);
  if (control.rasterOnStdin)
  {
    if (dup2(files.raster.fd, STDIN_FILENO) < 0 || lseek(STDIN_FILENO, 0, SEEK_SET) != 0)
      std::abort();
  }
  std::fflush(stdout);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
    std::abort();

  std::string args[] = {"rastertowj5300pos", "1", "fuzz", "title", "1", jobOptions, files.raster.path};
  char *argv[8];
  for (int i = 0; i < 7; ++i)
    argv[i] = args[i].data();
  argv[7] = nullptr;
  int argc = control.rasterOnStdin ? 6 : 7;
  if (control.rasterOnStdin)
    argv[6] = nullptr;

  struct sigaction previous;
  sigaction(SIGTERM, nullptr, &previous);
  int status = RunFilterJob(argc, argv);
  sigaction(SIGTERM, &previous, nullptr);
  std::fflush(stdout);
  if (Canceled)
  {
    // A SIGTERM meant for the fuzzer came during the job and only cancelled
    // it: hand it on, and do not judge the cut-short job.
    raise(SIGTERM);
    return 0;
  }

  if (status != (pages.empty() ? 1 : 0))
    Fail("exit status does not match the pages the reader gave");

  std::vector<std::uint8_t> out = ReadBack(STDOUT_FILENO);
  const wjtest::Bytes &jobStart = wjtest::JobStartPlain;
  if (out.size() < jobStart.size() + 2 || !std::equal(jobStart.begin(), jobStart.end(), out.begin()) ||
      out[out.size() - 2] != 0x1B || out[out.size() - 1] != 0x40)
    Fail("the output is not framed by the job start and end sequences");
  CheckInkReachesPaper(out, pages, ppdPath, jobOptions);
  return 0;
}
