/*
 * Makes damaged or random input bytes, and polls a running filter's output file until it ends as a
 * test expects.
 */
#include "HardeningSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace wjtest
{

Bytes WithHeaderField(Bytes stream, std::size_t at, std::uint32_t value)
{
  // The value is stored in host byte order; at + 4 must lie within the stream.
  std::memcpy(stream.data() + at, &value, sizeof(value));
  return stream;
}

Bytes Garbage(std::size_t count)
{
  Bytes bytes(count);
  std::uint32_t state = 0x2545F491u;
  for (std::uint8_t &byte : bytes)
  {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

bool WaitForOutputEnding(const LiveFilter &live, const Bytes &tail)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline)
  {
    Bytes out = ReadFileBytes(live.outPath);
    // The size test comes first, because a shorter output has no such position.
    if (out.size() >= tail.size() && std::equal(tail.begin(), tail.end(), out.end() - static_cast<long>(tail.size())))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

} // namespace wjtest
