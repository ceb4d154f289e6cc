// Bad input through the real binary: damaged and unusual raster streams,
// odd PPD files and imageable areas, an unwritable standard output and
// cancellation at each point where the job loop looks for it.  Every case
// must end with the messages and the exit status the filter promises, and
// under the sanitizer build with no report.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "FilterHarness.h"
#include "HardeningSupport.h"

using namespace wjtest;

namespace
{

const std::string PlainPpd = PpdText(PpdFixture{});
const Bytes PageEnd = Hex("1B 4A 00 1B 4A 24");

// The band of rows lines of InkPage.
Bytes InkBand(unsigned rows)
{
  return Concat({Hex("1D 65 76 00 01"), Bytes{static_cast<std::uint8_t>(rows)}, Repeat(0x01, rows)});
}

Bytes OnePageJob(const Bytes &pageBody)
{
  return Concat({JobStartPlain, FirstPageStartPlain, pageBody, JobEndPlain});
}

// Where a field of the first page's header lies in the stream.
std::size_t FirstHeaderField(std::size_t offset)
{
  return SyncBytes + offset;
}

void ExpectNoPagesFound(const FilterResult &result, const std::string &name)
{
  EXPECT_EQ(result.signal, 0) << name;
  EXPECT_EQ(result.status, 1) << name;
  EXPECT_EQ(result.err, "ERROR: No pages found!\n") << name;
  EXPECT_EQ(ToHex(result.out), ToHex(Concat({JobStartPlain, JobEndPlain}))) << name;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(BadStream, NoReadablePageEndsWithNoPagesFound)
{
  const Bytes good = WriteRaster({InkPage(2)});
  Bytes wrongSync = good;
  std::memcpy(wrongSync.data(), "RaSX", 4);
  struct Case
  {
    const char *name;
    Bytes stream;
  };
  const Case cases[] = {
      {"cut inside the sync word", Bytes(good.begin(), good.begin() + 2)},
      {"cut inside the header", Bytes(good.begin(), good.begin() + SyncBytes + 100)},
      {"cut one byte before the header's end", Bytes(good.begin(), good.begin() + SyncBytes + HeaderBytes - 1)},
      {"wrong sync word", wrongSync},
      {"random garbage", Garbage(4096)},
      {"random garbage behind a sync word", Concat({Bytes(good.begin(), good.begin() + SyncBytes), Garbage(4096)})},
      {"no bytes per line", WithHeaderField(good, FirstHeaderField(offsetof(cups_page_header2_t, cupsBytesPerLine)), 0)},
      {"no lines", WithHeaderField(good, FirstHeaderField(offsetof(cups_page_header2_t, cupsHeight)), 0)},
      {"no bits per pixel", WithHeaderField(good, FirstHeaderField(offsetof(cups_page_header2_t, cupsBitsPerPixel)), 0)},
      {"241 bits per pixel", WithHeaderField(good, FirstHeaderField(offsetof(cups_page_header2_t, cupsBitsPerPixel)), 241)},
      {"line of 2^31 bytes",
       WithHeaderField(good, FirstHeaderField(offsetof(cups_page_header2_t, cupsBytesPerLine)), 0x80000000u)},
  };
  for (const Case &c : cases)
    ExpectNoPagesFound(RunFilter(PlainPpd, c.stream), c.name);
}

TEST(BadStream, DamageAfterAGoodPageEndsTheJobAfterThatPage)
{
  const Bytes one = WriteRaster({InkPage(1)});
  const Bytes two = WriteRaster({InkPage(1), InkPage(1)});
  const std::size_t secondHeader = one.size();
  struct Case
  {
    const char *name;
    Bytes stream;
  };
  const Case cases[] = {
      {"second header cut short", Bytes(two.begin(), two.begin() + static_cast<long>(secondHeader) + 50)},
      {"second header rejected",
       WithHeaderField(two, secondHeader + offsetof(cups_page_header2_t, cupsBitsPerPixel), 0)},
      {"garbage after the first page", Concat({one, Garbage(2000)})},
  };
  for (const Case &c : cases)
  {
    FilterResult result = RunFilter(PlainPpd, c.stream);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"}) << c.name;
    EXPECT_EQ(result.lines.back(), "INFO: Ready to print.") << c.name;
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(1), PageEnd})))) << c.name;
  }
}

