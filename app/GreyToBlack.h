// 8-bit grey raster lines to the head's 1-bit black, through a 16 x 16
// threshold matrix (a flat one thresholds, an ordered one dithers).
#pragma once

#include <cstdint>

// grey: width pixels; blackIsHigh for device black (0 is white), else
// sGray (0 is black).  black: (width + 7) / 8 bytes, leftmost dot in bit 7.
// row is the raster line's number, choosing the matrix row.
void ConvertGreyLine(const std::uint8_t *grey, std::uint32_t width, bool blackIsHigh,
                     const unsigned char (&matrix)[16][16], std::uint32_t row, std::uint8_t *black);
