// Print geometry of a page: which bytes of each raster line are printed.
// Pure functions of the header values and the page size's edges, so that
// they can be checked on every processor without libcups.
#pragma once

#include <cstdint>

// ((edge / 72) * resolution + addend) * 0.125, every operation rounded to a
// 64-bit significand, ties to even (the x87 extended format), then truncated
// toward zero.  False when the result is not a number; otherwise *bytes is
// the truncated value, held to the int32 range.
bool ScaleEdgeToBytes(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes);

// The same evaluation in the processor's long double; equal to
// ScaleEdgeToBytes only where long double is the x87 format.
bool ScaleEdgeToBytesNative(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes);

// The same evaluation emulated in integer arithmetic, for processors
// without the x87 format.
bool ScaleEdgeToBytesEmulated(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes);

// LeftOffset and PrintBytesPerLine for lines of bytesPerLine bytes at
// resolution dpi.  haveSize tells whether the PPD gave a page size record
// with the imageable area's left and right edges, in points.
void ComputePrintGeometry(std::uint32_t bytesPerLine, std::uint32_t resolution, bool haveSize, float left,
                          float right, int *leftOffset, int *printBytesPerLine);

// Narrows *printBytesPerLine so that no band reaches past a print head of
// headBytes bytes: byte leftOffset of a line prints at the head's first
// byte, so bytes from leftOffset + headBytes on have no dot to print on.
// headBytes 0 or less: the head is not known and nothing changes.  True
// when bytes were left off.
bool LimitPrintGeometryToHead(int leftOffset, int headBytes, int *printBytesPerLine);
