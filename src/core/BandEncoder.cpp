// Band encoder.  Lines with ink are gathered into bands of up to
// MaxBandLines rows and sent trimmed to their ink columns; blank lines
// become feeds, and the blank-line policy (JobOptions::CutPosition) decides
// which blank lines at the top and bottom of a page are dropped.
#include "BandEncoder.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CommandSet.h"
#include "DecimalText.h"

namespace
{

// The blank-line policy's values.
constexpr int DropBottomBlankLines = 0;
constexpr int DropTopBlankLines = 1;
constexpr int DropTopAndBottomBlankLines = 2;

// Index of the first non-zero byte of line[0..length), or length if none.
// Tests eight bytes at a time; memcpy keeps the loads aligned-safe.
int FindFirstInk(const std::uint8_t *line, int length)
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
int FindLastInk(const std::uint8_t *line, int from, int length)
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
bool ScanLine(EncoderState &state, const std::uint8_t *line)
{
  int length = state.PrintBytesPerLine;
  if (length <= 0)
    return false;
  int first = FindFirstInk(line, length);
  if (first == length)
    return false;
  int last = FindLastInk(line, first, length);
  if (first < state.BandFirstInkColumn)
    state.BandFirstInkColumn = first;
  if (last > state.BandLastInkColumn)
    state.BandLastInkColumn = last;
  return true;
}

// Hands the log hook prefix, value in decimal and a line feed, as printf's
// "%d\n" would, as one line: without printf's format parsing three times a
// band.
template <std::size_t N>
void LogBandValue(EncoderState &state, const char (&prefix)[N], int value)
{
  char line[N + 12];
  std::memcpy(line, prefix, N - 1);
  std::size_t length = static_cast<std::size_t>(AppendDecimal(line + N - 1, value) - line);
  line[length++] = '\n';
  state.Log.Line(state.Log.Context, line, length);
}

void ResetBand(EncoderState &state)
{
  state.BandFirstInkColumn = FirstPrintPixelReset;
  state.BandLastInkColumn = 0;
  state.BandLines = 0;
}

void FeedPendingBlankLines(EncoderState &state)
{
  OutputSink &sink = *state.Sink;
  while (state.PendingBlankLines > MaxFeedDots)
  {
    CmdFeedDots(sink, MaxFeedDots);
    state.PendingBlankLines -= MaxFeedDots;
  }
  // Also with nothing pending: the page end always carries this feed.
  CmdFeedDots(sink, state.PendingBlankLines);
  state.PendingBlankLines = 0;
}

// Sends the band whose first row starts at rows, BandLines rows
// PrintBytesPerLine bytes apart, and flushes it to the device.
void SendBand(EncoderState &state, const std::uint8_t *rows)
{
  if (state.Log.Line)
  {
    LogBandValue(state, "DEBUG: FirstPrintPixel  = ", state.BandFirstInkColumn);
    LogBandValue(state, "DEBUG: LastPrintPixel   = ", state.BandLastInkColumn);
    LogBandValue(state, "DEBUG: NumPrintLine     = ", state.BandLines);
  }

  if (state.BandFirstInkColumn < state.LeftOffset)
    state.BandFirstInkColumn = state.LeftOffset;
  if (state.BandLastInkColumn < state.BandFirstInkColumn)
    state.BandLastInkColumn = state.BandFirstInkColumn;

  OutputSink &sink = *state.Sink;
  if (state.BandFirstInkColumn >= state.PrintBytesPerLine)
  {
    // The margin lies at or beyond the printed bytes: the band holds no
    // printable column.  Send it as one blank column at the left edge, as a
    // band whose ink lies wholly left of the margin, without reading past
    // the bytes the band holds.
    static const std::uint8_t blankColumn = 0;
    CmdRasterBand(sink, state.BandCommand.data(), 0, 1, state.BandLines, &blankColumn, 0);
  }
  else
  {
    // Unsigned arithmetic: a far negative LeftOffset must not overflow; the
    // command sends the low eight bits either way.
    int x = static_cast<int>(static_cast<unsigned>(state.BandFirstInkColumn) -
                             static_cast<unsigned>(state.LeftOffset));
    int w = state.BandLastInkColumn - state.BandFirstInkColumn + 1;
    CmdRasterBand(sink, state.BandCommand.data(), x, w, state.BandLines, rows + state.BandFirstInkColumn,
                  state.PrintBytesPerLine);
  }
  FlushSink(sink);

  ResetBand(state);
}

void ResetEncoder(EncoderState &state)
{
  ResetBand(state);
  state.PendingBlankLines = 0;
  state.TopBlankLinesDropped = false;
}

// calloc of zero bytes may give null; that is an empty buffer, not a failure.
std::uint8_t *AllocateCleared(std::size_t bytes)
{
  return static_cast<std::uint8_t *>(std::calloc(bytes ? bytes : 1, 1));
}

} // namespace

bool BeginPage(EncoderState &state, std::uint32_t bytesPerLine, int leftOffset, int printBytesPerLine)
{
  ReleasePage(state);
  state.LeftOffset = leftOffset;
  state.PrintBytesPerLine = printBytesPerLine;

  state.LineBuffer = AllocateCleared(bytesPerLine);
  if (!state.LineBuffer)
    return false;
  // Without a band buffer the encoder prints line by line.
  state.BandBuffer =
      AllocateCleared(static_cast<std::size_t>(printBytesPerLine) * static_cast<std::size_t>(MaxBandLines));
  ResetEncoder(state);
  return true;
}

void EncodeLine(EncoderState &state, const std::uint8_t *line)
{
  if (!ScanLine(state, line))
  {
    if (state.BandBuffer && state.BandLines > 0)
      SendBand(state, state.BandBuffer);
    // A compressed stream can repeat a blank line billions of times; hold
    // the count rather than overflow it.
    if (state.PendingBlankLines < INT_MAX)
      ++state.PendingBlankLines;
    return;
  }

  int cutPosition = state.Options.CutPosition;
  if (!state.TopBlankLinesDropped &&
      (cutPosition == DropTopBlankLines || cutPosition == DropTopAndBottomBlankLines))
  {
    // Blank lines above the page's first ink line are dropped.
    state.TopBlankLinesDropped = true;
    state.PendingBlankLines = 0;
  }
  else if (state.PendingBlankLines > 0)
    FeedPendingBlankLines(state);

  if (state.BandBuffer)
  {
    std::memcpy(state.BandBuffer + state.BandLines * state.PrintBytesPerLine, line,
                static_cast<std::size_t>(state.PrintBytesPerLine));
    if (++state.BandLines == MaxBandLines)
      SendBand(state, state.BandBuffer);
  }
  else
  {
    state.BandLines = 1;
    SendBand(state, line);
  }
}

void EndPage(EncoderState &state)
{
  if (state.BandBuffer && state.BandLines > 0)
    SendBand(state, state.BandBuffer);

  int cutPosition = state.Options.CutPosition;
  if (cutPosition == DropBottomBlankLines || cutPosition == DropTopAndBottomBlankLines ||
      (cutPosition == DropTopBlankLines && !state.TopBlankLinesDropped))
    state.PendingBlankLines = 0;

  FeedPendingBlankLines(state);
  CmdFeedDots(*state.Sink, PageEndFeedDots);
  FlushSink(*state.Sink);

  ReleasePage(state);
}

void ReleasePage(EncoderState &state)
{
  std::free(state.LineBuffer);
  state.LineBuffer = nullptr;
  std::free(state.BandBuffer);
  state.BandBuffer = nullptr;
}
