// The test page receipt: drawn here, dot by dot, so that it needs no fonts
// and no renderer, and printed through the same encoder as every job.
#include "TestPage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "BandEncoder.h"
#include "CommandSet.h"
#include "EncoderState.h"
#include "JobSequences.h"
#include "OptionLookup.h"
#include "PageStart.h"
#include "PrinterOutput.h"
#include "TextGlyphs.h"
#include "rastertowj5300pos.h"

namespace
{

constexpr double DotsPerInch = 203.0;
constexpr double MillimetresPerInch = 25.4;
// The banner file is a few lines; more than this is not read.
constexpr std::size_t MaxBannerBytes = 64 * 1024;
// zelCutDoc's partial cut after the job.
constexpr int CutDocPartialAfter = 3;
constexpr int CutDocFullAfter = 4;
// The 80 mm roll's head, for a PPD that names none.
constexpr int DefaultHeadDots = 576;
// Copies beyond this are a typing error, not a shop's wish.
constexpr int MaxCopies = 100;

int MillimetresToDots(double millimetres)
{
  return static_cast<int>(std::lround(millimetres * DotsPerInch / MillimetresPerInch));
}

// The page grows downwards as it is drawn.
struct Canvas
{
  TestPageBitmap Page;
  int WidthDots = 0;
  int Y = 0; // the next free row
};

void EnsureRows(Canvas &canvas, int rows)
{
  if (rows <= canvas.Page.Rows)
    return;
  canvas.Page.Rows = rows;
  canvas.Page.Bits.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(canvas.Page.BytesPerLine), 0);
}

void SetDot(Canvas &canvas, int x, int y)
{
  if (x < 0 || x >= canvas.WidthDots || y < 0)
    return;
  EnsureRows(canvas, y + 1);
  std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.Page.BytesPerLine) +
                   static_cast<std::size_t>(x / 8);
  canvas.Page.Bits[at] = static_cast<std::uint8_t>(canvas.Page.Bits[at] | (0x80u >> (x % 8)));
}

void FillBox(Canvas &canvas, int x, int y, int w, int h)
{
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      SetDot(canvas, x + i, y + j);
}

void DrawGlyph(Canvas &canvas, int x, int y, char c, int scale)
{
  const GlyphRows &rows = FindGlyph(c);
  for (int row = 0; row < GlyphHeightDots; ++row)
    for (int column = 0; column < GlyphWidthDots; ++column)
      if (rows[static_cast<std::size_t>(row)] & (0x10u >> column))
        FillBox(canvas, x + column * scale, y + row * scale, scale, scale);
}

// A line of text at scale, one glyph every (GlyphWidthDots + 1) * scale
// dots, cut at the head's edge; the canvas moves below it.
void DrawTextLine(Canvas &canvas, const std::string &text, int scale)
{
  int advance = (GlyphWidthDots + 1) * scale;
  int x = 0;
  for (char c : text)
  {
    if (x + GlyphWidthDots * scale > canvas.WidthDots)
      break;
    DrawGlyph(canvas, x, canvas.Y, c, scale);
    x += advance;
  }
  canvas.Y += GlyphHeightDots * scale;
}

// A ruler over every dot of the head: a line across it, a tick every mm,
// longer ones every 5 and 10 mm with the 10s numbered, and a bar at the
// first and the last dot, so that a head that prints narrower shows it.
void DrawRuler(Canvas &canvas)
{
  constexpr int LineRows = 2;
  constexpr int Tick1 = 8, Tick5 = 14, Tick10 = 22;
  int top = canvas.Y;
  FillBox(canvas, 0, top, canvas.WidthDots, LineRows);
  for (int mm = 0;; ++mm)
  {
    int x = MillimetresToDots(mm);
    if (x >= canvas.WidthDots)
      break;
    int length = mm % 10 == 0 ? Tick10 : mm % 5 == 0 ? Tick5 : Tick1;
    FillBox(canvas, x, top + LineRows, 1, length);
    if (mm % 10 == 0)
    {
      char label[16];
      std::snprintf(label, sizeof(label), "%d", mm);
      int width = static_cast<int>(std::strlen(label)) * (GlyphWidthDots + 1) * 2 - 2;
      int left = x + 3 + width <= canvas.WidthDots - 4 ? x + 3 : x - 3 - width;
      for (int i = 0; label[i] != '\0'; ++i)
        DrawGlyph(canvas, left + i * (GlyphWidthDots + 1) * 2, top + LineRows + Tick5 + 2, label[i], 2);
    }
  }
  int height = LineRows + Tick10 + 2 * GlyphHeightDots + 4;
  FillBox(canvas, 0, top, 2, height);
  FillBox(canvas, canvas.WidthDots - 2, top, 2, height);
  canvas.Y = top + height;
}

