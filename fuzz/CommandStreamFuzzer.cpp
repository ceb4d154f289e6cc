// Fuzzes the preview tool's reader of the printer's command stream.  Beyond
// not crashing, a stream it accepts must be exactly the commands it lists,
// back to back, and every listed command must be describable and decodable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CommandStream.h"

namespace
{

[[noreturn]] void Fail(const char *what)
{
  std::fprintf(stderr, "fuzz_command_stream: %s\n", what);
  std::abort();
}

// Length of a command as its head and parameters give it.
std::size_t CommandLength(const StreamCommand &command)
{
  switch (command.kind)
  {
  case CommandKind::Initialize:
    return 2;
  case CommandKind::DocumentBegin:
  case CommandKind::DocumentEnd:
  case CommandKind::FeedDots:
    return 3;
  case CommandKind::MotionUnits:
  case CommandKind::TopOfFormSetup:
  case CommandKind::TopOfFormSwitch:
  case CommandKind::FeedCutPartial:
  case CommandKind::FeedCutFull:
    return 4;
  case CommandKind::JobSetup:
  case CommandKind::DrawerPulse:
    return 5;
  case CommandKind::Buzzer:
    return 6;
  case CommandKind::RasterBand:
    return 6u + std::size_t{command.param[1]} * std::size_t{command.param[2]};
  }
  Fail("unknown command kind");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  StreamParse parse;
  bool ok = ParseCommandStream(data, size, &parse);
  if (ok != parse.ok || ok != parse.error.empty())
    Fail("result, ok and error disagree");

  // The commands cover the stream from its start without gaps, up to its
  // end when it was accepted, else up to the offending byte.
  std::size_t end = ok ? size : parse.errorOffset;
  if (end > size)
    Fail("error offset beyond the stream");
  std::size_t at = 0;
  for (const StreamCommand &command : parse.commands)
  {
    if (command.offset != at)
      Fail("commands are not back to back");
    at += CommandLength(command);
    if (at > end)
      Fail("a command runs past the end of what was accepted");
    (void)FormatListingLine(command);
  }
  if (ok && at != size)
    Fail("an accepted stream holds bytes outside its commands");
  if (!ok && at > parse.errorOffset)
    Fail("commands listed after the error");

  (void)FormatSummary(SummariseStream(parse));
  if (ok)
  {
    PaperBitmap paper;
    bool whole = DecodePaper(parse, &paper);
    if (paper.bits.size() != std::size_t{paper.rows} * static_cast<std::size_t>(paper.widthBytes))
      Fail("bitmap size does not match its rows and width");
    if (whole != paper.complete)
      Fail("decode result and completeness disagree");
  }
  return 0;
}
