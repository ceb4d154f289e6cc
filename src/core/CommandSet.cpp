// Printer command set.  Everything the filter sends to the printer passes
// through these functions.
#include "CommandSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// One band row, bit-reversed byte by byte into stdout's buffer.  Where the
// row fits in the room the buffer has left, the bytes are stored there as
// glibc's own putc_unlocked stores them, with the room tested once per row
// instead of once per byte; otherwise putc_unlocked takes them and flushes
// when the buffer is full.
inline void PutReversedRow(FILE *out, const unsigned char *row, int w)
{
#if defined(__GLIBC__)
  if (w > 0 && out->_IO_write_end - out->_IO_write_ptr >= w)
  {
    unsigned char *put = reinterpret_cast<unsigned char *>(out->_IO_write_ptr);
    int c = 0;
    // Eight bytes at a time, each reversed in its own lane: swap the
    // nibbles, then the bit pairs, then the single bits.  The lanes are
    // bytes, so the order of the bytes in the word does not matter.
    for (; c + 8 <= w; c += 8)
    {
      std::uint64_t v;
      std::memcpy(&v, row + c, sizeof(v));
      v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
      v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
      v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
      std::memcpy(put + c, &v, sizeof(v));
    }
    for (; c < w; ++c)
      put[c] = BitReverse[row[c]];
    out->_IO_write_ptr += w;
    return;
  }
#endif
  for (int c = 0; c < w; ++c)
    putc_unlocked(BitReverse[row[c]], out);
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
  // The row pointer is formed inside the loop: stepping it past the last
  // row would point outside the caller's buffer.  The stream is held in a
  // local: a byte store could alias the global stdout, which would
  // otherwise be reloaded for every byte.
  FILE *out = stdout;
  for (int y = 0; y < h; ++y)
    PutReversedRow(out, band + static_cast<std::ptrdiff_t>(y) * stride, w);
}