// A line of `columns` characters at cpi characters per inch, where CUPS's
// text filter puts them: the column digits, so that a missing one shows.
void DrawColumns(Canvas &canvas, int columns, int cpi)
{
  for (int i = 0; i < columns; ++i)
  {
    int x = static_cast<int>(i * DotsPerInch / cpi);
    DrawGlyph(canvas, x, canvas.Y, static_cast<char>('0' + (i + 1) % 10), 2);
  }
  canvas.Y += GlyphHeightDots * 2;
}

// The columns the documentation advises per roll at cpi 15 and 17.
struct ColumnAdvice
{
  int Cpi;
  int Columns80;
  int Columns58;
};
constexpr ColumnAdvice Advice[] = {{15, 42, 28}, {17, 48, 32}};

std::string ReadBanner(int fd)
{
  std::string text;
  char chunk[4096];
  ssize_t got;
  while (text.size() < MaxBannerBytes && (got = read(fd, chunk, sizeof(chunk))) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

// The banner's template without ".pdf", in capitals: "standard.pdf" is
// "STANDARD", "default-testpage.pdf" "DEFAULT-TESTPAGE"; empty when the
// banner names none.
std::string FindBannerTemplate(const std::string &banner)
{
  std::size_t at = banner.find("\nTemplate ");
  if (at == std::string::npos)
    return "";
  at += 10;
  std::size_t end = banner.find_first_of("\r\n", at);
  std::string name = banner.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
    name.resize(name.size() - 4);
  for (char &c : name)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// The roll's width in mm: the widest custom size the PPD accepts, else the
// current page size's, to the nearest mm.  Not the job's page size alone:
// a custom size may be wider than the roll.
int FindRollMillimetres(ppd_file_t *ppd, const PageStartJob &head)
{
  float width = head.MaxWidth;
  if (!(width > 0.0f))
  {
    const ppd_choice_t *choice = FindCurrentChoice(ppd, "PageSize");
    const ppd_size_t *size = choice ? ppdPageSize(ppd, choice->choice) : nullptr;
    width = size ? size->width : 0.0f;
  }
  return static_cast<int>(std::lround(static_cast<double>(width) * MillimetresPerInch / 72.0));
}

} // namespace

TestPageBitmap DrawTestPage(const TestPageText &text)
{
  Canvas canvas;
  canvas.WidthDots = text.HeadDots;
  canvas.Page.BytesPerLine = (text.HeadDots + 7) / 8;
  constexpr int Gap = 12;

  canvas.Y = 8;
  // The heading at three times the font where it fits, else twice.
  int headingScale = static_cast<int>(text.Heading.size()) * (GlyphWidthDots + 1) * 3 - 3 <= text.HeadDots ? 3 : 2;
  DrawTextLine(canvas, text.Heading, headingScale);
  canvas.Y += Gap;
  for (const std::string &line : text.SheetLines)
  {
    DrawTextLine(canvas, line, 2);
    canvas.Y += Gap / 2;
  }
  DrawTextLine(canvas, "Printer: " + text.PrinterName, 2);
  if (!text.SheetLines.empty())
  {
    canvas.Y += 8;
    EnsureRows(canvas, canvas.Y);
    return canvas.Page;
  }
  canvas.Y += Gap / 2;
  char roll[64];
  std::snprintf(roll, sizeof(roll), "Roll %d mm, head %d mm, %d dots", text.RollMillimetres,
                static_cast<int>(std::lround(text.HeadDots * MillimetresPerInch / DotsPerInch)), text.HeadDots);
  DrawTextLine(canvas, roll, 2);
  canvas.Y += Gap + 4;
  DrawRuler(canvas);
  for (const ColumnAdvice &advice : Advice)
  {
    int columns = text.RollMillimetres == 58 ? advice.Columns58 : advice.Columns80;
    char label[64];
    // As docs/install.md gives them: on 80 mm with the line spacing.
    std::snprintf(label, sizeof(label), "%d columns: -o cpi=%d%s", columns, advice.Cpi,
                  text.RollMillimetres == 58 ? "" : " -o lpi=8");
    canvas.Y += Gap + 4;
    DrawTextLine(canvas, label, 2);
    canvas.Y += Gap / 2;
    DrawColumns(canvas, columns, advice.Cpi);
  }
  canvas.Y += 8;
  EnsureRows(canvas, canvas.Y);
  return canvas.Page;
}

int RunTestPageJob(int argc, char *argv[])
{
  JobPpd job;
  if (!OpenJobPpd(argc, argv, "ERROR: wj5300pos-testpage job-id user title copies options [file]\n", job))
    return 1;
  ppd_file_t *ppd = job.Ppd;
  if (job.NumOptions != 0 && job.Options)
    cupsFreeOptions(job.NumOptions, job.Options);

  int fd = argc == 7 ? open(argv[6], O_RDONLY) : 0;
  if (fd == -1)
  {
    std::perror("ERROR: Unable to open the banner file - ");
    ppdClose(ppd);
    return 1;
  }
  std::string banner = ReadBanner(fd);
  if (argc == 7)
    close(fd);

  TestPageText text;
  // CUPS's test page is the banner of the test-page template; any other
  // banner is a job sheet, which names its classification and the job.
  std::string sheet = FindBannerTemplate(banner);
  if (sheet.find("TESTPAGE") != std::string::npos)
    text.Heading = "WJ-5300 POS test page";
  else
  {
    text.Heading = sheet.empty() ? "JOB SHEET" : sheet;
    text.SheetLines = {std::string("Job ") + argv[1] + ": " + argv[3], std::string("User: ") + argv[2]};
  }
  const char *printer = std::getenv("PRINTER");
  text.PrinterName = printer ? printer : "(unknown)";
  PageStartJob head = ReadPageStartJob(ppd, nullptr);
  text.HeadDots = head.HeadBytes > 0 ? head.HeadBytes * 8 : DefaultHeadDots;
  int roll = FindRollMillimetres(ppd, head);
  text.RollMillimetres = roll > 0 ? roll : 80;
  TestPageBitmap page = DrawTestPage(text);

  static PrinterOutput output;
  OutputSink sink = MakePrinterSink(output);
  EncoderState state;
  state.Sink = &sink;
  state.Options = ReadJobOptions(ppd);
  ppdClose(ppd);
  // A test page ends cut off, whatever the queue's default.
  if (state.Options.CutDoc != CutDocPartialAfter && state.Options.CutDoc != CutDocFullAfter)
    state.Options.CutDoc = CutDocPartialAfter;

  // Copies reach the filter as a count (the PPD makes CUPS leave them to
  // the driver); each is a page, cut apart as the queue's pages are.
  char *end = nullptr;
  long copies = std::strtol(argv[4], &end, 10);
  if (end == argv[4] || copies < 1)
    copies = 1;
  else if (copies > MaxCopies)
    copies = MaxCopies;
  StartJob(state);
  for (int copy = 1; copy <= copies && !sink.Failed; ++copy)
  {
    state.Page = copy;
    std::fprintf(stderr, "PAGE: %d 1\n", copy);
    SendPageStartCommands(state);
    if (!BeginPage(state, static_cast<std::uint32_t>(page.BytesPerLine), 0, page.BytesPerLine))
    {
      std::fputs("ERROR: Unable to allocate memory!\n", stderr);
      return 1;
    }
    for (int y = 0; y < page.Rows && !sink.Failed; ++y)
      EncodeLine(state,
                 page.Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(page.BytesPerLine));
    if (sink.Failed)
      ReleasePage(state);
    else
      EndPage(state);
  }
  if (!sink.Failed)
    EndJob(state);
  if (!FlushSink(sink) || sink.Failed)
  {
    std::fprintf(stderr, "ERROR: Unable to write print data: %s\n", std::strerror(output.Error));
    return 1;
  }
  std::fputs("INFO: Ready to print.\n", stderr);
  return 0;
}
