// Round trip through the real filter and the stream decoder: the paper
// decoded from the filter's output must be the printable columns of the
// input raster, with exactly the blank lines the zelCutPosition policy keeps.
// A difference is a fault in the encoder or in the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "CommandStream.h"
#include "ExpectedPaper.h"
#include "FilterHarness.h"
#include "GeometryTable.h"

using namespace wjtest;

// Names the case in test output instead of dumping its bytes.
static void PrintTo(const GeometryExpectation &geometry, std::ostream *out)
{
  *out << geometry.Name;
}

namespace
{

// The rows of the page geometry table that the filter can print.
std::vector<GeometryExpectation> PrintableGeometries()
{
  std::vector<GeometryExpectation> rows;
  for (const GeometryExpectation &row : PageGeometryTable)
    if (row.ThroughFilter)
      rows.push_back(row);
  return rows;
}

// zelCutPosition values; "" leaves the option out of the PPD.
const char *const Policies[] = {"0", "1", "2", "3", ""};

// The policy as the filter reads it: -1 for an absent option.
int CutPosition(const std::string &policy)
{
  return policy.empty() ? -1 : std::stoi(policy);
}

std::size_t Pick(std::mt19937 &random, std::size_t low, std::size_t high)
{
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// One ink line: random bytes over a span that may start left of the margin
// and end past the printable width, or one of the awkward placements.
Bytes RandomInkLine(std::mt19937 &random, const GeometryExpectation &geometry)
{
  std::size_t bytes = geometry.Case.BytesPerLine;
  Bytes line(bytes, 0);
  std::size_t from = 0;
  std::size_t to = bytes - 1;
  switch (Pick(random, 0, 5))
  {
  case 0: // one byte anywhere
    from = to = Pick(random, 0, bytes - 1);
    break;
  case 1: // only right of column 71, where bands start at 71
    from = std::min<std::size_t>(72, bytes - 1);
    to = Pick(random, from, bytes - 1);
    break;
  case 2: // only left of the margin, or at column 0
    from = 0;
    to = geometry.LeftOffset > 0 ? static_cast<std::size_t>(geometry.LeftOffset - 1) : 0;
    break;
  default: // a random span
    from = Pick(random, 0, bytes - 1);
    to = Pick(random, from, bytes - 1);
    break;
  }
  for (std::size_t c = from; c <= to; ++c)
    if (Pick(random, 0, 3) != 0)
      line[c] = static_cast<std::uint8_t>(Pick(random, 1, 255));
  if (std::all_of(line.begin(), line.end(), [](std::uint8_t b) { return b == 0; }))
    line[from] = static_cast<std::uint8_t>(Pick(random, 1, 255));
  return line;
}

// A page of alternating blank runs and ink runs; blank runs reach past one
// feed (255) and ink runs past one band (48).
RasterPage RandomPage(std::mt19937 &random, const GeometryExpectation &geometry)
{
  const unsigned bytesPerLine = geometry.Case.BytesPerLine;
  RasterPage page{MakeHeader(bytesPerLine, 0, geometry.Case.Resolution), {}};
  std::size_t runs = Pick(random, 0, 8);
  for (std::size_t run = 0; run < runs; ++run)
  {
    std::size_t blank = 0;
    switch (Pick(random, 0, 3))
    {
    case 0: blank = 0; break;
    case 1: blank = Pick(random, 1, 12); break;
    case 2: blank = Pick(random, 250, 700); break;
    default: blank = Pick(random, 40, 60); break;
    }
    for (std::size_t i = 0; i < blank; ++i)
      page.lines.push_back(Bytes(bytesPerLine, 0));
    std::size_t ink = Pick(random, 0, 3) == 0 ? Pick(random, 47, 100) : Pick(random, 1, 20);
    for (std::size_t i = 0; i < ink; ++i)
      page.lines.push_back(RandomInkLine(random, geometry));
  }
  for (std::size_t i = Pick(random, 0, 2) == 0 ? Pick(random, 256, 600) : Pick(random, 0, 10); i > 0; --i)
    page.lines.push_back(Bytes(bytesPerLine, 0));
  page.header.cupsHeight = static_cast<unsigned>(page.lines.size());
  return page;
}

std::string JobPpd(const GeometryExpectation &geometry, const std::string &policy, const std::string &cutPage)
{
  PpdFixture fixture;
  if (!policy.empty())
    fixture.options["zelCutPosition"] = PpdOption{policy, {policy}};
  fixture.options["zelCutPage"] = PpdOption{cutPage, {cutPage}};
  fixture.options["zelCutDoc"] = PpdOption{"1", {"1"}};
  if (geometry.Case.HaveSize)
    fixture.pageSizes.push_back(
        PpdPageSize{"Receipt", 226.77f, 841.89f, geometry.Case.Left, 0, geometry.Case.Right, 841.89f});
  return PpdText(fixture);
}

// The keyword of a "*Default<option>: keyword" line of a PPD file.
std::string PpdDefault(const std::string &path, const std::string &option)
{
  std::ifstream in(path);
  std::string line;
  std::string key = "*Default" + option + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
    {
      std::istringstream words(line.substr(key.size()));
      std::string keyword;
      words >> keyword;
      return keyword;
    }
  return "";
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<const char *, GeometryExpectation>>
{
};

TEST_P(RoundTrip, DecodedPaperEqualsPrintableRaster)
{
  const std::string policy = std::get<0>(GetParam());
  const GeometryExpectation &geometry = std::get<1>(GetParam());
  for (unsigned seed = 1; seed <= 4; ++seed)
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed * 7919u + geometry.Case.BytesPerLine);
    std::vector<RasterPage> pages;
    for (std::size_t count = Pick(random, 1, 3); count > 0; --count)
      pages.push_back(RandomPage(random, geometry));
    std::string ppd = JobPpd(geometry, policy, seed % 2 ? "1" : "2");
    FilterResult result =
        RunFilter(ppd, WriteRaster(pages, seed % 2 ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE));
    ASSERT_EQ(result.status, 0) << result.err;

    std::string geometryLine = "DEBUG: LeftOffset = \"" + std::to_string(geometry.LeftOffset) + "\"";
    ASSERT_EQ(LinesStartingWith(result, geometryLine).size(), pages.size()) << "geometry differs from the table";

    StreamParse parse;
    ASSERT_TRUE(ParseCommandStream(result.out.data(), result.out.size(), &parse)) << parse.error;
    PaperBitmap paper;
    ASSERT_TRUE(DecodePaper(parse, &paper)) << paper.error;

    std::vector<Bytes> expected;
    for (const RasterPage &page : pages)
      AppendExpectedPage(page, CutPosition(policy), geometry.LeftOffset, geometry.PrintBytesPerLine, expected);
    EXPECT_EQ(PaperDifference(expected, PaperRows(paper)), "");

    // Document cut before the first page, page cuts before the later ones.
    StreamSummary summary = SummariseStream(parse);
    EXPECT_EQ(summary.partialCuts + summary.fullCuts, static_cast<int>(pages.size()));
  }
}

std::string CaseName(const ::testing::TestParamInfo<RoundTrip::ParamType> &info)
{
  std::string policy = std::get<0>(info.param);
  return std::string(std::get<1>(info.param).Name) + "_" + (policy.empty() ? "absent" : "policy" + policy);
}

INSTANTIATE_TEST_SUITE_P(AllPolicies, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(Policies), ::testing::ValuesIn(PrintableGeometries())),
                         CaseName);

