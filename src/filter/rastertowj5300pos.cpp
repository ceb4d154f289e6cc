// rastertowj5300pos: CUPS filter for the WJ-5300 POS receipt printer.
// Reads 1-bit CUPS raster and writes the printer's command stream.
#include "rastertowj5300pos.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include "BandEncoder.h"
#include "CommandSet.h"
#include "DecimalText.h"
#include "EncoderState.h"
#include "JobSequences.h"
#include "OptionLookup.h"
#include "PageStart.h"
#include "PrinterOutput.h"

volatile std::sig_atomic_t Canceled = 0;

namespace
{

// Progress is reported once every 128 lines.
constexpr unsigned ProgressLineMask = 127;

// A whole message line to standard error in one write(2): what stdio makes
// of it too, since the job unbuffers standard error before it logs
// anything, but without stdio's path, for lines that come three a band.
// Continued after a short write and given up on an error, as stdio does.
void WriteStderr(const char *text, std::size_t length)
{
  while (length > 0)
  {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void WriteLogLine(void *, const char *text, std::size_t length)
{
  WriteStderr(text, length);
}

template <std::size_t N>
char *AppendText(char *out, const char (&text)[N])
{
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// "INFO: Printing Page %d, %d%% complete...\n", formatted by hand: it comes
// every 128 lines.
void ReportProgress(int page, int percent)
{
  char line[80];
  char *end = AppendText(line, "INFO: Printing Page ");
  end = AppendDecimal(end, page);
  end = AppendText(end, ", ");
  end = AppendDecimal(end, percent);
  end = AppendText(end, "% complete...\n");
  WriteStderr(line, static_cast<std::size_t>(end - line));
}

void ReportWriteFailure(const PrinterOutput &output)
{
  std::fprintf(stderr, "ERROR: Unable to write print data: %s\n", std::strerror(output.Error));
}

// A planar page of several colours holds the other colours' planes after
// the first one's cupsHeight rows; only the first is printed.  Reads past
// the rest, so that the next page's header is found where it is.  The
// reader knows how many rows the page holds and gives no more: for one
// colour it gives none.
void SkipOtherPlanes(cups_raster_t *ras, const cups_page_header_t &header, EncoderState &state)
{
  // The field is an enum filled from the stream with any 32-bit value,
  // which an enum may not be read as: compare its bytes.
  std::uint32_t colorOrder;
  static_assert(sizeof(colorOrder) == sizeof(header.cupsColorOrder), "header fields are 32 bits");
  std::memcpy(&colorOrder, &header.cupsColorOrder, sizeof(colorOrder));
  if (colorOrder != CUPS_ORDER_PLANAR)
    return;
  while (!Canceled && cupsRasterReadPixels(ras, state.LineBuffer, header.cupsBytesPerLine) != 0)
  {
  }
}

// Prints one page; false when the printer could not be written to, or
// after the allocation failure has ended the process.
bool PrintPage(ppd_file_t *ppd, cups_raster_t *ras, const cups_page_header_t &header, EncoderState &state,
               PageStartJob &pageJob, const PrinterOutput &output)
{
  if (!StartPage(ppd, &header, state, pageJob))
  {
    std::fputs("ERROR: Unable to allocate memory!\n", stderr);
    // What was written so far still goes to the printer.
    if (!FlushSink(*state.Sink))
      ReportWriteFailure(output);
    std::exit(1);
  }

  bool allLinesRead = true;
  for (unsigned y = 0; y < header.cupsHeight; ++y)
  {
    if (Canceled)
    {
      allLinesRead = false;
      break;
    }
    if ((y & ProgressLineMask) == 0)
    {
      // Unsigned 32-bit, as the scheduler has always been shown it.
      unsigned percent = (100u * y) / header.cupsHeight;
      ReportProgress(state.Page, static_cast<int>(percent));
    }
    if (cupsRasterReadPixels(ras, state.LineBuffer, header.cupsBytesPerLine) == 0)
    {
      allLinesRead = false;
      break;
    }
    EncodeLine(state, state.LineBuffer);
    if (state.Sink->Failed)
    {
      ReleasePage(state);
      return false;
    }
  }
  if (allLinesRead)
    SkipOtherPlanes(ras, header, state);

  EndPage(state);
  return !state.Sink->Failed;
}

} // namespace

void CancelJob(int sig)
{
  (void)sig;
  Canceled = 1;
}

bool OpenJobPpd(int argc, char *argv[], const char *usage, JobPpd &job)
{
  // Unbuffered, so that every message reaches the scheduler at once.
  std::setbuf(stderr, nullptr);

  if (argc < 6 || argc > 7)
  {
    std::fputs(usage, stderr);
    return false;
  }

  const char *ppdPath = std::getenv("PPD");
  job.Ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  if (!job.Ppd)
  {
    std::fputs("ERROR: Unable to open PPD file!\n", stderr);
    return false;
  }

  ppdMarkDefaults(job.Ppd);
  job.Options = nullptr;
  job.NumOptions = cupsParseOptions(argv[5], 0, &job.Options);
  if (job.NumOptions != 0 && job.Options)
    cupsMarkOptions(job.Ppd, job.NumOptions, job.Options);
  return true;
}

int RunFilterJob(int argc, char *argv[])
{
  JobPpd job;
  if (!OpenJobPpd(argc, argv, "ERROR: rastertowj5300pos job-id user title copies options [file]\n", job))
    return 1;
  ppd_file_t *ppd = job.Ppd;
  cups_option_t *options = job.Options;
  int num_options = job.NumOptions;

  int fd = 0;
  bool rasterFileOpened = false;
  if (argc == 7)
  {
    fd = open(argv[6], O_RDONLY);
    if (fd == -1)
    {
      cupsFreeOptions(num_options, options);
      std::perror("ERROR: Unable to open raster file - ");
      sleep(1);
      return 1;
    }
    rasterFileOpened = true;
  }

  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);

  Canceled = 0;
  std::signal(SIGTERM, CancelJob);

  // Static: the output buffer is too large for the stack, and one process
  // runs one job.
  static PrinterOutput output;
  output.Fd = 1;
  output.Used = 0;
  output.Error = 0;
  OutputSink sink = MakePrinterSink(output);
  EncoderState state;
  state.Sink = &sink;
  state.Log.Line = WriteLogLine;
  state.Options = ReadJobOptions(ppd);
  PageStartJob pageJob = ReadPageStartJob(ppd, FindJobPageSizeName(num_options, options));
  cupsFreeOptions(num_options, options);

  StartJob(state);

  state.Page = 0;
  bool delivered = true;
  cups_page_header_t header;
  while (cupsRasterReadHeader(ras, &header))
  {
    if (Canceled)
      break;
    // Held at the int limit: past it the count would overflow.
    if (state.Page < INT_MAX)
      ++state.Page;
    std::fprintf(stderr, "PAGE: %d %d\n", state.Page, static_cast<int>(header.NumCopies));
    delivered = PrintPage(ppd, ras, header, state, pageJob, output);
    if (!delivered || Canceled)
      break;
  }

  if (delivered)
  {
    EndJob(state);
    // The job end sequence must reach the printer before success is told.
    delivered = FlushSink(sink);
  }

  ppdClose(ppd);
  cupsRasterClose(ras);
  if (rasterFileOpened)
    close(fd);

  if (!delivered)
  {
    ReportWriteFailure(output);
    return 1;
  }
  if (state.Page)
  {
    std::fputs("INFO: Ready to print.\n", stderr);
    return 0;
  }
  std::fputs("ERROR: No pages found!\n", stderr);
  return 1;
}
