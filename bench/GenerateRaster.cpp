// Writes the benchmark's input rasters with libcups' own raster writer, so
// that the filter and its peers read exactly what gstoraster would send.
//
//   wj_bench_genraster KIND DOTS LINES MODE DPI OUTPUT
//
// KIND   receipt: text rows of 24 dots with blank gaps, a logo, bar codes
//        dense:   every line holds ink from its first to its last byte
// DOTS   dots per line, a multiple of 8 (576 for 80 mm paper, 384 for 58 mm)
// MODE   plain (CUPS_RASTER_WRITE) or compressed (CUPS_RASTER_WRITE_COMPRESSED)
#include <cups/raster.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr unsigned TextRowDots = 24;
constexpr unsigned TextGapDots = 6;
constexpr unsigned GlyphBytes = 2; // 16 dots wide, 36 characters on 80 mm paper
constexpr unsigned LogoLines = 240;
constexpr unsigned BarcodeLines = 160;
// One receipt section: logo, items, total, bar code; repeated down the page.
constexpr unsigned SectionLines = 4000;

// Deterministic noise, so that every run gets the same files.
std::uint32_t NextRandom(std::uint32_t &state)
{
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// One row of a glyph: a fixed pseudo-random pattern per character, with the
// top two and bottom four rows empty as in a real font.
unsigned char GlyphByte(unsigned glyph, unsigned row, unsigned column)
{
  if (row < 2 || row >= TextRowDots - 4)
    return 0;
  std::uint32_t state = 0x9E3779B9u ^ (glyph * 2654435761u) ^ (row * 40503u) ^ (column * 97u);
  NextRandom(state);
  NextRandom(state);
  return static_cast<unsigned char>(NextRandom(state) & 0x7Eu);
}

void FillLogoLine(unsigned char *line, unsigned bytes, unsigned y)
{
  // A centred disc with a ring, half the width of the paper.
  int centre = static_cast<int>(bytes * 4);
  int radius = static_cast<int>(LogoLines / 2);
  int dy = static_cast<int>(y) - radius;
  for (unsigned x = 0; x < bytes * 8; ++x)
  {
    int dx = static_cast<int>(x) - centre;
    int d2 = dx * dx + dy * dy;
    bool ink = d2 < (radius - 30) * (radius - 30) ? ((x + y) % 3 != 0) : (d2 < radius * radius && d2 > (radius - 12) * (radius - 12));
    if (ink)
      line[x / 8] = static_cast<unsigned char>(line[x / 8] | (0x80u >> (x % 8)));
  }
}

void FillBarcodeLine(unsigned char *line, unsigned bytes)
{
  // Bars of one to four modules of two dots, with quiet zones of 4 bytes.
  std::uint32_t state = 12345u;
  unsigned x = 32;
  bool black = true;
  while (x + 32 < bytes * 8)
  {
    unsigned width = 2 * (1 + NextRandom(state) % 4);
    for (unsigned i = 0; i < width && x < bytes * 8 - 32; ++i, ++x)
      if (black)
        line[x / 8] = static_cast<unsigned char>(line[x / 8] | (0x80u >> (x % 8)));
    black = !black;
  }
}

// Row `row` of text line `textLine`: left-aligned words of varying length,
// on some lines a right-aligned price.
void FillTextLine(unsigned char *line, unsigned bytes, unsigned textLine, unsigned row)
{
  std::uint32_t state = 0xC0FFEEu + textLine * 7919u;
  unsigned chars = bytes / GlyphBytes;
  unsigned used = 6 + NextRandom(state) % (chars - 6);
  bool withPrice = NextRandom(state) % 2 == 0 && used + 8 < chars;
  for (unsigned c = 0; c < chars; ++c)
  {
    bool ink = c < used || (withPrice && c >= chars - 7);
    if (!ink)
      continue;
    unsigned glyph = NextRandom(state) % 96;
    if (glyph == 0) // a space
      continue;
    for (unsigned b = 0; b < GlyphBytes; ++b)
      line[c * GlyphBytes + b] = GlyphByte(glyph, row, b);
  }
}

void FillReceiptLine(unsigned char *line, unsigned bytes, unsigned y)
{
  unsigned s = y % SectionLines;
  if (s < LogoLines)
  {
    FillLogoLine(line, bytes, s);
    return;
  }
  s -= LogoLines;
  if (s < 60) // gap below the logo
    return;
  s -= 60;
  unsigned textSpan = SectionLines - LogoLines - 60 - BarcodeLines - 120;
  if (s < textSpan)
  {
    unsigned pitch = TextRowDots + TextGapDots;
    unsigned textLine = (y / SectionLines) * 1000 + s / pitch;
    unsigned row = s % pitch;
    // Every ninth text line is left blank, a paragraph gap.
    if (row < TextRowDots && textLine % 9 != 8)
      FillTextLine(line, bytes, textLine, row);
    return;
  }
  s -= textSpan;
  if (s >= 40 && s < 40 + BarcodeLines)
    FillBarcodeLine(line, bytes);
}

void FillDenseLine(unsigned char *line, unsigned bytes, unsigned y)
{
  std::uint32_t state = 0xDEADBEEFu ^ (y * 2246822519u);
  NextRandom(state);
  for (unsigned i = 0; i < bytes; ++i)
    line[i] = static_cast<unsigned char>(NextRandom(state) | 0x01u);
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc != 7)
  {
    std::fputs("usage: wj_bench_genraster receipt|dense DOTS LINES plain|compressed DPI OUTPUT\n", stderr);
    return 2;
  }
  std::string kind = argv[1];
  unsigned dots = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  unsigned lines = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  std::string mode = argv[4];
  unsigned dpi = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10));
  if ((kind != "receipt" && kind != "dense") || dots == 0 || dots % 8 != 0 || dots > 2048 ||
      (mode != "plain" && mode != "compressed") || dpi == 0)
  {
    std::fputs("wj_bench_genraster: bad arguments\n", stderr);
    return 2;
  }

  int fd = open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
  {
    std::perror(argv[6]);
    return 1;
  }
  cups_raster_t *ras = cupsRasterOpen(fd, mode == "plain" ? CUPS_RASTER_WRITE : CUPS_RASTER_WRITE_COMPRESSED);

  unsigned bytes = dots / 8;
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof(h));
  h.HWResolution[0] = dpi;
  h.HWResolution[1] = dpi;
  h.NumCopies = 1;
  h.cupsWidth = dots;
  h.cupsHeight = lines;
  h.cupsBitsPerColor = 1;
  h.cupsBitsPerPixel = 1;
  h.cupsBytesPerLine = bytes;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = CUPS_CSPACE_K;
  h.cupsNumColors = 1;
  h.PageSize[0] = dots * 72 / dpi;
  h.PageSize[1] = static_cast<unsigned>(static_cast<unsigned long long>(lines) * 72 / dpi);
  h.ImagingBoundingBox[2] = h.PageSize[0];
  h.ImagingBoundingBox[3] = h.PageSize[1];
  std::strcpy(h.MediaType, "plain");
  if (!cupsRasterWriteHeader2(ras, &h))
  {
    std::fputs("wj_bench_genraster: cannot write the header\n", stderr);
    return 1;
  }

  std::vector<unsigned char> line(bytes);
  for (unsigned y = 0; y < lines; ++y)
  {
    std::memset(line.data(), 0, bytes);
    if (kind == "receipt")
      FillReceiptLine(line.data(), bytes, y);
    else
      FillDenseLine(line.data(), bytes, y);
    if (cupsRasterWritePixels(ras, line.data(), bytes) != bytes)
    {
      std::fputs("wj_bench_genraster: write failed\n", stderr);
      return 1;
    }
  }
  cupsRasterClose(ras);
  close(fd);
  return 0;
}
