// Round trip through the real filter and the stream decoder: the paper
// decoded from the filter's output must be the printable columns of the
// input raster, with exactly the blank lines the zelCutPosition policy keeps.
// A difference is a fault in the encoder or in the decoder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <random>

#include "CommandStream.h"
#include "FilterHarness.h"

using namespace wjtest;

namespace
{

struct Geometry
{
  const char *name;
  unsigned bytesPerLine;
  bool hasPageSize;
  float left, right;     // imageable area, points
  int leftOffset;        // what the filter must derive from them
  int printBytesPerLine;
};

const Geometry Geometries[] = {
    {"narrow48", 48, true, 9, 216, 0, 48},
    {"full72", 72, true, 9, 216, 0, 72},
    {"widest80", 80, true, 9, 216, 0, 80},
    {"exactly81", 81, true, 9, 216, 3, 81},
    {"wide104", 104, true, 9, 216, 3, 77},
    {"wide104right80", 104, true, 0, 226.8f, 0, 80},
    {"wide104capped", 104, true, 0, 288, 0, 81},
    {"wide104nosize", 104, false, 0, 0, 1, 81},
    {"wide96negative", 96, true, -9, 216, -3, 77},
    {"wide104shipped", 104, true, 11.24f, 215.53f, 3, 76},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Geometry &geometry, std::ostream *out)
{
  *out << geometry.name;
}

// zelCutPosition values; "" leaves the option out of the PPD.
const char *const Policies[] = {"0", "1", "2", "3", ""};

bool IsInkLine(const Bytes &line, int printBytesPerLine)
{
  for (int i = 0; i < printBytesPerLine; ++i)
    if (line[static_cast<std::size_t>(i)] != 0)
      return true;
  return false;
}

// The paper one page should come out as, rows of printable bytes.
void AppendExpectedPage(const RasterPage &page, int leftOffset, int printBytesPerLine, const std::string &policy,
                        std::vector<Bytes> *paper)
{
  std::size_t height = page.lines.size();
  std::size_t first = height;
  std::size_t last = 0;
  for (std::size_t y = 0; y < height; ++y)
    if (IsInkLine(page.lines[y], printBytesPerLine))
    {
      first = std::min(first, y);
      last = y;
    }
  bool anyInk = first < height;
  bool dropsTop = policy == "1" || policy == "2";
  bool dropsBottom = policy == "0" || policy == "2";
  bool dropsInklessPage = policy == "0" || policy == "1" || policy == "2";

  std::size_t width = static_cast<std::size_t>(std::max(0, printBytesPerLine - leftOffset));
  for (std::size_t y = 0; y < height; ++y)
  {
    bool keep = anyInk ? !((y < first && dropsTop) || (y > last && dropsBottom)) : !dropsInklessPage;
    if (!keep)
      continue;
    Bytes row(width, 0);
    for (std::size_t c = 0; c < width; ++c)
    {
      long source = static_cast<long>(c) + leftOffset;
      if (source >= 0 && source < printBytesPerLine)
        row[c] = page.lines[y][static_cast<std::size_t>(source)];
    }
    paper->push_back(row);
  }
  for (int i = 0; i < 36; ++i)
    paper->push_back(Bytes());
}

// Compares row by row, both sides padded with blank bytes.
::testing::AssertionResult PaperMatches(const std::vector<Bytes> &expected, const PaperBitmap &paper)
{
  if (paper.rows != expected.size())
    return ::testing::AssertionFailure() << "paper has " << paper.rows << " rows, the raster asks for "
                                         << expected.size();
  std::size_t width = static_cast<std::size_t>(paper.widthBytes);
  for (std::size_t y = 0; y < expected.size(); ++y)
  {
    const std::uint8_t *row = paper.bits.data() + y * width;
    std::size_t span = std::max(width, expected[y].size());
    for (std::size_t c = 0; c < span; ++c)
    {
      std::uint8_t got = c < width ? row[c] : 0;
      std::uint8_t want = c < expected[y].size() ? expected[y][c] : 0;
      if (got != want)
        return ::testing::AssertionFailure() << "first difference at paper row " << y << ", byte " << c << ": got "
                                             << ToHex({got}) << ", raster has " << ToHex({want});
    }
  }
  return ::testing::AssertionSuccess();
}

std::size_t Pick(std::mt19937 &random, std::size_t low, std::size_t high)
{
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// One ink line: random bytes over a span that may start left of the margin
// and end past the printable width, or one of the awkward placements.
Bytes RandomInkLine(std::mt19937 &random, const Geometry &geometry)
{
  std::size_t bytes = geometry.bytesPerLine;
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
    to = geometry.leftOffset > 0 ? static_cast<std::size_t>(geometry.leftOffset - 1) : 0;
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
RasterPage RandomPage(std::mt19937 &random, const Geometry &geometry)
{
  RasterPage page{MakeHeader(geometry.bytesPerLine, 0), {}};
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
      page.lines.push_back(Bytes(geometry.bytesPerLine, 0));
    std::size_t ink = Pick(random, 0, 3) == 0 ? Pick(random, 47, 100) : Pick(random, 1, 20);
    for (std::size_t i = 0; i < ink; ++i)
      page.lines.push_back(RandomInkLine(random, geometry));
  }
  for (std::size_t i = Pick(random, 0, 2) == 0 ? Pick(random, 256, 600) : Pick(random, 0, 10); i > 0; --i)
    page.lines.push_back(Bytes(geometry.bytesPerLine, 0));
  page.header.cupsHeight = static_cast<unsigned>(page.lines.size());
  return page;
}

std::string JobPpd(const Geometry &geometry, const std::string &policy, const std::string &cutPage)
{
  PpdFixture fixture;
  if (!policy.empty())
    fixture.options["zelCutPosition"] = PpdOption{policy, {policy}};
  fixture.options["zelCutPage"] = PpdOption{cutPage, {cutPage}};
  fixture.options["zelCutDoc"] = PpdOption{"1", {"1"}};
  if (geometry.hasPageSize)
    fixture.pageSizes.push_back(PpdPageSize{"Receipt", 226.77f, 841.89f, geometry.left, 0, geometry.right, 841.89f});
  return PpdText(fixture);
}

Bytes ReadBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

class RoundTrip : public ::testing::TestWithParam<std::tuple<const char *, Geometry>>
{
};

TEST_P(RoundTrip, DecodedPaperEqualsPrintableRaster)
{
  const std::string policy = std::get<0>(GetParam());
  const Geometry &geometry = std::get<1>(GetParam());
  for (unsigned seed = 1; seed <= 4; ++seed)
  {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed * 7919u + geometry.bytesPerLine);
    std::vector<RasterPage> pages;
    for (std::size_t count = Pick(random, 1, 3); count > 0; --count)
      pages.push_back(RandomPage(random, geometry));
    std::string ppd = JobPpd(geometry, policy, seed % 2 ? "1" : "2");
    FilterResult result =
        RunFilter(ppd, WriteRaster(pages, seed % 2 ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE));
    ASSERT_EQ(result.status, 0) << result.err;

    std::string geometryLine = "DEBUG: LeftOffset = \"" + std::to_string(geometry.leftOffset) + "\"";
    ASSERT_EQ(LinesStartingWith(result, geometryLine).size(), pages.size()) << "geometry differs from the table";

    StreamParse parse;
    ASSERT_TRUE(ParseCommandStream(result.out.data(), result.out.size(), &parse)) << parse.error;
    PaperBitmap paper;
    ASSERT_TRUE(DecodePaper(parse, &paper)) << paper.error;

    std::vector<Bytes> expected;
    for (const RasterPage &page : pages)
      AppendExpectedPage(page, geometry.leftOffset, geometry.printBytesPerLine, policy, &expected);
    EXPECT_TRUE(PaperMatches(expected, paper));

    // Document cut before the first page, page cuts before the later ones.
    StreamSummary summary = SummariseStream(parse);
    EXPECT_EQ(summary.partialCuts + summary.fullCuts, static_cast<int>(pages.size()));
  }
}

std::string CaseName(const ::testing::TestParamInfo<RoundTrip::ParamType> &info)
{
  std::string policy = std::get<0>(info.param);
  return std::string(std::get<1>(info.param).name) + "_" + (policy.empty() ? "absent" : "policy" + policy);
}

INSTANTIATE_TEST_SUITE_P(AllPolicies, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(Policies), ::testing::ValuesIn(Geometries)), CaseName);

