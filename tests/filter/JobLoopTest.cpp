// The job loop through the real binary: arguments, PPD, raster input,
// messages, exit status and cancellation.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "FilterHarness.h"

using namespace wjtest;

namespace
{

const std::string PlainPpd = PpdText(PpdFixture{});

std::vector<std::string> ProgressLines(const FilterResult &result)
{
  return LinesStartingWith(result, "INFO: Printing Page");
}

} // namespace

TEST(JobLoop, WrongArgumentCountPrintsUsageAndWritesNothing)
{
  // Argument counts, program name included; 1 cannot be asked of the
  // harness, which fills in the standard five for an empty list.
  for (int count : {2, 5, 8})
  {
    FilterRun run;
    run.ppdText = PlainPpd;
    for (int i = 1; i < count; ++i)
      run.args.push_back("x");
    FilterResult result = RunFilter(run);
    EXPECT_EQ(result.status, 1) << count;
    EXPECT_TRUE(result.out.empty()) << count;
    EXPECT_EQ(result.err, "ERROR: rastertowj5300pos job-id user title copies options [file]\n") << count;
  }
}

TEST(JobLoop, UnusablePpdEndsBeforeAnyOutput)
{
  FilterRun unset;
  unset.unsetPpd = true;
  unset.ppdText = PlainPpd;
  FilterRun missing;
  missing.ppdPath = ScratchDir() + "/no-such.ppd";
  FilterRun notPpd;
  notPpd.ppdText = "this is not a PPD file\n";
  for (const FilterRun &run : {unset, missing, notPpd})
  {
    FilterResult result = RunFilter(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.err, "ERROR: Unable to open PPD file!\n");
  }
}

TEST(JobLoop, MissingRasterFileIsReportedThroughPerror)
{
  FilterRun run;
  run.ppdText = PlainPpd;
  run.args = {"1", "u", "t", "1", "", ScratchDir() + "/missing.ras"};
  FilterResult result = RunFilter(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.empty());
  EXPECT_EQ(result.err, "ERROR: Unable to open raster file - : No such file or directory\n");
}

TEST(JobLoop, StreamWithoutPagesGetsJobStartAndEndBackToBack)
{
  for (const Bytes &stream : {Bytes{}, WriteRaster({}), Hex("00 01 02 03 04 05 06 07")})
  {
    FilterResult result = RunFilter(PlainPpd, stream);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ToHex(result.out), ToHex(Concat({JobStartPlain, JobEndPlain})));
    EXPECT_EQ(result.err, "ERROR: No pages found!\n");
  }
}

TEST(JobLoop, RasterFromNamedFileOrStandardInputGivesTheSameJob)
{
  Bytes raster = WriteRaster({InkPage(3)});
  FilterRun fromStdin;
  fromStdin.ppdText = PlainPpd;
  fromStdin.stdinBytes = raster;
  FilterRun fromFile = fromStdin;
  fromFile.rasterAsFile = true;
  FilterResult a = RunFilter(fromStdin);
  FilterResult b = RunFilter(fromFile);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(ToHex(a.out), ToHex(b.out));
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(a.lines.back(), "INFO: Ready to print.");
}

TEST(JobLoop, PageLineCarriesPageNumberAndHeaderCopies)
{
  RasterPage first = InkPage(2);
  first.header.NumCopies = 3;
  RasterPage second = InkPage(2);
  second.header.NumCopies = 1;
  FilterRun run;
  run.ppdText = PlainPpd;
  run.args = {"7", "u", "t", "5", ""}; // the copies argument has no effect
  run.stdinBytes = WriteRaster({first, second});
  FilterResult result = RunFilter(run);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), (std::vector<std::string>{"PAGE: 1 3", "PAGE: 2 1"}));
  EXPECT_EQ(result.status, 0);
}