TEST(BadStream, LineCutShortIsNotPrinted)
{
  // Four lines, each with its ink one column further right; the stream
  // ends inside the third.  Written with and without compression.
  for (cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED})
  {
    RasterPage page = BlankPage(72, 4);
    for (std::size_t y = 0; y < 4; ++y)
      page.lines[y][y] = 0x80;
    // Whole pages of two and three lines: the compressing writer holds a
    // line back until it knows whether the next repeats it.
    RasterPage firstTwo = page;
    firstTwo.lines.resize(2);
    firstTwo.header.cupsHeight = 2;
    RasterPage firstThree = page;
    firstThree.lines.resize(3);
    firstThree.header.cupsHeight = 3;
    std::size_t cut = (WriteRaster({firstTwo}, mode).size() + WriteRaster({firstThree}, mode).size()) / 2;
    Bytes whole = WriteRaster({page}, mode);
    FilterResult result = RunFilter(PlainPpd, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_EQ(result.status, 0) << mode;
    EXPECT_EQ(result.lines.back(), "INFO: Ready to print.") << mode;
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({Hex("1D 65 76 00 02 02 01 00 00 01"), PageEnd})))) << mode;
  }
}

TEST(BadStream, ColorOrderOfNoKnownKindPrintsAsOnePlane)
{
  // The header's enum fields come from the stream with any 32-bit value;
  // the reader accepts an order it does not know and gives the page's rows.
  const Bytes chunky = WriteRaster({InkPage(3)});
  const std::size_t field = FirstHeaderField(offsetof(cups_page_header2_t, cupsColorOrder));
  for (std::uint32_t order : {3u, 97u, 0xFFFFFFFFu})
  {
    FilterResult result = RunFilter(PlainPpd, WithHeaderField(chunky, field, order));
    EXPECT_EQ(result.status, 0) << order;
    EXPECT_EQ(result.lines.back(), "INFO: Ready to print.") << order;
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(3), PageEnd})))) << order;
  }
}

TEST(BadStream, DeeperRasterIsTakenAsOneBitPerDot)
{
  struct Case
  {
    unsigned bitsPerPixel;
    unsigned bytesPerLine;
  };
  for (const Case &c : {Case{8, 64}, Case{24, 72}})
    for (cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED})
    {
      RasterPage page = BlankPage(c.bytesPerLine, 2);
      page.header.cupsBitsPerColor = 8;
      page.header.cupsBitsPerPixel = c.bitsPerPixel;
      page.header.cupsWidth = c.bytesPerLine * 8 / c.bitsPerPixel;
      page.header.cupsColorSpace = c.bitsPerPixel == 24 ? CUPS_CSPACE_RGB : CUPS_CSPACE_K;
      page.header.cupsNumColors = c.bitsPerPixel / 8;
      page.lines[0][6] = 0x12;
      page.lines[0][7] = 0x34;
      page.lines[0][8] = 0x56;
      FilterResult result = RunFilter(PlainPpd, WriteRaster({page}, mode));
      EXPECT_EQ(result.status, 0) << c.bitsPerPixel << " " << mode;
      EXPECT_TRUE(Contains(result.lines, "DEBUG: cupsBitsPerPixel = " + std::to_string(c.bitsPerPixel)));
      // Columns 6 to 8, bit-reversed; the blank second line is fed.
      EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Hex("1D 65 76 06 03 01 48 2C 6A 1B 4A 01 1B 4A 24"))))
          << c.bitsPerPixel << " " << mode;
    }
}

