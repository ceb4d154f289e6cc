// Print geometry.  The formulas are defined in the x87 80-bit extended
// format; where the processor's long double is something else, an exact
// emulation of that format's rounding takes its place so that every
// processor prints the same columns.
#include "PrintGeometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "EncoderState.h"

namespace
{

constexpr bool LongDoubleIsX87 =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

// Truncates toward zero and holds the result to the int32 range; converting
// an out-of-range or NaN value to an integer type would be undefined.
bool TruncateToInt32(long double value, std::int32_t *result)
{
  if (std::isnan(value))
    return false;
  if (value >= 2147483648.0L)
    *result = std::numeric_limits<std::int32_t>::max();
  else if (value <= -2147483649.0L)
    *result = std::numeric_limits<std::int32_t>::min();
  else
    *result = static_cast<std::int32_t>(value);
  return true;
}

} // namespace

bool ScaleEdgeToBytesNative(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes)
{
  // One operation per statement, in the defined order.
  long double value = static_cast<long double>(edge) / 72.0L;
  value = value * static_cast<long double>(resolution);
  if (addend != 0)
    value = value + static_cast<long double>(addend);
  value = value * 0.125L;
  return TruncateToInt32(value, bytes);
}

bool ScaleEdgeToBytes(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes)
{
  if constexpr (LongDoubleIsX87)
    return ScaleEdgeToBytesNative(edge, resolution, addend, bytes);
  else
    return ScaleEdgeToBytesEmulated(edge, resolution, addend, bytes);
}

void ComputePrintGeometry(std::uint32_t bytesPerLine, std::uint32_t resolution, bool haveSize, float left,
                          float right, int *leftOffset, int *printBytesPerLine)
{
  if (bytesPerLine <= 80)
  {
    *leftOffset = 0;
    *printBytesPerLine = static_cast<int>(bytesPerLine);
    return;
  }

  *leftOffset = 1;
  *printBytesPerLine = MaxPrintBytesPerLine;
  // "not above 0" takes in NaN as well.
  if (!haveSize || !(right > 0.0f))
    return;

  // A left edge that is not a number leaves the default margin.
  std::int32_t offset = 0;
  if (ScaleEdgeToBytes(left, resolution, 0, &offset))
    *leftOffset = offset;

  if (bytesPerLine > 81)
  {
    // right > 0, so the result is 0 or more; it is NaN only for an infinite
    // right edge at resolution 0, which keeps the default width.
    std::int32_t width = MaxPrintBytesPerLine;
    if (ScaleEdgeToBytes(right, resolution, 7, &width) && width < MaxPrintBytesPerLine)
      *printBytesPerLine = width;
  }
}

bool LimitPrintGeometryToHead(int leftOffset, int headBytes, int *printBytesPerLine)
{
  if (headBytes <= 0)
    return false;
  // In 64 bits: a left offset near the int limit must not overflow.
  std::int64_t end = static_cast<std::int64_t>(leftOffset) + headBytes;
  if (end >= *printBytesPerLine)
    return false;
  // A margin so far left that the head ends before the line begins prints nothing.
  *printBytesPerLine = end > 0 ? static_cast<int>(end) : 0;
  return true;
}