TEST(JobLoop, ProgressEvery128LinesOfEachPage)
{
  struct Case
  {
    unsigned height;
    std::vector<int> percents;
  };
  const Case cases[] = {
      {300, {0, 42, 85}},
      {128, {0}},
      {129, {0, 99}},
      {1000, {0, 12, 25, 38, 51, 64, 76, 89}},
  };
  for (const Case &c : cases)
  {
    FilterResult result = RunFilter(PlainPpd, WriteRaster({BlankPage(72, c.height), BlankPage(72, c.height)}));
    std::vector<std::string> want;
    for (int page : {1, 2})
      for (int percent : c.percents)
        want.push_back("INFO: Printing Page " + std::to_string(page) + ", " + std::to_string(percent) +
                       "% complete...");
    EXPECT_EQ(ProgressLines(result), want) << c.height;
  }
}

TEST(JobLoop, MessagesComeInJobOrder)
{
  FilterResult result = RunFilter(PlainPpd, WriteRaster({BlankPage(72, 1)}));
  // Only the lines of the job loop itself, in order.
  std::vector<std::string> loop;
  for (const std::string &line : result.lines)
    if (line.rfind("DEBUG:", 0) != 0)
      loop.push_back(line);
  EXPECT_EQ(loop, (std::vector<std::string>{"PAGE: 1 1", "INFO: Printing Page 1, 0% complete...",
                                            "INFO: Ready to print."}));
  EXPECT_EQ(result.lines.size(), 3u + 37u + 2u); // with the header log and the geometry lines
}

