// The band encoder and page end: exact bands, feeds and the blank-line
// policy, through the real binary.  The states that the raster reader
// cannot produce are tested on the core in tests/core.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "FilterHarness.h"

using namespace wjtest;

namespace
{

using Ink = std::vector<std::pair<unsigned, std::uint8_t>>; // (column, byte) of one line

// A page whose line y holds the ink of lines[y]; the other bytes are 00.
RasterPage PageOf(unsigned bytesPerLine, const std::vector<Ink> &lines)
{
  // The page height is the number of entries in lines, so a blank row needs an empty entry of its
  // own. Columns must be below bytesPerLine, because the byte is stored through an unchecked
  // index.
  RasterPage page = BlankPage(bytesPerLine, static_cast<unsigned>(lines.size()));
  for (std::size_t y = 0; y < lines.size(); ++y)
    for (const auto &[column, byte] : lines[y])
      page.lines[y][column] = byte;
  return page;
}

// Gives count rows with the same ink. Without an ink argument the rows are blank, which is how the
// tests below write runs of white lines.
std::vector<Ink> Lines(std::size_t count, const Ink &ink = {})
{
  return std::vector<Ink>(count, ink);
}

// Stacks the parts from top to bottom, keeping their order, so a page reads as a list of bands and
// blank runs.
std::vector<Ink> Join(std::initializer_list<std::vector<Ink>> parts)
{
  std::vector<Ink> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The PPD with zelCutPosition set to value, or without it for "".
PpdFixture PolicyPpd(const std::string &value)
{
  // An empty value leaves the option out of the PPD altogether, which is a different case from the
  // policy "0".
  return value.empty() ? PpdFixture{} : OptionsPpd({{"zelCutPosition", value}});
}

// A PPD whose only page size has the given imageable left and right edges.
PpdFixture EdgesPpd(float left, float right)
{
  // The edges are in points. At 203 dpi a byte column is 576/203 points wide, so a left edge of
  // 207.2 gives 207.2 * 203 / 576 = 73.02, a LeftOffset of 73.
  PpdFixture fixture;
  fixture.pageSizes.push_back({"Roll", 300.0f, 600.0f, left, 0.0f, right, 600.0f});
  return fixture;
}

FilterResult RunPage(const PpdFixture &ppd, const RasterPage &page)
{
  return RunFilter(PpdText(ppd), WriteRaster({page}));
}

// Keeps the three log lines of each band in the order they were written, so one comparison checks
// the numbers as well as the order of the bands.
std::vector<std::string> BandLines(const FilterResult &result)
{
  std::vector<std::string> found;
  for (const std::string &line : result.lines)
    if (line.rfind("DEBUG: FirstPrintPixel", 0) == 0 || line.rfind("DEBUG: LastPrintPixel", 0) == 0 ||
        line.rfind("DEBUG: NumPrintLine", 0) == 0)
      found.push_back(line);
  return found;
}

// Each triple is first column, last column and row count. The padding before the equals signs is
// part of the compared text.
std::vector<std::string> BandLog(std::initializer_list<std::array<int, 3>> bands)
{
  std::vector<std::string> lines;
  for (const auto &band : bands)
  {
    lines.push_back("DEBUG: FirstPrintPixel  = " + std::to_string(band[0]));
    lines.push_back("DEBUG: LastPrintPixel   = " + std::to_string(band[1]));
    lines.push_back("DEBUG: NumPrintLine     = " + std::to_string(band[2]));
  }
  return lines;
}

// Lines 1-60 of the worked example: bands of 48, 2 and 1 rows between blank runs.
std::vector<Ink> WorkedExample()
{
  // The row counts add up to 3 + 48 + 2 + 2 + 1 + 4 = 60. The two rows after the full band have
  // ink in different columns, 6 and 7, so their band must span both.
  return Join({Lines(3), Lines(48, {{5, 0xC0}}), {{{6, 0x01}}, {{7, 0x80}}}, Lines(2), {{{3, 0x12}}}, Lines(4)});
}

// After 1D 65 76 come the start column, the width in bytes and the row count, here 5, 1 and 0x30 =
// 48. The bits of each byte are sent in reverse order, so ink C0 becomes 03.
const std::string FirstBand = "1D 65 76 05 01 30 " + ToHex(Repeat(0x03, 48));
// The second band is two bytes wide, with rows 80 00 and 00 01. The feed of 2 is the blank run
// inside the page, and the last band sends 0x12 reversed as 48.
const std::string OtherBands = "1D 65 76 06 02 02 80 00 00 01 1B 4A 02 1D 65 76 03 01 01 48";

} // namespace

// Policy 0 drops the blank lines at the bottom, 1 those at the top and 2 both. An absent option or
// an unknown value such as 7 keeps both. The feed between the bands stays in every case.
TEST(BandEncoder, WorkedExampleUnderEveryPolicy)
{
  const struct
  {
    std::string policy;
    std::string page;
  } cases[] = {
      {"0", "1B 4A 03 " + FirstBand + " " + OtherBands + " 1B 4A 00 1B 4A 24"},
      {"1", FirstBand + " " + OtherBands + " 1B 4A 04 1B 4A 24"},
      {"2", FirstBand + " " + OtherBands + " 1B 4A 00 1B 4A 24"},
      {"", "1B 4A 03 " + FirstBand + " " + OtherBands + " 1B 4A 04 1B 4A 24"},
      {"7", "1B 4A 03 " + FirstBand + " " + OtherBands + " 1B 4A 04 1B 4A 24"},
  };
  for (const auto &c : cases)
  {
    FilterResult result = RunPage(PolicyPpd(c.policy), PageOf(72, WorkedExample()));
    EXPECT_EQ(ToHex(PagesOf(result.out)), c.page) << "zelCutPosition " << c.policy;
    // The band log is the same under every policy, since only blank rows outside the bands are
    // dropped.
    EXPECT_EQ(BandLines(result), BandLog({{5, 5, 48}, {6, 7, 2}, {3, 3, 1}})) << "zelCutPosition " << c.policy;
  }
  // The bands and the inner feed take 54 + 20 bytes and the page end 6, which makes 80. The
  // leading feed kept by policy 0 adds 3.
  EXPECT_EQ(PagesOf(RunPage(PolicyPpd("0"), PageOf(72, WorkedExample())).out).size(), 83u);
  EXPECT_EQ(PagesOf(RunPage(PolicyPpd("2"), PageOf(72, WorkedExample())).out).size(), 80u);
}

TEST(BandEncoder, BandsHoldAtMost48RowsAndTakeTheirOwnColumns)
{
  // Ink 80 in column 0 is sent as 01. In the second case row 49 opens a band at its own column 3,
  // one byte wide, instead of widening to columns 0 to 3.
  const std::string full = "1D 65 76 00 01 30 " + ToHex(Repeat(0x01, 48));
  const struct
  {
    const char *name;
    std::vector<Ink> lines;
    std::string page;
  } cases[] = {
      {"48 lines, sent at the 48th", Lines(48, {{0, 0x80}}), full + " 1B 4A 00 1B 4A 24"},
      {"49 lines, the last sent at page end", Join({Lines(48, {{0, 0x80}}), {{{3, 0x80}}}}),
       full + " 1D 65 76 03 01 01 01 1B 4A 00 1B 4A 24"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ToHex(PagesOf(RunPage(PpdFixture{}, PageOf(72, c.lines)).out)), c.page) << c.name;
}

TEST(BandEncoder, BlankRunsAreSplitIntoFeedsOf255)
{
  // A feed carries its count in one byte, so 600 becomes 255 + 255 + 90 (5A). The exact multiples
  // 255 and 510 must not be followed by a feed of 0.
  const std::pair<std::size_t, const char *> cases[] = {
      {255, "1B 4A FF"},
      {256, "1B 4A FF 1B 4A 01"},
      {510, "1B 4A FF 1B 4A FF"},
      {511, "1B 4A FF 1B 4A FF 1B 4A 01"},
      {600, "1B 4A FF 1B 4A FF 1B 4A 5A"},
  };
  const std::string band = "1D 65 76 00 01 01 01";
  for (const auto &[blank, feeds] : cases)
  {
    // Ink above and below makes the run an inner one, so no top or bottom policy touches it and
    // nothing is pending at page end.
    RasterPage page = PageOf(72, Join({{{{0, 0x80}}}, Lines(blank), {{{0, 0x80}}}}));
    EXPECT_EQ(ToHex(PagesOf(RunPage(PpdFixture{}, page).out)),
              band + " " + feeds + " " + band + " 1B 4A 00 1B 4A 24")
        << blank;
  }
}

TEST(BandEncoder, PagesWithoutInkUnderEveryPolicy)
{
  // 600 blank lines, and a page whose stream ends right after its header.
  Bytes header = WriteRaster({BlankPage(72, 600)});
  // Despite its name, header holds the whole stream. The cut takes 72 bytes for each of the 600
  // lines, so it relies on the lines being written uncompressed.
  Bytes noLines(header.begin(), header.end() - 600 * 72);
  // A page without ink is both top and bottom blank space, so dropping either one is enough to
  // drop all 600 lines. Without a policy they are fed as 255 + 255 + 90.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "1B 4A 00 1B 4A 24"},
      {"1", "1B 4A 00 1B 4A 24"},
      {"2", "1B 4A 00 1B 4A 24"},
      {"", "1B 4A FF 1B 4A FF 1B 4A 5A 1B 4A 24"},
  };
  for (const auto &[policy, page] : cases)
  {
    std::string ppd = PpdText(PolicyPpd(policy));
    EXPECT_EQ(ToHex(PagesOf(RunFilter(ppd, header).out)), page) << policy;
    // A header with no lines after it still counts as a page: it gets a page end with nothing to
    // feed, and the job succeeds.
    FilterResult empty = RunFilter(ppd, noLines);
    EXPECT_EQ(ToHex(PagesOf(empty.out)), "1B 4A 00 1B 4A 24") << policy;
    EXPECT_EQ(empty.status, 0);
  }
}

TEST(BandEncoder, TopAndBottomPolicyOnASmallPage)
{
  // One blank row above the ink and three below, so the feed count shows which end was kept: 3
  // under policy 1, 1 under policy 0.
  std::vector<Ink> lines = Join({Lines(1), {{{1, 0x80}}}, Lines(3)});
  EXPECT_EQ(ToHex(PagesOf(RunPage(PolicyPpd("1"), PageOf(72, lines)).out)),
            "1D 65 76 01 01 01 01 1B 4A 03 1B 4A 24");
  EXPECT_EQ(ToHex(PagesOf(RunPage(PolicyPpd("0"), PageOf(72, lines)).out)),
            "1B 4A 01 1D 65 76 01 01 01 01 1B 4A 00 1B 4A 24");
}

// The first column is held at 71 at most, and LeftOffset is then subtracted from the band's
// position. With the default offset of 1, ink in column 75 gives a band from 71 to 75, sent at 70
// (46) with a width of 5.
TEST(BandEncoder, TrimmingAndLeftOffset)
{
  const std::string end = " 1B 4A 00 1B 4A 24";
  const struct
  {
    const char *name;
    PpdFixture ppd;
    unsigned bytesPerLine;
    std::vector<Ink> lines;
    std::string page;
    // The log shows the columns before LeftOffset cuts them. With an offset of 73 it still says 71
    // to 75, while the band sent holds just columns 73 to 75, at position 0 with a width of 3.
    std::vector<std::string> log;
  } cases[] = {
      {"ink right of 71 starts the band at 71", PpdFixture{}, 90, {{{75, 0xFF}}},
       "1D 65 76 46 05 01 00 00 00 00 FF" + end, BandLog({{71, 75, 1}})},
      {"columns 71 and 80", PpdFixture{}, 90, {{{71, 0xFF}, {80, 0xFF}}},
       "1D 65 76 46 0A 01 FF 00 00 00 00 00 00 00 00 FF" + end, BandLog({{71, 80, 1}})},
      {"LeftOffset 73 raises the band start", EdgesPpd(207.2f, 216.0f), 81, {{{75, 0xFF}}},
       "1D 65 76 00 03 01 00 00 FF" + end, BandLog({{71, 75, 1}})},
      {"LeftOffset 2 cuts column 0", EdgesPpd(6.0f, 216.0f), 81, {{{0, 0xFF}, {5, 0x81}}},
       "1D 65 76 00 04 01 00 00 00 81" + end, BandLog({{0, 5, 1}})},
      {"ink wholly left of LeftOffset 10", EdgesPpd(28.5f, 216.0f), 81, {{{3, 0xFF}}, {{4, 0xFF}}},
       "1D 65 76 00 01 02 00 00" + end, BandLog({{3, 4, 2}})},
      {"negative LeftOffset moves the band right", EdgesPpd(-9.0f, 216.0f), 81, {{{0, 0x80}, {2, 0x01}}},
       "1D 65 76 03 03 01 01 00 80" + end, BandLog({{0, 2, 1}})},
      {"ink only beyond the printable width is blank", PpdFixture{}, 100, {{{90, 0xFF}}},
       "1B 4A 01 1B 4A 24", {}},
      // A margin at or right of the printable width: one blank column at x 0.
      {"LeftOffset 81 of 81", EdgesPpd(230.0f, 216.0f), 81, {{{5, 0xFF}}}, "1D 65 76 00 01 01 00" + end,
       BandLog({{5, 5, 1}})},
      {"LeftOffset far out", EdgesPpd(1e30f, 216.0f), 81, {{{5, 0xFF}}, {{80, 0xFF}}},
       "1D 65 76 00 01 02 00 00" + end, BandLog({{5, 80, 2}})},
  };
  for (const auto &c : cases)
  {
    FilterResult result = RunPage(c.ppd, PageOf(c.bytesPerLine, c.lines));
    EXPECT_EQ(ToHex(PagesOf(result.out)), c.page) << c.name;
    EXPECT_EQ(BandLines(result), c.log) << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}
