// Page start: the header log, the page-start commands and the print
// geometry, through the real binary; in process for an empty raster line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "BandEncoder.h"
#include "FilterHarness.h"
#include "GeometryTable.h"
#include "OptionLookup.h"
#include "PageStart.h"

using namespace wjtest;

namespace
{

using Options = std::map<std::string, std::string>;

const std::string Prologue = ToHex(JobStartPlain);
const std::string PlainStart = ToHex(FirstPageStartPlain);
const std::string PlainEnd = ToHex(JobEndPlain);
// The default policy keeps blank lines, so a page of one blank row is a feed of 1 followed by the
// page-end command.
const std::string OneBlankLine = "1B 4A 01 1B 4A 24";

// The lines that start with "DEBUG: " but are not part of the header log.
std::vector<std::string> GeometryLines(const FilterResult &result)
{
  // The lines are collected prefix by prefix, not in log order, so a comparison does not check the
  // order in the log. With more than one page, the lines of all pages would be grouped under each
  // prefix.
  std::vector<std::string> found;
  for (const char *prefix : {"DEBUG: PaperSize", "DEBUG: width", "DEBUG: height", "DEBUG: left", "DEBUG: bottom",
                             "DEBUG: right", "DEBUG: top", "DEBUG: LeftOffset", "DEBUG: PrintBytesPerLine"})
    for (const std::string &line : LinesStartingWith(result, prefix))
      found.push_back(line);
  return found;
}

std::string Quoted(const char *name, int value)
{
  return std::string("DEBUG: ") + name + " = \"" + std::to_string(value) + "\"";
}

} // namespace

// Text fields are logged with control characters as three-digit octal escapes, and numeric and
// enum fields as signed decimal numbers.
TEST(PageStart, HeaderLogShowsEveryFieldAndEscapesControlCharacters)
{
  RasterPage page = BlankPage(72, 2);
  cups_page_header2_t &h = page.header;
  std::memset(h.MediaClass, 'A', sizeof(h.MediaClass)); // no zero byte: stops at 64
  // Written as it is, the newline would start a line of its own that reads as a page message. The
  // log must show it as \012 on the same line.
  std::strcpy(h.MediaColor, "\nPAGE: 99 1");
  // A backslash and the two bytes of a UTF-8 letter are not control characters and must come
  // through unchanged.
  std::strcpy(h.MediaType, "thermal\\roll \xC3\xBC");
  // Covers both kinds of control character, DEL as \177 and a code below space as \001. The x
  // after them shows that the escape ends after three digits.
  std::strcpy(h.OutputType, "\x7F\x01x");
  h.AdvanceDistance = 1;
  h.AdvanceMedia = CUPS_ADVANCE_JOB;
  h.Collate = CUPS_TRUE;
  h.CutMedia = CUPS_CUT_PAGE;
  h.Duplex = CUPS_FALSE;
  h.ImagingBoundingBox[0] = 1;
  h.ImagingBoundingBox[1] = 2;
  h.ImagingBoundingBox[2] = 3;
  h.ImagingBoundingBox[3] = 4;
  h.InsertSheet = CUPS_TRUE;
  h.Jog = CUPS_JOG_SET;
  h.LeadingEdge = CUPS_EDGE_RIGHT;
  h.Margins[0] = 5;
  h.Margins[1] = 6;
  h.ManualFeed = CUPS_TRUE;
  h.MediaPosition = 7;
  // The top bit is set, so the signed output is -2147483648. In the same way cupsMediaType, with
  // all bits set, is logged as -1.
  h.MediaWeight = 0x80000000u;
  h.MirrorPrint = CUPS_TRUE;
  h.NegativePrint = CUPS_FALSE;
  h.NumCopies = 3;
  h.Orientation = CUPS_ORIENT_90;
  h.OutputFaceUp = CUPS_TRUE;
  h.PageSize[0] = 204;
  h.PageSize[1] = 1000;
  h.Separations = CUPS_TRUE;
  h.TraySwitch = CUPS_FALSE;
  h.Tumble = CUPS_TRUE;
  h.cupsMediaType = 0xFFFFFFFFu;
  h.cupsCompression = 5;

  // The same page is sent twice, to show that the header is logged for later pages too and not
  // just for the first.
  FilterResult result = RunFilter(PpdText(PpdFixture{}), WriteRaster({page, page}));
  const std::vector<std::string> log = {
      "DEBUG: zeltopos StartPage ********************",
      "DEBUG: MediaClass = \"" + std::string(64, 'A') + "\"",
      "DEBUG: MediaColor = \"\\012PAGE: 99 1\"",
      "DEBUG: MediaType  = \"thermal\\roll \xC3\xBC\"",
      "DEBUG: OutputType = \"\\177\\001x\"",
      "DEBUG: AdvanceDistance = 1",
      "DEBUG: AdvanceMedia  = 2",
      "DEBUG: Collate       = 1",
      "DEBUG: CutMedia      = 4",
      "DEBUG: Duplex        = 0",
      "DEBUG: HWResolution  = [ 203 203 ]",
      "DEBUG: ImagingBoundingBox = [ 1 2 3 4 ]",
      "DEBUG: InsertSheet   = 1",
      "DEBUG: Jog           = 3",
      "DEBUG: LeadingEdge   = 1",
      "DEBUG: Margins       = [ 5 6 ]",
      "DEBUG: ManualFeed    = 1",
      "DEBUG: MediaPosition = 7",
      "DEBUG: MediaWeight   = -2147483648",
      "DEBUG: MirrorPrint   = 1",
      "DEBUG: NegativePrint = 0",
      "DEBUG: NumCopies     = 3",
      "DEBUG: Orientation   = 1",
      "DEBUG: OutputFaceUp  = 1",
      "DEBUG: PageSize      = [ 204 1000 ]",
      "DEBUG: Separations   = 1",
      "DEBUG: TraySwitch    = 0",
      "DEBUG: Tumble        = 1",
      "DEBUG: cupsWidth     = 576",
      "DEBUG: cupsHeight    = 2",
      "DEBUG: cupsMediaType = -1",
      "DEBUG: cupsBitsPerColor = 1",
      "DEBUG: cupsBitsPerPixel = 1",
      "DEBUG: cupsBytesPerLine = 72",
      "DEBUG: cupsColorOrder   = 0",
      "DEBUG: cupsColorSpace   = 3",
      "DEBUG: cupsCompression  = 5",
  };
  // Each page logs its header, right after its PAGE line.
  for (const char *pageLine : {"PAGE: 1 3", "PAGE: 2 3"})
  {
    auto at = std::find(result.lines.begin(), result.lines.end(), pageLine);
    ASSERT_NE(at, result.lines.end()) << pageLine;
    // The PAGE line and the 37 log lines after it must exist before the range below is built, or
    // the iterators would run past the end.
    ASSERT_GE(result.lines.end() - at, 38);
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 38), log) << pageLine;
  }
  // The job's only PAGE lines are the filter's own.
  EXPECT_EQ(LinesStartingWith(result, "PAGE:"), (std::vector<std::string>{"PAGE: 1 3", "PAGE: 2 3"}));
}

