// Writes the seed corpus of fuzz_filter_job: a control block (see
// FilterJobFuzzer.cpp) followed by a raster stream written with libcups'
// own writer, in each of its modes.  Usage: fuzz_make_seeds DIR
#include <cups/raster.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct Page
{
  cups_page_header2_t header;
  std::vector<Bytes> lines;
};

Page MakePage(unsigned bytesPerLine, unsigned height, unsigned dpi, unsigned bitsPerPixel = 1)
{
  Page page;
  cups_page_header2_t &h = page.header;
  std::memset(&h, 0, sizeof(h));
  h.HWResolution[0] = dpi;
  h.HWResolution[1] = dpi;
  h.NumCopies = 1;
  h.cupsWidth = bytesPerLine * 8 / bitsPerPixel;
  h.cupsHeight = height;
  h.cupsBitsPerColor = bitsPerPixel == 24 ? 8 : bitsPerPixel;
  h.cupsBitsPerPixel = bitsPerPixel;
  h.cupsBytesPerLine = bytesPerLine;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = bitsPerPixel == 24 ? CUPS_CSPACE_RGB : CUPS_CSPACE_K;
  h.cupsNumColors = bitsPerPixel == 24 ? 3 : 1;
  h.PageSize[0] = bytesPerLine * 8 * 72 / dpi;
  h.PageSize[1] = height * 72 / dpi;
  std::strcpy(h.MediaType, "plain");
  page.lines.assign(height, Bytes(bytesPerLine, 0));
  return page;
}

// The encoder's worked example: bands of 48 rows, short bands, blank runs.
Page WorkedExample()
{
  Page page = MakePage(72, 60, 203);
  for (int y = 3; y < 51; ++y)
    page.lines[static_cast<std::size_t>(y)][5] = 0xC0;
  page.lines[51][6] = 0x01;
  page.lines[52][7] = 0x80;
  page.lines[55][3] = 0x12;
  return page;
}

// Ink across the whole width, at both edges and beyond column 71.
Page WidePage(unsigned bytesPerLine, unsigned dpi)
{
  Page page = MakePage(bytesPerLine, 70, dpi);
  for (unsigned y = 2; y < 70; y += 3)
  {
    Bytes &line = page.lines[y];
    line[0] = 0xFF;
    line[y % bytesPerLine] = static_cast<std::uint8_t>(y);
    line[bytesPerLine - 1] = 0x81;
    if (bytesPerLine > 75)
      line[75] = 0xFF;
  }
  return page;
}

// A planar page of two colours whose second plane holds a page header's
// bytes and ink: a reader that does not read past the plane takes it for
// a page of its own.
Page PlanarPageHidingAHeader()
{
  Page page = MakePage(72, 30, 203);
  page.header.cupsColorOrder = CUPS_ORDER_PLANAR;
  page.header.cupsNumColors = 2;
  for (unsigned y = 4; y < 30; y += 5)
    page.lines[y][y] = 0x3C;
  Bytes plane(72 * 30, 0xFF);
  cups_page_header2_t hidden = WorkedExample().header;
  std::memcpy(plane.data(), &hidden, sizeof(hidden));
  for (unsigned y = 0; y < 30; ++y)
    page.lines.emplace_back(plane.begin() + y * 72, plane.begin() + (y + 1) * 72);
  return page;
}

Bytes Serialise(const std::vector<Page> &pages, cups_mode_t mode)
{
  char path[] = "/tmp/wj5300pos-seed-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return {};
  cups_raster_t *ras = cupsRasterOpen(fd, mode);
  for (const Page &page : pages)
  {
    cups_page_header2_t header = page.header;
    if (!ras || !cupsRasterWriteHeader2(ras, &header))
      break;
    for (const Bytes &line : page.lines)
    {
      Bytes copy = line;
      cupsRasterWritePixels(ras, copy.data(), static_cast<unsigned>(copy.size()));
    }
  }
  cupsRasterClose(ras);
  Bytes bytes;
  lseek(fd, 0, SEEK_SET);
  std::uint8_t buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  close(fd);
  unlink(path);
  return bytes;
}

// Control block: flags, eleven option selectors, page size mode, two edges,
// and for a custom size (flag 32) the head, the widest custom size and the
// job's width (see the fuzzer's tables).
Bytes Control(std::uint8_t flags, std::initializer_list<std::uint8_t> options, std::uint8_t sizeMode, float left,
              float right, std::uint8_t headDots = 0, std::uint8_t maxWidth = 0, std::uint8_t customWidth = 0)
{
  Bytes control(24, 0);
  control[0] = flags;
  std::size_t i = 1;
  for (std::uint8_t option : options)
    control[i++] = option;
  control[12] = sizeMode;
  std::memcpy(&control[13], &left, sizeof(left));
  std::memcpy(&control[17], &right, sizeof(right));
  control[21] = headDots;
  control[22] = maxWidth;
  control[23] = customWidth;
  return control;
}

