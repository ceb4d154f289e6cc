// Global state and shared constants of the rastertowj5300pos filter.
#pragma once

#include <csignal>
#include <cstdint>

// Most rows a band may hold.
constexpr int MaxBandLines = 48;
// Most leading bytes of a raster line that are examined and printed.
constexpr int MaxPrintBytesPerLine = 81;
// Start value of FirstPrintPixel; kept at 71 whatever the line width.
constexpr int FirstPrintPixelReset = 71;
// Paper fed after every page, in dot rows.
constexpr int PageEndFeedDots = 36;
// Largest feed one CmdFeedDots can carry.
constexpr int MaxFeedDots = 255;

struct FilterState
{
  unsigned char *PrintBuffer;       // band buffer, MaxBandLines rows of PrintBytesPerLine; null when absent
  unsigned char *PixelBuffer;       // current raster line, cupsBytesPerLine bytes
  int Page;                         // 1-based current page, 0 before the first
  volatile std::sig_atomic_t Canceled; // set by the SIGTERM handler
  int PrintFlag;                    // top blank lines of the page already dropped
  int PrintBytesPerLine;            // leading bytes examined and printed, 0 to 81
  int LeftOffset;                   // bytes left of the printable area
  int NumBlankLine;                 // blank lines not yet fed or dropped
  int NumPrintLine;                 // rows held in the current band
  int FirstPrintPixel;              // leftmost ink column of the band, never above 71
  int LastPrintPixel;               // rightmost ink column of the band
};

// The one instance, shared by the job loop, page start and encoder.
extern FilterState Filter;
