// A page wider than the roll is fitted to the print head, not to the paper:
// marks at its left and right edges land on the head's first and last byte,
// for each driver, document format and print-scaling that fits.  A page
// fitted to the paper (whose margins the head does not reach) loses them;
// one cropped or shrunk too far leaves them inside.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wjapp;

namespace
{

// A 100 x 120 mm page, upright as receipts are: white, a 3 mm black bar
// along each side edge, and a 3 mm square in the middle of the top edge.
constexpr const char *EdgeMarks = R"(%!PS
<< /PageSize [283.46 340.16] >> setpagedevice
1 setgray 0 0 283.46 340.16 rectfill
0 setgray
0 0 8.5 340.16 rectfill
274.96 0 8.5 340.16 rectfill
137.48 331.66 8.5 8.5 rectfill
showpage
)";

struct Format
{
  const char *name;
  const char *mimeType;
  const char *gsDevice; // what Ghostscript writes the page as
  const char *extension;
};

const Format Formats[] = {
    {"Pdf", "application/pdf", "pdfwrite", "pdf"},
    {"Png", "image/png", "pnggray", "png"},
    {"Jpeg", "image/jpeg", "jpeggray", "jpg"},
};

struct Driver
{
  const char *name;
  int widthHundredthsMm;
  int headBytes;
};

const Driver Drivers[] = {
    {"wj5300pos_80mm", 8000, 72},
    {"wj5300pos_58mm", 5800, 48},
};

const char *const Scalings[] = {"auto", "auto-fit", "fit"};

// The page as the format's file, drawn by Ghostscript at 203 dpi.
Bytes DrawPage(const Format &format)
{
  std::string dir = PrivateDir("edges");
  std::string ps = dir + "/edges.ps", out = dir + "/edges." + format.extension;
  WriteBytes(ps, Bytes(EdgeMarks, EdgeMarks + std::char_traits<char>::length(EdgeMarks)));
  ProcessLaunch launch;
  launch.argv = {FindProgram("gs"),
                 "-q",
                 "-dSAFER",
                 "-dBATCH",
                 "-dNOPAUSE",
                 "-r203",
                 std::string("-sDEVICE=") + format.gsDevice,
                 "-dJPEGQ=95",
                 "-sOutputFile=" + out,
                 ps};
  launch.cwd = dir;
  RunResult run = RunAsServerUser(launch, 60);
  return run.status == 0 ? ReadFileBytes(out) : Bytes();
}

// The first and last byte of the rows that hold black, -1 when none does.
std::pair<int, int> InkedByteRange(const std::vector<Bytes> &rows)
{
  int first = -1, last = -1;
  for (const Bytes &row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      if (row[i])
      {
        int at = static_cast<int>(i);
        first = first < 0 ? at : std::min(first, at);
        last = std::max(last, at);
      }
  return {first, last};
}

TEST(FitToHead, EdgeMarksOfAnOverWidePageLandOnTheHeadsEdges)
{
  std::vector<Bytes> documents;
  for (const Format &format : Formats)
  {
    documents.push_back(DrawPage(format));
    ASSERT_FALSE(documents.back().empty()) << "Ghostscript could not draw the page as " << format.name;
  }
  for (const Driver &driver : Drivers)
  {
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, driver.name), "");
    std::string error;
    PageGeometry geometry = FindMedia(app.uri, driver.widthHundredthsMm, 15000, &error);
    ASSERT_EQ(error, "");
    for (std::size_t f = 0; f < std::size(Formats); ++f)
      for (const char *scaling : Scalings)
      {
        const Format &format = Formats[f];
        SCOPED_TRACE(std::string(driver.name) + " " + format.name + " print-scaling=" + scaling);
        JobAttributes attributes = MediaAttributes(geometry);
        attributes.push_back({"print-scaling", scaling});
        PrintedJob job = PrintAndCollect(app.uri, app.device, documents[f], format.mimeType, attributes);
        ASSERT_EQ(job.error, "") << app.server.Log();
        Paper paper = DecodeStream(job.bytes);
        ASSERT_TRUE(paper.ok) << paper.error;
        std::vector<Bytes> rows = InkRows(paper);
        ASSERT_FALSE(rows.empty());
        std::pair<int, int> inked = InkedByteRange(rows);
        EXPECT_EQ(inked.first, 0) << "the left edge mark";
        EXPECT_EQ(inked.second, driver.headBytes - 1) << "the right edge mark";
        // The page keeps its shape: 100 x 120 mm fitted to the head's
        // width is 1.2 times as tall, within a few dots.
        int expectedRows = driver.headBytes * 8 * 120 / 100;
        EXPECT_NEAR(static_cast<int>(rows.size()), expectedRows, 4);
      }
  }
}

