// Documents through the real CUPS chain with cupsfilter: pdftopdf, a
// renderer, then this filter from a private ServerBin.  The printer stream
// is played onto paper and compared with the raster the same chain makes.
#include "CupsChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace wje2e;

namespace
{

struct Document
{
  const char *name;
  std::string path;
  std::vector<std::string> options; // -o values
  int cutPosition;                  // the zelCutPosition in effect
  int printableBytes;               // raster line width the page size gives
  const char *renderer;             // must appear in cupsfilter's log
  bool edgeFrame;                   // a frame on all four edges of the printable area
  bool whiteGaps;                   // the document has blank stretches of paper
  unsigned pageRows = 0;            // raster lines a page must have; 0: not checked
  const char *ppd = "ppd/wj5300pos.ppd";
};

// Longest run of blank rows in rows [0, end).
std::size_t LongestBlankRun(const std::vector<Bytes> &rows, std::size_t end)
{
  std::size_t longest = 0, run = 0;
  for (std::size_t r = 0; r < end; ++r)
  {
    run = RowHasInk(rows[r]) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(CupsfilterChain, DocumentsPrintAsTheChainRendersThem)
{
  std::string cupsfilter = FindProgram("cupsfilter");
  if (cupsfilter.empty() || FindProgram("gs").empty() || access("/usr/lib/cups/filter/pdftopdf", X_OK) != 0)
    GTEST_SKIP() << "cupsfilter, Ghostscript or cups-filters is not installed";

  std::string dir = MakeTempDir("cupsfilter", SchedulerCanEnter);
  std::string conf = MakeCupsfilterConf(dir, MakeServerBin(dir));

  const std::vector<Document> documents = {
      {"receipt PDF",
       SourcePath("samples/receipt.pdf"),
       {"PageSize=80x150mm"},
       2,
       72,
       "gstoraster",
       false,
       true,
       1199},
      {"receipt PDF on 58 mm",
       SourcePath("samples/receipt.pdf"),
       {"PageSize=58x210mm"},
       2,
       48,
       "gstoraster",
       false,
       true,
       0,
       "ppd/wj5300pos-58mm.ppd"},
      {"receipt PDF, custom length on 58 mm",
       SourcePath("samples/receipt.pdf"),
       {"PageSize=Custom.58x120mm"},
       2,
       48,
       "gstoraster",
       false,
       true,
       959,
       "ppd/wj5300pos-58mm.ppd"},
      {"receipt PDF, custom length",
       SourcePath("samples/receipt.pdf"),
       {"PageSize=Custom.80x120mm"},
       2,
       72,
       "gstoraster",
       false,
       true,
       959},
      {"edge frame PDF",
       SourcePath("tests/e2e/data/frame.pdf"),
       {"PageSize=80x100mm"},
       2,
       72,
       "gstoraster",
       true,
       false},
      {"plain text, blank lines kept",
       WriteOrderText(dir),
       {"PageSize=80x100mm", "zelCutPosition=3"},
       3,
       72,
       "gstoraster",
       false,
       true},
      {"PNG image",
       SourcePath("tests/e2e/data/badge.png"),
       {"PageSize=80x150mm"},
       2,
       72,
       "imagetoraster",
       false,
       false},
  };

  for (const Document &doc : documents)
  {
    SCOPED_TRACE(doc.name);
    std::vector<std::string> common = {cupsfilter, "-c", conf, "-p", SourcePath(doc.ppd)};
    for (const std::string &option : doc.options)
    {
      common.push_back("-o");
      common.push_back(option);
    }
    // cupsfilter asks the scheduler for its printer; give it none to ask.
    std::vector<std::string> env = {"CUPS_SERVER=" + dir + "/no-scheduler.sock"};

    ProgramRun toRaster{common, env, dir + "/page.ras", 120};
    toRaster.argv.insert(toRaster.argv.end(), {"-m", "application/vnd.cups-raster", doc.path});
    ProgramResult raster = RunProgram(toRaster);
    ASSERT_EQ(raster.status, 0) << raster.err;
    std::vector<RasterPage> pages = ReadRaster(dir + "/page.ras");
    ASSERT_FALSE(pages.empty());
    for (const RasterPage &page : pages)
    {
      ASSERT_EQ(page.lines.size(), page.header.cupsHeight) << "the rendered raster cannot be read whole";
      EXPECT_EQ(page.header.cupsBitsPerColor, 1u);
      EXPECT_EQ(page.header.cupsBytesPerLine, unsigned(doc.printableBytes));
      if (doc.pageRows)
      {
        EXPECT_EQ(page.header.cupsHeight, doc.pageRows);
      }
    }

    // -e: without it a printer/ destination means PostScript and this
    // filter would never run.
    ProgramRun toPrinter{common, env, "", 120};
    toPrinter.argv.insert(toPrinter.argv.end(), {"-m", "printer/wj5300pos", "-e", doc.path});
    ProgramResult printed = RunProgram(toPrinter);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.err.find(doc.renderer), std::string::npos) << printed.err;
    EXPECT_NE(printed.err.find("rastertowj5300pos (PID"), std::string::npos) << printed.err;
    EXPECT_NE(printed.err.find("PAGE: 1 1"), std::string::npos);

    const Bytes &stream = printed.out;
    EXPECT_TRUE(StartsWith(stream, wjtest::Concat({wjtest::JobStartPlain, wjtest::FirstPageStartPlain})))
        << wjtest::ToHex(Bytes(stream.begin(), stream.begin() + long(std::min<std::size_t>(stream.size(), 24))));
    // The PPD's default cut: partial, after the document.
    EXPECT_TRUE(EndsWith(stream, wjtest::Concat({wjtest::Hex("1D 56 42 00"), wjtest::JobEndPlain})));

    Paper paper = PlayStream(stream);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(StreamPaperDifference(stream, paper.rows), "");
    EXPECT_LE(paper.maxBandEnd, doc.printableBytes);
    std::vector<Bytes> expected = ExpectedPaper(pages, doc.cutPosition);
    ASSERT_EQ(paper.rows.size(), expected.size());
    EXPECT_EQ(wjtest::PaperDifference(expected, paper.rows), "") << "the paper differs from the rendered raster";

    // White stays white: blank runs are fed, never sent as bands.
    std::size_t inkRows = std::count_if(expected.begin(), expected.end(), RowHasInk);
    EXPECT_EQ(paper.bandRows.size(), inkRows);
    EXPECT_GT(inkRows, 0u);
    for (std::size_t row : paper.bandRows)
      EXPECT_TRUE(RowHasInk(paper.rows[row])) << "blank row " << row << " sent as a band";
    if (doc.whiteGaps)
    {
      // A renderer that dithers white into a dot every 16 rows (as
      // pdftoraster does) leaves no blank run of 16 rows or more.
      EXPECT_GE(LongestBlankRun(paper.rows, paper.rows.size() - 36), 16u);
      EXPECT_GT(paper.feeds, 1);
    }

    if (doc.edgeFrame)
    {
      // Nothing cut off: the frame's outer dots reach the first and last
      // dot of the print head on every row, and its top row is whole.
      std::size_t printedRows = paper.rows.size() - 36;
      ASSERT_GT(printedRows, 700u);
      for (std::size_t r = 0; r < printedRows; ++r)
        ASSERT_TRUE(DotSet(paper.rows[r], 0) && DotSet(paper.rows[r], 575)) << "row " << r;
      for (int dot = 0; dot < 576; ++dot)
        ASSERT_TRUE(DotSet(paper.rows.front(), dot) && DotSet(paper.rows[printedRows - 1], dot)) << "dot " << dot;
    }
  }
}

} // namespace

namespace
{

// Dots that differ between two pages of one size, the second moved down by
// `rows` lines and right by `dots` dots (what moves out is not counted).
std::size_t CountDifferentDots(const RasterPage &a, const RasterPage &b, int rows = 0, int dots = 0)
{
  std::size_t different = 0;
  const int height = int(std::min(a.lines.size(), b.lines.size()));
  const int width = int(a.header.cupsWidth);
  for (int y = std::max(rows, 0); y < height + std::min(rows, 0); ++y)
    for (int x = std::max(dots, 0); x < width + std::min(dots, 0); ++x)
      different += DotSet(a.lines[std::size_t(y)], x) != DotSet(b.lines[std::size_t(y - rows)], x - dots);
  return different;
}

// samples/receipt.ras is what scripts/make-sample.sh makes of the PDF with
// this PPD: a change of the page sizes, the margins or the scaling must come
// with a new sample.  Ghostscript releases anti-alias glyph edges slightly
// differently (10.05 sets some 180 dots otherwise than 10.0), so the dots
// are compared within a bound that the smallest geometric error, the whole
// page moved by one dot or one line, exceeds many times over.
TEST(CupsfilterChain, SampleRasterIsTheRenderedSamplePdf)
{
  if (FindProgram("cupsfilter").empty() || FindProgram("gs").empty())
    GTEST_SKIP() << "cupsfilter or Ghostscript is not installed";
  std::vector<RasterPage> rendered = RenderRaster(MakeTempDir("sample", SchedulerCanEnter),
                                                  SourcePath("samples/receipt.pdf"), {"PageSize=80x150mm"});
  std::vector<RasterPage> sample = ReadRaster(SourcePath("samples/receipt.ras"));
  ASSERT_EQ(rendered.size(), 1u);
  ASSERT_EQ(sample.size(), 1u);
  EXPECT_EQ(sample[0].header.cupsWidth, rendered[0].header.cupsWidth);
  EXPECT_EQ(sample[0].header.cupsHeight, rendered[0].header.cupsHeight);
  EXPECT_EQ(sample[0].header.cupsBytesPerLine, 72u);
  ASSERT_EQ(sample[0].lines.size(), rendered[0].lines.size()) << "run scripts/make-sample.sh";

  const std::size_t different = CountDifferentDots(sample[0], rendered[0]);
  const std::size_t oneDotMoved =
      std::min(CountDifferentDots(sample[0], sample[0], 0, 1), CountDifferentDots(sample[0], sample[0], 1, 0));
  ASSERT_GT(oneDotMoved, 2000u) << "the sample has too little ink to tell a shift from anti-aliasing";
  EXPECT_LE(different * 10, oneDotMoved)
      << different << " dots differ from the rendered PDF; the sample moved by one dot differs in " << oneDotMoved
      << ": run scripts/make-sample.sh";
}

} // namespace

namespace
{

// A custom size has its roll's margins: the page header of the fixed size
// of the same length, at the 80 mm as at the 58 mm position.  Given in the
// fixed size's points (226.77, which libcups stores as a float, not 80 mm's
// 226.7717) it gives the very same raster lines; in mm the document is
// scaled by a hair.
TEST(CupsfilterChain, CustomLengthRastersAsTheFixedSizeOfItsRoll)
{
  if (FindProgram("cupsfilter").empty() || FindProgram("gs").empty())
    GTEST_SKIP() << "cupsfilter or Ghostscript is not installed";
  struct Roll
  {
    const char *ppd;
    const char *fixed;
    const char *inMillimetres;
    const char *inPoints;
    unsigned dots;
  };
  const std::vector<Roll> rolls = {
      {"ppd/wj5300pos.ppd", "PageSize=80x150mm", "PageSize=Custom.80x150mm", "PageSize=Custom.226.77x425.2", 576},
      {"ppd/wj5300pos-58mm.ppd", "PageSize=58x150mm", "PageSize=Custom.58x150mm", "PageSize=Custom.164.41x425.2",
       384},
  };
  std::string dir = MakeTempDir("custom", SchedulerCanEnter);
  std::string receipt = SourcePath("samples/receipt.pdf");
  for (const Roll &roll : rolls)
  {
    SCOPED_TRACE(roll.ppd);
    std::vector<RasterPage> fixed = RenderRaster(dir, receipt, {roll.fixed}, roll.ppd);
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed[0].header.cupsWidth, roll.dots);
    for (const char *custom : {roll.inMillimetres, roll.inPoints})
    {
      SCOPED_TRACE(custom);
      std::vector<RasterPage> pages = RenderRaster(dir, receipt, {custom}, roll.ppd);
      ASSERT_EQ(pages.size(), 1u);
      const cups_page_header2_t &header = pages[0].header;
      EXPECT_EQ(header.cupsWidth, roll.dots);
      EXPECT_EQ(header.cupsHeight, fixed[0].header.cupsHeight);
      EXPECT_TRUE(
          std::equal(header.ImagingBoundingBox, header.ImagingBoundingBox + 4, fixed[0].header.ImagingBoundingBox))
          << "the custom size's imageable area is elsewhere";
      EXPECT_TRUE(std::equal(header.Margins, header.Margins + 2, fixed[0].header.Margins));
      if (custom == roll.inPoints)
      {
        EXPECT_TRUE(pages[0].lines == fixed[0].lines) << "the custom size prints elsewhere than the fixed one";
      }
    }
  }
}

} // namespace

