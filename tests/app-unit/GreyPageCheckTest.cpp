// Which 8-bit pages PAPPL 1.3.1 would write past the 1-bit line it makes
// for the job's media: the rows are page headers against the line of a
// 58 mm roll (464 dots, 58 bytes) or of none (PAPPL keeps 8 bits).
#include <gtest/gtest.h>

#include <cstdint>

#include <cups/raster.h>

#include "GreyPageCheck.h"

namespace
{

struct PageCase
{
  const char *Name;
  unsigned BitsPerPixel;
  std::uint32_t Width; // dots
  unsigned LineBytes;  // PAPPL's 1-bit line; 0 when it keeps 8 bits
  bool Refused;
};

constexpr unsigned RollLine = 58;

constexpr PageCase Cases[] = {
    {"8-bit, as wide as the roll", 8, 464, RollLine, false},
    {"8-bit, last byte partly used", 8, 457, RollLine, false},
    {"8-bit, one dot wider than the roll", 8, 465, RollLine, true},
    {"8-bit, an 80 mm page on the 58 mm roll", 8, 576, RollLine, true},
    {"8-bit, width near 2^32 (no wrap to a short line)", 8, 0xFFFFFFFFu, RollLine, true},
    {"8-bit, no dots", 8, 0, RollLine, false},
    {"8-bit, PAPPL keeps 8 bits: no 1-bit line to overrun", 8, 4096, 0, false},
    {"1-bit, wider than the roll: PAPPL copies it as it is", 1, 576, RollLine, false},
};

} // namespace

TEST(GreyPageCheck, PagesWiderThanPapplsLine)
{
  for (const PageCase &test : Cases)
  {
    cups_page_header2_t header{};
    header.cupsBitsPerPixel = test.BitsPerPixel;
    header.cupsBitsPerColor = test.BitsPerPixel;
    header.cupsWidth = test.Width;
    header.cupsHeight = 100;
    EXPECT_EQ(IsWiderThanLine(header, test.LineBytes), test.Refused) << test.Name;
  }
}
