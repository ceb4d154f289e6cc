// Checks the print geometry on the processor it runs on, without libcups:
// built for aarch64 and armhf and run under qemu-user by
// scripts/ci.d/30-cross.sh, and natively on x86-64 for the reference.
//
//   geometry-check             the page geometry table and the results
//                              recorded on x86-64; exit 1 on any difference
//   geometry-check --digest N  a digest of the first N sweep cases' results,
//                              to compare with the x86-64 build's
//   geometry-check --dump N    the same cases one line each, to find the
//                              first difference when the digests differ
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "GeometryCases.h"
#include "PrintGeometry.h"

namespace
{

// The text is only a label for the summary line: it names the format by its mantissa width and has
// no part in choosing how an edge is scaled.
const char *DescribeLongDouble()
{
  if (std::numeric_limits<long double>::digits == 64)
    return "x87 extended, native path";
  if (std::numeric_limits<long double>::digits == 113)
    return "binary128, emulated path";
  if (std::numeric_limits<long double>::digits == 53)
    return "double, emulated path";
  return "other, emulated path";
}

// Goes through both tables to the end even after a mismatch, so one run reports the whole extent
// of a difference. The exit status comes from the failure count.
int CheckRecordedTables()
{
  int passed = 0, failed = 0;
  for (const GeometryExpectation &row : PageGeometryTable)
  {
    // A start value unlike a plausible result, so that an output left unset shows up as a
    // mismatch.
    int leftOffset = -999, printBytesPerLine = -999;
    ComputePrintGeometry(row.Case.BytesPerLine, row.Case.Resolution, row.Case.HaveSize, row.Case.Left,
                         row.Case.Right, &leftOffset, &printBytesPerLine);
    if (leftOffset == row.LeftOffset && printBytesPerLine == row.PrintBytesPerLine)
    {
      ++passed;
      continue;
    }
    ++failed;
    // Nine significant digits are enough to tell any two floats apart, so the printed edges
    // identify the failing input.
    std::printf("FAIL geometry %s B=%u R=%u size=%d left=%.9g right=%.9g: got %d %d, want %d %d\n", row.Name,
                static_cast<unsigned>(row.Case.BytesPerLine), static_cast<unsigned>(row.Case.Resolution),
                row.Case.HaveSize ? 1 : 0, static_cast<double>(row.Case.Left), static_cast<double>(row.Case.Right),
                leftOffset, printBytesPerLine, row.LeftOffset, row.PrintBytesPerLine);
  }

  for (std::size_t i = 0; i < RecordedScaleTableSize; ++i)
  {
    const ScaleExpectation &row = RecordedScaleTable[i];
    // Runs the dispatched and the emulated scaling on the same edge. Both must match the recorded
    // validity; the byte counts are compared only when the row is valid.
    ScaleCheck check = CheckRecordedScale(row);
    if (check.Good)
    {
      ++passed;
      continue;
    }
    ++failed;
    // Limits the output, not the count. Failed geometry rows use up the same allowance: after 5 of
    // them, at most 15 scale rows are printed.
    if (failed <= 20)
      std::printf("FAIL scale edge=0x%08X (%.9g) R=%u addend=%d: got %d/%d emulated %d/%d, want %d/%d\n",
                  static_cast<unsigned>(row.EdgeBits), static_cast<double>(FloatFromBits(row.EdgeBits)),
                  static_cast<unsigned>(row.Resolution), row.Addend, check.ValidDispatched ? 1 : 0,
                  check.Dispatched, check.ValidEmulated ? 1 : 0, check.Emulated, row.Valid ? 1 : 0, row.Bytes);
  }
  std::printf("geometry-check (long double: %s): %d passed, %d failed\n", DescribeLongDouble(), passed, failed);
  return failed == 0 ? 0 : 1;
}

// Takes the bytes by shifting, lowest first, so the processor's byte order does not matter. The
// product wraps modulo 2^64, and the result depends on the order of the values.
void MixDigest(std::uint64_t *digest, std::uint64_t value)
{
  // FNV-1a over the value's eight bytes.
  for (int i = 0; i < 8; ++i)
  {
    *digest ^= (value >> (8 * i)) & 0xFFu;
    *digest *= 0x100000001B3u;
  }
}

// One line for case index; folded into the digest as well.
void RunSweepCase(std::uint64_t index, std::uint64_t *digest, bool print)
{
  // The case follows from the index alone, so any case can be made again without running those
  // before it.
  ScaleCase scale = MakeSweepScaleCase(index);
  std::int32_t bytes = 0;
  bool valid = ScaleEdgeToBytes(scale.Edge, scale.Resolution, scale.Addend, &bytes);
  // A refused edge has no byte count; zero keeps whatever the call left there out of the digest.
  if (!valid)
    bytes = 0;

  GeometryCase geometry = MakeSweepGeometryCase(index);
  int leftOffset = 0, printBytesPerLine = 0;
  ComputePrintGeometry(geometry.BytesPerLine, geometry.Resolution, geometry.HaveSize, geometry.Left,
                       geometry.Right, &leftOffset, &printBytesPerLine);

  // Inputs are included so that a difference in the generated cases shows too. Floats go in as bit
  // patterns, which keeps -0 and NaN distinct. Signed numbers pass through 32 bits first: -1
  // becomes 0xFFFFFFFF, not sixteen F digits. Reordering the list changes every digest, and the
  // dump below reads entries 0, 8 and 9 by position.
  const std::uint64_t values[] = {BitsFromFloat(scale.Edge),
                                  scale.Resolution,
                                  static_cast<std::uint32_t>(scale.Addend),
                                  valid ? 1u : 0u,
                                  static_cast<std::uint32_t>(bytes),
                                  geometry.BytesPerLine,
                                  geometry.Resolution,
                                  geometry.HaveSize ? 1u : 0u,
                                  BitsFromFloat(geometry.Left),
                                  BitsFromFloat(geometry.Right),
                                  static_cast<std::uint32_t>(leftOffset),
                                  static_cast<std::uint32_t>(printBytesPerLine)};
  for (std::uint64_t value : values)
    MixDigest(digest, value);
  if (print)
    std::printf("%llu scale 0x%08X %u %d -> %d %d; geometry %u %u %d 0x%08X 0x%08X -> %d %d\n",
                static_cast<unsigned long long>(index), static_cast<unsigned>(values[0]),
                static_cast<unsigned>(scale.Resolution), scale.Addend, valid ? 1 : 0, bytes,
                static_cast<unsigned>(geometry.BytesPerLine), static_cast<unsigned>(geometry.Resolution),
                geometry.HaveSize ? 1 : 0, static_cast<unsigned>(values[8]), static_cast<unsigned>(values[9]),
                leftOffset, printBytesPerLine);
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc == 1)
    return CheckRecordedTables();

  bool dump = argc == 3 && std::strcmp(argv[1], "--dump") == 0;
  bool digestOnly = argc == 3 && std::strcmp(argv[1], "--digest") == 0;
  if (!dump && !digestOnly)
  {
    std::fprintf(stderr, "usage: %s [--digest N | --dump N]\n", argv[0]);
    return 2;
  }
  // Zero runs no case, and the digest printed is then the start value below.
  std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
  // The 64-bit FNV offset basis, the usual start for the multiplier in MixDigest.
  std::uint64_t digest = 0xCBF29CE484222325u;
  // One digest is carried through all cases in index order, so two builds compare only with the
  // same N.
  for (std::uint64_t index = 0; index < count; ++index)
    RunSweepCase(index, &digest, dump);
  if (digestOnly)
    std::printf("%llu %016llx\n", static_cast<unsigned long long>(count), static_cast<unsigned long long>(digest));
  // A sweep has no expected values here, so success means only that it ran; the caller compares
  // the output.
  return 0;
}
