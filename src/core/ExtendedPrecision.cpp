// Emulation of the x87 extended format's rounding for the print geometry.
//
// Processors whose long double is not the x87 format (aarch64: 113-bit
// significand, armhf: plain double) would print different columns for some
// page sizes.  Here every operation of the geometry formula is done exactly
// in integers and then rounded to a 64-bit significand, ties to even, as the
// x87 unit does.  Only 64-bit integers are used, so that 32-bit targets
// without a 128-bit type run the very same code as 64-bit ones.
//
// The exponent range needs no care: a float divided by 72, times at most
// 2^32 - 1, plus an int, times 0.125 stays far inside the extended format's
// range, so neither overflow nor subnormal results occur.
#include "PrintGeometry.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{

// An unsigned 128-bit integer in two halves.
struct Wide
{
  std::uint64_t High;
  std::uint64_t Low;
};

// -1 for zero.
int FindHighestBit(std::uint64_t value)
{
  if (value == 0)
    return -1;
  int bit = 0;
  for (int step = 32; step > 0; step /= 2)
  {
    if ((value >> step) != 0)
    {
      value >>= step;
      bit += step;
    }
  }
  return bit;
}

// -1 for zero.
int FindHighestBit(Wide value)
{
  if (value.High != 0)
    return 64 + FindHighestBit(value.High);
  return FindHighestBit(value.Low);
}

Wide ShiftWideLeft(Wide value, int count)
{
  if (count == 0)
    return value;
  if (count >= 128)
    return Wide{0, 0};
  if (count >= 64)
    return Wide{value.Low << (count - 64), 0};
  return Wide{(value.High << count) | (value.Low >> (64 - count)), value.Low << count};
}

Wide ShiftWideRight(Wide value, int count)
{
  if (count == 0)
    return value;
  if (count >= 128)
    return Wide{0, 0};
  if (count >= 64)
    return Wide{0, value.High >> (count - 64)};
  return Wide{value.High >> count, (value.Low >> count) | (value.High << (64 - count))};
}

bool IsWideZero(Wide value)
{
  return value.High == 0 && value.Low == 0;
}

// Shifts right and folds every bit shifted out into the lowest bit ("sticky"),
// which keeps rounding exact as long as that bit lies below the rounding
// position.
Wide ShiftWideRightSticky(Wide value, int count)
{
  Wide shifted = ShiftWideRight(value, count);
  Wide restored = ShiftWideLeft(shifted, count);
  if (restored.High != value.High || restored.Low != value.Low)
    shifted.Low |= 1;
  return shifted;
}

Wide AddWide(Wide a, Wide b)
{
  std::uint64_t low = a.Low + b.Low;
  std::uint64_t carry = low < a.Low ? 1 : 0;
  return Wide{a.High + b.High + carry, low};
}

// a - b for a >= b.
Wide SubtractWide(Wide a, Wide b)
{
  std::uint64_t borrow = a.Low < b.Low ? 1 : 0;
  return Wide{a.High - b.High - borrow, a.Low - b.Low};
}

int CompareWide(Wide a, Wide b)
{
  if (a.High != b.High)
    return a.High < b.High ? -1 : 1;
  if (a.Low != b.Low)
    return a.Low < b.Low ? -1 : 1;
  return 0;
}

Wide MultiplyBy32(std::uint64_t a, std::uint32_t b)
{
  std::uint64_t lowPart = (a & 0xFFFFFFFFu) * b;
  std::uint64_t highPart = (a >> 32) * b;
  // highPart * 2^32 + lowPart
  Wide shiftedHigh{highPart >> 32, highPart << 32};
  return AddWide(shiftedHigh, Wide{0, lowPart});
}

// Quotient by a small divisor, remainder in *remainder; long division on
// 32-bit digits so that every step fits in 64 bits.
Wide DivideWideBySmall(Wide value, std::uint32_t divisor, std::uint32_t *remainder)
{
  std::uint32_t digits[4] = {static_cast<std::uint32_t>(value.High >> 32), static_cast<std::uint32_t>(value.High),
                             static_cast<std::uint32_t>(value.Low >> 32), static_cast<std::uint32_t>(value.Low)};
  std::uint64_t rest = 0;
  for (std::uint32_t &digit : digits)
  {
    std::uint64_t current = (rest << 32) | digit;
    digit = static_cast<std::uint32_t>(current / divisor);
    rest = current % divisor;
  }
  *remainder = static_cast<std::uint32_t>(rest);
  return Wide{(static_cast<std::uint64_t>(digits[0]) << 32) | digits[1],
              (static_cast<std::uint64_t>(digits[2]) << 32) | digits[3]};
}

