// Print geometry: the emulated x87 evaluation against the processor's own
// x87 format (on x86-64), and both against the recorded results that every
// processor must reproduce.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "GeometryCases.h"
#include "PrintGeometry.h"

namespace
{

// Checks the conversion of a page edge to whole bytes, and the page geometry built around it,
// against fixed tables. One set of rows goes through the dispatched, emulated and native
// conversions, so a failure shows which path differs. Recorded results then cover processors
// without the x87 format, while a generated sweep compares emulated with native directly where the
// format exists. The 64-bit significand is what tells x87 apart, since IEEE quad precision has the
// same maximum exponent. The last two tests cover the offset and line width, and their limit by
// the print head.
constexpr bool HaveX87 =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

// Out-of-range edges, infinities included, are expected to saturate at these two limits and still
// count as valid.
constexpr std::int32_t Highest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Lowest = std::numeric_limits<std::int32_t>::min();

struct ScaleRow
{
  float Edge;
  std::uint32_t Resolution;
  // Added in dots, before the division by 8. For 216 pt at 203 dpi, 216 * 203 / 72 = 609 dots;
  // adding 7 gives 616, which is 77 bytes, where 609 alone would truncate to 76.
  int Addend;
  bool Valid;
  // Not compared when Valid is false, so the 0 in those rows is only a filler.
  std::int32_t Bytes;
  const char *Note;
};

// The rows at 180 dpi pin the intermediate rounding. 170 pt is exactly 425 dots, and (425 + 7) / 8
// = 54, yet 53 is expected; a change to exact or double arithmetic breaks one of the two rows.
const ScaleRow ConsequenceRows[] = {
    {9.0f, 203, 0, true, 3, "3.171875"},
    {-9.0f, 203, 0, true, -3, "toward zero"},
    {216.0f, 203, 7, true, 77, "exactly 77.0"},
    {204.0f, 203, 7, true, 72, "72.770833"},
    {226.8f, 203, 7, true, 80, "80.806251"},
    {288.0f, 203, 7, true, 102, "cap is the caller's"},
    {170.0f, 180, 7, true, 53, "exact arithmetic gives 54"},
    {74.0f, 180, 7, true, 24, "double precision gives 23"},
    {216.0f, 0, 7, true, 0, "0.875"},
    {9.0f, 0, 0, true, 0, "zero resolution"},
    {-0.0f, 203, 7, true, 0, "negative zero plus 7"},
    {-1.0f, 203, 0, true, 0, "-0.352 toward zero"},
    {std::numeric_limits<float>::denorm_min(), 0xFFFFFFFFu, 0, true, 0, "smallest subnormal"},
    {-std::numeric_limits<float>::denorm_min(), 0xFFFFFFFFu, 7, true, 0, "0.875 less a trifle"},
    {std::numeric_limits<float>::max(), 203, 7, true, Highest, "held to int32"},
    {std::numeric_limits<float>::lowest(), 203, 7, true, Lowest, "held to int32"},
    {std::numeric_limits<float>::infinity(), 203, 7, true, Highest, "infinity saturates"},
    {-std::numeric_limits<float>::infinity(), 203, 0, true, Lowest, "infinity saturates"},
    {std::numeric_limits<float>::infinity(), 0, 7, false, 0, "infinity times zero"},
    {std::numeric_limits<float>::quiet_NaN(), 203, 7, false, 0, "not a number"},
    {-std::numeric_limits<float>::quiet_NaN(), 203, 0, false, 0, "not a number"},
};

void ExpectScale(const char *path, bool valid, std::int32_t bytes, bool wantValid, std::int32_t wantBytes)
{
  EXPECT_EQ(valid, wantValid) << path;
  // The value counts only if both sides are valid; a disagreement about validity has already
  // failed above.
  if (valid && wantValid)
  {
    EXPECT_EQ(bytes, wantBytes) << path;
  }
}

TEST(ScaleEdgeToBytes, GivesTheX87ResultsOfTheGeometryRules)
{
  for (const ScaleRow &row : ConsequenceRows)
  {
    SCOPED_TRACE(testing::Message() << row.Edge << " pt at " << row.Resolution << " dpi + " << row.Addend << ": "
                                    << row.Note);
    // No row expects -999, so a first call that reports success without storing a result is
    // caught.
    std::int32_t bytes = -999;
    bool valid = ScaleEdgeToBytes(row.Edge, row.Resolution, row.Addend, &bytes);
    ExpectScale("dispatched", valid, bytes, row.Valid, row.Bytes);
    valid = ScaleEdgeToBytesEmulated(row.Edge, row.Resolution, row.Addend, &bytes);
    ExpectScale("emulated", valid, bytes, row.Valid, row.Bytes);
    // An ordinary if, so the native function must be declared on every platform even where it
    // isn't called.
    if (HaveX87)
    {
      valid = ScaleEdgeToBytesNative(row.Edge, row.Resolution, row.Addend, &bytes);
      ExpectScale("native", valid, bytes, row.Valid, row.Bytes);
    }
  }
}

// The results recorded on x86-64 hold on every processor; where there is no
// x87 format this is the check of the emulation.
TEST(ScaleEdgeToBytes, ReproducesTheRecordedX87Results)
{
  int mismatches = 0;
  // Stops after ten mismatches, so that a systematic error does not flood the log.
  for (std::size_t i = 0; i < RecordedScaleTableSize && mismatches < 10; ++i)
  {
    const ScaleExpectation &row = RecordedScaleTable[i];
    ScaleCheck check = CheckRecordedScale(row);
    if (!check.Good)
    {
      ++mismatches;
      // std::hex stays in force on the stream, so std::dec must come before the decimal fields.
      // The bits identify the edge exactly, which the rounded decimal form may not.
      ADD_FAILURE() << "edge bits 0x" << std::hex << row.EdgeBits << std::dec << " ("
                    << FloatFromBits(row.EdgeBits) << ") R " << row.Resolution << " addend " << row.Addend
                    << ": dispatched " << check.ValidDispatched << "/" << check.Dispatched << ", emulated "
                    << check.ValidEmulated << "/" << check.Emulated << ", recorded " << row.Valid << "/"
                    << row.Bytes;
    }
  }
}

// The real check: on a seeded sweep of random, boundary, grid, tiny, huge
// and non-finite edges the emulation equals the x87 unit on every case.
TEST(ScaleEdgeToBytesEmulated, EqualsTheX87UnitOnTheSeededSweep)
{
  // GTEST_SKIP returns from the test, so the native function isn't called below without the x87
  // format.
  if (!HaveX87)
    GTEST_SKIP() << "long double is not the x87 format here";
  constexpr std::uint64_t Cases = 500000;
  int mismatches = 0;
  // Each case is built from its index alone, and the failure message prints that index.
  for (std::uint64_t index = 0; index < Cases && mismatches < 10; ++index)
  {
    ScaleCase scale = MakeSweepScaleCase(index);
    std::int32_t native = -999, emulated = -999;
    bool validNative = ScaleEdgeToBytesNative(scale.Edge, scale.Resolution, scale.Addend, &native);
    bool validEmulated = ScaleEdgeToBytesEmulated(scale.Edge, scale.Resolution, scale.Addend, &emulated);
    // Outputs are compared only when both calls succeed: differing validity is caught first, and
    // two invalid results agree whatever their outputs hold.
    if (validNative != validEmulated || (validNative && native != emulated))
    {
      ++mismatches;
      ADD_FAILURE() << "case " << index << ": edge bits 0x" << std::hex << BitsFromFloat(scale.Edge) << std::dec
                    << " (" << scale.Edge << ") R " << scale.Resolution << " addend " << scale.Addend
                    << ": native " << validNative << "/" << native << ", emulated " << validEmulated << "/"
                    << emulated;
    }
  }
}

TEST(ComputePrintGeometry, GivesThePageGeometryTable)
{
  for (const GeometryExpectation &row : PageGeometryTable)
  {
    SCOPED_TRACE(testing::Message() << row.Name << ": B " << row.Case.BytesPerLine << " R " << row.Case.Resolution
                                    << " size " << row.Case.HaveSize << " left " << row.Case.Left << " right "
                                    << row.Case.Right);
    int leftOffset = -999, printBytesPerLine = -999;
    ComputePrintGeometry(row.Case.BytesPerLine, row.Case.Resolution, row.Case.HaveSize, row.Case.Left,
                         row.Case.Right, &leftOffset, &printBytesPerLine);
    EXPECT_EQ(leftOffset, row.LeftOffset);
    EXPECT_EQ(printBytesPerLine, row.PrintBytesPerLine);
  }
}

// The head bounds where a band may end: LeftOffset + head bytes, whatever
// the margin, without overflow at the int limits and never below 0.
TEST(LimitPrintGeometryToHead, BandsEndAtTheHeadsLastByte)
{
  // The expected result is the smaller of printBytesPerLine and leftOffset + headBytes, the latter
  // held at 0 or above. With offset 3 and a 72-byte head, 81 becomes 75; with offset -3 it becomes
  // 69. A headBytes of 0 means no limit.
  struct Case
  {
    const char *name;
    int leftOffset, headBytes, printBytesPerLine;
    // True only if the width was lowered: a line ending exactly at the head's last byte, 75
    // against 3 + 72, counts as not limited.
    bool limited;
    int result;
  };
  const Case cases[] = {
      {"100 mm custom size, 80 mm head", 3, 72, 81, true, 75},
      {"85 mm custom size, margin 0", 0, 72, 77, true, 72},
      {"58 mm head", 0, 48, 70, true, 48},
      {"within the head", 3, 72, 75, false, 75},
      {"head not named", 3, 0, 81, false, 81},
      {"negative margin", -3, 72, 81, true, 69},
      {"margin beyond the line", 100, 72, 81, false, 81},
      {"margin at the int limit", std::numeric_limits<int>::max(), 72, 81, false, 81},
      {"head ends left of the line", std::numeric_limits<int>::min(), 72, 81, true, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // The function changes the width in place, so it gets a copy of the constant row's value. The
    // check afterwards also proves that an unlimited width stays unchanged.
    int printBytesPerLine = c.printBytesPerLine;
    EXPECT_EQ(LimitPrintGeometryToHead(c.leftOffset, c.headBytes, &printBytesPerLine), c.limited);
    EXPECT_EQ(printBytesPerLine, c.result);
  }
}

} // namespace