TEST(BadStream, LineTooLongForMemory)
{
#ifdef WJ_SANITIZE_BUILD
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
  // A line of 2^31-1 bytes, which the reader accepts, under a 1 GiB
  // address-space limit.
  RasterPage page{MakeHeader(1, 1), {}};
  page.header.cupsBitsPerColor = 8;
  page.header.cupsBitsPerPixel = 8;
  page.header.cupsWidth = 0x7FFFFFFFu;
  page.header.cupsBytesPerLine = 0x7FFFFFFFu;
  Bytes plain = WriteRaster({page});
  FilterRun run;
  run.ppdText = PlainPpd;
  run.stdinBytes = plain;
  run.addressSpaceLimit = 1L << 30;

  // The filter's line buffer fails: the page was begun, the printer has its
  // start commands, and nothing follows the allocation message.
  FilterResult result = RunFilter(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  ASSERT_GE(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[result.lines.size() - 2], "DEBUG: PrintBytesPerLine = \"81\"");
  EXPECT_EQ(result.lines.back(), "ERROR: Unable to allocate memory!");
  EXPECT_EQ(ToHex(result.out), ToHex(Concat({JobStartPlain, FirstPageStartPlain})));

  // Compressed, the reader needs the line itself and refuses the header.
  Bytes compressed = plain;
  Bytes sync = WriteRaster({}, CUPS_RASTER_WRITE_COMPRESSED);
  ASSERT_EQ(sync.size(), SyncBytes);
  std::memcpy(compressed.data(), sync.data(), SyncBytes);
  run.stdinBytes = compressed;
  ExpectNoPagesFound(RunFilter(run), "compressed");
}

TEST(BadPpd, ChoiceKeywordsAreReadForTheirLeadingNumber)
{
  PpdFixture fixture = OptionsPpd({{"zelCutPosition", "2abc"},
                                   {"zelTopOfForm", "45th"},
                                   {"zelCutDoc", "+4"},
                                   {"zelCutPage", "abc"},
                                   {"zelDrawer1", "1st"},
                                   {"zelTimeOfPulseDrawer1", "101ms"}});
  RasterPage page = BlankPage(72, 3);
  page.lines[1][0] = 0x80;
  FilterResult result = RunFilter(PpdText(fixture), WriteRaster({page, page}));
  // Drawer 1 at the start with 50 units; top of form on; top and bottom
  // blank lines dropped; no cut between the pages; a full cut at the end.
  Bytes pageBody = Concat({InkBand(1), PageEnd});
  EXPECT_EQ(ToHex(result.out),
            ToHex(Concat({JobStartPlain, Hex("1B 70 00 32 32"), FirstPageStartTopOfForm, pageBody,
                          pageBody, Hex("1D 56 41 00"), JobEndPlain})));
  EXPECT_EQ(result.status, 0);
}

TEST(BadPpd, KeywordsBeyondTheIntRangeDoNoHarm)
{
  PpdFixture fixture = OptionsPpd({{"zelCutPosition", "-99999999999"},
                                   {"zelBuzzer", "1"},
                                   {"zelBuzPattern", "3"},
                                   {"zelBuzRepeat", "99999999999999999999"},
                                   {"zelDrawer2", "2"},
                                   {"zelTimeOfPulseDrawer2", "4294967297"}});
  FilterResult result = RunFilter(PpdText(fixture), WriteRaster({InkPage(2)}));
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  // What the out-of-range numbers become is the lookup's business; the
  // stream still starts with the job start and pattern 3's buzzer.
  Bytes head = Concat({JobStartPlain, Hex("1B 70 03 64 64")});
  ASSERT_GE(result.out.size(), head.size());
  EXPECT_EQ(ToHex(Bytes(result.out.begin(), result.out.begin() + static_cast<long>(head.size()))), ToHex(head));
}

TEST(BadPpd, WideLinesWithoutAUsablePageSizeKeepTheDefaultGeometry)
{
  // Lines of 104 bytes: the defaults print columns 1 to 80.
  RasterPage page = BlankPage(104, 1);
  page.lines[0][0] = 0xFF; // left of the margin
  page.lines[0][1] = 0x80;
  page.lines[0][90] = 0xFF; // beyond the printed bytes
  const Bytes stream = WriteRaster({page});
  const PpdPageSize w80{"W80", 226.77f, 841.89f, 0.0f, 0.0f, 216.0f, 841.89f};
  PpdFixture defaultNamesNoSize;
  defaultNamesNoSize.pageSizes = {w80};
  defaultNamesNoSize.defaultPageSize = "Missing";
  PpdFixture noImageableArea;
  noImageableArea.pageSizes = {w80};
  noImageableArea.pageSizes.front().imageableArea = false;
  struct Case
  {
    const char *name;
    PpdFixture ppd;
    bool paperSizeLine;
  };
  const Case cases[] = {
      {"no options, no PageSize", PpdFixture{}, false},
      {"default page size names no size", defaultNamesNoSize, false},
      {"page size without imageable area", noImageableArea, true},
  };
  for (const Case &c : cases)
  {
    FilterResult result = RunFilter(PpdText(c.ppd), stream);
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(Contains(result.lines, "DEBUG: PaperSize = \"W80\""), c.paperSizeLine) << c.name;
    EXPECT_TRUE(Contains(result.lines, "DEBUG: LeftOffset = \"1\"")) << c.name;
    EXPECT_TRUE(Contains(result.lines, "DEBUG: PrintBytesPerLine = \"81\"")) << c.name;
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({Hex("1D 65 76 00 01 01 01"), PageEnd})))) << c.name;
  }
}

