// Band encoder.  Lines with ink are gathered into bands of up to
// MaxBandLines rows and sent trimmed to their ink columns; blank lines
// become feeds, and zelCutPosition decides which blank lines at the top and
// bottom of a page are dropped.
#include "BandEncoder.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommandSet.h"
#include "FilterState.h"
#include "OptionLookup.h"

namespace
{

// Index of the first non-zero byte of line[0..length), or length if none.
// Tests eight bytes at a time; memcpy keeps the loads aligned-safe.
int FindFirstInk(const unsigned char *line, int length)
{
  int i = 0;
  for (; i + 8 <= length; i += 8)
  {
    std::uint64_t word;
    std::memcpy(&word, line + i, sizeof(word));
    if (word != 0)
      break;
  }
  for (; i < length; ++i)
    if (line[i] != 0)
      return i;
  return length;
}

// Index of the last non-zero byte of line[from..length); from must hold ink.
int FindLastInk(const unsigned char *line, int from, int length)
{
  int i = length;
  for (; i - 8 >= from; i -= 8)
  {
    std::uint64_t word;
    std::memcpy(&word, line + i - 8, sizeof(word));
    if (word != 0)
      break;
  }
  for (; i > from; --i)
    if (line[i - 1] != 0)
      return i - 1;
  return from;
}

// Widens the band's ink columns by this line; false for a blank line.
bool ScanLine(const unsigned char *line)
{
  int length = Filter.PrintBytesPerLine;
  if (length <= 0)
    return false;
  int first = FindFirstInk(line, length);
  if (first == length)
    return false;
  int last = FindLastInk(line, first, length);
  if (first < Filter.FirstPrintPixel)
    Filter.FirstPrintPixel = first;
  if (last > Filter.LastPrintPixel)
    Filter.LastPrintPixel = last;
  return true;
}

// Writes prefix, value in decimal and a line feed, as fprintf's "%d\n"
// would, in one write: standard error is unbuffered, so each line stays one
// system call, without printf's format parsing three times a band.
template <std::size_t N>
void LogBandValue(const char (&prefix)[N], int value)
{
  char line[N + 12];
  std::size_t length = N - 1;
  std::memcpy(line, prefix, length);
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char digits[10];
  std::size_t count = 0;
  do
  {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    line[length++] = '-';
  while (count > 0)
    line[length++] = digits[--count];
  line[length++] = '\n';
  fwrite_unlocked(line, 1, length, stderr);
}

int GetCutPosition(ppd_file_t *ppd)
{
  return GetChoiceID(ppd, "zelCutPosition");
}

} // namespace

void OutputFeed()
{
  while (Filter.NumBlankLine > MaxFeedDots)
  {
    CmdFeedDots(MaxFeedDots);
    Filter.NumBlankLine -= MaxFeedDots;
  }
  // Also with nothing pending: the page end always carries this feed.
  CmdFeedDots(Filter.NumBlankLine);
  Filter.NumBlankLine = 0;
}

void OutputPrintData(const unsigned char *PrintData)
{
  LogBandValue("DEBUG: FirstPrintPixel  = ", Filter.FirstPrintPixel);
  LogBandValue("DEBUG: LastPrintPixel   = ", Filter.LastPrintPixel);
  LogBandValue("DEBUG: NumPrintLine     = ", Filter.NumPrintLine);

  if (Filter.FirstPrintPixel < Filter.LeftOffset)
    Filter.FirstPrintPixel = Filter.LeftOffset;
  if (Filter.LastPrintPixel < Filter.FirstPrintPixel)
    Filter.LastPrintPixel = Filter.FirstPrintPixel;

  if (Filter.FirstPrintPixel >= Filter.PrintBytesPerLine)
  {
    // The margin lies at or beyond the printed bytes: the band holds no
    // printable column.  Send it as one blank column at the left edge, as a
    // band whose ink lies wholly left of the margin, without reading past
    // the bytes the band holds.
    static const unsigned char blankColumn = 0;
    CmdRasterBand(0, 1, Filter.NumPrintLine, &blankColumn, 0);
  }
  else
  {
    // Unsigned arithmetic: a far negative LeftOffset must not overflow; the
    // command sends the low eight bits either way.
    int x = static_cast<int>(static_cast<unsigned>(Filter.FirstPrintPixel) -
                             static_cast<unsigned>(Filter.LeftOffset));
    int w = Filter.LastPrintPixel - Filter.FirstPrintPixel + 1;
    CmdRasterBand(x, w, Filter.NumPrintLine, PrintData + Filter.FirstPrintPixel, Filter.PrintBytesPerLine);
  }
  std::fflush(stdout);

  Filter.FirstPrintPixel = FirstPrintPixelReset;
  Filter.LastPrintPixel = 0;
  Filter.NumPrintLine = 0;
}

void OutputRaster(ppd_file_t *ppd)
{
  if (!ScanLine(Filter.PixelBuffer))
  {
    if (Filter.PrintBuffer && Filter.NumPrintLine > 0)
      OutputPrintData(Filter.PrintBuffer);
    // A compressed stream can repeat a blank line billions of times; hold
    // the count rather than overflow it.
    if (Filter.NumBlankLine < INT_MAX)
      ++Filter.NumBlankLine;
    return;
  }

  int cutPosition = GetCutPosition(ppd);
  if (Filter.PrintFlag == 0 && (cutPosition == 1 || cutPosition == 2))
  {
    // Blank lines above the page's first ink line are dropped.
    Filter.PrintFlag = 1;
    Filter.NumBlankLine = 0;
  }
  else if (Filter.NumBlankLine > 0)
    OutputFeed();

  if (Filter.PrintBuffer)
  {
    std::memcpy(Filter.PrintBuffer + Filter.NumPrintLine * Filter.PrintBytesPerLine, Filter.PixelBuffer,
                static_cast<std::size_t>(Filter.PrintBytesPerLine));
    if (++Filter.NumPrintLine == MaxBandLines)
      OutputPrintData(Filter.PrintBuffer);
  }
  else
  {
    Filter.NumPrintLine = 1;
    OutputPrintData(Filter.PixelBuffer);
  }
}

void EndPage(ppd_file_t *ppd)
{
  if (Filter.PrintBuffer && Filter.NumPrintLine > 0)
    OutputPrintData(Filter.PrintBuffer);

  int cutPosition = GetCutPosition(ppd);
  if (cutPosition == 0 || cutPosition == 2 || (cutPosition == 1 && Filter.PrintFlag == 0))
    Filter.NumBlankLine = 0;

  OutputFeed();
  CmdFeedDots(PageEndFeedDots);
  std::fflush(stdout);

  std::free(Filter.PixelBuffer);
  Filter.PixelBuffer = nullptr;
  std::free(Filter.PrintBuffer);
  Filter.PrintBuffer = nullptr;
}
