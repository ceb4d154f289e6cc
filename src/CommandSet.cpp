// Printer command set.  Everything the filter sends to the printer passes
// through these functions.
#include "CommandSet.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace
{

// Raster bytes hold their leftmost dot in bit 7, the printer wants it in bit 0.
constexpr std::array<unsigned char, 256> MakeBitReverseTable()
{
  std::array<unsigned char, 256> table{};
  for (int value = 0; value < 256; ++value)
  {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (value & (1 << bit))
        reversed |= 0x80 >> bit;
    table[static_cast<std::size_t>(value)] = static_cast<unsigned char>(reversed);
  }
  return table;
}

constexpr std::array<unsigned char, 256> BitReverse = MakeBitReverseTable();

// Low eight bits, two's complement: -1 becomes FF, 256 becomes 00.
inline int LowByte(int value)
{
  return static_cast<int>(static_cast<unsigned>(value) & 0xFFu);
}

inline void PutByte(int value)
{
  putc_unlocked(LowByte(value), stdout);
}

template <std::size_t N>
inline void PutBytes(const unsigned char (&bytes)[N])
{
  fwrite_unlocked(bytes, 1, N, stdout);
}

} // namespace

void CmdInitialize()
{
  static const unsigned char bytes[] = {0x1B, 0x40};
  PutBytes(bytes);
}

void CmdJobSetup()
{
  static const unsigned char bytes[] = {0x1D, 0x65, 0x75, 0x43, 0x01};
  PutBytes(bytes);
}

void CmdMotionUnits()
{
  static const unsigned char bytes[] = {0x1D, 0x50, 0xCB, 0xCB};
  PutBytes(bytes);
}

void CmdBuzzer(int t1, int t2, int n)
{
  static const unsigned char head[] = {0x1B, 0x70, 0x03};
  PutBytes(head);
  PutByte(t1);
  PutByte(t2);
  PutByte(n);
}

void CmdDrawerPulse(int m, int t1, int t2)
{
  static const unsigned char head[] = {0x1B, 0x70};
  PutBytes(head);
  PutByte(m);
  PutByte(t1);
  PutByte(t2);
}

void CmdDocumentBegin()
{
  static const unsigned char bytes[] = {0x1D, 0x65, 0x79};
  PutBytes(bytes);
}

void CmdTopOfFormSetup()
{
  static const unsigned char bytes[] = {0x1D, 0x65, 0x77, 0x00};
  PutBytes(bytes);
}

void CmdTopOfFormSwitch(int n)
{
  static const unsigned char head[] = {0x1D, 0x65, 0x78};
  PutBytes(head);
  PutByte(n);
}

void CmdDocumentEnd()
{
  static const unsigned char bytes[] = {0x1D, 0x65, 0x7A};
  PutBytes(bytes);
}

void CmdFeedCutPartial()
{
  static const unsigned char bytes[] = {0x1D, 0x56, 0x42, 0x00};
  PutBytes(bytes);
}

void CmdFeedCutFull()
{
  static const unsigned char bytes[] = {0x1D, 0x56, 0x41, 0x00};
  PutBytes(bytes);
}

void CmdFeedDots(int n)
{
  static const unsigned char head[] = {0x1B, 0x4A};
  PutBytes(head);
  PutByte(n);
}

void CmdRasterBand(int x, int w, int h, const unsigned char *band, int stride)
{
  static const unsigned char head[] = {0x1D, 0x65, 0x76};
  PutBytes(head);
  PutByte(x);
  PutByte(w);
  PutByte(h);
  // putc_unlocked is a macro that only calls into libc when the buffer is
  // full, so the bytes go straight into stdout's buffer.
  // The row pointer is formed inside the loop: stepping it past the last
  // row would point outside the caller's buffer.
  for (int y = 0; y < h; ++y)
  {
    const unsigned char *row = band + static_cast<std::ptrdiff_t>(y) * stride;
    for (int c = 0; c < w; ++c)
      putc_unlocked(BitReverse[row[c]], stdout);
  }
}
