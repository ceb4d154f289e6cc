// The encoder core's state and shared constants.  One EncoderState per job,
// passed by reference: the core keeps nothing of its own between calls, so
// several jobs can be encoded at once in one process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Most rows a band may hold.
constexpr int MaxBandLines = 48;
// Most leading bytes of a raster line that are examined and printed.
constexpr int MaxPrintBytesPerLine = 81;
// Start value of the band's first ink column; kept at 71 whatever the line width.
constexpr int FirstPrintPixelReset = 71;
// Paper fed after every page, in dot rows.
constexpr int PageEndFeedDots = 36;
// Largest feed one CmdFeedDots can carry.
constexpr int MaxFeedDots = 255;
// The raster band command's head: three command bytes, then x, w and h.
constexpr std::size_t BandHeadBytes = 6;
// Largest raster band command: the head and MaxBandLines rows of the widest band.
constexpr std::size_t MaxBandCommandBytes =
    BandHeadBytes + static_cast<std::size_t>(MaxBandLines) * static_cast<std::size_t>(MaxPrintBytesPerLine);

// The driver's eleven job options as whole numbers, resolved once at job
// start.  -1 is an option that has no value.  The filter fills it from the
// PPD, the printer application from IPP attributes; the values mean what
// the PPD's choice keywords mean.
struct JobOptions
{
  int CutPosition = -1;          // zelCutPosition: 0 drop bottom blank lines, 1 top, 2 both, else none
  int CutDoc = -1;               // zelCutDoc: 1/2 partial/full cut before, 3/4 after the document
  int CutPage = -1;              // zelCutPage: 1/2 partial/full cut before every later page
  int TopOfForm = -1;            // zelTopOfForm: 45 turns the top-of-form mode on
  int Buzzer = -1;               // zelBuzzer: 1 at job start, 2 at job end
  int BuzPattern = -1;           // zelBuzPattern: 0 silent, 1 to 5 timings
  int BuzRepeat = -1;            // zelBuzRepeat
  int Drawer1 = -1;              // zelDrawer1: 1 at job start, 2 at job end
  int Drawer2 = -1;              // zelDrawer2
  int TimeOfPulseDrawer1 = -1;   // zelTimeOfPulseDrawer1, ms
  int TimeOfPulseDrawer2 = -1;   // zelTimeOfPulseDrawer2, ms
};

// Where the command stream goes.  Write appends bytes; Flush hands what was
// written to the device; each returns false when it failed.  After the
// first failure the sink is marked Failed and nothing more is passed to it.
struct OutputSink
{
  void *Context = nullptr;
  bool (*Write)(void *context, const std::uint8_t *bytes, std::size_t length) = nullptr;
  bool (*Flush)(void *context) = nullptr;
  bool Failed = false;
};

// Where the band lines go: one call per whole line, line feed included.
// Line null: the lines are not wanted and not formatted.
struct EncoderLog
{
  void *Context = nullptr;
  void (*Line)(void *context, const char *text, std::size_t length) = nullptr;
};

struct EncoderState
{
  OutputSink *Sink = nullptr;
  EncoderLog Log;
  JobOptions Options;

  int Page = 0;                      // 1-based current page, 0 before the first

  // The page, from BeginPage to EndPage.
  std::uint8_t *LineBuffer = nullptr; // one raster line for the caller to fill, as long as BeginPage was told
  std::uint8_t *BandBuffer = nullptr; // MaxBandLines rows of PrintBytesPerLine; null when absent
  int PrintBytesPerLine = 0;          // leading bytes examined and printed, 0 to 81
  int LeftOffset = 0;                 // bytes left of the printable area

  // The encoder.
  bool TopBlankLinesDropped = false; // the page's first ink line came and the blank lines above it were dropped
  int PendingBlankLines = 0;         // blank lines not yet fed or dropped
  int BandLines = 0;                 // rows held in the current band
  int BandFirstInkColumn = FirstPrintPixelReset; // leftmost ink column of the band, never above 71
  int BandLastInkColumn = 0;         // rightmost ink column of the band

  // The band command as it goes out, assembled here so that it is handed
  // to the sink in one piece.
  std::array<std::uint8_t, MaxBandCommandBytes> BandCommand{};
};