TEST(ExtremeImageableArea, BandsStayInsideTheLine)
{
  // Lines of 104 bytes at 203 dpi with ink in columns 0, 2, 5 and 80.
  RasterPage page = BlankPage(104, 1);
  page.lines[0][0] = 0x80;
  page.lines[0][2] = 0x01;
  page.lines[0][5] = 0xFF;
  page.lines[0][80] = 0x0F;
  const Bytes stream = WriteRaster({page});

  // Columns first to last of the line, bit-reversed.
  auto data = [&](std::size_t first, std::size_t last) {
    Bytes bytes;
    for (std::size_t c = first; c <= last; ++c)
    {
      std::uint8_t b = page.lines[0][c], r = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (b & (1u << bit))
          r = static_cast<std::uint8_t>(r | (0x80u >> bit));
      bytes.push_back(r);
    }
    return bytes;
  };
  const Bytes defaults = Concat({Hex("1D 65 76 00 50 01"), data(1, 80)});
  const Bytes blankColumn = Hex("1D 65 76 00 01 01 00");
  struct Case
  {
    float left, right;
    Bytes band;
  };
  const Case cases[] = {
      {-9.0f, 216.0f, Concat({Hex("1D 65 76 03 06 01"), data(0, 5)})}, // margin -3, 77 bytes
      {0.0f, 0.0f, defaults},                                          // right edge not above 0
      {9.0f, -1.0f, defaults},
      {-9.0f, -216.0f, defaults},
      {9.0f, 1e30f, Concat({Hex("1D 65 76 00 4E 01"), data(3, 80)})}, // width capped at 81
      {1e30f, 216.0f, blankColumn},                                  // margin beyond the line
      {1e30f, 1e30f, blankColumn},
      {216.0f, 9.0f, blankColumn},                                   // left edge right of the right one
      {700.0f, 800.0f, blankColumn},
  };
  for (const Case &c : cases)
  {
    PpdFixture fixture;
    fixture.pageSizes = {{"Odd", 226.77f, 841.89f, c.left, 0.0f, c.right, 841.89f}};
    FilterResult result = RunFilter(PpdText(fixture), stream);
    EXPECT_EQ(result.status, 0) << c.left << " " << c.right;
    EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({c.band, PageEnd})))) << c.left << " " << c.right;
  }

  // A margin far beyond the int range on the left: where the bands go is
  // the geometry's choice, but they carry the line's bytes 0 to 5.
  PpdFixture fixture;
  fixture.pageSizes = {{"Odd", 226.77f, 841.89f, -1e30f, 0.0f, 216.0f, 841.89f}};
  FilterResult result = RunFilter(PpdText(fixture), stream);
  EXPECT_EQ(result.status, 0);
  Bytes head = Concat({JobStartPlain, FirstPageStartPlain});
  ASSERT_EQ(result.out.size(), head.size() + 6 + 6 + PageEnd.size() + JobEndPlain.size());
  Bytes band(result.out.begin() + static_cast<long>(head.size()),
             result.out.begin() + static_cast<long>(head.size()) + 12);
  band[3] = 0; // x
  EXPECT_EQ(ToHex(band), ToHex(Concat({Hex("1D 65 76 00 06 01"), data(0, 5)})));
}

