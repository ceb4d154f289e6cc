// Test harness: writes raster streams with libcups' own writer and PPD
// fixtures, runs the real filter binary and captures what it wrote.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ByteCapture.h"
#include "JobBytes.h"
#include "PpdText.h"
#include "ScratchFiles.h"

namespace wjtest
{

// ---------------------------------------------------------------- raster

struct RasterPage
{
  cups_page_header2_t header;
  std::vector<Bytes> lines; // each cupsBytesPerLine bytes; missing lines are not written
};

// A 1-bit black page header: bytesPerLine bytes a line, height lines.
cups_page_header2_t MakeHeader(unsigned bytesPerLine, unsigned height, unsigned dpi = 203);

// A page of `height` blank lines whose lines can then be set.
RasterPage BlankPage(unsigned bytesPerLine, unsigned height, unsigned dpi = 203);

// A page of `height` lines, each with ink in its leftmost dot only.
RasterPage InkPage(unsigned height, unsigned bytesPerLine = 72);

// Serialises pages with cupsRasterOpen/cupsRasterWriteHeader2/WritePixels.
// mode CUPS_RASTER_WRITE (uncompressed) or CUPS_RASTER_WRITE_COMPRESSED.
Bytes WriteRaster(const std::vector<RasterPage> &pages, cups_mode_t mode = CUPS_RASTER_WRITE);

// Every page of a raster file as libcups' reader gives it: a page holds the
// lines read before the first that could not be; none when the file cannot
// be opened.
std::vector<RasterPage> ReadRaster(const std::string &path);

// The project's own PPD file.
std::string ProjectPpdPath();

// ---------------------------------------------------------------- running

struct FilterRun
{
  std::vector<std::string> args;      // argv[1..]; default: 5 standard ones with empty options
  std::string ppdText;                // written to a file and named in PPD
  std::string ppdPath;                // used instead of ppdText when set
  bool unsetPpd = false;              // PPD absent from the environment
  Bytes stdinBytes;                   // standard input
  bool rasterAsFile = false;          // pass stdinBytes as the 7th argument instead
  long addressSpaceLimit = 0;         // RLIMIT_AS for the child, 0: none
  long fileSizeLimit = 0;             // RLIMIT_FSIZE for the child, SIGXFSZ ignored; 0: none
  bool closeStdout = false;           // child starts with standard output closed
  bool brokenPipeStdout = false;      // standard output a pipe whose reading end is closed
  bool ignoreSigpipe = false;         // child starts with SIGPIPE ignored instead of at its default
  std::string stdoutPath;             // standard output opened from this path (say /dev/full); out stays empty
  bool pipeStdout = false;            // standard output a pipe that the harness reads to its end
  bool nonBlockingStdout = false;     // that pipe's writing end non-blocking
  bool slowReader = false;            // the harness reads that pipe in small pieces with pauses
};

struct FilterResult
{
  Bytes out;                       // standard output
  std::string err;                 // standard error, raw
  std::vector<std::string> lines;  // standard error, one entry per line
  int status = -1;                 // exit status, -1 when killed by a signal
  int signal = 0;                  // terminating signal, 0 when exited
};

// Runs the filter to completion.  Options string is args[4] (argv[5]).
// With WJ_RECORD_RUNS naming a folder, every run on plain standard streams
// is also saved there as a case (SaveRun), labelled with the running test,
// with what the filter did as expected-out, expected-err, expected-status.
FilterResult RunFilter(const FilterRun &run);
// Shorthand: standard arguments with `options`, raster on standard input.
FilterResult RunFilter(const std::string &ppdText, const Bytes &raster, const std::string &options = "");

// Runs the filter with a packet socket as standard output, so that each
// write the filter makes arrives as one entry: shows where it flushes.
std::vector<Bytes> RunFilterWrites(const std::string &ppdText, const Bytes &raster);

// A filter started with a pipe as standard input, for cancellation tests.
struct LiveFilter
{
  int pid = -1;
  int stdinFd = -1;  // write end
  int stderrFd = -1; // read end
  std::string outPath;
  std::string errSoFar;
};

LiveFilter StartFilter(const std::string &ppdText, const std::string &options = "");
// Writes all bytes to the filter's standard input (SIGPIPE ignored).
void Feed(LiveFilter &live, const Bytes &bytes);
// Reads standard error until `text` appears (or 10 s pass); true when seen.
bool WaitForStderr(LiveFilter &live, const std::string &text);
// Waits until the filter has installed its SIGTERM handler.
bool WaitForTermHandler(LiveFilter &live);
// Closes standard input and collects the result.
FilterResult Finish(LiveFilter &live);

// Runs the filter on stream and cancels it: once the first `fed` bytes are
// in and `waitFor` has appeared on its standard error (empty: once its
// SIGTERM handler is installed), SIGTERM is sent `signals` times, then the
// rest of the stream follows.  Opening the stream reads the 4-byte sync word
// before the handler goes in, so `fed` is at least 4 for an empty waitFor.
FilterResult RunWithSigterm(const std::string &ppdText, const Bytes &stream, std::size_t fed,
                            const std::string &waitFor, int signals = 1);

// ---------------------------------------------------------------- cases

// Saves run as a case folder that scripts/run-corpus.sh replays with any
// build of the filter, so that builds for other processors can be compared
// with this one byte for byte.  The folder, dir/<digest of its contents>,
// holds: args (each argument NUL-terminated), stdin, ppd (the PPD; absent
// with no-ppd, PPD unset, or ppd-missing, PPD naming no file), the files
// that the arguments name, by their names there, and label.  Identical runs
// share one folder, whose label file has a line for each distinct label.  Not for runs with an address-space limit or unusual
// standard streams, which a plain replay does not reproduce.  Returns the
// folder.
std::string SaveRun(const std::string &dir, const FilterRun &run, const std::string &label);

// ---------------------------------------------------------------- bytes

// The page bytes of a job run with a PPD that sets none of the job and
// page-start options: the output without its job start, first page start
// and job end sequences.  The output unchanged when it lacks them.
Bytes PagesOf(const Bytes &out);

// The standard error lines that start with prefix.
std::vector<std::string> LinesStartingWith(const FilterResult &result, const std::string &prefix);

} // namespace wjtest