TEST(PageStart, CommandsOfTheFirstAndLaterPages)
{
  const struct
  {
    const char *name;
    Options options;
    std::string first, later, end;
  } cases[] = {
      {"nothing set", {}, PlainStart, "", PlainEnd},
      {"top of form 45 and full document cut",
       {{"zelTopOfForm", "45"}, {"zelCutDoc", "2"}},
       ToHex(FirstPageStartTopOfForm) + " 1D 56 41 00",
       "",
       PlainEnd},
      {"top of form 44", {{"zelTopOfForm", "44"}}, PlainStart, "", PlainEnd},
      {"top of form 46", {{"zelTopOfForm", "46"}}, PlainStart, "", PlainEnd},
      {"partial document cut", {{"zelCutDoc", "1"}}, PlainStart + " 1D 56 42 00", "", PlainEnd},
      {"document cut at the end", {{"zelCutDoc", "4"}}, PlainStart, "", "1D 56 41 00 " + PlainEnd},
      {"partial page cut", {{"zelCutPage", "1"}}, PlainStart, "1D 56 42 00", PlainEnd},
      {"full page cut", {{"zelCutPage", "2"}}, PlainStart, "1D 56 41 00", PlainEnd},
      {"page cut 3", {{"zelCutPage", "3"}}, PlainStart, "", PlainEnd},
  };
  RasterPage page = BlankPage(72, 1);
  for (const auto &c : cases)
  {
    FilterResult result = RunFilter(PpdText(OptionsPpd(c.options)), WriteRaster({page, page}));
    std::string later = c.later.empty() ? "" : c.later + " ";
    EXPECT_EQ(ToHex(result.out),
              Prologue + " " + c.first + " " + OneBlankLine + " " + later + OneBlankLine + " " + c.end)
        << c.name;
  }
}