// A tmpfs of one page, filled: writes to it fail with ENOSPC.  Empty when
// this process may not mount one.
struct FullFilesystem
{
  std::string dir;
  FullFilesystem()
  {
    std::string mountPoint = ScratchDir() + "/full-fs";
    mkdir(mountPoint.c_str(), 0755);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4k") != 0)
      return;
    dir = mountPoint;
    std::string filler(65536, 'x');
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    while (fd >= 0 && write(fd, filler.data(), filler.size()) > 0)
    {
    }
    if (fd >= 0)
      close(fd);
  }
  ~FullFilesystem()
  {
    if (!dir.empty())
      umount(dir.c_str());
  }
};

TEST(UnwritableOutput, OutputThatDoesNotReachThePrinterFailsTheJob)
{
  // Two pages: the first page's end is the first flush, so the second
  // page is never read.
  const Bytes stream = WriteRaster({InkPage(3), InkPage(3)});
  FullFilesystem full;
  struct Case
  {
    const char *name;
    std::function<void(FilterRun &)> setUp;
    const char *reason;
  };
  const Case cases[] = {
      {"dev full", [](FilterRun &run) { run.stdoutPath = "/dev/full"; }, "No space left on device"},
      {"closed", [](FilterRun &run) { run.closeStdout = true; }, "Bad file descriptor"},
      {"reader gone, SIGPIPE ignored",
       [](FilterRun &run) {
         run.brokenPipeStdout = true;
         run.ignoreSigpipe = true;
       },
       "Broken pipe"},
      {"full filesystem", [&](FilterRun &run) { run.stdoutPath = full.dir + "/job.prn"; },
       "No space left on device"},
  };
  for (const Case &c : cases)
  {
    if (std::string(c.name) == "full filesystem" && full.dir.empty())
    {
      std::cout << "[ SKIPPED ] full filesystem: this process may not mount a tmpfs\n";
      continue;
    }
    FilterRun run;
    run.ppdText = PlainPpd;
    run.stdinBytes = stream;
    c.setUp(run);
    FilterResult result = RunFilter(run);
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"}) << c.name;
    EXPECT_EQ(LinesStartingWith(result, "ERROR:"),
              std::vector<std::string>{std::string("ERROR: Unable to write print data: ") + c.reason})
        << c.name;
    EXPECT_FALSE(Contains(result.lines, "INFO: Ready to print.")) << c.name;
  }
}