namespace
{

// CUPS hands the filter custom sizes beyond the PPD's width range.  A bar
// across the whole imageable width must print across the whole head and
// no further, a bar at the imageable left edge at the head's first dot,
// with one warning per job that names the size as the job did, and only
// when the head cut something off; sizes within the roll print as the
// roll's own, without a word.
TEST(CupsfilterChain, PagesWiderThanTheRollPrintTheHeadsWidth)
{
  std::string cupsfilter = FindProgram("cupsfilter");
  if (cupsfilter.empty() || FindProgram("gs").empty() || access("/usr/lib/cups/filter/pdftopdf", X_OK) != 0)
    GTEST_SKIP() << "cupsfilter, Ghostscript or cups-filters is not installed";
  std::string dir = MakeTempDir("wide", SchedulerCanEnter);
  std::string conf = MakeCupsfilterConf(dir, MakeServerBin(dir));
  std::string fullBar = dir + "/full-bar.ps";
  std::ofstream(fullBar) << "%!PS\nclippath pathbbox /top exch def /right exch def pop /left exch def\n"
                            "left top 60 sub right left sub 60 rectfill showpage\n";
  // From the paper's left edge to 16 pt into the imageable area (its
  // margin is 11.24 pt on 80 mm, 14.11 pt on 58 mm): 45 dots or more from
  // the imageable area's left edge, the first five bytes black.
  std::string leftBar = dir + "/left-bar.ps";
  std::ofstream(leftBar) << "%!PS\nclippath pathbbox /top exch def pop pop pop\n"
                            "0 top 60 sub 32 60 rectfill showpage\n";

  struct Size
  {
    const char *ppd;
    const char *pageSize;
    const std::string &document;
    int headBytes;
    int blackBytes; // from the head's first: black on every row of the bar
    bool warned;    // the head cut the lines
  };
  const std::vector<Size> sizes = {
      {"ppd/wj5300pos.ppd", "Custom.100x200mm", fullBar, 72, 72, true}, // lines of 92 bytes
      {"ppd/wj5300pos.ppd", "Custom.100x200mm", leftBar, 72, 5, true},
      {"ppd/wj5300pos.ppd", "Custom.4x8in", fullBar, 72, 72, true},
      {"ppd/wj5300pos.ppd", "Custom.85x200mm", fullBar, 72, 72, true},     // lines of 77 bytes
      {"ppd/wj5300pos.ppd", "Custom.80.05x150mm", fullBar, 72, 72, false}, // beyond the range, lines of 72
      {"ppd/wj5300pos.ppd", "Custom.80x200mm", fullBar, 72, 72, false},
      {"ppd/wj5300pos.ppd", "80x200mm", fullBar, 72, 72, false},
      {"ppd/wj5300pos-58mm.ppd", "Custom.80x150mm", fullBar, 48, 48, true},
      {"ppd/wj5300pos-58mm.ppd", "Custom.100x150mm", leftBar, 48, 5, true}, // lines of 90 bytes
      {"ppd/wj5300pos-58mm.ppd", "Custom.58x150mm", fullBar, 48, 48, false},
  };
  for (const Size &size : sizes)
  {
    SCOPED_TRACE(std::string(size.ppd) + " " + size.pageSize + " " + size.document);
    // Two copies reach the filter as two pages: still one warning.
    ProgramRun run{{cupsfilter, "-c", conf, "-p", SourcePath(size.ppd), "-n", "2", "-o",
                    std::string("PageSize=") + size.pageSize, "-m", "printer/wj5300pos", "-e", size.document},
                   {"CUPS_SERVER=" + dir + "/no-scheduler.sock"},
                   "",
                   120};
    ProgramResult printed = RunProgram(run);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.err.find("PAGE: 2 1"), std::string::npos) << printed.err;

    Paper paper = PlayStream(printed.out);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_LE(paper.maxBandEnd, size.headBytes) << "no band past the head's last byte";
    std::size_t barRows = 0;
    for (std::size_t row : paper.bandRows)
      if (std::all_of(paper.rows[row].begin(), paper.rows[row].begin() + size.blackBytes,
                      [](std::uint8_t b) { return b == 0xFF; }))
        ++barRows;
    EXPECT_GE(barRows, 2u * 150u) << "two copies of a 60 pt bar, black from the head's first dot";

    std::string warning = std::string("WARNING: Page size ") + size.pageSize + " is wider than the " +
                          std::to_string(size.headBytes * 8 * 254 / 2030) + " mm print head";
    EXPECT_EQ(wjtest::CountOccurrences(printed.err, "WARNING:"), size.warned ? 1u : 0u) << printed.err;
    EXPECT_EQ(wjtest::CountOccurrences(printed.err, warning), size.warned ? 1u : 0u) << printed.err;
  }
}

} // namespace

