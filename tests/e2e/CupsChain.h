// End-to-end helpers: run the real CUPS programs, read the raster they make,
// decode the printer stream the filter sends, and compare the two.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ExpectedPaper.h"
#include "FilterHarness.h"
#include "ProcessRunner.h"

namespace wje2e
{

using wjtest::Bytes;
using wjtest::ExpectedPaper;
using wjtest::MakeTempDir;
using wjtest::ProgramResult;
using wjtest::ProgramRun;
using wjtest::RasterPage;
using wjtest::ReadFileBytes;
using wjtest::ReadFileText;
using wjtest::ReadRaster;
using wjtest::RunProgram;
using wjtest::StreamPaperDifference;

using wjtest::FindProgram;

// The mode of the temporary folders: cupsd runs filters as lp, which must
// enter every folder on the way.
constexpr mode_t SchedulerCanEnter = 0755;

// A private ServerBin: filter/ holds links to every system filter and a
// root-owned 0755 copy of the built filter; the other folders link to the
// system's.  Returns its path.
std::string MakeServerBin(const std::string &dir);

// A cups-files.conf for cupsfilter naming that ServerBin.
std::string MakeCupsfilterConf(const std::string &dir, const std::string &serverBin);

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

bool RowHasInk(const Bytes &row);
// Dot d of a row (raster bit order, dot 0 = bit 7 of byte 0).
bool DotSet(const Bytes &row, int dot);

bool StartsWith(const Bytes &data, const Bytes &prefix);
bool EndsWith(const Bytes &data, const Bytes &suffix);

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
