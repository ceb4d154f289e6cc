// Reader for the receipt printer's command stream: parses what the filter
// sends, decodes the paper it would print and describes it for people.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class CommandKind : std::uint8_t
{
  Initialize,      // 1B 40
  JobSetup,        // 1D 65 75 43 01
  MotionUnits,     // 1D 50 CB CB
  Buzzer,          // 1B 70 03 t1 t2 n
  DrawerPulse,     // 1B 70 m t1 t2, m 00 or 01
  DocumentBegin,   // 1D 65 79
  TopOfFormSetup,  // 1D 65 77 00
  TopOfFormSwitch, // 1D 65 78 n
  DocumentEnd,     // 1D 65 7A
  FeedCutPartial,  // 1D 56 42 00
  FeedCutFull,     // 1D 56 41 00
  FeedDots,        // 1B 4A n
  RasterBand,      // 1D 65 76 x w h, then h rows of w bytes
};

struct StreamCommand
{
  std::size_t offset; // first byte of the command in the stream
  std::uint32_t row;  // paper row the command starts at (saturates)
  CommandKind kind;
  std::uint8_t param[3]; // variable parameters in stream order, unused ones 0
};

struct StreamParse
{
  std::vector<std::uint8_t> bytes;     // the stream as read, for the band data
  std::vector<StreamCommand> commands; // every whole command before any error
  std::uint64_t paperRows = 0;         // rows advanced by bands and feeds
  int widestBandEnd = 0;               // largest x + w of any band, in bytes
  int rollMillimetres = 80;            // the roll drawn: 58 or 80 (SetPaperRoll)
  bool rollInferred = true;            // told by the stream, not asked for
  int paperWidthBytes = 0;             // the roll's head, widened to the widest band
  bool ok = false;
  std::size_t errorOffset = 0; // offending byte, or start of the command cut short
  std::string error;           // names errorOffset; empty when ok
};

// The print head on each roll: 72 bytes (576 dots at 203 dpi) on the
// 80 mm roll, 48 bytes (384 dots) on the 58 mm one.
constexpr int PrintableWidthBytes = 72;
constexpr int PrintableWidthBytes58 = 48;

// The print head's width on the roll of that many millimetres (58 or 80).
constexpr int HeadWidthBytes(int rollMillimetres)
{
  return rollMillimetres == 58 ? PrintableWidthBytes58 : PrintableWidthBytes;
}
// The paper is rendered no longer than this (about 16 m at 203 dpi), and
// its bitmap no larger than MaxPaperBytes, so that a few bytes of feeds or
// one far-right band cannot ask for gigabytes.
constexpr std::uint32_t MaxPaperRows = 131072;
constexpr std::size_t MaxPaperBytes = 16u << 20;
// Streams above this size are refused before parsing; a receipt job is a
// few tens of kilobytes.
constexpr std::size_t MaxStreamBytes = 16u << 20;
constexpr double DotsPerInch = 203.0;

// Parses data as a command stream.  On failure the commands before the bad
// byte are kept and error names the byte offset.  Never reads past size.
// The roll is inferred: 80 mm when a band reaches past the 58 mm head or
// the stream has no band, else 58 mm.
bool ParseCommandStream(const std::uint8_t *data, std::size_t size, StreamParse *result);

// Draws the paper of the roll of that width (58 or 80 mm, as asked for):
// its head's width, or wider where a band reaches further.
void SetPaperRoll(StreamParse *parse, int millimetres, bool inferred);

// The paper as printed: rows of widthBytes bytes, leftmost dot in bit 7 and
// a set bit for a black dot, the layout of a 1-bit CUPS raster line.
struct PaperBitmap
{
  int widthBytes = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> bits;
  bool complete = false; // false when the paper was cut off at MaxPaperRows
  std::string error;
};

// Decodes the parsed commands into the paper bitmap.  Returns false, with
// the rows that fit, when the paper is longer than PaperRowLimit.
bool DecodePaper(const StreamParse &parse, PaperBitmap *paper);

// Rows that fit into the caps for a paper of this width.
std::uint32_t PaperRowLimit(int widthBytes);

const char *CommandName(CommandKind kind);
// Parameters in human units, for one listing line.
std::string DescribeCommand(const StreamCommand &command);
// "offset  name  parameters", without a line feed.
std::string FormatListingLine(const StreamCommand &command);

struct StreamSummary
{
  int bands = 0;
  std::uint64_t rowsPrinted = 0;
  std::uint64_t rowsAdvanced = 0;
  int partialCuts = 0;
  int fullCuts = 0;
  int drawerPulses[2] = {0, 0};
  int buzzers = 0;
  int rollMillimetres = 80;
  bool rollInferred = true;
  int widestBandEnd = 0;
};

StreamSummary SummariseStream(const StreamParse &parse);
// Several lines, each ending in a line feed.
std::string FormatSummary(const StreamSummary &summary);

// Buzzer pattern number (0 to 5) of a t1, t2 pair; -1 for none of them.
int BuzzerPattern(int t1, int t2, int n);
