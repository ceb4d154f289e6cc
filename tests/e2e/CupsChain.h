// End-to-end helpers: run the real CUPS programs, read the raster they make,
// decode the printer stream the filter sends, and compare the two.
#pragma once

#include "FilterHarness.h"

#include <string>
#include <vector>

namespace wje2e
{

using wjtest::Bytes;

// The first of `names` found in PATH, /usr/sbin or /sbin; empty if none.
std::string FindProgram(const std::string &name);

// A fresh directory under /tmp that user lp can enter (mode 0755), removed
// with its contents when the test process exits.
std::string MakeTempDir(const std::string &tag);

struct Command
{
  std::vector<std::string> argv;
  std::vector<std::string> env; // NAME=value, added to the environment
  std::string stdoutPath;       // empty: captured into out
  int timeoutSeconds = 120;     // a hung program is killed, not waited for
};

struct CommandResult
{
  int status = -1; // exit status; -1 when killed or timed out
  bool timedOut = false;
  Bytes out;
  std::string err;
};

CommandResult RunCommand(const Command &command);

// A private ServerBin: filter/ holds links to every system filter and a
// root-owned 0755 copy of the built filter; the other folders link to the
// system's.  Returns its path.
std::string MakeServerBin(const std::string &dir);

// A cups-files.conf for cupsfilter naming that ServerBin.
std::string MakeCupsfilterConf(const std::string &dir, const std::string &serverBin);

struct RasterPage
{
  cups_page_header2_t header;
  std::vector<Bytes> lines;
};

// Every page of a CUPS raster file; empty when it cannot be read.
std::vector<RasterPage> ReadRasterFile(const std::string &path);

// The printer command stream, parsed command by command and played onto
// paper: bands land at their x, feeds add blank rows.
struct Paper
{
  bool ok = false;
  std::string error;
  std::vector<Bytes> rows;          // each PaperWidth bytes, raster bit order
  std::vector<std::size_t> bandRows; // indexes of rows printed by a band
  int bands = 0;
  int feeds = 0;
  int maxBandEnd = 0;               // largest x + w of any band
  std::vector<std::size_t> fullCuts;    // paper rows above which the paper was cut
  std::vector<std::size_t> partialCuts;
};

constexpr int PaperWidth = 81;

Paper PlayStream(const Bytes &stream);

// The same stream decoded by the preview tool's reader; an empty result
// when its paper matches `rows` dot for dot, else what differs.  Empty too
// when the tests are built without the preview tool.
std::string CompareWithPreview(const Bytes &stream, const std::vector<Bytes> &rows);

// The paper that raster pages should give: per page the rows kept by the
// zelCutPosition policy (each cut to bytesPerLine, padded to PaperWidth),
// then the page end feed of 36 rows.
std::vector<Bytes> ExpectedPaper(const std::vector<RasterPage> &pages, int cutPosition);

bool RowHasInk(const Bytes &row);
// Dot d of a row (raster bit order, dot 0 = bit 7 of byte 0).
bool DotSet(const Bytes &row, int dot);

bool StartsWith(const Bytes &data, const Bytes &prefix);
bool EndsWith(const Bytes &data, const Bytes &suffix);

std::string ReadText(const std::string &path);
Bytes ReadBinary(const std::string &path);

// A short plain-text order ticket, written into dir; returns its path.
std::string WriteOrderText(const std::string &dir);
// Two order tickets, a form feed between them: two pages.
std::string WriteTwoOrdersText(const std::string &dir);

// The same document rendered to CUPS raster by cupsfilter with a PPD of
// the source tree and `options` (-o values), for comparison with what was
// printed.
std::vector<RasterPage> RenderRaster(const std::string &dir, const std::string &document,
                                     const std::vector<std::string> &options,
                                     const std::string &ppd = "ppd/wj5300pos.ppd");

// Source-tree and build paths.
std::string SourcePath(const std::string &relative);
std::string FilterBinary();

} // namespace wje2e
