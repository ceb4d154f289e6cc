// The application's job steps in process: the crop of PAPPL's full-width
// lines at the image box and the encoder behind it give the filter's bytes
// for the same paper and the same options; cancel and a failing device.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "FilterHarness.h"
#include "JobOptionsFor.h"
#include "ReceiptJob.h"
#include "VendorOptions.h"

using namespace wjtest;

namespace
{

constexpr unsigned Roll80Dots = 639; // 80 mm at 203 dpi, as PAPPL's header has it
constexpr unsigned Roll58Dots = 463;

bool Dot(const Bytes &line, unsigned x)
{
  return x / 8 < line.size() && ((line[x / 8] >> (7 - x % 8)) & 1u);
}

// A page as PAPPL hands it over: rollDots wide, the head's lines placed at
// dot left, the image box in the header.
struct WidePage
{
  cups_page_header2_t header;
  std::vector<Bytes> lines;
};

WidePage Widen(const RasterPage &page, unsigned rollDots, unsigned left)
{
  WidePage wide;
  wide.header = page.header;
  wide.header.cupsWidth = rollDots;
  wide.header.cupsBytesPerLine = (rollDots + 7) / 8;
  wide.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = left;
  wide.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = rollDots - left;
  for (const Bytes &line : page.lines)
  {
    Bytes out(wide.header.cupsBytesPerLine, 0);
    for (unsigned x = 0; x < page.header.cupsWidth; ++x)
      if (Dot(line, x) && left + x < rollDots)
        out[(left + x) / 8] = static_cast<std::uint8_t>(out[(left + x) / 8] | (0x80u >> ((left + x) % 8)));
    wide.lines.push_back(out);
  }
  return wide;
}

// The whole job through the application's steps; cancelAfter stops
// feeding lines after that many of the last page, as a cancel does.
CapturedOutput RunApp(const std::vector<WidePage> &pages, const JobOptions &options, unsigned headDots,
                      std::size_t cancelAfter = SIZE_MAX)
{
  CapturedOutput out;
  OutputSink sink = MakeCaptureSink(out);
  ReceiptJob job;
  job.State.Sink = &sink;
  StartReceiptJob(job, options);
  for (const WidePage &page : pages)
  {
    EXPECT_TRUE(StartReceiptPage(job, page.header, headDots, 0));
    std::size_t y = 0;
    for (; y < page.lines.size() && y < cancelAfter; ++y)
      WriteReceiptLine(job, page.lines[y].data());
    if (y < page.lines.size())
      break; // cancelled: the job's end ends the page
    EndReceiptPage(job);
  }
  EXPECT_TRUE(EndReceiptJob(job));
  return out;
}

std::vector<RasterPage> ReadSample()
{
  std::string path = std::string(WJ_SOURCE_DIR) + "/samples/receipt.ras";
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  std::vector<RasterPage> pages;
  RasterPage page;
  while (cupsRasterReadHeader2(ras, &page.header))
  {
    page.lines.assign(page.header.cupsHeight, Bytes(page.header.cupsBytesPerLine));
    for (Bytes &line : page.lines)
      cupsRasterReadPixels(ras, line.data(), page.header.cupsBytesPerLine);
    pages.push_back(page);
  }
  cupsRasterClose(ras);
  close(fd);
  return pages;
}

// The same head-width pages cut to width bytes per line.
RasterPage Narrow(const RasterPage &page, unsigned bytes)
{
  RasterPage narrow = page;
  narrow.header.cupsWidth = bytes * 8;
  narrow.header.cupsBytesPerLine = bytes;
  for (Bytes &line : narrow.lines)
    line.resize(bytes);
  return narrow;
}

} // namespace

TEST(ReceiptJob, CropAtTheImageBox)
{
  cups_page_header2_t header{};
  header.cupsWidth = 40;
  header.cupsBytesPerLine = 5;
  const Bytes line = Hex("81 C3 5A 0F F1");
  const struct
  {
    unsigned boxLeft, boxRight, head, fallback;
    std::string cropped;
  } cases[] = {
      {8, 32, 24, 0, "C3 5A 0F"},    // on a byte boundary: the line itself
      {3, 40, 16, 0, "0E 1A"},       // three dots in: 81 C3 5A shifted left by 3
      {9, 40, 32, 0, "86 B4 1F E2"}, // past the line's end: white
      {0, 0, 16, 8, "C3 5A"},        // no image box: the driver's margin
      {8, 20, 32, 0, "C3 5A"},       // a box narrower than the head: its 12 dots, two bytes
      {40, 48, 32, 0, ""},           // a box beyond the line: nothing printable
  };
  for (const auto &c : cases)
  {
    header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = c.boxLeft;
    header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = c.boxRight;
    LineCrop crop = ComputeLineCrop(header, c.head, c.fallback);
    Bytes scratch(crop.Bytes + 1, 0xEE);
    const std::uint8_t *cropped = CropLine(crop, line.data(), scratch.data());
    EXPECT_EQ(ToHex(Bytes(cropped, cropped + crop.Bytes)), c.cropped) << c.boxLeft << ".." << c.boxRight;
  }
}