namespace
{

// The copies argument comes from the scheduler as text; counts beyond the
// int range must not wrap into a small count, and what is no count prints
// once.
TEST(TestPageProgram, CopiesAreHeldInRange)
{
  const std::string banner = "/usr/share/cups/data/testprint";
  if (access(banner.c_str(), R_OK) != 0)
    GTEST_SKIP() << "CUPS's test page file is not installed";
  std::string dir = MakeTempDir("copies", SchedulerCanEnter);
  std::string program = MakeServerBin(dir) + "/filter/wj5300pos-testpage";
  struct Copies
  {
    const char *argument;
    std::size_t printed;
  };
  const Copies cases[] = {{"2", 2},           {"0", 1},
                          {"x", 1},           {"4294967298", 100}, // 2^32 + 2, which wraps to 2 as an int
                          {"-4294967295", 1}, {"99999999999999999999", 100}};
  for (const Copies &c : cases)
  {
    SCOPED_TRACE(c.argument);
    ProgramRun run{{program, "1", "user", "title", c.argument, "", banner},
                   {"PPD=" + SourcePath("ppd/wj5300pos.ppd")},
                   dir + "/out.bin",
                   60};
    ProgramResult printed = RunProgram(run);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(wjtest::CountOccurrences(printed.err, "PAGE: "), c.printed) << printed.err;
  }
}

} // namespace
