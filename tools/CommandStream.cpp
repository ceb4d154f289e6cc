// Command stream reader.  Every read is checked against the end of the
// stream first; a hostile stream can only make it stop with a message.
#include "CommandStream.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace
{

constexpr std::array<std::uint8_t, 256> MakeBitReverseTable()
{
  // Bit n moves to bit 7 - n: 0x01 becomes 0x80 and 0x06 becomes 0x60.
  std::array<std::uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value)
  {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if (value & (1u << bit))
        reversed |= 0x80u >> bit;
    table[value] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}

// Band data holds the leftmost dot in bit 0, the paper bitmap in bit 7.
constexpr std::array<std::uint8_t, 256> BitReverse = MakeBitReverseTable();

// Declared apart from the definition to carry the attribute, which lets the compiler check each
// call's arguments against its format.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char *format, ...)
{
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts the text at 511 characters instead of overrunning the buffer.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

double RowsToMillimetres(std::uint64_t rows)
{
  return static_cast<double>(rows) * 25.4 / DotsPerInch;
}

// One parse in progress: the stream and the result being filled.
struct Reader
{
  // Points at the copy in result->bytes, not at the caller's buffer.
  const std::uint8_t *data;
  std::size_t size;
  StreamParse *result;
};

// Returns false so that a parse step can report and leave in one return statement. Commands added
// before the error stay in the result.
bool FailAt(Reader &reader, std::size_t offset, const std::string &message)
{
  reader.result->ok = false;
  reader.result->errorOffset = offset;
  reader.result->error = Printf("byte %zu (0x%zx): ", offset, offset) + message;
  return false;
}

bool FailUnknown(Reader &reader, std::size_t offset, const char *context)
{
  // The context follows the hex byte directly, so it has to start with a space.
  return FailAt(reader, offset, Printf("unknown byte %02X%s", reader.data[offset], context));
}

// needed counts the whole command from its first byte, not what is still absent. A stream that
// ends in 1B 4A reports that 3 bytes are needed and that it ends after 2.
bool FailShort(Reader &reader, std::size_t start, const char *what, std::size_t needed)
{
  return FailAt(
      reader, start,
      Printf("%s cut short: needs %zu bytes, the stream ends after %zu", what, needed, reader.size - start));
}

// Checks the fixed bytes of the command that starts at start.
bool MatchFixed(Reader &reader, std::size_t start, const std::uint8_t *fixed, std::size_t count, const char *what,
                const char *context)
{
  // Bytes are compared one by one, so a wrong byte is reported ahead of a missing one: 1D 50 00
  // fails as unknown byte 00 at its third byte, while 1D 50 CB fails as cut short.
  for (std::size_t i = 0; i < count; ++i)
  {
    std::size_t at = start + i;
    if (at >= reader.size)
      return FailShort(reader, start, what, count);
    if (reader.data[at] != fixed[i])
      return FailUnknown(reader, at, context);
  }
  return true;
}

std::uint32_t SaturatedRow(std::uint64_t rows)
{
  // Rows are counted in 64 bits but stored per command in 32. A saturated row is never below
  // paper->rows, so DecodePaper draws nothing for such a band.
  return rows > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(rows);
}

// The command records the paper row at which it starts. Callers must therefore add a feed's or
// band's rows to paperRows after this call, not before.
void AddCommand(Reader &reader, std::size_t offset, CommandKind kind, std::uint8_t p0 = 0, std::uint8_t p1 = 0,
                std::uint8_t p2 = 0)
{
  StreamCommand command{offset, SaturatedRow(reader.result->paperRows), kind, {p0, p1, p2}};
  reader.result->commands.push_back(command);
}

// Parses the command at *offset and moves past it.
bool ParseOneCommand(Reader &reader, std::size_t *offset)
{
  const std::uint8_t *d = reader.data;
  std::size_t at = *offset;
  // At least 1, because the loop in ParseWholeStream calls only while offset is below size; that
  // makes reading d[at] valid. Each success moves *offset on by 2 bytes or more, so the loop comes
  // to an end.
  std::size_t left = reader.size - at;

  if (d[at] == 0x1B)
  {
    if (left < 2)
      return FailShort(reader, at, "ESC command", 2);
    switch (d[at + 1])
    {
    case 0x40:
      AddCommand(reader, at, CommandKind::Initialize);
      *offset = at + 2;
      return true;
    case 0x4A:
      if (left < 3)
        return FailShort(reader, at, "FeedDots (ESC J)", 3);
      AddCommand(reader, at, CommandKind::FeedDots, d[at + 2]);
      reader.result->paperRows += d[at + 2];
      *offset = at + 3;
      return true;
    case 0x70:
      if (left < 3)
        return FailShort(reader, at, "ESC p", 3);
      // ESC p opens two commands of different length, and its third byte tells them apart: 03 is
      // followed by three parameters, 00 and 01 by two. The length can be checked only after that
      // byte is known.
      if (d[at + 2] == 0x03)
      {
        if (left < 6)
          return FailShort(reader, at, "Buzzer (ESC p 03)", 6);
        AddCommand(reader, at, CommandKind::Buzzer, d[at + 3], d[at + 4], d[at + 5]);
        *offset = at + 6;
        return true;
      }
      if (d[at + 2] == 0x00 || d[at + 2] == 0x01)
      {
        if (left < 5)
          return FailShort(reader, at, "DrawerPulse (ESC p)", 5);
        AddCommand(reader, at, CommandKind::DrawerPulse, d[at + 2], d[at + 3], d[at + 4]);
        *offset = at + 5;
        return true;
      }
      return FailUnknown(reader, at + 2, " after ESC p (drawer 00 or 01, buzzer 03)");
    default:
      return FailUnknown(reader, at + 1, " after ESC");
    }
  }

  if (d[at] == 0x1D)
  {
    if (left < 2)
      return FailShort(reader, at, "GS command", 2);
    switch (d[at + 1])
    {
    case 0x50: {
      static const std::uint8_t fixed[] = {0x1D, 0x50, 0xCB, 0xCB};
      if (!MatchFixed(reader, at, fixed, sizeof(fixed), "MotionUnits (GS P)", " in GS P (expected CB CB)"))
        return false;
      AddCommand(reader, at, CommandKind::MotionUnits);
      *offset = at + sizeof(fixed);
      return true;
    }
    case 0x56: {
      // Three bytes are enough to read the selector, but the message gives the length of the full
      // command, 4.
      if (left < 3)
        return FailShort(reader, at, "cut (GS V)", 4);
      if (d[at + 2] != 0x41 && d[at + 2] != 0x42)
        return FailUnknown(reader, at + 2, " after GS V (expected 41 or 42)");
      bool full = d[at + 2] == 0x41;
      // Not static, since it holds the selector of this very command. That byte was checked above,
      // so the comparison can fail only on the last one.
      const std::uint8_t fixed[] = {0x1D, 0x56, d[at + 2], 0x00};
      if (!MatchFixed(reader, at, fixed, sizeof(fixed), full ? "FeedCutFull (GS V A)" : "FeedCutPartial (GS V B)",
                      " in GS V (expected 00)"))
        return false;
      AddCommand(reader, at, full ? CommandKind::FeedCutFull : CommandKind::FeedCutPartial);
      *offset = at + sizeof(fixed);
      return true;
    }
    case 0x65:
      // The one case that does not return: GS e commands go on to the second switch below, which
      // picks by the third byte.
      break;
    default:
      return FailUnknown(reader, at + 1, " after GS");
    }

    if (left < 3)
      return FailShort(reader, at, "GS e command", 3);
    switch (d[at + 2])
    {
    case 0x75: {
      static const std::uint8_t fixed[] = {0x1D, 0x65, 0x75, 0x43, 0x01};
      if (!MatchFixed(reader, at, fixed, sizeof(fixed), "JobSetup (GS e u)", " in GS e u (expected 43 01)"))
        return false;
      AddCommand(reader, at, CommandKind::JobSetup);
      *offset = at + sizeof(fixed);
      return true;
    }
    case 0x76: {
      // Width and height lie in the head, so the head must be complete before the size of the data
      // can be worked out.
      if (left < 6)
        return FailShort(reader, at, "RasterBand (GS e v) head", 6);
      std::uint8_t x = d[at + 3];
      std::uint8_t w = d[at + 4];
      std::uint8_t h = d[at + 5];
      // One byte per column and row after the 6-byte head: w=72 and h=24 need 6 + 1728 = 1734
      // bytes. The largest possible band needs 6 + 255 * 255 = 65031. x only shifts the band and
      // adds no data.
      std::size_t needed = 6 + std::size_t{w} * std::size_t{h};
      if (left < needed)
        return FailShort(reader, at, Printf("RasterBand (GS e v) x=%u w=%u h=%u", x, w, h).c_str(), needed);
      AddCommand(reader, at, CommandKind::RasterBand, x, w, h);
      // The paper moves by h rows even when w is 0.
      reader.result->paperRows += h;
      // The end is the first byte column right of the band: x=3 and w=77 give 80. SetPaperRoll
      // later makes the bitmap at least this wide.
      reader.result->widestBandEnd = std::max(reader.result->widestBandEnd, int{x} + int{w});
      *offset = at + needed;
      return true;
    }
    case 0x77: {
      static const std::uint8_t fixed[] = {0x1D, 0x65, 0x77, 0x00};
      if (!MatchFixed(reader, at, fixed, sizeof(fixed), "TopOfFormSetup (GS e w)", " in GS e w (expected 00)"))
        return false;
      AddCommand(reader, at, CommandKind::TopOfFormSetup);
      *offset = at + sizeof(fixed);
      return true;
    }
    case 0x78:
      if (left < 4)
        return FailShort(reader, at, "TopOfFormSwitch (GS e x)", 4);
      // Any value of the parameter is accepted here; DescribeCommand points out one that is
      // neither 0 nor 1.
      AddCommand(reader, at, CommandKind::TopOfFormSwitch, d[at + 3]);
      *offset = at + 4;
      return true;
    case 0x79:
      // The command is just these three bytes, and the check before the switch has covered them.
      AddCommand(reader, at, CommandKind::DocumentBegin);
      *offset = at + 3;
      return true;
    case 0x7A:
      AddCommand(reader, at, CommandKind::DocumentEnd);
      *offset = at + 3;
      return true;
    default:
      return FailUnknown(reader, at + 2, " after GS e");
    }
  }

  return FailUnknown(reader, at, " (a command starts with 1B or 1D)");
}

// The commands of the stream, into result; false at the first bad byte.
bool ParseWholeStream(const std::uint8_t *data, std::size_t size, StreamParse *result)
{
  // Tested before the stream is copied, so an oversized one costs no memory.
  if (size > MaxStreamBytes)
  {
    result->errorOffset = MaxStreamBytes;
    result->error =
        Printf("stream of %zu bytes is larger than the %zu MiB this reader takes", size, MaxStreamBytes >> 20);
    return false;
  }
  // The result keeps its own copy because DecodePaper reads band data from it by command offset,
  // possibly long after the caller's buffer is gone. An empty stream skips the copy, so data is
  // not touched when size is 0.
  if (size > 0)
    result->bytes.assign(data, data + size);
  Reader reader{result->bytes.data(), size, result};
  std::size_t offset = 0;
  while (offset < size)
    if (!ParseOneCommand(reader, &offset))
      return false;
  // Set only when every byte belonged to a complete command. An empty stream passes too, with no
  // commands.
  result->ok = true;
  return true;
}

} // namespace

void SetPaperRoll(StreamParse *parse, int millimetres, bool inferred)
{
  parse->rollMillimetres = millimetres;
  parse->rollInferred = inferred;
  int head = HeadWidthBytes(millimetres);
  // The wider of the two, so that a band reaching past the chosen roll's head still fits into the
  // bitmap. DecodePaper relies on this for its column index. widestBandEnd must be final, so call
  // this after parsing.
  parse->paperWidthBytes = std::max(head, parse->widestBandEnd);
}

bool ParseCommandStream(const std::uint8_t *data, std::size_t size, StreamParse *result)
{
  *result = StreamParse{};
  // The roll is set after a failed parse as well, so the commands before the bad byte can still be
  // listed and drawn.
  bool ok = ParseWholeStream(data, size, result);
  // The stream names no roll.  A band past the 58 mm head means 80 mm; a
  // stream whose bands all fit that head is taken for the 58 mm roll.
  bool narrow = result->widestBandEnd > 0 && result->widestBandEnd <= PrintableWidthBytes58;
  // Without any band widestBandEnd is 0, narrow is false and the roll is 80 mm.
  SetPaperRoll(result, narrow ? 58 : 80, true);
  return ok;
}

std::uint32_t PaperRowLimit(int widthBytes)
{
  // The byte limit divided by the row width, so wider paper may get fewer rows. A width below 1
  // counts as 1, which keeps the division defined.
  std::size_t byWidth = MaxPaperBytes / static_cast<std::size_t>(std::max(widthBytes, 1));
  return static_cast<std::uint32_t>(std::min<std::size_t>(MaxPaperRows, byWidth));
}

bool DecodePaper(const StreamParse &parse, PaperBitmap *paper)
{
  *paper = PaperBitmap{};
  paper->widthBytes = parse.paperWidthBytes;
  paper->complete = true;
  std::uint64_t rows = parse.paperRows;
  std::uint32_t limit = PaperRowLimit(paper->widthBytes);
  // Too long a paper is shortened, not refused: the first rows are still drawn, and complete and
  // the return value become false.
  if (rows > limit)
  {
    rows = limit;
    paper->complete = false;
    for (const StreamCommand &command : parse.commands)
    {
      // The same advances that ParseOneCommand adds to paperRows: the feed length or the band
      // height, and 0 for the rest.
      std::uint64_t advance = command.kind == CommandKind::FeedDots     ? command.param[0]
                              : command.kind == CommandKind::RasterBand ? command.param[2]
                                                                        : 0;
      // Finds the first command that crosses the limit, for the message. Under a limit of 1000, a
      // band of 24 rows at row 990 reaches 1014 and is the one named. The sum is 64 bits wide and
      // cannot wrap.
      if (command.row + advance > limit)
      {
        paper->error = Printf("byte %zu (0x%zx): the paper is %" PRIu64
                              " dot rows long; only the first %u (%.0f mm) are rendered",
                              command.offset, command.offset, parse.paperRows, limit, RowsToMillimetres(limit));
        break;
      }
    }
  }
  paper->rows = static_cast<std::uint32_t>(rows);
  std::size_t stride = static_cast<std::size_t>(paper->widthBytes);
  // Starts with all bits 0, so feeds and the columns beside a band need no drawing of their own.
  paper->bits.assign(std::size_t{paper->rows} * stride, 0);

  for (const StreamCommand &command : parse.commands)
  {
    if (command.kind != CommandKind::RasterBand)
      continue;
    std::size_t x = command.param[0];
    std::size_t w = command.param[1];
    std::size_t h = command.param[2];
    // The offset is that of the command's first byte, and 6 skips the head. The parser has already
    // made sure that w * h bytes follow.
    const std::uint8_t *band = parse.bytes.data() + command.offset + 6;
    for (std::size_t y = 0; y < h; ++y)
    {
      std::uint64_t row = std::uint64_t{command.row} + y;
      // Rows only grow within a band, so the first one past the end finishes it.
      if (row >= paper->rows)
        break;
      std::uint8_t *line = paper->bits.data() + static_cast<std::size_t>(row) * stride;
      // x + c stays below widestBandEnd and so within the stride. Bytes are stored rather than
      // combined, as each band starts on the row after the one before it and none overlap.
      for (std::size_t c = 0; c < w; ++c)
        line[x + c] = BitReverse[band[y * w + c]];
    }
  }
  return paper->complete;
}

const char *CommandName(CommandKind kind)
{
  switch (kind)
  {
  case CommandKind::Initialize:
    return "Initialize";
  case CommandKind::JobSetup:
    return "JobSetup";
  case CommandKind::MotionUnits:
    return "MotionUnits";
  case CommandKind::Buzzer:
    return "Buzzer";
  case CommandKind::DrawerPulse:
    return "DrawerPulse";
  case CommandKind::DocumentBegin:
    return "DocumentBegin";
  case CommandKind::TopOfFormSetup:
    return "TopOfFormSetup";
  case CommandKind::TopOfFormSwitch:
    return "TopOfFormSwitch";
  case CommandKind::DocumentEnd:
    return "DocumentEnd";
  case CommandKind::FeedCutPartial:
    return "FeedCutPartial";
  case CommandKind::FeedCutFull:
    return "FeedCutFull";
  case CommandKind::FeedDots:
    return "FeedDots";
  case CommandKind::RasterBand:
    return "RasterBand";
  }
  // Reached only by a value outside the enumerators above. Leaving out a default label lets the
  // compiler warn when a new kind has no name here.
  return "?";
}

int BuzzerPattern(int t1, int t2, int n)
{
  // The index is the pattern number: timings 70 and 70 give 2, while 20 and 70 match no row and
  // give -1.
  static const int timings[6][2] = {{0, 0}, {20, 60}, {70, 70}, {100, 100}, {5, 25}, {15, 25}};
  // Zero timings mean silence only together with a repeat count of 0. For the other patterns n
  // plays no part.
  if (t1 == 0 && t2 == 0)
    return n == 0 ? 0 : -1;
  for (int pattern = 1; pattern < 6; ++pattern)
    if (timings[pattern][0] == t1 && timings[pattern][1] == t2)
      return pattern;
  return -1;
}

std::string DescribeCommand(const StreamCommand &command)
{
  int p0 = command.param[0];
  int p1 = command.param[1];
  int p2 = command.param[2];
  switch (command.kind)
  {
  case CommandKind::MotionUnits:
    return "1/203 inch across and down";
  case CommandKind::Buzzer: {
    int pattern = BuzzerPattern(p0, p1, p2);
    if (pattern == 0)
      return "pattern 0 (silent)";
    std::string name = pattern > 0 ? Printf("pattern %d", pattern) : std::string("no known pattern");
    return Printf("%s (t1 %d, t2 %d), %d repeat%s", name.c_str(), p0, p1, p2, p2 == 1 ? "" : "s");
  }
  case CommandKind::DrawerPulse:
    // The stream numbers drawers from 0 and counts time in steps of 2 ms: a parameter of 25 stands
    // for 50 ms.
    return Printf("drawer %d, pulse on %d ms, off %d ms", p0 + 1, 2 * p1, 2 * p2);
  case CommandKind::TopOfFormSwitch:
    return p0 == 0 ? "off" : p0 == 1 ? "on" : Printf("n=%d (neither off nor on)", p0);
  case CommandKind::FeedCutPartial:
    return "partial cut";
  case CommandKind::FeedCutFull:
    return "full cut";
  case CommandKind::FeedDots:
    return Printf("%d dot row%s, %.2f mm", p0, p0 == 1 ? "" : "s",
                  RowsToMillimetres(static_cast<std::uint64_t>(p0)));
  case CommandKind::RasterBand: {
    // Eight dots to a byte, with the last dot included: x=3 and w=77 cover dots 24-639. The text
    // ends in "row" so that the next step can add the plural.
    std::string text = Printf("x=%d w=%d h=%d  dots %d-%d, row", p0, p1, p2, 8 * p0, 8 * (p0 + p1) - 1);
    // A height of 24 at row 100 gives "rows 100-123". Heights of 1 and 0 name just the starting
    // row, because with 0 the computed end would lie before the start.
    if (p2 > 1)
      text +=
          Printf("s %u-%" PRIu64, command.row, std::uint64_t{command.row} + static_cast<std::uint64_t>(p2) - 1);
    else
      text += Printf(" %u", command.row);
    return text;
  }
  default:
    return "";
  }
}

std::string FormatListingLine(const StreamCommand &command)
{
  std::string text =
      Printf("%8zu  %-16s %s", command.offset, CommandName(command.kind), DescribeCommand(command).c_str());
  // Commands without a description leave the padding of the name column at the end of the line.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// Counts from the command list alone, so it also works for a stream that failed part way, covering
// the commands before the error.
StreamSummary SummariseStream(const StreamParse &parse)
{
  StreamSummary summary;
  summary.rollMillimetres = parse.rollMillimetres;
  summary.rollInferred = parse.rollInferred;
  summary.widestBandEnd = parse.widestBandEnd;
  for (const StreamCommand &command : parse.commands)
  {
    switch (command.kind)
    {
    case CommandKind::RasterBand:
      ++summary.bands;
      summary.rowsPrinted += command.param[2];
      // Bands count as printed and as advanced, feeds only as advanced. A band of 24 rows and a
      // feed of 10 give 24 printed and 34 advanced.
      summary.rowsAdvanced += command.param[2];
      break;
    case CommandKind::FeedDots:
      summary.rowsAdvanced += command.param[0];
      break;
    case CommandKind::FeedCutPartial:
      ++summary.partialCuts;
      break;
    case CommandKind::FeedCutFull:
      ++summary.fullCuts;
      break;
    case CommandKind::DrawerPulse:
      // The parser lets through only 0 and 1; the mask keeps the index within the two counters for
      // a command from elsewhere.
      ++summary.drawerPulses[command.param[0] & 1];
      break;
    case CommandKind::Buzzer:
      ++summary.buzzers;
      break;
    default:
      break;
    }
  }
  return summary;
}

std::string FormatSummary(const StreamSummary &summary)
{
  std::string text = "summary\n";
  text += Printf("bands           %d\n", summary.bands);
  text += Printf("dot rows        %" PRIu64 " printed\n", summary.rowsPrinted);
  text += Printf("paper advanced  %" PRIu64 " dot rows, %.2f mm\n", summary.rowsAdvanced,
                 RowsToMillimetres(summary.rowsAdvanced));
  text += Printf("cuts            %d partial, %d full\n", summary.partialCuts, summary.fullCuts);
  text += Printf("drawer pulses   drawer 1: %d, drawer 2: %d\n", summary.drawerPulses[0], summary.drawerPulses[1]);
  text += Printf("buzzer          %d\n", summary.buzzers);
  // The order of the tests matters. A roll that was asked for needs no reason from the bands, and
  // the case without bands has to come before the roll is compared, since it would otherwise be
  // put down to a band past the 58 mm head.
  const char *why = !summary.rollInferred           ? "as asked"
                    : summary.widestBandEnd == 0    ? "no band, the default"
                    : summary.rollMillimetres == 58 ? "no band reaches past its head"
                                                    : "a band reaches past the 58 mm head";
  text += Printf("paper           %d mm roll, widest band %d of %d bytes (%s)\n", summary.rollMillimetres,
                 summary.widestBandEnd, HeadWidthBytes(summary.rollMillimetres), why);
  return text;
}
