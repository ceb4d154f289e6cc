// PNG rendering of the paper.  The picture is made and written one row at
// a time, so memory stays at the paper bitmap whatever the stream asks for;
// a 4-bit palette keeps a receipt small.
#include "PaperPng.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace
{

// A 5 x 7 font for the margin labels: uppercase, digits and a few signs.
struct Glyph
{
  char ch;
  const char *rows[7];
};

const Glyph Font[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'/', {"     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
};

constexpr int GlyphScale = 2;
constexpr int GlyphAdvance = 6 * GlyphScale;
constexpr int LabelHeight = 7 * GlyphScale;
constexpr int LabelGap = 4;
constexpr int DashLength = 12;
constexpr int MarkThickness = 2;
constexpr int TickLength = 8;
// Labels piled up below the end of the paper stop here.
constexpr int MaxRowsBelowPaper = 2048;

const Glyph *FindGlyph(char ch)
{
  for (const Glyph &glyph : Font)
    if (glyph.ch == ch)
      return &glyph;
  return nullptr;
}

// The marks at one paper row: a tick into the margin, and for a cut a
// dashed line across the paper.  Drawn once however many commands share the
// row, so that a stream of nothing but cuts costs no more than its size.
struct MarkRow
{
  int row;
  bool fullCut;
  bool partialCut;
  std::uint8_t tickColour; // the colour of the row's last mark
};

// A mark's label, beside its tick or pushed below the previous label so
// that labels never overlap.  Marks whose label finds no room have none.
struct Label
{
  int top;
  const StreamCommand *command;
};

struct Picture
{
  const PaperBitmap *paper;
  int paperWidth;
  int width;
  int height;
  std::vector<MarkRow> markRows; // rows only grow
  std::vector<Label> labels;     // tops only grow
  std::size_t firstMarkRow;      // mark rows above this one are finished
  std::size_t firstLabel;        // labels above this one are finished
};

bool IsMarked(CommandKind kind)
{
  return kind == CommandKind::FeedCutPartial || kind == CommandKind::FeedCutFull ||
         kind == CommandKind::DrawerPulse || kind == CommandKind::Buzzer;
}

std::uint8_t MarkColour(CommandKind kind)
{
  return kind == CommandKind::DrawerPulse ? ColourDrawer : kind == CommandKind::Buzzer ? ColourBuzzer : ColourCut;
}

std::string MarginText(const StreamCommand &command)
{
  char text[64];
  switch (command.kind)
  {
  case CommandKind::FeedCutPartial:
    return "PARTIAL CUT";
  case CommandKind::FeedCutFull:
    return "FULL CUT";
  case CommandKind::DrawerPulse:
    std::snprintf(text, sizeof(text), "DRAWER %d %d MS", command.param[0] + 1, 2 * command.param[1]);
    return text;
  case CommandKind::Buzzer:
  {
    int pattern = BuzzerPattern(command.param[0], command.param[1], command.param[2]);
    if (pattern == 0)
      return "BUZZER SILENT";
    if (pattern < 0)
      std::snprintf(text, sizeof(text), "BUZZER %d/%d X%d", command.param[0], command.param[1], command.param[2]);
    else
      std::snprintf(text, sizeof(text), "BUZZER P%d X%d", pattern, command.param[2]);
    return text;
  }
  default:
    return "";
  }
}

// Lays out the marks and the picture size.  Mark rows and label tops only
// grow in stream order, which lets RenderRow walk them as two windows.
Picture LayOut(const StreamParse &parse, const PaperBitmap &paper)
{
  Picture picture{&paper, paper.widthBytes * 8, paper.widthBytes * 8 + MarginPixels, 0, {}, {}, 0, 0};
  int paperRows = static_cast<int>(paper.rows);
  int lastRow = paperRows + MaxRowsBelowPaper;
  int nextFree = 0;
  int bottom = paperRows + MarkThickness;
  for (const StreamCommand &command : parse.commands)
  {
    if (!IsMarked(command.kind) || command.row > paper.rows)
      continue;
    int row = static_cast<int>(command.row);
    if (picture.markRows.empty() || picture.markRows.back().row != row)
      picture.markRows.push_back(MarkRow{row, false, false, ColourMargin});
    MarkRow &marks = picture.markRows.back();
    marks.fullCut = marks.fullCut || command.kind == CommandKind::FeedCutFull;
    marks.partialCut = marks.partialCut || command.kind == CommandKind::FeedCutPartial;
    marks.tickColour = MarkColour(command.kind);
    // Once a label finds no room, no later one can: tops only grow.
    int top = std::max(row, nextFree);
    if (top + LabelHeight <= lastRow)
    {
      picture.labels.push_back(Label{top, &command});
      nextFree = top + LabelHeight + LabelGap;
      bottom = std::max(bottom, top + LabelHeight);
    }
  }
  picture.height = std::max(bottom, 8);
  return picture;
}

void DrawTextRow(std::uint8_t *pixels, int width, int x, int glyphRow, const std::string &text, std::uint8_t colour)
{
  for (char ch : text)
  {
    if (const Glyph *glyph = FindGlyph(ch))
      for (int gx = 0; gx < 5 * GlyphScale; ++gx)
        if (x + gx < width && glyph->rows[glyphRow / GlyphScale][gx / GlyphScale] == '#')
          pixels[x + gx] = colour;
    x += GlyphAdvance;
  }
}

// Fills one row of palette indices.
void RenderRow(Picture &picture, int y, std::uint8_t *pixels)
{
  const PaperBitmap &paper = *picture.paper;
  std::fill(pixels, pixels + picture.width, ColourMargin);
  if (y < static_cast<int>(paper.rows))
  {
    const std::uint8_t *line = paper.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(paper.widthBytes);
    for (int x = 0; x < picture.paperWidth; ++x)
      pixels[x] = (line[x / 8] & (0x80 >> (x % 8))) ? ColourDot : ColourPaper;
  }

  const std::vector<MarkRow> &markRows = picture.markRows;
  while (picture.firstMarkRow < markRows.size() && markRows[picture.firstMarkRow].row + MarkThickness <= y)
    ++picture.firstMarkRow;
  for (std::size_t i = picture.firstMarkRow; i < markRows.size() && markRows[i].row <= y; ++i)
  {
    const MarkRow &marks = markRows[i];
    if (marks.fullCut || marks.partialCut)
    {
      // A full cut in long dashes, a partial cut in short ones; both at one
      // row look like the full cut, whose dashes cover the short ones.
      int dash = marks.fullCut ? DashLength : DashLength / 2;
      for (int x = 0; x < picture.paperWidth; ++x)
        if (x % (DashLength + 4) < dash)
          pixels[x] = ColourCut;
    }
    for (int x = picture.paperWidth; x < picture.paperWidth + TickLength; ++x)
      pixels[x] = marks.tickColour;
  }

  const std::vector<Label> &labels = picture.labels;
  while (picture.firstLabel < labels.size() && labels[picture.firstLabel].top + LabelHeight <= y)
    ++picture.firstLabel;
  for (std::size_t i = picture.firstLabel; i < labels.size() && labels[i].top <= y; ++i)
  {
    const Label &label = labels[i];
    if (y < label.top + LabelHeight)
      DrawTextRow(pixels, picture.width, picture.paperWidth + TickLength + 4, y - label.top,
                  MarginText(*label.command), MarkColour(label.command->kind));
  }
}

void PngError(png_structp png, png_const_charp message)
{
  auto *text = static_cast<char *>(png_get_error_ptr(png));
  std::snprintf(text, 256, "%s", message);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp)
{
}

// libpng's own writer reports a failed write as "Write Error"; these give
// the C library's reason instead.
void WritePngData(png_structp png, png_bytep data, png_size_t length)
{
  if (std::fwrite(data, 1, length, static_cast<FILE *>(png_get_io_ptr(png))) != length)
    png_error(png, std::strerror(errno));
}

void FlushPngData(png_structp png)
{
  if (std::fflush(static_cast<FILE *>(png_get_io_ptr(png))) != 0)
    png_error(png, std::strerror(errno));
}

// The libpng part, kept free of C++ objects because libpng reports errors
// by longjmp back to the setjmp here.
bool WriteRows(FILE *file, Picture *picture, std::uint8_t *row, char *message)
{
  static const png_color palette[ColourCount] = {
      {255, 255, 255}, // paper
      {0, 0, 0},       // dot
      {214, 214, 214}, // margin
      {220, 30, 30},   // cut
      {30, 90, 220},   // drawer
      {20, 150, 60},   // buzzer
      {60, 60, 60},    // text
  };
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, PngError, PngWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, WritePngData, FlushPngData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, ColourCount);
  // 203 dpi in pixels per metre, so viewers can show the paper at its size.
  png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_set_packing(png);
  for (int y = 0; y < picture->height; ++y)
  {
    RenderRow(*picture, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool WritePaperPng(const StreamParse &parse, const PaperBitmap &paper, const std::string &path, std::string *error)
{
  Picture picture = LayOut(parse, paper);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width));
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
  {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  char message[256] = "";
  bool written = WriteRows(file, &picture, row.data(), message);
  if (std::fclose(file) != 0 && written)
  {
    written = false;
    std::snprintf(message, sizeof(message), "%s", std::strerror(errno));
  }
  if (!written)
    *error = "cannot write " + path + ": " + message;
  return written;
}