// The bundled sample receipt, rendered by the real CUPS chain, with the
// project's own PPD and its default policy.
TEST(RoundTripSample, SampleReceiptDecodesToItsRaster)
{
  std::string path = std::string(WJ_SOURCE_DIR) + "/samples/receipt.ras";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    GTEST_SKIP() << "no " << path;
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  ASSERT_NE(ras, nullptr);
  std::vector<RasterPage> pages;
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(ras, &header))
  {
    RasterPage page{header, {}};
    for (unsigned y = 0; y < header.cupsHeight; ++y)
    {
      Bytes line(header.cupsBytesPerLine);
      ASSERT_EQ(cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
      page.lines.push_back(line);
    }
    pages.push_back(page);
  }
  cupsRasterClose(ras);
  close(fd);
  ASSERT_FALSE(pages.empty());
  ASSERT_LE(pages[0].header.cupsBytesPerLine, 80u) << "wider lines would need the PPD's geometry here";

  FilterRun run;
  run.ppdPath = ProjectPpdPath();
  run.stdinBytes = ReadBytes(path);
  FilterResult result = RunFilter(run);
  ASSERT_EQ(result.status, 0) << result.err;

  StreamParse parse;
  ASSERT_TRUE(ParseCommandStream(result.out.data(), result.out.size(), &parse)) << parse.error;
  PaperBitmap paper;
  ASSERT_TRUE(DecodePaper(parse, &paper)) << paper.error;
  std::string policy = PpdDefault(ProjectPpdPath(), "zelCutPosition");
  ASSERT_FALSE(policy.empty());
  std::vector<Bytes> expected;
  for (const RasterPage &page : pages)
    AppendExpectedPage(page, 0, static_cast<int>(page.header.cupsBytesPerLine), policy, &expected);
  EXPECT_TRUE(PaperMatches(expected, paper));
}

} // namespace
