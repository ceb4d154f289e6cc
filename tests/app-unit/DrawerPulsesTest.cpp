// Drawer pulses taken out of a command stream that a network client sent:
// streams made by the application's own job steps, with band rows that hold
// the very bytes of a pulse, which must stay.
#include <gtest/gtest.h>

#include <algorithm>

#include "ByteCapture.h"
#include "DrawerPulses.h"
#include "JobOptionsFor.h"
#include "ReceiptJob.h"
#include "VendorOptions.h"

using wjtest::Bytes;

namespace
{

constexpr unsigned HeadDots = 576;
constexpr unsigned LineBytes = HeadDots / 8;

// The printer takes a byte's leftmost dot in its lowest bit.
std::uint8_t ReverseBits(std::uint8_t byte)
{
  std::uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (byte & (1u << bit))
      reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
  return reversed;
}

// A one-page job whose rows are ink that goes out as ESC p 00 and ESC p 01
// sequences in the band rows, with the options.
Bytes MakeStream(std::initializer_list<std::pair<const char *, const char *>> values)
{
  JobOptions resolved = JobOptionsFor(values);

  cups_page_header2_t header{};
  header.cupsWidth = HeadDots;
  header.cupsHeight = 40;
  header.cupsBytesPerLine = LineBytes;
  header.cupsBitsPerColor = 1;
  header.cupsBitsPerPixel = 1;
  header.HWResolution[0] = header.HWResolution[1] = 203;

  wjtest::CapturedOutput out;
  OutputSink sink = wjtest::MakeCaptureSink(out);
  ReceiptJob job;
  job.State.Sink = &sink;
  StartReceiptJob(job, resolved);
  EXPECT_TRUE(StartReceiptPage(job, header, HeadDots, 0));
  for (unsigned y = 0; y < header.cupsHeight; ++y)
  {
    Bytes line(LineBytes, 0);
    const std::uint8_t pulse[] = {0x1B, 0x70, static_cast<std::uint8_t>(y % 2), 0x32, 0x32};
    std::transform(std::begin(pulse), std::end(pulse), line.begin() + (y % 8), ReverseBits);
    line[LineBytes - 1] = 0x81;
    WriteReceiptLine(job, line.data());
  }
  EndReceiptPage(job);
  EXPECT_TRUE(EndReceiptJob(job));
  return out.bytes;
}

bool HasPulseBytes(const std::vector<std::uint8_t> &bytes)
{
  const std::uint8_t pulse[] = {0x1B, 0x70, 0x00, 0x32, 0x32};
  return std::search(bytes.begin(), bytes.end(), std::begin(pulse), std::end(pulse)) != bytes.end();
}

} // namespace

TEST(DrawerPulses, RemovedAndNothingElse)
{
  const struct
  {
    const char *what;
    Bytes stream;
    int pulses;
  } cases[] = {
      {"both drawers", MakeStream({{"wj-drawer-1", "before"}, {"wj-drawer-2", "after"}}), 2},
      {"drawer 2 before, a long pulse", MakeStream({{"wj-drawer-2", "before"}, {"wj-drawer-2-pulse", "500"}}), 1},
      {"no drawer", MakeStream({}), 0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    StreamParse parse;
    ASSERT_TRUE(ParseCommandStream(c.stream.data(), c.stream.size(), &parse)) << parse.error;
    std::vector<std::uint8_t> kept = RemoveDrawerPulses(parse);

    StreamParse after;
    ASSERT_TRUE(ParseCommandStream(kept.data(), kept.size(), &after)) << after.error;
    std::vector<StreamCommand> expected;
    for (const StreamCommand &command : parse.commands)
      if (command.kind != CommandKind::DrawerPulse)
        expected.push_back(command);
    ASSERT_EQ(after.commands.size(), expected.size());
    EXPECT_EQ(parse.commands.size() - expected.size(), static_cast<std::size_t>(c.pulses));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
      EXPECT_EQ(after.commands[i].kind, expected[i].kind) << "command " << i;
      EXPECT_TRUE(std::equal(std::begin(after.commands[i].param), std::end(after.commands[i].param),
                             std::begin(expected[i].param)))
          << "command " << i;
    }
    EXPECT_EQ(kept.size(), c.stream.size() - c.pulses * DrawerPulseBytes);

    // The paper is the same, down to the band rows that look like pulses.
    PaperBitmap before, printed;
    ASSERT_TRUE(DecodePaper(parse, &before));
    ASSERT_TRUE(DecodePaper(after, &printed));
    EXPECT_EQ(printed.rows, before.rows);
    EXPECT_TRUE(printed.bits == before.bits);
    EXPECT_TRUE(HasPulseBytes(kept)) << "the band rows lost their bytes";
  }
}