// The promise: the app prints the filter's bytes for the same
// raster and the matching options.  The sample sits at dot 31 of the
// 80 mm roll (not a byte boundary) and at dot 39 of the 58 mm roll.
TEST(ReceiptJob, SameBytesAsTheFilter)
{
  std::vector<RasterPage> sample = ReadSample();
  ASSERT_EQ(sample.size(), 1u);
  const RasterPage &receipt = sample[0];
  const struct
  {
    const char *name;
    std::initializer_list<std::pair<const char *, const char *>> app;
    std::string filter;
    bool twoPages, roll58;
  } cases[] = {
      {"defaults", {}, "", false, false},
      {"every option",
       {{"wj-blank-lines", "print-all"},
        {"wj-cut-document", "full-before"},
        {"wj-cut-page", "partial"},
        {"wj-top-of-form", "true"},
        {"wj-buzzer", "before"},
        {"wj-buzzer-pattern", "3"},
        {"wj-buzzer-repeat", "10"},
        {"wj-drawer-1", "after"},
        {"wj-drawer-1-pulse", "300"},
        {"wj-drawer-2", "before"},
        {"wj-drawer-2-pulse", "50"}},
       "zelCutPosition=3 zelCutDoc=2 zelCutPage=1 zelTopOfForm=45 zelBuzzer=1 zelBuzPattern=3 zelBuzRepeat=10 "
       "zelDrawer1=2 zelTimeOfPulseDrawer1=300 zelDrawer2=1 zelTimeOfPulseDrawer2=50",
       true,
       false},
      {"58 mm, cuts after",
       {{"wj-blank-lines", "skip-top"},
        {"wj-cut-document", "full-after"},
        {"wj-cut-page", "full"},
        {"wj-buzzer", "after"},
        {"wj-buzzer-pattern", "0"}},
       "zelCutPosition=1 zelCutDoc=4 zelCutPage=2 zelBuzzer=2 zelBuzPattern=0",
       true,
       true},
      {"skip bottom, no cut",
       {{"wj-blank-lines", "skip-bottom"}, {"wj-cut-document", "none"}},
       "zelCutPosition=0 zelCutDoc=0",
       false,
       false},
  };
  for (const auto &c : cases)
  {
    RasterPage page = c.roll58 ? Narrow(receipt, 48) : receipt;
    std::vector<RasterPage> pages(c.twoPages ? 2 : 1, page);
    std::vector<WidePage> wide;
    for (const RasterPage &p : pages)
      wide.push_back(c.roll58 ? Widen(p, Roll58Dots, 39) : Widen(p, Roll80Dots, 31));
    CapturedOutput app = RunApp(wide, JobOptionsFor(c.app), c.roll58 ? 384 : 576);

    FilterRun run;
    run.ppdPath = ProjectPpdPath();
    run.args = {"1", "user", "receipt", "1", c.filter};
    run.stdinBytes = WriteRaster(pages);
    FilterResult filter = RunFilter(run);
    ASSERT_EQ(filter.status, 0) << filter.err;
    std::size_t same = 0;
    while (same < app.bytes.size() && same < filter.out.size() && app.bytes[same] == filter.out[same])
      ++same;
    EXPECT_TRUE(same == app.bytes.size() && same == filter.out.size())
        << c.name << ": " << app.bytes.size() << " bytes from the app, " << filter.out.size()
        << " from the filter, the same up to byte " << same;
  }
}

// A cancel mid-page: the page ends with what it has and the job end
// sequence goes out whole, as the filter does on SIGTERM.
TEST(ReceiptJob, CancelEndsThePageAndTheJob)
{
  RasterPage page = BlankPage(72, 60);
  page.lines[3][5] = 0xC0;
  page.lines[40][6] = 0x01;
  CapturedOutput app =
      RunApp({Widen(page, Roll80Dots, 32)}, JobOptionsFor({{"wj-cut-document", "full-after"}}), 576, 10);
  EXPECT_EQ(ToHex(app.bytes), ToHex(Concat({JobStartPlain, FirstPageStartPlain, Hex("1D 65 76 05 01 01 03"),
                                            Hex("1B 4A 00 1B 4A 24"), Hex("1D 56 41 00"), JobEndPlain})));
}

// A device that stops taking bytes: nothing more is passed and the job
// reports the failure.
TEST(ReceiptJob, FailingDevice)
{
  RasterPage page = BlankPage(72, 200);
  for (Bytes &line : page.lines)
    line[1] = 0xFF;
  CapturedOutput out;
  out.failFrom = 100;
  OutputSink sink = MakeCaptureSink(out);
  ReceiptJob job;
  job.State.Sink = &sink;
  StartReceiptJob(job, JobOptionsFor({}));
  WidePage wide = Widen(page, Roll80Dots, 32);
  ASSERT_TRUE(StartReceiptPage(job, wide.header, 576, 0));
  for (const Bytes &line : wide.lines)
    WriteReceiptLine(job, line.data());
  EXPECT_FALSE(EndReceiptJob(job));
  EXPECT_LE(out.bytes.size(), 100u);
  EXPECT_EQ(job.State.LineBuffer, nullptr);
}