TEST(PageStart, PrintGeometryFromLineWidthResolutionAndImageableArea)
{
  for (const GeometryExpectation &row : PageGeometryTable)
  {
    // The table also has rows that are not marked for a run through the filter, and these are
    // passed over here.
    if (!row.ThroughFilter)
      continue;
    const GeometryCase &c = row.Case;
    PpdFixture ppd;
    if (c.HaveSize)
      ppd.pageSizes.push_back({"Roll", 300.0f, 600.0f, c.Left, 0.0f, c.Right, 600.0f});
    RasterPage page = BlankPage(c.BytesPerLine, 1, c.Resolution);
    FilterResult result = RunFilter(PpdText(ppd), WriteRaster({page}));
    std::vector<std::string> geometry = GeometryLines(result);
    // The seven page-size lines appear only when a raster line is longer than 80 bytes and the PPD
    // has a matching size. Otherwise LeftOffset is the first geometry line, at index 0.
    std::size_t sizeLines = c.BytesPerLine > 80 && c.HaveSize ? 7 : 0;
    // This has to stop the test on a mismatch, because the two checks after it index into the
    // list.
    ASSERT_EQ(geometry.size(), sizeLines + 2) << row.Name;
    EXPECT_EQ(geometry[sizeLines], Quoted("LeftOffset", row.LeftOffset)) << row.Name;
    EXPECT_EQ(geometry[sizeLines + 1], Quoted("PrintBytesPerLine", row.PrintBytesPerLine)) << row.Name;
  }
}

TEST(PageStart, PageSizeLinesShowTheStoredSingleValues)
{
  PpdFixture ppd;
  // These decimals have no exact single-precision form, so six places show the stored value: 226.8
  // is logged as 226.800003. The printable width is 226.8 * 203 / 576 = 79.93 bytes, rounded up to
  // 80.
  ppd.pageSizes.push_back({"Roll80", 226.8f, 841.9f, 0.0f, 2.5f, 226.8f, 839.4f});
  FilterResult result = RunFilter(PpdText(ppd), WriteRaster({BlankPage(104, 1)}));
  EXPECT_EQ(GeometryLines(result), (std::vector<std::string>{
                                       "DEBUG: PaperSize = \"Roll80\"",
                                       "DEBUG: width  = \"226.800003\"",
                                       "DEBUG: height = \"841.900024\"",
                                       "DEBUG: left   = \"0.000000\"",
                                       "DEBUG: bottom = \"2.500000\"",
                                       "DEBUG: right  = \"226.800003\"",
                                       "DEBUG: top    = \"839.400024\"",
                                       Quoted("LeftOffset", 0),
                                       Quoted("PrintBytesPerLine", 80),
                                   }));
}

TEST(PageStart, CurrentPageSizeIsTheJobsChoiceElseTheDefault)
{
  // The right edges tell the sizes apart by width: 216 points give 76.1 bytes, rounded up to 77,
  // and 204 points give 71.9, rounded up to 72. Wide comes first in the list and is the default
  // when the job names no size.
  PpdFixture ppd;
  ppd.pageSizes.push_back({"Wide", 300.0f, 600.0f, 9.0f, 0.0f, 216.0f, 600.0f});
  ppd.pageSizes.push_back({"Narrow", 300.0f, 600.0f, 0.0f, 0.0f, 204.0f, 600.0f});
  std::string text = PpdText(ppd);
  Bytes raster = WriteRaster({BlankPage(104, 1)});
  EXPECT_EQ(GeometryLines(RunFilter(text, raster)).back(), Quoted("PrintBytesPerLine", 77));
  std::vector<std::string> chosen = GeometryLines(RunFilter(text, raster, "PageSize=Narrow"));
  EXPECT_EQ(chosen.front(), "DEBUG: PaperSize = \"Narrow\"");
  EXPECT_EQ(chosen.back(), Quoted("PrintBytesPerLine", 72));

  // A default that names no choice leaves the defaults, without a size line.
  ppd.defaultPageSize = "Missing";
  // With no current size, a line of 104 bytes gets offset 1 and width 81, and neither value
  // depends on the sizes listed in the PPD.
  EXPECT_EQ(GeometryLines(RunFilter(PpdText(ppd), raster)),
            (std::vector<std::string>{Quoted("LeftOffset", 1), Quoted("PrintBytesPerLine", 81)}));
}

TEST(PageStartInProcess, EmptyRasterLineGetsEmptyBuffersAndNoGeometry)
{
  std::string path = WriteFile("plain.ppd", PpdText(PpdFixture{}));
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  ASSERT_NE(ppd, nullptr);
  cups_page_header2_t header2 = MakeHeader(0, 0);
  cups_page_header_t header;
  std::memcpy(&header, &header2, sizeof(header));
  Bytes out = CaptureCommands([&](OutputSink &sink) {
    EncoderState state;
    state.Sink = &sink;
    state.Page = 2;
    state.Options = ReadJobOptions(ppd);
    PageStartJob job;
    ASSERT_TRUE(StartPage(ppd, &header, state, job));
    EXPECT_EQ(state.LeftOffset, 0);
    EXPECT_EQ(state.PrintBytesPerLine, 0);
    EXPECT_NE(state.LineBuffer, nullptr);
    EXPECT_NE(state.BandBuffer, nullptr);
    EndPage(state);
  });
  EXPECT_EQ(ToHex(out), "1B 4A 00 1B 4A 24");
  ppdClose(ppd);
}
