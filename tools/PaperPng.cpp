// PNG rendering of the paper.  Uses libpng's simplified writer, which needs
// no setjmp error handling, with a palette so a receipt stays small.
#include "PaperPng.h"

#include <png.h>

#include <algorithm>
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

const Glyph *FindGlyph(char ch)
{
  for (const Glyph &glyph : Font)
    if (glyph.ch == ch)
      return &glyph;
  return nullptr;
}

struct Canvas
{
  int width;
  int height;
  std::vector<std::uint8_t> pixels; // one palette index per pixel
};

void SetPixel(Canvas &canvas, int x, int y, std::uint8_t colour)
{
  if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
    canvas.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) +
                  static_cast<std::size_t>(x)] = colour;
}

void DrawText(Canvas &canvas, int x, int y, const std::string &text, std::uint8_t colour)
{
  for (char ch : text)
  {
    if (const Glyph *glyph = FindGlyph(ch))
      for (int gy = 0; gy < 7 * GlyphScale; ++gy)
        for (int gx = 0; gx < 5 * GlyphScale; ++gx)
          if (glyph->rows[gy / GlyphScale][gx / GlyphScale] == '#')
            SetPixel(canvas, x + gx, y + gy, colour);
    x += GlyphAdvance;
  }
}

// A margin label: a tick from the paper's edge and the text beside it.
// Labels that would overlap are pushed down below the previous one.
void DrawLabel(Canvas &canvas, int paperWidth, int row, int *nextFree, const std::string &text, std::uint8_t colour)
{
  int top = std::max(row, *nextFree);
  for (int x = paperWidth; x < paperWidth + 8; ++x)
    for (int y = row; y < row + 2; ++y)
      SetPixel(canvas, x, y, colour);
  DrawText(canvas, paperWidth + 12, top, text, colour);
  *nextFree = top + LabelHeight + LabelGap;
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

bool IsMarked(CommandKind kind)
{
  return kind == CommandKind::FeedCutPartial || kind == CommandKind::FeedCutFull ||
         kind == CommandKind::DrawerPulse || kind == CommandKind::Buzzer;
}

} // namespace

bool WritePaperPng(const StreamParse &parse, const PaperBitmap &paper, const std::string &path, std::string *error)
{
  int paperWidth = paper.widthBytes * 8;
  int paperRows = static_cast<int>(paper.rows);

  // Room below the paper for a cut or mark at its very end and its label.
  int height = paperRows + 2;
  int nextFree = 0;
  for (const StreamCommand &command : parse.commands)
    if (IsMarked(command.kind) && command.row <= paper.rows)
      nextFree = std::max(static_cast<int>(command.row), nextFree) + LabelHeight + LabelGap;
  height = std::max({height, nextFree, 8});

  Canvas canvas{paperWidth + MarginPixels, height, {}};
  canvas.pixels.assign(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height), ColourMargin);
  for (int y = 0; y < paperRows; ++y)
  {
    const std::uint8_t *line = paper.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(paper.widthBytes);
    for (int x = 0; x < paperWidth; ++x)
    {
      bool dot = line[x / 8] & (0x80 >> (x % 8));
      SetPixel(canvas, x, y, dot ? ColourDot : ColourPaper);
    }
  }

  nextFree = 0;
  for (const StreamCommand &command : parse.commands)
  {
    if (!IsMarked(command.kind) || command.row > paper.rows)
      continue;
    int row = static_cast<int>(command.row);
    std::uint8_t colour = command.kind == CommandKind::DrawerPulse ? ColourDrawer
                          : command.kind == CommandKind::Buzzer    ? ColourBuzzer
                                                                   : ColourCut;
    if (colour == ColourCut)
    {
      // Full cut: long dashes; partial cut: short dashes with wider gaps.
      int dash = command.kind == CommandKind::FeedCutFull ? DashLength : DashLength / 2;
      for (int x = 0; x < paperWidth; ++x)
        if (x % (DashLength + 4) < dash)
          for (int y = row; y < row + 2; ++y)
            SetPixel(canvas, x, y, ColourCut);
    }
    DrawLabel(canvas, paperWidth, row, &nextFree, MarginText(command), colour);
  }

  static const std::uint8_t palette[ColourCount][3] = {
      {255, 255, 255}, // paper
      {0, 0, 0},       // dot
      {214, 214, 214}, // margin
      {220, 30, 30},   // cut
      {30, 90, 220},   // drawer
      {20, 150, 60},   // buzzer
      {60, 60, 60},    // text
  };
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width);
  image.height = static_cast<png_uint_32>(canvas.height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = ColourCount;
  if (!png_image_write_to_file(&image, path.c_str(), 0, canvas.pixels.data(), canvas.width, palette))
  {
    *error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}