enum class ValueKind
{
  Zero,
  Finite,
  Infinite,
  NotANumber
};

// (-1)^Negative * Significand * 2^Exponent; a finite value's Significand has
// bit 63 set, as in the x87 format.
struct Extended
{
  ValueKind Kind;
  bool Negative;
  std::uint64_t Significand;
  int Exponent;
};

// Rounds magnitude * 2^exponent to a 64-bit significand, ties to even.
// A magnitude below 2^64 is exact and only normalised.
Extended RoundToExtended(bool negative, Wide magnitude, int exponent)
{
  int highest = FindHighestBit(magnitude);
  if (highest < 0)
    return Extended{ValueKind::Zero, negative, 0, 0};
  if (highest <= 63)
  {
    int shift = 63 - highest;
    return Extended{ValueKind::Finite, negative, magnitude.Low << shift, exponent - shift};
  }

  int shift = highest - 63;
  std::uint64_t kept = ShiftWideRight(magnitude, shift).Low;
  Wide dropped = SubtractWide(magnitude, ShiftWideLeft(Wide{0, kept}, shift));
  Wide half = ShiftWideLeft(Wide{0, 1}, shift - 1);
  int order = CompareWide(dropped, half);
  if (order > 0 || (order == 0 && (kept & 1) != 0))
  {
    ++kept;
    if (kept == 0)
    {
      // Carried out of the top: 2^64 is 2^63 one binade up.
      kept = std::uint64_t{1} << 63;
      ++shift;
    }
  }
  return Extended{ValueKind::Finite, negative, kept, exponent + shift};
}

Extended ExtendFloat(float value)
{
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value, "float is not 32 bits");
  std::memcpy(&bits, &value, sizeof bits);
  bool negative = (bits >> 31) != 0;
  int biased = static_cast<int>((bits >> 23) & 0xFFu);
  std::uint32_t fraction = bits & 0x7FFFFFu;

  if (biased == 0xFF)
    return Extended{fraction != 0 ? ValueKind::NotANumber : ValueKind::Infinite, negative, 0, 0};
  if (biased == 0 && fraction == 0)
    return Extended{ValueKind::Zero, negative, 0, 0};
  // Subnormal floats have no hidden bit and the exponent of the smallest normal.
  std::uint32_t significand = biased == 0 ? fraction : (fraction | 0x800000u);
  int exponent = (biased == 0 ? 1 : biased) - 150;
  return RoundToExtended(negative, Wide{0, significand}, exponent);
}

Extended ExtendInt(int value)
{
  bool negative = value < 0;
  // Through int64 so that the most negative int has a magnitude too.
  std::int64_t wide = value;
  std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -wide : wide);
  return RoundToExtended(negative, Wide{0, magnitude}, 0);
}

Extended DivideBy72(Extended value)
{
  if (value.Kind != ValueKind::Finite)
    return value;
  // 72 = 9 * 8: divide by 9 with 64 extra bits of quotient, the 8 goes to
  // the exponent.  A non-zero remainder only makes the quotient sticky.
  std::uint32_t remainder = 0;
  Wide quotient = DivideWideBySmall(Wide{value.Significand, 0}, 9, &remainder);
  if (remainder != 0)
    quotient.Low |= 1;
  return RoundToExtended(value.Negative, quotient, value.Exponent - 64 - 3);
}

Extended MultiplyByResolution(Extended value, std::uint32_t resolution)
{
  if (value.Kind == ValueKind::NotANumber)
    return value;
  if (resolution == 0)
  {
    // Infinity times zero is not a number; a zero keeps its sign.
    if (value.Kind == ValueKind::Infinite)
      return Extended{ValueKind::NotANumber, false, 0, 0};
    return Extended{ValueKind::Zero, value.Negative, 0, 0};
  }
  if (value.Kind != ValueKind::Finite)
    return value;
  return RoundToExtended(value.Negative, MultiplyBy32(value.Significand, resolution), value.Exponent);
}

