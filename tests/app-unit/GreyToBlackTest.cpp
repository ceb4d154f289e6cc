// 8-bit grey to the head's dots: the flat threshold keeps edges where the
// coverage is half and puts no stray dots on white or grey-free paper; the
// ordered matrix keeps tones.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Drivers.h"
#include "GreyToBlack.h"
#include "ByteCapture.h"

using namespace wjtest;

namespace
{

// The drivers' own matrices.
struct Matrices
{
  unsigned char flat[16][16];
  unsigned char ordered[16][16];
};

Matrices MakeMatrices()
{
  pappl_pr_driver_data_t data;
  std::memset(&data, 0, sizeof(data));
  FillDitherArrays(data);
  Matrices m;
  std::memcpy(m.flat, data.gdither, sizeof(m.flat));
  std::memcpy(m.ordered, data.pdither, sizeof(m.ordered));
  return m;
}

Bytes Convert(const std::vector<std::uint8_t> &grey, bool blackIsHigh, const unsigned char (&matrix)[16][16],
              unsigned row = 0)
{
  Bytes black((grey.size() + 7) / 8, 0xEE);
  ConvertGreyLine(grey.data(), static_cast<std::uint32_t>(grey.size()), blackIsHigh, matrix, row, black.data());
  return black;
}

unsigned CountDots(const Bytes &bytes)
{
  unsigned count = 0;
  for (std::uint8_t b : bytes)
    count += static_cast<unsigned>(__builtin_popcount(b));
  return count;
}

} // namespace

TEST(GreyToBlack, Threshold)
{
  Matrices m = MakeMatrices();
  // sGray: 0 is black.  An anti-aliased edge 255, 200, 128, 127, 60, 0:
  // dark from the half-covered pixel on.
  std::vector<std::uint8_t> edge = {255, 200, 128, 127, 60, 0, 0, 0, 255, 255, 0};
  EXPECT_EQ(ToHex(Convert(edge, false, m.flat)), "1F 20");
  // Device black: 255 is black, the same edge mirrored.
  std::vector<std::uint8_t> black = {0, 55, 127, 128, 195, 255, 255, 255, 0};
  EXPECT_EQ(ToHex(Convert(black, true, m.flat)), "1F 00");
}

TEST(GreyToBlack, OrderedDither)
{
  Matrices m = MakeMatrices();
  std::vector<std::uint8_t> white(64, 255), solid(64, 0), half(64, 128);
  unsigned whiteDots = 0, solidDots = 0, halfDots = 0;
  for (unsigned row = 0; row < 16; ++row)
  {
    whiteDots += CountDots(Convert(white, false, m.ordered, row));
    solidDots += CountDots(Convert(solid, false, m.ordered, row));
    halfDots += CountDots(Convert(half, false, m.ordered, row));
  }
  EXPECT_EQ(whiteDots, 0u);
  EXPECT_EQ(solidDots, 64u * 16u);
  EXPECT_NEAR(static_cast<double>(halfDots) / (64.0 * 16.0), 0.5, 0.02);
}
