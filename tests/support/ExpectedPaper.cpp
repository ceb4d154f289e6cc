/*
 * Builds the paper rows a raster should print as and reports where decoded paper departs from
 * them. AppendExpectedPage applies the blank-line choice to one page, and ExpectedPaper repeats it
 * over a job at offset 0. On the other side StreamPaperDifference parses a command stream, decodes
 * it to a bitmap, cuts that into rows with PaperRows and hands both papers to PaperDifference.
 */
#include "ExpectedPaper.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace wjtest
{

namespace
{

// Paper fed after every page, in dot rows.
constexpr std::size_t PageEndFeedRows = 36;

// Bytes past the print width do not count, so a line inked only there is blank; min keeps a short
// line in range.
bool HasInk(const Bytes &line, int printBytesPerLine)
{
  std::size_t examined = std::min(line.size(), static_cast<std::size_t>(std::max(0, printBytesPerLine)));
  return std::any_of(line.begin(), line.begin() + static_cast<long>(examined),
                     [](std::uint8_t b) { return b != 0; });
}

} // namespace

void AppendExpectedPage(const RasterPage &page, int cutPosition, int leftOffset, int printBytesPerLine,
                        std::vector<Bytes> &paper)
{
  std::size_t height = page.lines.size();
  // No line has the index height, so first still equals it when no ink was found; last means
  // something only when there is ink.
  std::size_t first = height;
  std::size_t last = 0;
  for (std::size_t y = 0; y < height; ++y)
    if (HasInk(page.lines[y], printBytesPerLine))
    {
      first = std::min(first, y);
      last = y;
    }
  bool anyInk = first < height;
  bool dropsTop = cutPosition == 1 || cutPosition == 2;
  bool dropsBottom = cutPosition == 0 || cutPosition == 2;
  bool dropsInklessPage = dropsTop || dropsBottom;

  std::size_t width = static_cast<std::size_t>(std::max(0, printBytesPerLine - leftOffset));
  for (std::size_t y = 0; y < height; ++y)
  {
    // With 10 lines and ink on 3 and 6, cutPosition 0 keeps 0 to 6, 1 keeps 3 to 9 and 2 keeps 3
    // to 6. Blank lines between inked ones stay.
    bool keep = anyInk ? !((y < first && dropsTop) || (y > last && dropsBottom)) : !dropsInklessPage;
    if (!keep)
      continue;
    Bytes row(width, 0);
    for (std::size_t c = 0; c < width; ++c)
    {
      // A negative leftOffset widens the row: with -2, columns 0 and 1 have no source and stay 0,
      // and column 2 takes byte 0.
      long source = static_cast<long>(c) + leftOffset;
      if (source >= 0 && source < printBytesPerLine)
        row[c] = page.lines[y][static_cast<std::size_t>(source)];
    }
    paper.push_back(row);
  }
  paper.insert(paper.end(), PageEndFeedRows, Bytes(width, 0));
}

std::vector<Bytes> ExpectedPaper(const std::vector<RasterPage> &pages, int cutPosition)
{
  std::vector<Bytes> paper;
  for (const RasterPage &page : pages)
  {
    if (page.header.cupsBytesPerLine > 80)
      throw std::invalid_argument("a page wider than 80 bytes prints the columns its geometry gives");
    AppendExpectedPage(page, cutPosition, 0, static_cast<int>(page.header.cupsBytesPerLine), paper);
  }
  return paper;
}

std::vector<Bytes> PaperRows(const PaperBitmap &paper)
{
  std::size_t width = static_cast<std::size_t>(paper.widthBytes);
  std::vector<Bytes> rows;
  for (std::size_t y = 0; y < paper.rows; ++y)
  {
    auto row = paper.bits.begin() + static_cast<long>(y * width);
    rows.emplace_back(row, row + static_cast<long>(width));
  }
  return rows;
}

std::string PaperDifference(const std::vector<Bytes> &expected, const std::vector<Bytes> &paper)
{
  // Unequal row counts end the comparison here, so the loop can index both papers by y.
  if (paper.size() != expected.size())
    return "the paper has " + std::to_string(paper.size()) + " rows, " + std::to_string(expected.size()) +
           " expected";
  for (std::size_t y = 0; y < expected.size(); ++y)
  {
    std::size_t span = std::max(paper[y].size(), expected[y].size());
    for (std::size_t c = 0; c < span; ++c)
    {
      std::uint8_t got = c < paper[y].size() ? paper[y][c] : 0;
      std::uint8_t want = c < expected[y].size() ? expected[y][c] : 0;
      if (got != want)
        return "first difference at paper row " + std::to_string(y) + ", byte " + std::to_string(c) + ": " +
               ToHex({got}) + ", expected " + ToHex({want});
    }
  }
  return "";
}

std::string StreamPaperDifference(const Bytes &stream, const std::vector<Bytes> &expected)
{
  StreamParse parse;
  if (!ParseCommandStream(stream.data(), stream.size(), &parse))
    return "preview reader: " + parse.error;
  PaperBitmap paper;
  if (!DecodePaper(parse, &paper))
    return "preview decoder: " + paper.error;
  return PaperDifference(expected, PaperRows(paper));
}

} // namespace wjtest
