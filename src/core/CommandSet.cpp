// Printer command set.  Everything the encoder sends to the printer passes
// through these functions, to the job's sink.
#include "CommandSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// Raster bytes hold their leftmost dot in bit 7, the printer wants it in bit 0.
constexpr std::array<std::uint8_t, 256> MakeBitReverseTable()
{
  std::array<std::uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value)
  {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (value & (1 << bit))
        reversed |= 0x80 >> bit;
    table[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> BitReverse = MakeBitReverseTable();

// Low eight bits, two's complement: -1 becomes FF, 256 becomes 00.
inline std::uint8_t LowByte(int value)
{
  return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

template <std::size_t N>
inline void WriteBytes(OutputSink &sink, const std::array<std::uint8_t, N> &bytes)
{
  WriteToSink(sink, bytes.data(), bytes.size());
}

// A command head followed by parameters, each sent as its low eight bits.
template <std::size_t Head, std::size_t Params>
inline void WriteWithParams(OutputSink &sink, const std::array<std::uint8_t, Head> &head,
                            const std::array<int, Params> &params)
{
  std::array<std::uint8_t, Head + Params> bytes{};
  for (std::size_t i = 0; i < Head; ++i)
    bytes[i] = head[i];
  for (std::size_t i = 0; i < Params; ++i)
    bytes[Head + i] = LowByte(params[i]);
  WriteBytes(sink, bytes);
}

// Reverses the bits of each byte in a word, each byte in its own lane:
// swap the nibbles, then the bit pairs, then the single bits.  The lanes are
// bytes, so the order of the bytes in the word does not matter.
inline std::uint64_t ReverseBytesOfWord(std::uint64_t v)
{
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  return v;
}

inline void ReverseWord(std::uint8_t *out, const std::uint8_t *in)
{
  std::uint64_t v;
  std::memcpy(&v, in, sizeof(v));
  v = ReverseBytesOfWord(v);
  std::memcpy(out, &v, sizeof(v));
}

// Sixteen bytes, the same steps in 16-bit lanes: a loop of fixed length that
// the compiler turns into vector instructions where the target has them
// (SSE2 shifts 16-bit lanes, not bytes), twice the bytes per step of a
// 64-bit word.
inline void ReverseBlock(std::uint8_t *out, const std::uint8_t *in)
{
  std::array<std::uint16_t, 8> lanes;
  std::memcpy(lanes.data(), in, sizeof(lanes));
  for (std::uint16_t &lane : lanes)
  {
    unsigned v = lane;
    v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
    v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
    v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
    lane = static_cast<std::uint16_t>(v);
  }
  std::memcpy(out, lanes.data(), sizeof(lanes));
}

// One band row, bit-reversed into out (which must not overlap row).  The
// last block or word is taken flush with the row's end, overlapping the one
// before: those bytes are reversed from row again, to the same values, so
// no row needs a byte-by-byte tail unless it is shorter than a word.
inline void ReverseRow(std::uint8_t *out, const std::uint8_t *row, int w)
{
  if (w >= 16)
  {
    int c = 0;
    for (; c + 16 < w; c += 16)
      ReverseBlock(out + c, row + c);
    ReverseBlock(out + w - 16, row + w - 16);
  }
  else if (w >= 8)
  {
    ReverseWord(out, row);
    ReverseWord(out + w - 8, row + w - 8);
  }
  else
  {
    for (int c = 0; c < w; ++c)
      out[c] = BitReverse[row[c]];
  }
}

} // namespace

bool WriteToSink(OutputSink &sink, const std::uint8_t *bytes, std::size_t length)
{
  if (sink.Failed)
    return false;
  if (length != 0 && !sink.Write(sink.Context, bytes, length))
    sink.Failed = true;
  return !sink.Failed;
}

bool FlushSink(OutputSink &sink)
{
  if (sink.Failed)
    return false;
  if (!sink.Flush(sink.Context))
    sink.Failed = true;
  return !sink.Failed;
}

void CmdInitialize(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 2>{0x1B, 0x40});
}

void CmdJobSetup(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 5>{0x1D, 0x65, 0x75, 0x43, 0x01});
}

void CmdMotionUnits(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 4>{0x1D, 0x50, 0xCB, 0xCB});
}

void CmdBuzzer(OutputSink &sink, int t1, int t2, int n)
{
  WriteWithParams(sink, std::array<std::uint8_t, 3>{0x1B, 0x70, 0x03}, std::array<int, 3>{t1, t2, n});
}

void CmdDrawerPulse(OutputSink &sink, int m, int t1, int t2)
{
  WriteWithParams(sink, std::array<std::uint8_t, 2>{0x1B, 0x70}, std::array<int, 3>{m, t1, t2});
}

void CmdDocumentBegin(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 3>{0x1D, 0x65, 0x79});
}

void CmdTopOfFormSetup(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 4>{0x1D, 0x65, 0x77, 0x00});
}

void CmdTopOfFormSwitch(OutputSink &sink, int n)
{
  WriteWithParams(sink, std::array<std::uint8_t, 3>{0x1D, 0x65, 0x78}, std::array<int, 1>{n});
}

void CmdDocumentEnd(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 3>{0x1D, 0x65, 0x7A});
}

void CmdFeedCutPartial(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 4>{0x1D, 0x56, 0x42, 0x00});
}

void CmdFeedCutFull(OutputSink &sink)
{
  WriteBytes(sink, std::array<std::uint8_t, 4>{0x1D, 0x56, 0x41, 0x00});
}

void CmdFeedDots(OutputSink &sink, int n)
{
  WriteWithParams(sink, std::array<std::uint8_t, 2>{0x1B, 0x4A}, std::array<int, 1>{n});
}

void CmdRasterBand(OutputSink &sink, std::uint8_t *command, int x, int w, int h, const std::uint8_t *band,
                   int stride)
{
  command[0] = 0x1D;
  command[1] = 0x65;
  command[2] = 0x76;
  command[3] = LowByte(x);
  command[4] = LowByte(w);
  command[5] = LowByte(h);
  std::size_t length = BandHeadBytes;
  // The row pointer is formed inside the loop: stepping it past the last
  // row would point outside the caller's buffer.
  for (int y = 0; y < h; ++y)
  {
    ReverseRow(command + length, band + static_cast<std::ptrdiff_t>(y) * stride, w);
    length += static_cast<std::size_t>(w);
  }
  WriteToSink(sink, command, length);
}
