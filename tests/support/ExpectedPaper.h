// The paper a job's raster should come out as under the blank-line policy,
// and the comparison of two papers row by row.  A row is the bytes of one
// dot row of paper, leftmost dots first in the raster's bit order.
#pragma once

#include <string>
#include <vector>

#include "CommandStream.h"
#include "FilterHarness.h"

namespace wjtest
{

// Appends the rows one page gives.  cutPosition is zelCutPosition as the
// filter reads it (-1 when the option is absent): 0 drops the blank lines
// below the last ink line, 1 those above the first, 2 both, and under any
// of the three a page without ink gives no rows; every other value keeps
// every line.  A line has ink when any of its first printBytesPerLine bytes
// is not 0; its row is its bytes leftOffset to printBytesPerLine.  Then the
// page end's feed of 36 blank rows.
void AppendExpectedPage(const RasterPage &page, int cutPosition, int leftOffset, int printBytesPerLine,
                        std::vector<Bytes> &paper);

// The paper of pages no wider than 80 bytes, which print whole whatever
// the PPD says.  Throws for a wider page: its columns need the geometry.
std::vector<Bytes> ExpectedPaper(const std::vector<RasterPage> &pages, int cutPosition);

// The rows of decoded paper.
std::vector<Bytes> PaperRows(const PaperBitmap &paper);

// Empty when the two papers have as many rows and the same rows, each row
// padded with blank bytes to the wider of the two; else the first
// difference.
std::string PaperDifference(const std::vector<Bytes> &expected, const std::vector<Bytes> &paper);

// The stream decoded by the preview tool's reader, compared with the
// expected paper: empty when they match, else what went wrong.
std::string StreamPaperDifference(const Bytes &stream, const std::vector<Bytes> &expected);

} // namespace wjtest
