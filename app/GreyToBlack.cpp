// 8-bit grey to 1-bit black.
#include "GreyToBlack.h"

// Packs grey pixels eight to a byte, then any remainder; a pixel equal to its threshold becomes a
// dot only when black is low.
void ConvertGreyLine(const std::uint8_t *grey, std::uint32_t width, bool blackIsHigh,
                     const unsigned char (&matrix)[16][16], std::uint32_t row, std::uint8_t *black)
{
  // The matrix repeats every 16 lines, so row 17 uses matrix row 1.
  const unsigned char *thresholds = matrix[row & 15u];
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8)
  {
    unsigned byte = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
    {
      unsigned value = grey[x + bit];
      unsigned threshold = thresholds[(x + bit) & 15u];
      bool dot = blackIsHigh ? value > threshold : value <= threshold;
      byte = (byte << 1) | (dot ? 1u : 0u);
    }
    black[x / 8] = static_cast<std::uint8_t>(byte);
  }
  if (x < width)
  {
    unsigned byte = 0;
    unsigned bits = 0;
    for (; x < width; ++x, ++bits)
    {
      unsigned value = grey[x];
      unsigned threshold = thresholds[x & 15u];
      bool dot = blackIsHigh ? value > threshold : value <= threshold;
      byte = (byte << 1) | (dot ? 1u : 0u);
    }
    // At width 12, the four leftover bits move up by 4 into byte 1, leaving its low bits without
    // dots.
    black[(x - 1) / 8] = static_cast<std::uint8_t>(byte << (8 - bits));
  }
}