TEST(UnwritableOutput, JobEndThatDoesNotReachThePrinterFailsTheJob)
{
  // Every page reaches the printer, the job end sequence (the final cut,
  // drawers and buzzer set for the end) does not: the job has failed all
  // the same.  The limit holds for standard error's file too, so the
  // printer data is made the larger of the two: solid lines.
  RasterPage solid = BlankPage(72, 1500);
  for (Bytes &line : solid.lines)
    line.assign(72, 0xFF);
  const Bytes stream = WriteRaster({solid, InkPage(3)});
  FilterResult good = RunFilter(PlainPpd, stream);
  ASSERT_EQ(good.status, 0);
  ASSERT_GT(good.out.size(), good.err.size() + JobEndPlain.size());
  FilterRun run;
  run.ppdText = PlainPpd;
  run.stdinBytes = stream;
  run.fileSizeLimit = static_cast<long>(good.out.size() - JobEndPlain.size());
  FilterResult result = RunFilter(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
  EXPECT_EQ(LinesStartingWith(result, "ERROR:"),
            std::vector<std::string>{"ERROR: Unable to write print data: File too large"});
  EXPECT_FALSE(Contains(result.lines, "INFO: Ready to print."));
  EXPECT_EQ(ToHex(result.out), ToHex(Bytes(good.out.begin(), good.out.end() - static_cast<long>(JobEndPlain.size()))));
}

TEST(UnwritableOutput, JobToAPipeIsTheJobToAFile)
{
  // Over a pipe's capacity, so that a reader slower than the filter makes
  // it wait; with the pipe non-blocking it waits for room instead of
  // failing.
  const Bytes stream = WriteRaster({InkPage(1500), InkPage(3)});
  FilterResult toFile = RunFilter(PlainPpd, stream);
  ASSERT_EQ(toFile.status, 0);
  for (bool nonBlocking : {false, true})
  {
    FilterRun run;
    run.ppdText = PlainPpd;
    run.stdinBytes = stream;
    run.pipeStdout = true;
    run.nonBlockingStdout = nonBlocking;
    run.slowReader = true;
    FilterResult toPipe = RunFilter(run);
    EXPECT_EQ(toPipe.status, 0) << nonBlocking;
    EXPECT_EQ(toPipe.err, toFile.err) << nonBlocking;
    EXPECT_TRUE(toPipe.out == toFile.out) << nonBlocking;
  }
}

TEST(UnwritableOutput, BrokenPipeWithDefaultSigpipeEndsAtTheFirstFlush)
{
  // As when the backend has gone: the first band's flush ends the process.
  FilterRun run;
  run.ppdText = PlainPpd;
  run.stdinBytes = WriteRaster({InkPage(3), InkPage(3)});
  run.brokenPipeStdout = true;
  FilterResult result = RunFilter(run);
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  EXPECT_FALSE(Contains(result.lines, "INFO: Ready to print."));
}

// Cancellation.  The loop tests the flag after a page header is read,
// before each line of a page and after each page; a SIGTERM that arrives
// while the filter waits for input takes effect at the next of them.

TEST(Sigterm, WhileTheFirstLineIsReadOnlyThatLineIsPrinted)
{
  Bytes stream = WriteRaster({InkPage(3), InkPage(3)});
  std::size_t headerEnd = SyncBytes + HeaderBytes;
  FilterResult result = RunWithSigterm(PlainPpd, stream, headerEnd, "INFO: Printing Page 1, 0% complete...\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(1), PageEnd}))));
}

TEST(Sigterm, WhileTheLastLineIsReadThePageEndsWholeAndNoOtherBegins)
{
  Bytes stream = WriteRaster({InkPage(129), InkPage(3)});
  std::size_t upToLastLine = SyncBytes + HeaderBytes + 128 * 72;
  FilterResult result = RunWithSigterm(PlainPpd, stream, upToLastLine, "INFO: Printing Page 1, 99% complete...\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(48), InkBand(48), InkBand(33), PageEnd}))));
}

TEST(Sigterm, BetweenPagesTheNextHeaderIsNotCounted)
{
  Bytes first = WriteRaster({InkPage(1)});
  Bytes stream = WriteRaster({InkPage(1), InkPage(1)});
  LiveFilter live = StartFilter(PlainPpd);
  Feed(live, first);
  // The first page's end has been flushed: the loop is past that page.
  ASSERT_TRUE(WaitForOutputEnding(live, Concat({InkBand(1), PageEnd})));
  kill(live.pid, SIGTERM);
  Feed(live, Bytes(stream.begin() + static_cast<long>(first.size()), stream.end()));
  FilterResult result = Finish(live);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), std::vector<std::string>{"PAGE: 1 1"});
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(1), PageEnd}))));
}

TEST(Sigterm, TwiceActsAsOnce)
{
  // Inside a page: the second signal neither kills nor changes anything.
  {
    Bytes stream = WriteRaster({InkPage(3)});
    std::size_t headerEnd = SyncBytes + HeaderBytes;
    FilterResult result =
        RunWithSigterm(PlainPpd, stream, headerEnd, "INFO: Printing Page 1, 0% complete...\n", 2);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
    EXPECT_EQ(ToHex(result.out), ToHex(OnePageJob(Concat({InkBand(1), PageEnd}))));
  }
  // Before the first header (opening the stream reads the sync word before
  // the handler goes in): no page is begun.
  {
    Bytes stream = WriteRaster({InkPage(2)});
    ExpectNoPagesFound(RunWithSigterm(PlainPpd, stream, SyncBytes, "", 2), "before the first header");
  }
}
