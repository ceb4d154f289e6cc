// The preview tool on exact streams: its listing, its PNG, and what it does
// with malformed and oversized streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandStream.h"
#include "FilterHarness.h"
#include "PaperPng.h"
#include "ProcessRunner.h"

using namespace wjtest;

namespace
{

// What one run of the tool left behind. The tests below expect status 0 for a good run, 1 for a
// stream that is malformed or too long, and 2 for bad usage or for input or output that fails.
struct ViewResult
{
  std::string out;
  std::string err;
  int status = -1; // -1 when the tool died of a signal
};

// Where the tool's standard output goes.
enum class ViewStdout
{
  Captured,   // a file the result reads back
  DevFull,    // /dev/full: every write fails with ENOSPC
  Closed,     // no descriptor 1 at all
  ReaderGone, // a pipe whose reading end is closed, SIGPIPE ignored
  File,       // the file at outPath, left where it is
};

// Runs the tool with the stream on standard input.
ViewResult RunView(const std::vector<std::string> &args, const Bytes &stream,
                   ViewStdout where = ViewStdout::Captured, const std::string &outPath = "")
{
  // argv[0] is the conventional program name, so the caller's args start at index 1. The binary
  // that runs is WJ_VIEW_PATH in both branches.
  std::vector<std::string> argv = {"wj5300pos-view"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (where == ViewStdout::Closed || where == ViewStdout::ReaderGone)
  {
    // Standard outputs that RunProgram does not make.
    ChildSetup setup;
    setup.program = WJ_VIEW_PATH;
    setup.argv = argv;
    std::string errPath = ScratchPath("view-stderr");
    // The stream goes through a scratch file rather than a pipe, so the test need not feed the
    // child while it also waits for it.
    setup.stdinFd = open(WriteFile("view-stdin", stream).c_str(), O_RDONLY);
    setup.stderrFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int readerGone[2] = {-1, -1};
    if (where == ViewStdout::ReaderGone && pipe(readerGone) == 0)
    {
      // With the reading end closed before the child starts, its first write to the pipe already
      // finds no reader. Ignoring SIGPIPE turns that into an EPIPE error the tool can report;
      // otherwise the signal would kill it and there would be no message to compare.
      close(readerGone[0]);
      setup.stdoutFd = readerGone[1];
      setup.ignoreSigpipe = true;
    }
    setup.closeStdout = where == ViewStdout::Closed;
    pid_t pid = StartChild(setup);
    // The child has its own copies by now, so the parent drops its descriptors. Entries below 0
    // were not opened for this mode; in ReaderGone the loop also closes the pipe's writing end,
    // which is setup.stdoutFd.
    for (int fd : {setup.stdinFd, setup.stdoutFd, setup.stderrFd})
      if (fd >= 0)
        close(fd);
    // The wait comes before the error file is read, so that the message is complete. Nothing is
    // captured from standard output in these two modes, hence the empty out; a test can judge them
    // by err and status.
    ChildExit exit = WaitChild(pid);
    return {"", ReadFileText(errPath), exit.status};
  }
  ProgramRun run;
  run.program = WJ_VIEW_PATH;
  run.argv = argv;
  run.stdinBytes = stream;
  // outPath matters for File alone; the other modes ignore it.
  run.stdoutPath = where == ViewStdout::DevFull ? "/dev/full" : where == ViewStdout::File ? outPath : "";
  ProgramResult ran = RunProgram(run);
  return {std::string(ran.out.begin(), ran.out.end()), ran.err, ran.status};
}

// The page of the band encoder's worked example under policy 0.
const Bytes WorkedPage =
    Concat({Hex("1B 4A 03 1D 65 76 05 01 30"), Repeat(0x03, 48),
            Hex("1D 65 76 06 02 02 80 00 00 01 1B 4A 02 1D 65 76 03 01 01 48 1B 4A 00 1B 4A 24")});

// Pins the listing byte for byte: the left column is the offset of the command in the stream, so a
// change in any command's length shows up in the lines after it. The job start takes bytes 0 to 10
// and the page start 11 to 17, which puts the page's first feed at 18.
TEST(Listing, WorkedExamplePageInAPlainJob)
{
  Bytes stream = Concat({JobStartPlain, FirstPageStartPlain, WorkedPage, JobEndPlain});
  ViewResult result = RunView({"--list"}, stream);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The rows follow from adding up feeds and band heights: a feed of 3 puts the first band on rows
  // 3 to 50, the second takes 51 and 52, a feed of 2 puts the third on row 55. Printed rows are 48
  // + 2 + 1 = 51, paper advanced is 3 + 48 + 2 + 2 + 1 + 0 + 36 = 92, and 92 * 25.4 / 203 gives
  // 11.51 mm. The widest band ends at byte 6 + 2 = 8.
  EXPECT_EQ(result.out, "       0  Initialize\n"
                        "       2  JobSetup\n"
                        "       7  MotionUnits      1/203 inch across and down\n"
                        "      11  DocumentBegin\n"
                        "      14  TopOfFormSwitch  off\n"
                        "      18  FeedDots         3 dot rows, 0.38 mm\n"
                        "      21  RasterBand       x=5 w=1 h=48  dots 40-47, rows 3-50\n"
                        "      75  RasterBand       x=6 w=2 h=2  dots 48-63, rows 51-52\n"
                        "      85  FeedDots         2 dot rows, 0.25 mm\n"
                        "      88  RasterBand       x=3 w=1 h=1  dots 24-31, row 55\n"
                        "      95  FeedDots         0 dot rows, 0.00 mm\n"
                        "      98  FeedDots         36 dot rows, 4.50 mm\n"
                        "     101  DocumentEnd\n"
                        "     104  TopOfFormSwitch  off\n"
                        "     108  Initialize\n"
                        "summary\n"
                        "bands           3\n"
                        "dot rows        51 printed\n"
                        "paper advanced  92 dot rows, 11.51 mm\n"
                        "cuts            0 partial, 0 full\n"
                        "drawer pulses   drawer 1: 0, drawer 2: 0\n"
                        "buzzer          0\n"
                        "paper           58 mm roll, widest band 8 of 48 bytes (no band reaches past its head)\n");
}

// Also shows that the listing is what the tool prints when it gets no options at all.
TEST(Listing, JobSequencesWithPeripherals)
{
  // The job sequences of the second worked example around an empty page, and
  // the remaining commands with parameters worth naming.
  Bytes stream =
      Concat({JobStartPlain, Hex("1B 70 00 32 32"), FirstPageStartTopOfForm,
              Hex("1D 56 42 00 1B 4A 00 1B 4A 24 1D 56 41 00"), DocumentEndPlain, Hex("1B 70 03 46 46 03 1B 40"),
              Hex("1B 70 01 FA FA 1B 70 03 00 00 00 1B 70 03 07 09 01 1D 65 78 05")});
  ViewResult result = RunView({}, stream);
  EXPECT_EQ(result.status, 0);
  // Drawer times are in units of 2 ms: 32 hex is 50, so 100 ms, and FA hex is 250, so 500 ms. The
  // buzzer total counts commands, not repeats, and includes the silent one and the one with no
  // known pattern, which makes 3. Values without a name, such as t1 7 with t2 9 or n=5, are listed
  // as they are and do not end the run with an error.
  EXPECT_EQ(result.out, "       0  Initialize\n"
                        "       2  JobSetup\n"
                        "       7  MotionUnits      1/203 inch across and down\n"
                        "      11  DrawerPulse      drawer 1, pulse on 100 ms, off 100 ms\n"
                        "      16  DocumentBegin\n"
                        "      19  TopOfFormSetup\n"
                        "      23  TopOfFormSwitch  on\n"
                        "      27  FeedCutPartial   partial cut\n"
                        "      31  FeedDots         0 dot rows, 0.00 mm\n"
                        "      34  FeedDots         36 dot rows, 4.50 mm\n"
                        "      37  FeedCutFull      full cut\n"
                        "      41  DocumentEnd\n"
                        "      44  TopOfFormSwitch  off\n"
                        "      48  Buzzer           pattern 2 (t1 70, t2 70), 3 repeats\n"
                        "      54  Initialize\n"
                        "      56  DrawerPulse      drawer 2, pulse on 500 ms, off 500 ms\n"
                        "      61  Buzzer           pattern 0 (silent)\n"
                        "      67  Buzzer           no known pattern (t1 7, t2 9), 1 repeat\n"
                        "      73  TopOfFormSwitch  n=5 (neither off nor on)\n"
                        "summary\n"
                        "bands           0\n"
                        "dot rows        0 printed\n"
                        "paper advanced  36 dot rows, 4.50 mm\n"
                        "cuts            1 partial, 1 full\n"
                        "drawer pulses   drawer 1: 1, drawer 2: 1\n"
                        "buzzer          3\n"
                        "paper           80 mm roll, widest band 0 of 72 bytes (no band, the default)\n");
}

// One bad stream and what the tool must say about it. The message is compared whole, after the
// tool's name and up to the newline, so the wording and both forms of the offset are part of the
// test.
struct Malformed
{
  const char *name;
  Bytes stream;
  std::size_t commandsBefore; // commands listed before the error
  std::string message;        // on standard error
};

TEST(Listing, MalformedStreamsStopWithTheOffset)
{
  // Two kinds of error point at different places. An unknown byte is reported at its own offset:
  // in 1B 40 1B 64 03 that is byte 3, the 64. A command cut short is reported at its first byte:
  // the band after the 11-byte job start is named at byte 11, needs 6 + 48 = 54 bytes and has 6 +
  // 10 = 16.
  const Malformed cases[] = {
      {"unknown first byte", Hex("00 1B 40"), 0, "byte 0 (0x0): unknown byte 00 (a command starts with 1B or 1D)"},
      {"text after the job start", Concat({JobStartPlain, Hex("41 42")}), 3,
       "byte 11 (0xb): unknown byte 41 (a command starts with 1B or 1D)"},
      {"unknown ESC command", Hex("1B 40 1B 64 03"), 1, "byte 3 (0x3): unknown byte 64 after ESC"},
      {"unknown GS e letter", Hex("1D 65 7B"), 0, "byte 2 (0x2): unknown byte 7B after GS e"},
      {"ESC p output that is neither drawer nor buzzer", Hex("1B 70 02 32 32"), 0,
       "byte 2 (0x2): unknown byte 02 after ESC p (drawer 00 or 01, buzzer 03)"},
      {"motion units other than 203", Hex("1D 50 CB B4"), 0,
       "byte 3 (0x3): unknown byte B4 in GS P (expected CB CB)"},
      {"cut with a feed", Hex("1D 56 41 10"), 0, "byte 3 (0x3): unknown byte 10 in GS V (expected 00)"},
      {"band cut short", Concat({JobStartPlain, Hex("1D 65 76 05 01 30"), Repeat(0x03, 10)}), 3,
       "byte 11 (0xb): RasterBand (GS e v) x=5 w=1 h=48 cut short: needs 54 bytes, the stream ends after 16"},
      {"band head cut short", Hex("1B 4A 01 1D 65 76 05 01"), 1,
       "byte 3 (0x3): RasterBand (GS e v) head cut short: needs 6 bytes, the stream ends after 5"},
      {"feed cut short", Hex("1B 40 1B 4A"), 1,
       "byte 2 (0x2): FeedDots (ESC J) cut short: needs 3 bytes, the stream ends after 2"},
      {"job setup cut short", Hex("1B 40 1D 65 75 43"), 1,
       "byte 2 (0x2): JobSetup (GS e u) cut short: needs 5 bytes, the stream ends after 4"},
      {"lone ESC", Hex("1B"), 0, "byte 0 (0x0): ESC command cut short: needs 2 bytes, the stream ends after 1"},
  };
  for (const Malformed &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string png = ScratchDir() + "/malformed.png";
    // The cases share one path, so the picture of the case before must go first; otherwise the
    // access check at the end could pass on an old file.
    std::remove(png.c_str());
    ViewResult result = RunView({"--list", "--png", png}, c.stream);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "wj5300pos-view: " + c.message + "\n");
    // The summary follows the listing even after an error. The listing has one line per command,
    // so the newlines ahead of the summary count the commands listed before the error.
    std::size_t listed = result.out.find("summary\n");
    ASSERT_NE(listed, std::string::npos);
    EXPECT_EQ(std::count(result.out.begin(), result.out.begin() + static_cast<long>(listed), '\n'),
              static_cast<long>(c.commandsBefore));
    EXPECT_EQ(access(png.c_str(), R_OK), 0) << "what came before is still drawn";
  }
}

// The boundaries come from the parser's own result on the whole stream, so this checks that a
// prefix is treated consistently with it; the listing tests above pin the offsets themselves.
TEST(Listing, EveryCutOfAStreamEndsAtTheCommandItCuts)
{
  // Parse every prefix of a filter-like stream: it is whole exactly at a
  // command boundary, else the error names the start of the cut command.
  Bytes stream = Concat({JobStartPlain, Hex("1B 70 03 14 3C 02 1B 70 01 32 32"), FirstPageStartPlain,
                         Hex("1D 56 42 00 1D 65 77 00"), WorkedPage, Hex("1D 56 41 00"), JobEndPlain});
  StreamParse whole;
  ASSERT_TRUE(ParseCommandStream(stream.data(), stream.size(), &whole)) << whole.error;
  std::vector<std::size_t> starts;
  for (const StreamCommand &command : whole.commands)
    starts.push_back(command.offset);
  // The end of the stream counts as a boundary too, so that the full-length prefix is expected to
  // parse. It also makes the index of a boundary equal to the number of whole commands before it.
  starts.push_back(stream.size());

  for (std::size_t size = 0; size <= stream.size(); ++size)
  {
    SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
    Bytes prefix(stream.begin(), stream.begin() + static_cast<long>(size));
    StreamParse parse;
    bool ok = ParseCommandStream(prefix.data(), prefix.size(), &parse);
    // next is the first boundary beyond size, so the one before it is the last at or below size.
    // With boundaries 0, 2, 7, ... a prefix of 4 bytes gives cutStart 2 and one whole command,
    // while a prefix of 7 gives cutStart 7 and must parse with two. Since the first boundary is 0,
    // next is never begin() and stepping back is valid, even for the empty prefix.
    auto next = std::upper_bound(starts.begin(), starts.end(), size);
    std::size_t cutStart = *(next - 1);
    EXPECT_EQ(ok, cutStart == size);
    if (!ok)
    {
      EXPECT_EQ(parse.errorOffset, cutStart);
      EXPECT_NE(parse.error.find("cut short"), std::string::npos) << parse.error;
    }
    EXPECT_EQ(parse.commands.size(), static_cast<std::size_t>(next - 1 - starts.begin()));
  }
}

// Each feed is 3 bytes long and advances the paper by FF hex, 255 dot rows, the most its one-byte
// count can hold. Both the offsets and the row totals in the test below rest on these two numbers.
Bytes Feeds(int count)
{
  Bytes feeds;
  for (int i = 0; i < count; ++i)
    feeds = Concat({feeds, Hex("1B 4A FF")});
  return feeds;
}

TEST(Listing, OverlongPaperIsCutOffAndReported)
{
  struct Overlong
  {
    const char *name;
    Bytes stream;
    int widthBytes;
    std::uint32_t rows;
    std::string message;
  };
  // One band row and 600 full feeds: 153001 rows against the length cap;
  // row 1 + 514 feeds of 255 reach 131071, the next one, at 7 + 514 * 3,
  // crosses it.  A band at x 255 widens the paper to 510 bytes, and the
  // bitmap cap then allows 16 MiB / 510 = 32896 rows: 129 feeds fit.
  const Overlong cases[] = {
      {"long paper", Concat({Hex("1D 65 76 47 01 01 FF"), Feeds(600)}), 72, 131072,
       "byte 1549 (0x60d): the paper is 153001 dot rows long; only the first 131072 (16400 mm) are rendered"},
      {"wide paper", Concat({Hex("1D 65 76 FF FF 01"), Repeat(0xFF, 255), Feeds(200)}), 510, 32896,
       "byte 648 (0x288): the paper is 51001 dot rows long; only the first 32896 (4116 mm) are rendered"},
  };
  for (const Overlong &c : cases)
  {
    SCOPED_TRACE(c.name);
    StreamParse parse;
    ASSERT_TRUE(ParseCommandStream(c.stream.data(), c.stream.size(), &parse));
    PaperBitmap paper;
    // A false return still leaves a usable bitmap: the paper up to the cap is decoded, and error
    // says where the cap was crossed and how long the paper would have been.
    EXPECT_FALSE(DecodePaper(parse, &paper));
    EXPECT_EQ(paper.widthBytes, c.widthBytes);
    EXPECT_EQ(paper.rows, c.rows);
    // The bitmap is packed, one bit per dot and no padding between rows, so its size is exactly
    // rows times widthBytes.
    EXPECT_EQ(paper.bits.size(), std::size_t{c.rows} * static_cast<std::size_t>(c.widthBytes));
    // This is the last byte of row 0. Both bands end there, at 71 + 1 = 72 and at 255 + 255 = 510
    // bytes, so it shows that the band's right edge was kept.
    EXPECT_EQ(paper.bits[static_cast<std::size_t>(c.widthBytes) - 1], 0xFF);
    EXPECT_EQ(paper.error, c.message);

    std::string png = ScratchDir() + "/overlong.png";
    ViewResult result = RunView({"--png", png}, c.stream);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "wj5300pos-view: " + c.message + "\n");
  }
}

