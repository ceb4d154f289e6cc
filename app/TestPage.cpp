// The test page: a 1-bit PWG raster as wide as the roll, drawn here so
// that it needs no fonts or renderer: the printer's name, a dot ruler along
// the head, bars one to four dots wide and a frame at the head's edges.
#include "TestPage.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#include "Drivers.h"

namespace
{

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost dot.
struct Glyph
{
  char Character;
  // Top row first. Only bits 4 to 0 are drawn: 0x11 sets the two outer dots of a row, 0x1F all
  // five.
  std::array<std::uint8_t, 7> Rows;
};

// The space must stay first, because FindGlyph falls back to entry 0. Letters are upper case only,
// and the array size has to follow the number of entries.
constexpr std::array<Glyph, 43> Font{{
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
}};

// Each font dot becomes a 3 x 3 box, so a glyph covers 15 x 21 dots. The advance of 18 and the row
// height of 24 each include one blank font dot as spacing.
constexpr unsigned GlyphScale = 3;
constexpr unsigned GlyphAdvance = 6 * GlyphScale;
constexpr unsigned TextRows = 8 * GlyphScale;

struct Canvas
{
  std::uint32_t Width = 0, Height = 0, BytesPerLine = 0;
  // Rows follow each other without gaps, each padded to whole bytes; the highest bit of a byte is
  // its leftmost dot and a set bit is black.
  std::vector<std::uint8_t> Bits;
};

// The one place that writes into Bits, and the clipping for all drawing: dots outside the canvas
// are dropped. Dots are only ever added, so shapes may overlap in any order. For x = 10 the dot is
// mask 0x20 in byte 1 of the row.
void SetDot(Canvas &canvas, std::uint32_t x, std::uint32_t y)
{
  if (x < canvas.Width && y < canvas.Height)
    canvas.Bits[y * canvas.BytesPerLine + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

void FillBox(Canvas &canvas, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h)
{
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i)
      SetDot(canvas, x + i, y + j);
}

const Glyph *FindGlyph(char c)
{
  if (c >= 'a' && c <= 'z')
    c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph &glyph : Font)
    if (glyph.Character == c)
      return &glyph;
  // An unknown character, such as any byte of a UTF-8 sequence beyond ASCII, takes up a blank cell
  // instead of ending the text.
  return &Font[0];
}

// x and y are the top left corner of the first glyph. There is no wrapping: a long printer name
// runs on to the right until SetDot clips it at the canvas edge.
void DrawText(Canvas &canvas, std::uint32_t x, std::uint32_t y, const char *text)
{
  for (; *text; ++text, x += GlyphAdvance)
  {
    const Glyph *glyph = FindGlyph(*text);
    for (unsigned row = 0; row < glyph->Rows.size(); ++row)
      for (unsigned column = 0; column < 5; ++column)
        if (glyph->Rows[row] & (0x10u >> column))
          FillBox(canvas, x + column * GlyphScale, y + row * GlyphScale, GlyphScale, GlyphScale);
  }
}

// left is the canvas column of the head's first dot. y moves down block by block: text at 16, 48
// and 80, ruler at 120, bars at 160, checkerboard and block from 224 to 271, which must stay above
// the bottom frame. The head must have at least 32 dots, as head / 2 - 16 is unsigned.
void DrawPage(Canvas &canvas, const PrinterModel &model, std::uint32_t left, const char *name)
{
  std::uint32_t head = model.HeadDots;
  // The last dot itself, not one past it, so the two-dot frame side starts at right - 1.
  std::uint32_t right = left + head - 1;
  // Frame at the head's first and last dots.
  FillBox(canvas, left, 0, head, 2);
  FillBox(canvas, left, canvas.Height - 2, head, 2);
  FillBox(canvas, left, 0, 2, canvas.Height);
  FillBox(canvas, right - 1, 0, 2, canvas.Height);

  std::uint32_t y = 16;
  DrawText(canvas, left + 12, y, "WJ-5300 POS TEST PAGE");
  y += TextRows + 8;
  char line[64];
  std::snprintf(line, sizeof(line), "%d MM ROLL %u DOTS", model.WidthHundredthsMm / 100, head);
  DrawText(canvas, left + 12, y, line);
  y += TextRows + 8;
  DrawText(canvas, left + 12, y, name);
  y += TextRows + 16;

  // Ruler: a tick every 8 dots, longer every 64.
  for (std::uint32_t x = 0; x < head; x += 8)
    FillBox(canvas, left + x, y, 1, x % 64 == 0 ? 24 : 10);
  y += 40;

  // Bars of 1 to 4 dots with equal gaps.
  std::uint32_t x = left + 12;
  // x carries on from one width to the next: eight bars with their gaps take 16, 32, 48 and 64
  // dots, so the groups start 12, 28, 60 and 108 dots from left. The bound keeps bars off the
  // right frame on a narrow head.
  for (std::uint32_t widthDots = 1; widthDots <= 4; ++widthDots)
    for (int repeat = 0; repeat < 8 && x + widthDots < right - 8; ++repeat, x += 2 * widthDots)
      FillBox(canvas, x, y, widthDots, 48);
  y += 64;

  // A checkerboard of single dots and a solid block.
  for (std::uint32_t j = 0; j < 48; ++j)
    for (std::uint32_t i = 0; i < head / 2 - 16; ++i)
      if ((i + j) % 2 == 0)
        SetDot(canvas, left + 12 + i, y + j);
  // Starts 8 dots after the checkerboard and, for an even head width, ends 12 dots short of the
  // head's right edge, matching the left indent.
  FillBox(canvas, left + head / 2 + 4, y, head / 2 - 16, 48);
}

} // namespace