// Three pages of one PDF, each fitted by its own size: an over-wide page,
// a page of the 58 mm roll's size (printed at its size: its marks, 12 dots
// in from the head's edges, land on the head's second and last but one
// byte), the over-wide page again.
constexpr const char *MixedPages = R"(%!PS
/wide { << /PageSize [283.46 340.16] >> setpagedevice
  0 0 8.5 340.16 rectfill 274.96 0 8.5 340.16 rectfill showpage } def
wide
<< /PageSize [164.41 226.77] >> setpagedevice
18.37 0 8.5 226.77 rectfill 137.28 0 8.5 226.77 rectfill showpage
wide
)";

TEST(FitToHead, EachPdfPageIsFittedByItsOwnSize)
{
  std::string dir = PrivateDir("mixed");
  WriteBytes(dir + "/mixed.ps", Bytes(MixedPages, MixedPages + std::char_traits<char>::length(MixedPages)));
  ProcessLaunch launch;
  launch.argv = {FindProgram("gs"),
                 "-q",
                 "-dSAFER",
                 "-dBATCH",
                 "-dNOPAUSE",
                 "-sDEVICE=pdfwrite",
                 "-sOutputFile=" + dir + "/mixed.pdf",
                 dir + "/mixed.ps"};
  launch.cwd = dir;
  ASSERT_EQ(RunAsServerUser(launch, 60).status, 0);
  Bytes document = ReadFileBytes(dir + "/mixed.pdf");
  ASSERT_FALSE(document.empty());

  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_58mm"), "");
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 5800, 15000, &error);
  ASSERT_EQ(error, "");
  PrintedJob job = PrintAndCollect(app.uri, app.device, document, "application/pdf", MediaAttributes(geometry));
  ASSERT_EQ(job.error, "") << app.server.Log();
  Paper paper = DecodeStream(job.bytes);
  ASSERT_TRUE(paper.ok) << paper.error;

  // Each page is a run of rows whose ink spans the same bytes; between
  // them only the feed of the page cut.
  struct Band
  {
    std::pair<int, int> inked;
    int rows;
  };
  std::vector<Band> bands;
  for (const Bytes &row : InkRows(paper))
  {
    std::pair<int, int> inked = InkedByteRange({row});
    if (inked.first < 0)
      continue;
    if (bands.empty() || bands.back().inked != inked)
      bands.push_back({inked, 0});
    ++bands.back().rows;
  }
  std::string found;
  for (const Band &band : bands)
    found += " (" + std::to_string(band.inked.first) + ".." + std::to_string(band.inked.second) + ") x " +
             std::to_string(band.rows);
  ASSERT_EQ(bands.size(), 3u) << found;
  // 100 x 120 mm fitted to the 48 mm head; 80 mm at 203 dpi.
  const int wideRows = 384 * 120 / 100, rollRows = 639;
  const Band expected[] = {{{0, 47}, wideRows}, {{1, 46}, rollRows}, {{0, 47}, wideRows}};
  for (std::size_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(bands[i].inked, expected[i].inked);
    EXPECT_NEAR(bands[i].rows, expected[i].rows, 4);
  }
}

} // namespace
