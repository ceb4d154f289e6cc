// The encoder core in process: the states that the raster reader cannot
// produce, the flush points, a sink that fails, and two jobs at once.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

#include "ByteCapture.h"
#include "Encoder.h"

using namespace wjtest;

namespace
{

Bytes LineWith(std::size_t bytes, std::size_t column, std::uint8_t value)
{
  Bytes line(bytes, 0);
  if (column < bytes)
    line[column] = value;
  line.resize(bytes);
  return line;
}

struct CoreJob
{
  CapturedOutput out;
  OutputSink sink;
  EncoderState state;

  explicit CoreJob(const JobOptions &options = JobOptions{})
  {
    sink = MakeCaptureSink(out);
    state.Sink = &sink;
    state.Log = MakeCaptureLog(out);
    state.Options = options;
  }
};

// One page of lines through BeginPage, EncodeLine and EndPage, lines handed
// over in the page's own line buffer as the filter hands them.
void EncodePage(CoreJob &job, int printBytesPerLine, const std::vector<Bytes> &lines, int leftOffset = 0)
{
  std::uint32_t lineBytes = lines.empty() ? 0 : static_cast<std::uint32_t>(lines.front().size());
  ASSERT_TRUE(BeginPage(job.state, lineBytes, leftOffset, printBytesPerLine));
  for (const Bytes &line : lines)
  {
    std::memcpy(job.state.LineBuffer, line.data(), line.size());
    EncodeLine(job.state, job.state.LineBuffer);
  }
  EndPage(job.state);
}

} // namespace

TEST(BandEncoderCore, WithoutBandBufferEveryInkLineIsABandOfOneRow)
{
  CoreJob job;
  std::vector<Bytes> lines = {LineWith(72, 1, 0x80), LineWith(72, 2, 0x01), Bytes(72, 0), LineWith(72, 0, 0xF0)};
  ASSERT_TRUE(BeginPage(job.state, 72, 0, 72));
  // As when the band buffer could not be allocated.
  std::free(job.state.BandBuffer);
  job.state.BandBuffer = nullptr;
  for (const Bytes &line : lines)
  {
    std::memcpy(job.state.LineBuffer, line.data(), line.size());
    EncodeLine(job.state, job.state.LineBuffer);
  }
  EndPage(job.state);
  EXPECT_EQ(ToHex(job.out.bytes),
            "1D 65 76 01 01 01 01 1D 65 76 02 01 01 80 1B 4A 01 1D 65 76 00 01 01 0F 1B 4A 00 1B 4A 24");
  EXPECT_EQ(job.state.LineBuffer, nullptr);
  EXPECT_EQ(job.state.BandBuffer, nullptr);
}

TEST(BandEncoderCore, NoPrintableBytesMeansEveryLineIsBlank)
{
  CoreJob job;
  EncodePage(job, 0, std::vector<Bytes>(5, Bytes(72, 0xFF)));
  EXPECT_EQ(ToHex(job.out.bytes), "1B 4A 05 1B 4A 24");
}

TEST(BandEncoderCore, BlankLineCountStopsAtTheIntLimit)
{
  // A page of more than 2^31 blank lines must not overflow the count.
  JobOptions options;
  options.CutPosition = 0;
  CoreJob job(options);
  ASSERT_TRUE(BeginPage(job.state, 72, 0, 72));
  job.state.PendingBlankLines = INT_MAX - 1;
  for (int i = 0; i < 3; ++i)
    EncodeLine(job.state, job.state.LineBuffer);
  EXPECT_EQ(job.state.PendingBlankLines, INT_MAX);
  EndPage(job.state);
  EXPECT_EQ(ToHex(job.out.bytes), "1B 4A 00 1B 4A 24");
}

