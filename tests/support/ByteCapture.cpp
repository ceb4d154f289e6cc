/*
 * Converts between hex text and byte vectors, and supplies the callbacks that let a sink and a log
 * hook record into a CapturedOutput. The Context pointer of either carries the address of that
 * CapturedOutput, and the callbacks cast it back, so the object must stay in place for as long as
 * the sink or log is in use.
 */
#include "ByteCapture.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace wjtest
{

Bytes Hex(const std::string &hex)
{
  Bytes bytes;
  // The first digit of a pair waits here, -1 meaning none does. Characters that are not hex digits
  // are skipped even inside a pair, so "1 b,40" gives 1B 40.
  int high = -1;
  for (char c : hex)
  {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      continue;
    if (high < 0)
      high = digit;
    else
    {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

std::string ToHex(const Bytes &bytes)
{
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i)
  {
    std::snprintf(pair, sizeof(pair), "%02X", bytes[i]);
    if (i)
      text += ' ';
    text += pair;
  }
  return text;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Repeat(std::uint8_t byte, std::size_t count)
{
  return Bytes(count, byte);
}

// Each hit moves the search on by the needle's whole length, so AA is found once in AAA and twice
// in AAAA.
std::size_t CountOccurrences(const Bytes &haystack, const Bytes &needle)
{
  std::size_t count = 0;
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end();
       at += static_cast<std::ptrdiff_t>(needle.size()))
    ++count;
  return count;
}

std::size_t CountOccurrences(const std::string &haystack, const std::string &needle)
{
  return CountOccurrences(Bytes(haystack.begin(), haystack.end()), Bytes(needle.begin(), needle.end()));
}

namespace
{

bool WriteCaptured(void *context, const std::uint8_t *bytes, std::size_t length)
{
  CapturedOutput &out = *static_cast<CapturedOutput *>(context);
  // A write goes in whole or not at all: with failFrom 10 and 8 bytes held, 3 more are refused and
  // leave nothing behind, while 2 still fit.
  if (out.bytes.size() + length > out.failFrom)
    return false;
  out.bytes.insert(out.bytes.end(), bytes, bytes + length);
  return true;
}

bool FlushCaptured(void *context)
{
  CapturedOutput &out = *static_cast<CapturedOutput *>(context);
  // Two equal entries in a row mean that nothing was written between those flushes.
  out.flushes.push_back(out.bytes.size());
  return true;
}

void LogCaptured(void *context, const char *text, std::size_t length)
{
  static_cast<CapturedOutput *>(context)->log.emplace_back(text, length);
}

} // namespace

OutputSink MakeCaptureSink(CapturedOutput &out)
{
  OutputSink sink;
  sink.Context = &out;
  sink.Write = WriteCaptured;
  sink.Flush = FlushCaptured;
  return sink;
}

EncoderLog MakeCaptureLog(CapturedOutput &out)
{
  EncoderLog log;
  log.Context = &out;
  log.Line = LogCaptured;
  return log;
}

Bytes CaptureCommands(const std::function<void(OutputSink &)> &fn)
{
  CapturedOutput out;
  OutputSink sink = MakeCaptureSink(out);
  fn(sink);
  return out.bytes;
}

} // namespace wjtest