struct Rgb
{
  std::uint8_t r, g, b;
  // Besides the direct comparisons, std::find and the comparison of colour vectors in the marks
  // test rely on this operator.
  bool operator==(const Rgb &o) const
  {
    return r == o.r && g == o.g && b == o.b;
  }
};

// A decoded image as packed rows of 3 bytes per pixel, top row first. At does not check its
// arguments, so callers must keep x below width and y below height.
struct Picture
{
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb At(unsigned x, unsigned y) const
  {
    // Widening y first makes the whole offset a size_t calculation.
    const std::uint8_t *p = rgb.data() + (std::size_t{y} * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

// Reads the file through libpng's simplified API, which converts whatever the file holds to 8-bit
// RGB. On a false return the picture may already have its size set but no valid pixels, so callers
// assert on the result before using it.
bool ReadPng(const std::string &path, Picture *picture)
{
  png_image image;
  // libpng wants the structure zeroed and the version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it. The
  // row stride of 0 passed below means rows packed without gaps, which is what Picture::At
  // assumes.
  image.format = PNG_FORMAT_RGB;
  picture->width = image.width;
  picture->height = image.height;
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

TEST(Preview, PngShowsEveryDotAndMarksCutsDrawersAndBuzzer)
{
  // Two bands, one far right of the printable width, a feed, a partial cut,
  // a drawer pulse and the buzzer.
  Bytes stream = Concat({JobStartPlain, Hex("1D 65 76 02 03 02 01 00 80 FF F0 03"), Hex("1B 4A 0A"),
                         Hex("1D 65 76 4F 02 01 0F 55"), Hex("1D 56 42 00 1B 70 00 32 32 1B 70 03 14 3C 02")});
  StreamParse parse;
  ASSERT_TRUE(ParseCommandStream(stream.data(), stream.size(), &parse));
  PaperBitmap paper;
  ASSERT_TRUE(DecodePaper(parse, &paper));
  // The second band starts at byte 79 and is 2 bytes wide, so the paper is 81 bytes wide instead
  // of the 72 of the 80 mm head. The rows are 2 of the first band, 10 of the feed and 1 of the
  // second band, 13 in all.
  EXPECT_EQ(paper.widthBytes, 0x4F + 2) << "the paper widens to the widest band";
  ASSERT_EQ(paper.rows, 13u);
  // The bits of each byte come out reversed: in the stream the lowest bit is the leftmost dot, in
  // the bitmap the highest is. So 01 00 80 becomes 80 00 01, and F0 becomes 0F in the next row.
  EXPECT_EQ(ToHex(Bytes(paper.bits.begin() + 2, paper.bits.begin() + 5)), "80 00 01");
  EXPECT_EQ(ToHex(Bytes(paper.bits.begin() + 81 + 2, paper.bits.begin() + 81 + 5)), "FF 0F C0");
  EXPECT_EQ(ToHex(Bytes(paper.bits.begin() + 12 * 81 + 79, paper.bits.begin() + 12 * 81 + 81)), "F0 AA");

  std::string path = ScratchDir() + "/preview.png";
  ViewResult result = RunView({"--png", path}, stream);
  ASSERT_EQ(result.status, 0) << result.err;
  Picture picture;
  ASSERT_TRUE(ReadPng(path, &picture));
  unsigned paperWidth = 81 * 8;
  ASSERT_GT(picture.width, paperWidth);
  ASSERT_GE(picture.height, paper.rows);

  const Rgb black{0, 0, 0}, white{255, 255, 255};
  for (unsigned y = 0; y < paper.rows; ++y)
    for (unsigned x = 0; x < paperWidth; ++x)
    {
      // Highest bit first, matching the bitmap's order: x 0 tests 80 hex of a byte, x 7 tests 01.
      bool dot = paper.bits[y * 81 + x / 8] & (0x80 >> (x % 8));
      ASSERT_TRUE(picture.At(x, y) == (dot ? black : white)) << "pixel " << x << "," << y;
    }

  // The cut runs across the paper right below the last row; the margin holds
  // a mark in the drawer's and one in the buzzer's colour.
  const Rgb cut{220, 30, 30}, drawer{30, 90, 220}, buzzer{20, 150, 60};
  EXPECT_TRUE(picture.At(0, 13) == cut);
  // It is enough here that each colour appears somewhere in the margin; the next test checks exact
  // places.
  bool seen[2] = {false, false};
  for (unsigned y = 0; y < picture.height; ++y)
    for (unsigned x = paperWidth; x < picture.width; ++x)
    {
      seen[0] = seen[0] || picture.At(x, y) == drawer;
      seen[1] = seen[1] || picture.At(x, y) == buzzer;
    }
  EXPECT_TRUE(seen[0]);
  EXPECT_TRUE(seen[1]);
}

TEST(Preview, ManyMarksAtOneRowAreDrawnAsTheirRowsMarks)
{
  // A dot at row 0; at row 1 three partial cuts, then a drawer pulse; at
  // row 11 a full cut, then 5000 partial cuts; at row 21 (the paper's end)
  // the buzzer.  Each row shows the dashes of the cuts it holds, the tick
  // of its last mark, and the labels stack downwards until 2048 rows below
  // the paper, where the remaining marks find no room for theirs.
  Bytes partialCut = Hex("1D 56 42 00");
  // Built once and appended in place; the 5000 copies make the labels run out of room long before
  // the marks do.
  Bytes manyCuts;
  for (int i = 0; i < 5000; ++i)
    manyCuts.insert(manyCuts.end(), partialCut.begin(), partialCut.end());
  Bytes stream = Concat({JobStartPlain, Hex("1D 65 76 00 01 01 80"), partialCut, partialCut, partialCut,
                         Hex("1B 70 00 32 32 1B 4A 0A 1D 56 41 00"), manyCuts, Hex("1B 4A 0A 1B 70 03 14 3C 02")});
  std::string path = ScratchDir() + "/many-marks.png";
  ViewResult result = RunView({"--paper", "80", "--png", path}, stream);
  ASSERT_EQ(result.status, 0) << result.err;
  Picture picture;
  ASSERT_TRUE(ReadPng(path, &picture));
  // --paper 80 gives 72 * 8 = 576 dots. The paper ends after the band's 1 row and two feeds of 10,
  // and the labels begin 12 pixels to the right of its edge.
  const unsigned paperWidth = 576, paperRows = 21, labelX = paperWidth + 12;
  // 115 labels, 18 rows apart from row 1, the last one 14 rows high.
  ASSERT_EQ(picture.height, 1u + 18 * 114 + 14);

  const Rgb black{0, 0, 0}, white{255, 255, 255}, margin{214, 214, 214};
  const Rgb cut{220, 30, 30}, drawer{30, 90, 220}, buzzer{20, 150, 60};
  for (unsigned y = 0; y < paperRows + 3; ++y)
  {
    // Cuts are drawn 2 rows high as dashes repeating every 16 pixels, 6 wide for a partial cut and
    // 12 for a full one. At row 11 the partial dashes fall inside the full cut's, so the width
    // stays 12.
    unsigned dash = (y == 1 || y == 2) ? 6 : (y == 11 || y == 12) ? 12 : 0;
    for (unsigned x = 0; x < paperWidth; ++x)
    {
      // The order of the choices matters: a dash covers paper and margin alike, rows from 21 on
      // are margin, and only then does the dot count. That dot is at x 7 because the band's byte
      // 80 has just its highest bit set, the rightmost dot.
      Rgb want = x % 16 < dash ? cut : y >= paperRows ? margin : (y == 0 && x == 7) ? black : white;
      ASSERT_TRUE(picture.At(x, y) == want) << "pixel " << x << "," << y;
    }
    // The last mark of a row decides the tick: the drawer pulse after three cuts at row 1, a
    // partial cut at row 11, the buzzer at row 21. The 8 pixels of the tick stop short of the
    // labels.
    Rgb tick = (y == 1 || y == 2) ? drawer : (y == 11 || y == 12) ? cut : (y == 21 || y == 22) ? buzzer : margin;
    for (unsigned x = paperWidth; x < paperWidth + 8; ++x)
      ASSERT_TRUE(picture.At(x, y) == tick) << "tick pixel " << x << "," << y;
  }

  // Label colours by rows: the drawer's is the fourth, the buzzer's has none.
  auto labelColours = [&](unsigned top) {
    // Collects the distinct colours other than the margin's in the 14 rows of one label. A correct
    // label yields exactly one, so blended edges or an overlap with a neighbour of another colour
    // would fail the comparison.
    std::vector<Rgb> seen;
    for (unsigned y = top; y < top + 14; ++y)
      for (unsigned x = labelX; x < picture.width; ++x)
        if (!(picture.At(x, y) == margin) && std::find(seen.begin(), seen.end(), picture.At(x, y)) == seen.end())
          seen.push_back(picture.At(x, y));
    return seen;
  };
  for (unsigned k = 0; k < 115; ++k)
  {
    SCOPED_TRACE("label " + std::to_string(k));
    EXPECT_EQ(labelColours(1 + 18 * k), std::vector<Rgb>{k == 3 ? drawer : cut});
  }
}

// The paper is the roll's print head: asked for with --paper, else told by
// the widest band; a band wider than the head widens it.
TEST(Preview, PaperIsTheRollTheStreamWasMadeFor)
{
  // The three bands end at bytes 48, 0x01 + 48 = 49 and 0x09 + 72 = 81: just inside the 58 mm
  // head, one byte past it, and past the 80 mm head's 72.
  Bytes band48 = Concat({Hex("1D 65 76 00 30 01"), Repeat(0xFF, 48)}); // across the 58 mm head
  Bytes band49 = Concat({Hex("1D 65 76 01 30 01"), Repeat(0xFF, 48)}); // one byte past it
  Bytes band81 = Concat({Hex("1D 65 76 09 48 01"), Repeat(0xFF, 72)});
  struct Case
  {
    const char *name;
    Bytes stream;
    std::vector<std::string> args;
    int widthBytes;
    const char *summary;
  };
  // widthBytes is the width drawn, while the summary's second number is the head's width, and the
  // two part when a band is wider than the head. With 58 asked for and a band ending at 49, the
  // summary says 49 of 48 but the picture is 49 bytes wide.
  const Case cases[] = {
      {"58 mm head inferred",
       band48,
       {},
       48,
       "58 mm roll, widest band 48 of 48 bytes (no band reaches past its head)"},
      {"past the 58 mm head",
       band49,
       {},
       72,
       "80 mm roll, widest band 49 of 72 bytes (a band reaches past the 58 mm head)"},
      {"no band", Hex("1B 4A 10"), {}, 72, "80 mm roll, widest band 0 of 72 bytes (no band, the default)"},
      {"80 mm asked for", band48, {"--paper", "80"}, 72, "80 mm roll, widest band 48 of 72 bytes (as asked)"},
      {"58 mm asked for", Hex("1B 4A 10"), {"--paper=58"}, 48, "58 mm roll, widest band 0 of 48 bytes (as asked)"},
      {"58 mm asked for, a wider band",
       band49,
       {"--paper", "58"},
       49,
       "58 mm roll, widest band 49 of 48 bytes (as asked)"},
      {"wider than the 80 mm head",
       band81,
       {},
       81,
       "80 mm roll, widest band 81 of 72 bytes (a band reaches past the 58 mm head)"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string png = ScratchDir() + "/roll.png";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--list", "--png", png});
    ViewResult result = RunView(args, c.stream);
    ASSERT_EQ(result.status, 0) << result.err;
    // The newlines on both sides make this match a whole summary line, not part of one.
    EXPECT_NE(result.out.find(std::string("\npaper           ") + c.summary + "\n"), std::string::npos)
        << result.out;
    Picture picture;
    ASSERT_TRUE(ReadPng(png, &picture));
    EXPECT_EQ(picture.width, unsigned(c.widthBytes * 8 + MarginPixels));
  }
  // Without the option an empty stream ends with status 0, so the 2 here can come from the
  // rejected value alone.
  for (const char *bad : {"57", "A4", ""})
    EXPECT_EQ(RunView({"--paper", bad}, Bytes()).status, 2) << bad;
  EXPECT_NE(RunView({"--help"}, Bytes()).out.find("--paper MM"), std::string::npos);
}

// Usage errors and a missing input file share status 2, which sets them apart from the 1 of a bad
// stream. An empty stream is no error: it has a summary with zero counts.
TEST(Preview, UsageAndUnreadableInput)
{
  ViewResult usage = RunView({"--bogus"}, Bytes());
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: wj5300pos-view"), std::string::npos);
  ViewResult missing = RunView({ScratchDir() + "/no-such-stream"}, Bytes());
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
  ViewResult empty = RunView({}, Bytes());
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.out.find("bands           0\n"), std::string::npos);
}

// One stream whose listing and picture fit in one stdio buffer, so that a
// failed write shows only at the final flush or close, and one whose listing
// and picture are many buffers long, so that it shows in the middle.
std::vector<std::pair<std::string, Bytes>> OutputSizes()
{
  // A band 48 hex = 72 bytes wide and 255 rows high, so 18360 data bytes follow.
  Bytes band = Hex("1D 65 76 00 48 FF");
  // The fixed seed gives the same stream in every run, and the unsigned arithmetic wraps by
  // definition. The top byte is taken because the low bits of such a generator repeat after short
  // periods and would compress well.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 72 * 255; ++i)
  {
    seed = seed * 1103515245u + 12345u;
    band.push_back(static_cast<std::uint8_t>(seed >> 24)); // noise: no PNG compresses it much
  }
  // The noise makes the picture large but is a single line in the listing, so these 400 feeds
  // supply the length there, one line each.
  Bytes feeds;
  for (int i = 0; i < 400; ++i)
    feeds = Concat({feeds, Hex("1B 4A 01")});
  return {{"small", Concat({JobStartPlain, FirstPageStartPlain, WorkedPage, JobEndPlain})},
          {"large", Concat({JobStartPlain, FirstPageStartPlain, band, feeds, JobEndPlain})}};
}

struct LostOutput
{
  const char *name;
  std::vector<std::string> args;
  ViewStdout where;
  std::string outPath; // standard output's file for ViewStdout::File
  std::string message; // on standard error, after the tool's name
};

// Expects the failure to be reported once and with status 2, for the short and the long output
// alike. The whole of standard error is compared, so a second message from a later flush or close
// would fail the test.
void ExpectOutputLost(const LostOutput &c)
{
  for (const auto &[size, stream] : OutputSizes())
  {
    SCOPED_TRACE(std::string(c.name) + ", " + size + " output");
    ViewResult result = RunView(c.args, stream, c.where, c.outPath);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "wj5300pos-view: " + c.message + "\n");
  }
}

TEST(Preview, OutputThatCannotBeWrittenIsAnIoError)
{
  std::string missing = ScratchDir() + "/no-such-folder/paper.png";
  // The picture cases cover a target that opens but cannot be written, and two that cannot be
  // opened as a file. The one with a good listing checks that a working standard output does not
  // hide the failed picture.
  const LostOutput cases[] = {
      {"listing to /dev/full",
       {"--list"},
       ViewStdout::DevFull,
       "",
       "cannot write standard output: No space left on device"},
      {"listing with standard output closed",
       {"--list"},
       ViewStdout::Closed,
       "",
       "cannot write standard output: Bad file descriptor"},
      {"listing to a pipe whose reader has gone",
       {"--list"},
       ViewStdout::ReaderGone,
       "",
       "cannot write standard output: Broken pipe"},
      {"picture to /dev/full",
       {"--png", "/dev/full"},
       ViewStdout::Captured,
       "",
       "cannot write /dev/full: No space left on device"},
      {"picture beside a good listing",
       {"--list", "--png", "/dev/full"},
       ViewStdout::Captured,
       "",
       "cannot write /dev/full: No space left on device"},
      {"picture into a missing folder",
       {"--png", missing},
       ViewStdout::Captured,
       "",
       "cannot write " + missing + ": No such file or directory"},
      {"picture onto a folder",
       {"--png", ScratchDir()},
       ViewStdout::Captured,
       "",
       "cannot write " + ScratchDir() + ": Is a directory"},
  };
  for (const LostOutput &c : cases)
    ExpectOutputLost(c);
}

// A small tmpfs filled to its last page; unmounted again at the end.
struct FullFilesystem
{
  std::string dir = ScratchDir() + "/full";
  std::string skipReason; // empty when mounted and full
  bool mounted = false;

  FullFilesystem()
  {
    // The result can be ignored: a folder that already exists will do, and if there is none the
    // mount fails and the test is skipped.
    mkdir(dir.c_str(), 0755);
    // Mounting needs privileges that many test environments lack, so a failure sets skipReason
    // rather than failing. mounted stays false, which keeps the destructor from unmounting
    // something it did not mount.
    if (mount("wj5300pos-full", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    {
      skipReason = std::string("cannot mount a tmpfs here (needs root): ") + std::strerror(errno);
      return;
    }
    mounted = true;
    int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    // Writes 4096-byte blocks until one fails; 64k holds at most 16 of them. ENOSPC is the one
    // acceptable end, since any other error would leave room on the filesystem and the tests would
    // prove nothing.
    while (fd >= 0 && write(fd, block, sizeof(block)) > 0)
    {
    }
    if (fd < 0 || errno != ENOSPC)
      skipReason = std::string("cannot fill the tmpfs: ") + std::strerror(errno);
    // Closed after errno has been checked, because close may change it.
    if (fd >= 0)
      close(fd);
  }
  ~FullFilesystem()
  {
    if (mounted)
      umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(Preview, OutputOnAFullFilesystemIsAnIoError)
{
  // Must outlive the runs below, as its destructor unmounts the folder they write to. It also runs
  // when the test is skipped, for instance when the mount worked but filling it did not.
  FullFilesystem full;
  if (!full.skipReason.empty())
    GTEST_SKIP() << full.skipReason;
  const LostOutput cases[] = {
      {"listing to a file",
       {"--list"},
       ViewStdout::File,
       full.dir + "/listing.txt",
       "cannot write standard output: No space left on device"},
      {"picture",
       {"--png", full.dir + "/paper.png"},
       ViewStdout::Captured,
       "",
       "cannot write " + full.dir + "/paper.png: No space left on device"},
  };
  for (const LostOutput &c : cases)
    ExpectOutputLost(c);
}

} // namespace