// Selector: keyword index (see Keywords) in the low five bits, mode above.
constexpr std::uint8_t Default(std::uint8_t keyword)
{
  return static_cast<std::uint8_t>(0x20 | keyword);
}
constexpr std::uint8_t JobPicksNext(std::uint8_t keyword)
{
  return static_cast<std::uint8_t>(0x40 | keyword);
}

bool WriteSeed(const std::string &dir, const std::string &name, const Bytes &control, const Bytes &raster)
{
  std::string path = dir + "/" + name;
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out)
    return false;
  std::fwrite(control.data(), 1, control.size(), out);
  std::fwrite(raster.data(), 1, raster.size(), out);
  return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc != 2)
  {
    std::fputs("usage: fuzz_make_seeds DIR\n", stderr);
    return 1;
  }
  std::string dir = argv[1];
  // Edge kind 1 (raw float) for both edges: bits 2-5 of the size mode.
  const std::uint8_t rawEdges = 0x14;
  bool ok = true;
  // Worked example under each zelCutPosition value, on standard input and
  // from a file, uncompressed and compressed.
  ok &= WriteSeed(dir, "worked-example-cut0", Control(0, {Default(0)}, 0, 0, 0),
                  Serialise({WorkedExample()}, CUPS_RASTER_WRITE));
  ok &= WriteSeed(dir, "worked-example-cut1-stdin", Control(1, {Default(1)}, 0, 0, 0),
                  Serialise({WorkedExample()}, CUPS_RASTER_WRITE_COMPRESSED));
  ok &= WriteSeed(dir, "worked-example-cut2-jobopt", Control(0, {JobPicksNext(1)}, 0, 0, 0),
                  Serialise({WorkedExample(), WorkedExample()}, CUPS_RASTER_WRITE_PWG));
  // All options acting, with cuts, buzzer and drawers.
  ok &= WriteSeed(dir, "all-options",
                  Control(0,
                          {Default(3), Default(8), Default(2), Default(1), Default(1), Default(2), Default(3),
                           Default(1), Default(13), Default(2), Default(14)},
                          0, 0, 0),
                  Serialise({WorkedExample(), MakePage(72, 3, 203)}, CUPS_RASTER_WRITE_COMPRESSED));
  // The project's PPD and wide lines: the page size sets the geometry.
  ok &= WriteSeed(dir, "project-ppd-wide", Control(4, {}, 0, 0, 0),
                  Serialise({WidePage(104, 203)}, CUPS_RASTER_WRITE));
  ok &= WriteSeed(dir, "wide-left9-right216", Control(0, {Default(3)}, rawEdges, 9.0f, 216.0f),
                  Serialise({WidePage(104, 203), WidePage(81, 203)}, CUPS_RASTER_WRITE_COMPRESSED));
  ok &= WriteSeed(dir, "wide-180dpi-negative-left", Control(0, {Default(0)}, rawEdges, -9.0f, 170.0f),
                  Serialise({WidePage(104, 180)}, CUPS_RASTER_WRITE));
  // Custom sizes wider than the roll: the project's PPD at 300 points, a
  // generated one with a 48-byte head at 283.46 points over 164.51.
  ok &= WriteSeed(dir, "custom-wider-project-ppd", Control(32 | 4, {}, 0, 0, 0, 0, 0, 4),
                  Serialise({WidePage(92, 203), WidePage(72, 203)}, CUPS_RASTER_WRITE));
  ok &= WriteSeed(dir, "custom-wider-head48", Control(32, {Default(3)}, 0, 0, 0, 1, 1, 3),
                  Serialise({WidePage(90, 203)}, CUPS_RASTER_WRITE_COMPRESSED));
  ok &= WriteSeed(dir, "wide-no-pagesize", Control(8, {}, 0, 0, 0),
                  Serialise({WidePage(96, 203)}, CUPS_RASTER_WRITE));
  // Depths the filter takes as one bit per dot.
  ok &= WriteSeed(dir, "eight-bit", Control(0, {}, 0, 0, 0),
                  Serialise({MakePage(576, 4, 203, 8)}, CUPS_RASTER_WRITE_COMPRESSED));
  {
    Page rgb = MakePage(72 * 3, 5, 203, 24);
    rgb.lines[2].assign(rgb.lines[2].size(), 0x55);
    ok &= WriteSeed(dir, "twenty-four-bit", Control(0, {}, 0, 0, 0), Serialise({rgb}, CUPS_RASTER_WRITE));
  }
  // Planes after the first are read past, and the next page is found.
  ok &= WriteSeed(dir, "planar-plane-like-a-header", Control(0, {}, 0, 0, 0),
                  Serialise({PlanarPageHidingAHeader(), WorkedExample()}, CUPS_RASTER_WRITE));
  // A stream without pages.
  ok &= WriteSeed(dir, "no-pages", Control(0, {}, 0, 0, 0), Serialise({}, CUPS_RASTER_WRITE));
  if (!ok)
    std::fputs("fuzz_make_seeds: could not write every seed\n", stderr);
  return ok ? 0 : 1;
}