TEST(BandEncoderCore, FlushesAfterEveryBandAndAtPageEndAndLogsEachBand)
{
  CoreJob job;
  std::vector<Bytes> lines(50, LineWith(72, 5, 0xC0));
  lines.push_back(Bytes(72, 0));
  lines.push_back(LineWith(72, 3, 0x12));
  EncodePage(job, 72, lines);
  // Bands of 48 and 2 rows, the single row after the blank line, the page end.
  std::size_t band48 = 6 + 48, band2 = 6 + 2, feed = 3, band1 = 6 + 1;
  std::vector<std::size_t> want = {band48, band48 + band2, band48 + band2 + feed + band1,
                                   band48 + band2 + feed + band1 + feed + feed};
  EXPECT_EQ(job.out.flushes, want);
  std::vector<std::string> log = {
      "DEBUG: FirstPrintPixel  = 5\n", "DEBUG: LastPrintPixel   = 5\n", "DEBUG: NumPrintLine     = 48\n",
      "DEBUG: FirstPrintPixel  = 5\n", "DEBUG: LastPrintPixel   = 5\n", "DEBUG: NumPrintLine     = 2\n",
      "DEBUG: FirstPrintPixel  = 3\n", "DEBUG: LastPrintPixel   = 3\n", "DEBUG: NumPrintLine     = 1\n"};
  EXPECT_EQ(job.out.log, log);
}

TEST(BandEncoderCore, NothingIsWrittenOnceTheSinkHasFailed)
{
  // The job start sequence fits; the first band does not.
  CoreJob job;
  job.out.failFrom = 20;
  StartJob(job.state);
  EXPECT_FALSE(job.sink.Failed);
  ASSERT_TRUE(BeginPage(job.state, 72, 0, 72));
  std::memcpy(job.state.LineBuffer, LineWith(72, 0, 0xFF).data(), 72);
  for (int i = 0; i < 48; ++i)
    EncodeLine(job.state, job.state.LineBuffer);
  EXPECT_TRUE(job.sink.Failed);
  std::size_t written = job.out.bytes.size();
  std::size_t flushes = job.out.flushes.size();
  job.out.failFrom = SIZE_MAX; // a sink that would take more again gets nothing
  EndPage(job.state);
  EndJob(job.state);
  EXPECT_FALSE(FlushSink(job.sink));
  EXPECT_EQ(job.out.bytes.size(), written);
  EXPECT_EQ(job.out.flushes.size(), flushes);
}

TEST(BandEncoderCore, TwoJobsOnTwoThreadsGiveTheBytesOfOneAfterTheOther)
{
  // Different options and pages, so that any state shared between the two
  // jobs would show in the bytes.
  auto runJob = [](int seed, CapturedOutput &out) {
    JobOptions options;
    options.CutPosition = seed % 4;
    options.CutDoc = 3;
    options.CutPage = 1;
    options.Buzzer = 1;
    options.BuzPattern = 1 + seed % 5;
    options.BuzRepeat = 2;
    options.Drawer1 = 2;
    options.TimeOfPulseDrawer1 = 100 + seed;
    OutputSink sink = MakeCaptureSink(out);
    EncoderState state;
    state.Sink = &sink;
    state.Log = MakeCaptureLog(out);
    state.Options = options;
    StartJob(state);
    for (int page = 1; page <= 40; ++page)
    {
      state.Page = page;
      SendPageStartCommands(state);
      ASSERT_TRUE(BeginPage(state, 80, seed % 3, 72 + seed % 9));
      for (int y = 0; y < 400; ++y)
      {
        std::uint8_t *line = state.LineBuffer;
        std::memset(line, 0, 80);
        if ((y / (7 + seed)) % 3 != 0)
          line[(y * (seed + 3) + page) % 80] = static_cast<std::uint8_t>(y * 37 + seed);
        EncodeLine(state, line);
      }
      EndPage(state);
    }
    EndJob(state);
    FlushSink(sink);
  };

  CapturedOutput alone[2], together[2];
  runJob(1, alone[0]);
  runJob(6, alone[1]);
  std::thread first([&] { runJob(1, together[0]); });
  std::thread second([&] { runJob(6, together[1]); });
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(together[i].bytes, alone[i].bytes) << i;
    EXPECT_EQ(together[i].flushes, alone[i].flushes) << i;
    EXPECT_EQ(together[i].log, alone[i].log) << i;
  }
  EXPECT_NE(alone[0].bytes, alone[1].bytes);
}
