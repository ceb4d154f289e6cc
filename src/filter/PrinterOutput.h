// The filter's output: the printer command stream on a file descriptor
// (standard output), through a buffer of the filter's own so that each
// band reaches the printer in one write when it is flushed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "EncoderState.h"

// Room for the largest band and its feeds.
constexpr std::size_t PrinterOutputBytes = 64 * 1024;

struct PrinterOutput
{
  int Fd = 1;
  std::size_t Used = 0;
  int Error = 0; // errno of the write that failed, 0 while none has
  std::array<std::uint8_t, PrinterOutputBytes> Buffer{};
};

// A sink whose writes fill output's buffer and go to its descriptor when
// the buffer is full or flushed.  Short writes are continued, EINTR is
// retried and a descriptor that would block is waited for; any other
// failure fails the sink and leaves its errno in output.Error.
OutputSink MakePrinterSink(PrinterOutput &output);
