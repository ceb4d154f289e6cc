// Writes printer command streams of one kind and a given size, for timing
// the preview tool on what the filter sends and on what a hostile stream
// could hold.
//
//   wj_bench_genstream KIND BYTES OUTPUT
//
// KIND   receipt:       bands of a receipt (text rows, gaps), 72 bytes wide
//        wide-bands:    255 x 255 bands of noise at the right edge, the widest paper
//        cuts-one-row:  nothing but full cuts, all at one row
//        cuts-per-row:  31 cuts (full and partial) at every row, one row apart
//        pulses-one-row: drawer pulses and buzzers, all at one row
//        (the marks follow one band row at the right edge, so that the
//        paper is at its widest and every cut's dashed line at its longest)
//        feeds:         zero-row feeds, the most commands a stream can hold
// BYTES  size of the stream; the last command may end a few bytes short of it
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

std::uint32_t NextRandom(std::uint32_t &state)
{
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

void Append(Bytes &stream, std::initializer_list<std::uint8_t> bytes)
{
  stream.insert(stream.end(), bytes);
}

void AppendBand(Bytes &stream, std::uint8_t x, std::uint8_t w, std::uint8_t h, std::uint32_t &noise, bool text)
{
  Append(stream, {0x1D, 0x65, 0x76, x, w, h});
  for (unsigned y = 0; y < h; ++y)
    for (unsigned c = 0; c < w; ++c)
    {
      bool blankRow = text && (y % 24 < 2 || y % 24 >= 20);
      stream.push_back(blankRow ? 0 : static_cast<std::uint8_t>(NextRandom(noise) & (text ? 0x7Eu : 0xFFu)));
    }
}

// Appends one unit of the kind; false for an unknown kind.
bool AppendUnit(const std::string &kind, Bytes &stream, std::uint32_t &noise, unsigned &count)
{
  ++count;
  bool marks = kind == "cuts-one-row" || kind == "cuts-per-row" || kind == "pulses-one-row";
  if (marks && count == 1)
    AppendBand(stream, 255, 255, 1, noise, false);
  if (kind == "receipt")
  {
    AppendBand(stream, 0, 72, 48, noise, true);
    if (count % 4 == 0)
      Append(stream, {0x1B, 0x4A, 30});
  }
  else if (kind == "wide-bands")
    AppendBand(stream, 255, 255, 255, noise, false);
  else if (kind == "cuts-one-row")
    Append(stream, {0x1D, 0x56, 0x41, 0x00});
  else if (kind == "cuts-per-row")
  {
    for (int i = 0; i < 31; ++i)
      Append(stream, {0x1D, 0x56, static_cast<std::uint8_t>(i % 2 ? 0x42 : 0x41), 0x00});
    Append(stream, {0x1B, 0x4A, 0x01});
  }
  else if (kind == "pulses-one-row")
  {
    Append(stream, {0x1B, 0x70, static_cast<std::uint8_t>(count % 2), 0x32, 0x32});
    Append(stream, {0x1B, 0x70, 0x03, 0x14, 0x3C, 0x02});
  }
  else if (kind == "feeds")
    Append(stream, {0x1B, 0x4A, 0x00});
  else
    return false;
  return true;
}

} // namespace

int main(int argc, char *argv[])
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: wj_bench_genstream KIND BYTES OUTPUT\n");
    return 2;
  }
  std::string kind = argv[1];
  std::size_t size = std::strtoull(argv[2], nullptr, 10);
  // The job start, as the filter sends it.
  Bytes stream = {0x1B, 0x40, 0x1D, 0x65, 0x75, 0x43, 0x01, 0x1D, 0x50, 0xCB, 0xCB, 0x1D, 0x65, 0x79};
  std::uint32_t noise = 0x2545F491u;
  unsigned count = 0;
  Bytes unit;
  while (true)
  {
    unit.clear();
    if (!AppendUnit(kind, unit, noise, count))
    {
      std::fprintf(stderr, "wj_bench_genstream: unknown kind %s\n", kind.c_str());
      return 2;
    }
    if (stream.size() + unit.size() > size)
      break;
    stream.insert(stream.end(), unit.begin(), unit.end());
  }
  FILE *out = std::fopen(argv[3], "wb");
  if (!out || std::fwrite(stream.data(), 1, stream.size(), out) != stream.size() || std::fclose(out) != 0)
  {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