// Magnitude order of two finite values.
bool IsMagnitudeBelow(const Extended &a, const Extended &b)
{
  if (a.Exponent != b.Exponent)
    return a.Exponent < b.Exponent;
  return a.Significand < b.Significand;
}

Extended AddExtended(Extended a, Extended b)
{
  if (a.Kind == ValueKind::NotANumber || b.Kind == ValueKind::NotANumber)
    return Extended{ValueKind::NotANumber, false, 0, 0};
  if (a.Kind == ValueKind::Infinite && b.Kind == ValueKind::Infinite)
  {
    if (a.Negative != b.Negative)
      return Extended{ValueKind::NotANumber, false, 0, 0};
    return a;
  }
  if (a.Kind == ValueKind::Infinite)
    return a;
  if (b.Kind == ValueKind::Infinite)
    return b;
  if (a.Kind == ValueKind::Zero && b.Kind == ValueKind::Zero)
    return Extended{ValueKind::Zero, a.Negative && b.Negative, 0, 0};
  if (a.Kind == ValueKind::Zero)
    return b;
  if (b.Kind == ValueKind::Zero)
    return a;

  bool aIsSmaller = IsMagnitudeBelow(a, b);
  const Extended &larger = aIsSmaller ? b : a;
  const Extended &smaller = aIsSmaller ? a : b;
  // Both significands go to bit 125, which leaves 62 guard bits below the
  // 64 kept ones and room for the carry of a sum.
  constexpr int GuardBits = 62;
  Wide large = ShiftWideLeft(Wide{0, larger.Significand}, GuardBits);
  Wide small = ShiftWideRightSticky(ShiftWideLeft(Wide{0, smaller.Significand}, GuardBits),
                                    larger.Exponent - smaller.Exponent);
  int exponent = larger.Exponent - GuardBits;
  if (larger.Negative == smaller.Negative)
    return RoundToExtended(larger.Negative, AddWide(large, small), exponent);
  Wide difference = SubtractWide(large, small);
  // An exact cancellation gives +0 when rounding to nearest.
  if (IsWideZero(difference))
    return Extended{ValueKind::Zero, false, 0, 0};
  return RoundToExtended(larger.Negative, difference, exponent);
}

Extended MultiplyByEighth(Extended value)
{
  if (value.Kind == ValueKind::Finite)
    value.Exponent -= 3;
  return value;
}

// As TruncateToInt32 of the native path: toward zero, held to the int32
// range, infinities saturating, false only for not a number.
bool TruncateExtendedToInt32(const Extended &value, std::int32_t *result)
{
  constexpr std::int32_t Highest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();
  switch (value.Kind)
  {
  case ValueKind::NotANumber:
    return false;
  case ValueKind::Infinite:
    *result = value.Negative ? Lowest : Highest;
    return true;
  case ValueKind::Zero:
    *result = 0;
    return true;
  case ValueKind::Finite:
    break;
  }

  std::uint64_t whole = 0;
  bool tooLarge = value.Exponent >= 0; // at least 2^63
  if (!tooLarge && value.Exponent > -64)
    whole = value.Significand >> -value.Exponent;
  tooLarge = tooLarge || whole >= (std::uint64_t{1} << 31);
  if (tooLarge)
    *result = value.Negative ? Lowest : Highest;
  else if (value.Negative)
    *result = static_cast<std::int32_t>(-static_cast<std::int64_t>(whole));
  else
    *result = static_cast<std::int32_t>(whole);
  return true;
}

} // namespace

bool ScaleEdgeToBytesEmulated(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes)
{
  // One rounding per operation, in the order the native path uses.
  Extended value = DivideBy72(ExtendFloat(edge));
  value = MultiplyByResolution(value, resolution);
  if (addend != 0)
    value = AddExtended(value, ExtendInt(addend));
  value = MultiplyByEighth(value);
  return TruncateExtendedToInt32(value, bytes);
}