// Puts the new file's name into filename and returns true only when the header and every line were
// written. The header has to satisfy IsUsableHeader, since PrintSpooledRaster reads such a file
// back.
bool WriteTestPage(pappl_printer_t *printer, char *filename, std::size_t size)
{
  const PrinterModel &model = GetPrinterModel(printer);
  int fd = papplPrinterOpenFile(printer, filename, size, nullptr, "testpage", "pwg", "w");
  if (fd < 0)
    return false;

  cups_page_header2_t header;
  std::memset(&header, 0, sizeof(header));
  Canvas canvas;
  // Multiplied before dividing, to lose only the last fraction of a dot: 8000 hundredths of a
  // millimetre at 203 dots per inch give 639.
  canvas.Width = static_cast<std::uint32_t>(model.WidthHundredthsMm) * PrinterResolution / 2540u;
  canvas.Height = 360;
  canvas.BytesPerLine = (canvas.Width + 7) / 8;
  canvas.Bits.assign(static_cast<std::size_t>(canvas.BytesPerLine) * canvas.Height, 0);
  std::uint32_t left = ModelMarginDots(model);
  DrawPage(canvas, model, left, papplPrinterGetName(printer));

  std::snprintf(header.MediaClass, sizeof(header.MediaClass), "PwgRaster");
  std::snprintf(header.cupsPageSizeName, sizeof(header.cupsPageSizeName), "om_test-page");
  header.HWResolution[0] = header.HWResolution[1] = PrinterResolution;
  header.cupsWidth = canvas.Width;
  header.cupsHeight = canvas.Height;
  // Page sizes are in points, rounded down: a width of 8000 gives 226.
  header.PageSize[0] = static_cast<unsigned>(model.WidthHundredthsMm * 72 / 2540);
  header.PageSize[1] = canvas.Height * 72u / PrinterResolution;
  header.cupsBitsPerColor = 1;
  header.cupsBitsPerPixel = 1;
  header.cupsBytesPerLine = canvas.BytesPerLine;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  // In this colour space a set bit is black, as in the canvas, so the lines are written without
  // inverting them.
  header.cupsColorSpace = CUPS_CSPACE_K;
  header.cupsNumColors = 1;
  header.NumCopies = 1;
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
  // The job's line crop starts at this edge, so it must be the same left that DrawPage used;
  // otherwise the frame would miss the head's outer dots.
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = left;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = 0;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = canvas.Width - left;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = canvas.Height;

  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  // ok stops everything after the first failure, including a stream that could not be opened,
  // while both closes below still run.
  bool ok = ras && cupsRasterWriteHeader2(ras, &header);
  for (std::uint32_t y = 0; ok && y < canvas.Height; ++y)
    ok = cupsRasterWritePixels(ras, canvas.Bits.data() + static_cast<std::size_t>(y) * canvas.BytesPerLine,
                               canvas.BytesPerLine) == canvas.BytesPerLine;
  // Closing the stream does not close the descriptor it was opened on, so fd is closed separately,
  // after it.
  cupsRasterClose(ras);
  close(fd);
  return ok;
}