TEST(JobLoop, StreamEndingInsidePageEndsThatPageAndTheJob)
{
  // Five lines with ink promised, two delivered.
  Bytes whole = WriteRaster({InkPage(5)});
  Bytes cut(whole.begin(), whole.end() - 3 * 72);
  FilterResult result = RunFilter(PlainPpd, cut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  Bytes band = Concat({Hex("1D 65 76 00 01 02"), Repeat(0x01, 2)});
  EXPECT_EQ(ToHex(result.out),
            ToHex(Concat({JobStartPlain, FirstPageStartPlain, band, Hex("1B 4A 00 1B 4A 24"), JobEndPlain})));
}

TEST(JobLoop, PlanarPagesPrintTheirFirstPlaneAndKeepTheLaterPages)
{
  // Three pages of three planes each.  The other planes are solid ink, so
  // that any of their rows taken for the first plane's or for a header
  // would show.
  auto planarPage = [](unsigned column) {
    RasterPage page = BlankPage(72, 5);
    page.header.cupsColorOrder = CUPS_ORDER_PLANAR;
    page.header.cupsColorSpace = CUPS_CSPACE_RGB;
    page.header.cupsNumColors = 3;
    for (Bytes &line : page.lines)
      line[column] = 0x80;
    page.lines.resize(15, Bytes(72, 0xFF));
    return page;
  };
  auto firstPlane = [](unsigned column) {
    RasterPage page = BlankPage(72, 5);
    for (Bytes &line : page.lines)
      line[column] = 0x80;
    return page;
  };
  for (cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED})
  {
    FilterResult planar = RunFilter(PlainPpd, WriteRaster({planarPage(1), planarPage(2), planarPage(3)}, mode));
    FilterResult chunky = RunFilter(PlainPpd, WriteRaster({firstPlane(1), firstPlane(2), firstPlane(3)}, mode));
    EXPECT_EQ(planar.status, 0) << mode;
    EXPECT_EQ(LinesStartingWith(planar, "PAGE:"), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1"}))
        << mode;
    EXPECT_EQ(planar.lines.back(), "INFO: Ready to print.") << mode;
    EXPECT_EQ(ToHex(planar.out), ToHex(chunky.out)) << mode;
  }
}

TEST(JobLoop, SigtermDuringSecondOfThreePagesEndsThatPageAndTheJob)
{
  // Page 2 has 300 lines; the filter is stopped while it waits for line 128.
  Bytes stream = WriteRaster({InkPage(1), InkPage(300), InkPage(1)});
  Bytes pageOne = WriteRaster({InkPage(1)});
  std::size_t headerBytes = pageOne.size() - 72; // sync word, header, one line
  std::size_t upToLine128 = pageOne.size() + (headerBytes - 4) + 128 * 72;

  // Line 128 is still read and encoded; the test after it stops the page,
  // and neither the rest of page 2 nor page 3 is read.
  FilterResult result = RunWithSigterm(PlainPpd, stream, upToLine128, "INFO: Printing Page 2, 42% complete...\n");

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
  EXPECT_EQ(result.lines.back(), "INFO: Ready to print.");
  // Page 2 printed 129 lines (two full bands and one of 33), then its page end.
  Bytes firstPage = Concat({Hex("1D 65 76 00 01 01 01"), Hex("1B 4A 00 1B 4A 24")});
  Bytes secondPage;
  for (int rows : {48, 48, 33})
    secondPage = Concat({secondPage, Hex("1D 65 76 00 01"), Bytes{static_cast<std::uint8_t>(rows)},
                         Repeat(0x01, static_cast<std::size_t>(rows))});
  secondPage = Concat({secondPage, Hex("1B 4A 00 1B 4A 24")});
  EXPECT_EQ(ToHex(result.out), ToHex(Concat({JobStartPlain, FirstPageStartPlain, firstPage, secondPage, JobEndPlain})));
}

TEST(JobLoop, SigtermBeforeFirstHeaderCountsNoPage)
{
  FilterResult result = RunWithSigterm(PlainPpd, WriteRaster({InkPage(2), InkPage(2)}), 4, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ERROR: No pages found!\n");
  EXPECT_EQ(ToHex(result.out), ToHex(Concat({JobStartPlain, JobEndPlain})));
}

TEST(JobLoop, OutputIsFlushedAfterEachBandAndNotBefore)
{
  // 48 ink lines make a band that must reach the printer at once; the
  // blank lines after it stay pending until the page ends.
  RasterPage page = BlankPage(72, 300);
  for (int y = 0; y < 48; ++y)
    page.lines[static_cast<std::size_t>(y)][1] = 0xFF;
  Bytes stream = WriteRaster({page});
  LiveFilter live = StartFilter(PlainPpd);
  Feed(live, Bytes(stream.begin(), stream.end() - 40 * 72));
  ASSERT_TRUE(WaitForStderr(live, "INFO: Printing Page 1, 85% complete...\n"));
  Bytes soFar = ReadFileBytes(live.outPath);
  Feed(live, Bytes(stream.end() - 40 * 72, stream.end()));
  FilterResult result = Finish(live);
  Bytes band = Concat({Hex("1D 65 76 01 01 30"), Repeat(0xFF, 48)});
  EXPECT_EQ(ToHex(soFar), ToHex(Concat({JobStartPlain, FirstPageStartPlain, band})));
  EXPECT_EQ(result.status, 0);
}

TEST(JobLoop, OutputReachesThePrinterOnlyAtBandsPageEndsAndExit)
{
  // More than a small stdio buffer before the first band: 51000 blank lines
  // (200 feeds of 255) and a band of 48 full lines of 80 bytes.
  RasterPage page = BlankPage(80, 51048);
  for (std::size_t y = 51000; y < 51048; ++y)
    page.lines[y].assign(80, 0xFF);
  std::vector<Bytes> writes = RunFilterWrites(PlainPpd, WriteRaster({page}, CUPS_RASTER_WRITE_COMPRESSED));
  Bytes feeds;
  for (int i = 0; i < 200; ++i)
    feeds = Concat({feeds, Hex("1B 4A FF")});
  Bytes band = Concat({Hex("1D 65 76 00 50 30"), Repeat(0xFF, 48 * 80)});
  std::vector<std::string> want = {ToHex(Concat({JobStartPlain, FirstPageStartPlain, feeds, band})),
                                   "1B 4A 00 1B 4A 24", ToHex(JobEndPlain)};
  std::vector<std::string> got;
  for (const Bytes &write : writes)
    got.push_back(ToHex(write));
  EXPECT_EQ(got, want);
}
