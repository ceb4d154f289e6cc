// Helpers of the bad-input tests beyond the shared harness: damaged raster
// streams, standard output on a pipe, and waiting for the printer stream of
// a filter that is still running.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FilterHarness.h"

namespace wjtest
{

// Bytes before the first line of a page in an uncompressed stream of one
// page: the sync word and the version 3 header.
constexpr std::size_t SyncBytes = 4;
constexpr std::size_t HeaderBytes = sizeof(cups_page_header2_t);

// The stream with the 32-bit header field at byte `at` set to value.
Bytes WithHeaderField(Bytes stream, std::size_t at, std::uint32_t value);

// count bytes of a fixed pseudo-random sequence.
Bytes Garbage(std::size_t count);


// Waits (up to 10 s) until the filter's standard output ends with tail.
bool WaitForOutputEnding(const LiveFilter &live, const Bytes &tail);

} // namespace wjtest
