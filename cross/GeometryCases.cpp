// Cases for checking the print geometry on every processor.
#include "GeometryCases.h"

#include "PrintGeometry.h"

#include <cstring>
#include <limits>

namespace
{

// splitmix64: the same stream on every processor and compiler.
std::uint64_t MixBits(std::uint64_t value)
{
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

struct Draw
{
  std::uint64_t State;
};

std::uint64_t DrawBits(Draw *draw)
{
  draw->State = MixBits(draw->State);
  return draw->State;
}

// Uniform enough in [0, count) for test cases; count > 0.
std::uint32_t DrawBelow(Draw *draw, std::uint32_t count)
{
  return static_cast<std::uint32_t>(DrawBits(draw) % count);
}

const std::uint32_t CommonResolutions[] = {0,   1,   72,  180,  200, 203, 300,
                                           360, 600, 1200, 0xFFFFFFFFu};
// Multiples of 3: where the quotient by 72 is not exact but a result can be
// a whole number, so that only the x87 rounding decides.
const std::uint32_t ThirdResolutions[] = {3, 72, 180, 300, 360, 600, 1200, 4294967295u};

std::uint32_t DrawResolution(Draw *draw)
{
  std::uint32_t pick = DrawBelow(draw, 16);
  if (pick < 11)
    return CommonResolutions[pick];
  if (pick < 14)
    return static_cast<std::uint32_t>(DrawBits(draw));
  return DrawBelow(draw, 2400);
}

int DrawAddend(Draw *draw)
{
  std::uint32_t pick = DrawBelow(draw, 32);
  if (pick < 15)
    return 0;
  if (pick < 30)
    return 7;
  // Other addends drive the emulated sum through cancellations and carries.
  const int others[] = {-7, -1, 1, 8, 1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  return others[DrawBelow(draw, 7)];
}

// A float a few steps away from value, by bit pattern (crossing zero not
// intended; the sign is kept).
float StepFloat(float value, int steps)
{
  std::uint32_t bits = BitsFromFloat(value);
  std::uint32_t sign = bits & 0x80000000u;
  std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (steps < 0 && magnitude < static_cast<std::uint32_t>(-steps))
    magnitude = 0;
  else
    magnitude = static_cast<std::uint32_t>(static_cast<std::int64_t>(magnitude) + steps);
  if (magnitude > 0x7F7FFFFFu)
    magnitude = 0x7F7FFFFFu;
  return FloatFromBits(sign | magnitude);
}

// An edge whose result lies at or within a few float steps of a whole
// number of bytes.
float DrawBoundaryEdge(Draw *draw, std::uint32_t resolution, int addend)
{
  std::int64_t target = 0;
  if (DrawBelow(draw, 8) == 0)
    target = static_cast<std::int64_t>(DrawBits(draw) % 0x100000000u) - 0x80000000LL; // the int32 range's ends
  else
    target = static_cast<std::int64_t>(DrawBelow(draw, 8192)) - 4096;
  if (resolution == 0)
    resolution = 203;
  // One correctly rounded division: the same double everywhere.
  double ideal = static_cast<double>((8 * target - addend) * 72) / static_cast<double>(resolution);
  float edge = static_cast<float>(ideal);
  int steps = static_cast<int>(DrawBelow(draw, 7)) - 3;
  return StepFloat(edge, steps);
}

float DrawGridEdge(Draw *draw)
{
  // n / 2^s: exact floats, many of them whole or half points.
  std::int32_t numerator = static_cast<std::int32_t>(DrawBelow(draw, 1u << 21)) - (1 << 20);
  int shift = static_cast<int>(DrawBelow(draw, 11));
  return static_cast<float>(numerator) / static_cast<float>(1 << shift);
}

float DrawOddEdge(Draw *draw)
{
  // Tiny, subnormal and huge floats, both signs.
  std::uint32_t sign = DrawBelow(draw, 2) << 31;
  std::uint32_t pick = DrawBelow(draw, 4);
  std::uint32_t exponent = pick == 0 ? 0 : pick == 1 ? DrawBelow(draw, 40) : pick == 2 ? 215 + DrawBelow(draw, 41) : 255;
  std::uint32_t fraction = DrawBelow(draw, 8) == 0 ? 0 : static_cast<std::uint32_t>(DrawBits(draw)) & 0x7FFFFFu;
  return FloatFromBits(sign | (exponent << 23) | fraction);
}

float DrawPageEdge(Draw *draw)
{
  // Hundredths of a point, as PPD files write them.
  std::int32_t hundredths = static_cast<std::int32_t>(DrawBelow(draw, 120000)) - 20000;
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

float DrawEdge(Draw *draw, std::uint32_t resolution, int addend)
{
  switch (DrawBelow(draw, 6))
  {
  case 0:
    return FloatFromBits(static_cast<std::uint32_t>(DrawBits(draw)));
  case 1:
    return DrawOddEdge(draw);
  case 2:
  case 3:
    return DrawBoundaryEdge(draw, resolution, addend);
  case 4:
    return DrawGridEdge(draw);
  default:
    return DrawPageEdge(draw);
  }
}

} // namespace

ScaleCheck CheckRecordedScale(const ScaleExpectation &row)
{
  float edge = FloatFromBits(row.EdgeBits);
  ScaleCheck check{false, false, -999, -999, false};
  check.ValidDispatched = ScaleEdgeToBytes(edge, row.Resolution, row.Addend, &check.Dispatched);
  check.ValidEmulated = ScaleEdgeToBytesEmulated(edge, row.Resolution, row.Addend, &check.Emulated);
  check.Good = check.ValidDispatched == row.Valid && check.ValidEmulated == row.Valid &&
               (!row.Valid || (check.Dispatched == row.Bytes && check.Emulated == row.Bytes));
  return check;
}

float FloatFromBits(std::uint32_t bits)
{
  float value = 0;
  static_assert(sizeof value == sizeof bits, "float is not 32 bits");
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t BitsFromFloat(float value)
{
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

ScaleCase MakeSweepScaleCase(std::uint64_t index)
{
  Draw draw{index * 2 + 1};
  ScaleCase scale{};
  if (DrawBelow(&draw, 4) == 0)
  {
    scale.Resolution = ThirdResolutions[DrawBelow(&draw, 8)];
    scale.Addend = DrawBelow(&draw, 2) == 0 ? 0 : 7;
    scale.Edge = DrawBelow(&draw, 2) == 0 ? DrawGridEdge(&draw) : DrawBoundaryEdge(&draw, scale.Resolution, scale.Addend);
    return scale;
  }
  scale.Resolution = DrawResolution(&draw);
  scale.Addend = DrawAddend(&draw);
  scale.Edge = DrawEdge(&draw, scale.Resolution, scale.Addend);
  return scale;
}

GeometryCase MakeSweepGeometryCase(std::uint64_t index)
{
  Draw draw{index * 2 + 2};
  const std::uint32_t widths[] = {0, 1, 72, 80, 81, 82, 104, 576, 0xFFFFFFFFu};
  GeometryCase geometry{};
  std::uint32_t pick = DrawBelow(&draw, 12);
  geometry.BytesPerLine = pick < 9 ? widths[pick] : DrawBelow(&draw, 1000);
  geometry.Resolution = DrawResolution(&draw);
  geometry.HaveSize = DrawBelow(&draw, 8) != 0;
  geometry.Left = DrawBelow(&draw, 2) == 0 ? DrawPageEdge(&draw) : DrawEdge(&draw, geometry.Resolution, 0);
  geometry.Right = DrawBelow(&draw, 2) == 0 ? DrawPageEdge(&draw) : DrawEdge(&draw, geometry.Resolution, 7);
  return geometry;
}
