// The printer commands' exact bytes, written through a capture sink.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "CommandSet.h"
#include "ByteCapture.h"

using namespace wjtest;

namespace
{

// Pins the bytes of the printer commands by running them into a capture sink and comparing the
// result as hex text. A table holds literal bytes, and two further tests check raster bands
// against a plain bit-by-bit reversal worked out in the test itself. The band calls share the
// Command buffer as working space, so they must run one after another.
struct CommandCase
{
  const char *name;
  std::function<void(OutputSink &)> write;
  const char *bytes;
};

// Room for the largest band, as the encoder state gives it.
std::array<std::uint8_t, MaxBandCommandBytes> Command;

// Read as two rows of three bytes, these reverse to 01 00 80 and FF F0 03.
const unsigned char BandRows[] = {0x80, 0x00, 0x01, 0xFF, 0x0F, 0xC0};
// 0x12 is 00010010 and reverses to 01001000, or 0x48. 0xA5 reads the same both ways, so it cannot
// show a missing reversal, but 0x55 next to it becomes 0xAA.
const unsigned char ReverseSamples[] = {0x80, 0xC0, 0x12, 0x0F, 0x00, 0xFF, 0xA5, 0x55};

} // namespace

TEST(CommandSet, EveryCommandWritesItsExactBytes)
{
  // Arguments wider than a byte keep their low eight bits: -1 goes out as FF, 256 as 00 and 300 as
  // 2C (300 - 256 = 44).
  const CommandCase cases[] = {
      {"Initialize", [](OutputSink &s) { CmdInitialize(s); }, "1B 40"},
      {"JobSetup", [](OutputSink &s) { CmdJobSetup(s); }, "1D 65 75 43 01"},
      {"MotionUnits", [](OutputSink &s) { CmdMotionUnits(s); }, "1D 50 CB CB"},
      {"Buzzer", [](OutputSink &s) { CmdBuzzer(s, 20, 60, -1); }, "1B 70 03 14 3C FF"},
      {"BuzzerLowBits", [](OutputSink &s) { CmdBuzzer(s, 0, 256, 300); }, "1B 70 03 00 00 2C"},
      {"DrawerPulse", [](OutputSink &s) { CmdDrawerPulse(s, 1, 50, 50); }, "1B 70 01 32 32"},
      {"DocumentBegin", [](OutputSink &s) { CmdDocumentBegin(s); }, "1D 65 79"},
      {"TopOfFormSetup", [](OutputSink &s) { CmdTopOfFormSetup(s); }, "1D 65 77 00"},
      {"TopOfFormSwitch", [](OutputSink &s) { CmdTopOfFormSwitch(s, 1); }, "1D 65 78 01"},
      {"DocumentEnd", [](OutputSink &s) { CmdDocumentEnd(s); }, "1D 65 7A"},
      {"FeedCutPartial", [](OutputSink &s) { CmdFeedCutPartial(s); }, "1D 56 42 00"},
      {"FeedCutFull", [](OutputSink &s) { CmdFeedCutFull(s); }, "1D 56 41 00"},
      {"FeedDots0", [](OutputSink &s) { CmdFeedDots(s, 0); }, "1B 4A 00"},
      {"FeedDots255", [](OutputSink &s) { CmdFeedDots(s, 255); }, "1B 4A FF"},
      {"FeedDots36", [](OutputSink &s) { CmdFeedDots(s, 36); }, "1B 4A 24"},
      {"RasterBandStride", [](OutputSink &s) { CmdRasterBand(s, Command.data(), 2, 3, 2, BandRows, 3); }, "1D 65 76 02 03 02 01 00 80 FF F0 03"},
      {"RasterBandOneByte", [](OutputSink &s) { CmdRasterBand(s, Command.data(), 0, 1, 1, BandRows, 1); }, "1D 65 76 00 01 01 01"},
      {"RasterBandReversal", [](OutputSink &s) { CmdRasterBand(s, Command.data(), 0, 8, 1, ReverseSamples, 8); },
       "1D 65 76 00 08 01 01 03 48 F0 00 FF A5 AA"},
  };
  // EXPECT_EQ lets the remaining commands run after a mismatch, and the streamed name tells which
  // one failed.
  for (const CommandCase &c : cases)
    EXPECT_EQ(ToHex(CaptureCommands(c.write)), ToHex(Hex(c.bytes))) << c.name;
}

TEST(CommandSet, BandReadsRowsByStrideAndReversesEveryByte)
{
  // Bands take a window out of wider rows: only w bytes of each row go out.
  unsigned char rows[3 * 5];
  // One set bit moves along the bytes, so neighbours differ and a window or stride off by one
  // changes the result. The rows start 01 02 04, 20 40 80 and 04 08 10.
  for (int i = 0; i < 15; ++i)
    rows[i] = static_cast<unsigned char>(1u << (i % 8));
  // The caller moves the pointer to the window's first column; the 1 passed as an argument only
  // goes into the header. The window's first row, 02 04, must come out as 40 20.
  Bytes got = CaptureCommands([&](OutputSink &s) { CmdRasterBand(s, Command.data(), 1, 2, 3, rows + 1, 5); });
  Bytes want = Hex("1D 65 76 01 02 03");
  for (int y = 0; y < 3; ++y)
    for (int c = 1; c < 3; ++c)
    {
      unsigned in = rows[y * 5 + c], out = 0;
      // Bit b of the input lands in bit 7 - b of the output.
      for (int b = 0; b < 8; ++b)
        if (in & (1u << b))
          out |= 0x80u >> b;
      want.push_back(static_cast<std::uint8_t>(out));
    }
  EXPECT_EQ(ToHex(got), ToHex(want));
}

TEST(CommandSet, BandOfEveryWidthReversesEveryByteOfEveryRow)
{
  // Rows are reversed in blocks and words with a flush tail; every width up
  // to the widest band meets each split of a row into them.
  constexpr int Rows = 3;
  // The three spare bytes leave room for the window's offset of two even at full width, with one
  // byte over at the end of each row.
  constexpr int Stride = MaxPrintBytesPerLine + 3;
  std::array<std::uint8_t, Rows * Stride> band{};
  // A fixed seed gives the same bytes on every run, so a failing width can be reproduced.
  std::uint32_t seed = 12345;
  for (std::uint8_t &byte : band)
  {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after very few steps, so the byte is taken
    // from bits 16 to 23.
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  for (int w = 1; w <= MaxPrintBytesPerLine; ++w)
  {
    const std::uint8_t *window = band.data() + 2;
    Bytes got = CaptureCommands([&](OutputSink &s) { CmdRasterBand(s, Command.data(), 5, w, Rows, window, Stride); });
    // Rows needs no cast because it is a constant that fits a byte; w is a variable and would be a
    // narrowing error in the braces.
    Bytes want = {0x1D, 0x65, 0x76, 0x05, static_cast<std::uint8_t>(w), Rows};
    for (int y = 0; y < Rows; ++y)
      for (int c = 0; c < w; ++c)
      {
        unsigned in = window[y * Stride + c], out = 0;
        for (int b = 0; b < 8; ++b)
          if (in & (1u << b))
            out |= 0x80u >> b;
        want.push_back(static_cast<std::uint8_t>(out));
      }
    EXPECT_EQ(ToHex(got), ToHex(want)) << "w = " << w;
  }
}
