// The test page as a short receipt.  CUPS prints "Print Test Page" from a
// PDF banner file; the PPDs route that file type here instead of through
// the renderer, which would print a frame round the whole 1 m page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the receipt names.
struct TestPageText
{
  std::string Heading;     // "WJ-5300 POS test page", or the banner's job line
  std::string PrinterName; // the queue
  int RollMillimetres = 80;
  int HeadDots = 576;
};

// The receipt as 1-bit raster lines, HeadDots wide, leftmost dot in bit 7.
struct TestPageBitmap
{
  int BytesPerLine = 0;
  int Rows = 0;
  std::vector<std::uint8_t> Bits;
};

// Draws the receipt: heading, printer name, roll and head, a ruler over
// every dot of the head, and lines of text as many columns wide as the
// documentation advises for the roll (cpi 15 and 17).
TestPageBitmap DrawTestPage(const TestPageText &text);

// Runs the job as CUPS starts a filter (job-id user title copies options
// [file]): reads the banner file, prints the receipt through the encoder
// with the queue's options and always a cut at its end; returns the exit
// status.
int RunTestPageJob(int argc, char *argv[]);
