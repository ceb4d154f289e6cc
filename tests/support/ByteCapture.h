// Bytes written as hex text, and a sink that keeps what the encoder core
// writes: for tests that call the core in process.  No libcups here, so the
// core's own tests need nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "EncoderState.h"

namespace wjtest
{

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string &hex);     // "1B 40 1d65" -> bytes; spaces and commas ignored
std::string ToHex(const Bytes &bytes); // "1B 40 1D 65"
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Repeat(std::uint8_t byte, std::size_t count);
// How many times needle stands in haystack, not overlapping.
std::size_t CountOccurrences(const Bytes &haystack, const Bytes &needle);
std::size_t CountOccurrences(const std::string &haystack, const std::string &needle);

struct CapturedOutput
{
  Bytes bytes;                      // everything written
  std::vector<std::size_t> flushes; // bytes.size() at every flush
  std::size_t failFrom = SIZE_MAX;  // a write that would pass this many bytes fails
  std::vector<std::string> log;     // the encoder's log lines, as handed over
};

// A sink that appends to out.bytes and records each flush in out.flushes.
OutputSink MakeCaptureSink(CapturedOutput &out);
// A log hook that appends each line to out.log.
EncoderLog MakeCaptureLog(CapturedOutput &out);

// What fn writes through a capture sink.
Bytes CaptureCommands(const std::function<void(OutputSink &)> &fn);

} // namespace wjtest