// The bundled sample receipt, rendered by the real CUPS chain, with the
// project's own PPD and its default policy.
TEST(RoundTripSample, SampleReceiptDecodesToItsRaster)
{
  std::string path = std::string(WJ_SOURCE_DIR) + "/samples/receipt.ras";
  std::vector<RasterPage> pages = ReadRaster(path);
  if (pages.empty() && ReadFileBytes(path).empty())
    GTEST_SKIP() << "no " << path;
  ASSERT_FALSE(pages.empty());
  for (const RasterPage &page : pages)
    ASSERT_EQ(page.lines.size(), page.header.cupsHeight) << "the sample's lines cannot all be read";
  ASSERT_LE(pages[0].header.cupsBytesPerLine, 80u) << "wider lines would need the PPD's geometry here";

  FilterRun run;
  run.ppdPath = ProjectPpdPath();
  run.stdinBytes = ReadFileBytes(path);
  FilterResult result = RunFilter(run);
  ASSERT_EQ(result.status, 0) << result.err;

  StreamParse parse;
  ASSERT_TRUE(ParseCommandStream(result.out.data(), result.out.size(), &parse)) << parse.error;
  PaperBitmap paper;
  ASSERT_TRUE(DecodePaper(parse, &paper)) << paper.error;
  std::string policy = PpdDefault(ProjectPpdPath(), "zelCutPosition");
  ASSERT_FALSE(policy.empty());
  EXPECT_EQ(PaperDifference(ExpectedPaper(pages, CutPosition(policy)), PaperRows(paper)), "");
}

} // namespace
