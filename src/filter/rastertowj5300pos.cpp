// rastertowj5300pos: CUPS filter for the WJ-5300 POS receipt printer.
// Reads 1-bit CUPS raster and writes the printer's command stream.
//
// The PPD and raster interfaces used here are deprecated in libcups 2.4,
// but a PPD-driven filter has no replacement for them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "rastertowj5300pos.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include "BandEncoder.h"
#include "FilterState.h"
#include "JobSequences.h"
#include "PageStart.h"

FilterState Filter;

namespace
{

// Progress is reported once every 128 lines.
constexpr unsigned ProgressLineMask = 127;

void PrintPage(ppd_file_t *ppd, cups_raster_t *ras, cups_page_header_t *header)
{
  StartPage(ppd, header);

  for (unsigned y = 0; y < header->cupsHeight; ++y)
  {
    if (Filter.Canceled)
      break;
    if ((y & ProgressLineMask) == 0)
    {
      // Unsigned 32-bit, as the scheduler has always been shown it.
      unsigned percent = (100u * y) / header->cupsHeight;
      std::fprintf(stderr, "INFO: Printing Page %d, %d%% complete...\n", Filter.Page, static_cast<int>(percent));
    }
    if (cupsRasterReadPixels(ras, Filter.PixelBuffer, header->cupsBytesPerLine) == 0)
      break;
    OutputRaster(ppd);
  }

  EndPage(ppd);
}

} // namespace

void CancelJob(int sig)
{
  (void)sig;
  Filter.Canceled = 1;
}

int RunFilterJob(int argc, char *argv[])
{
  // Unbuffered, so that every message reaches the scheduler at once.
  std::setbuf(stderr, nullptr);

  if (argc < 6 || argc > 7)
  {
    std::fputs("ERROR: rastertowj5300pos job-id user title copies options [file]\n", stderr);
    return 1;
  }

  const char *ppdPath = std::getenv("PPD");
  ppd_file_t *ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  if (!ppd)
  {
    std::fputs("ERROR: Unable to open PPD file!\n", stderr);
    return 1;
  }

  ppdMarkDefaults(ppd);
  cups_option_t *options = nullptr;
  int num_options = cupsParseOptions(argv[5], 0, &options);
  if (num_options != 0 && options)
  {
    cupsMarkOptions(ppd, num_options, options);
    cupsFreeOptions(num_options, options);
  }

  int fd = 0;
  bool rasterFileOpened = false;
  if (argc == 7)
  {
    fd = open(argv[6], O_RDONLY);
    if (fd == -1)
    {
      std::perror("ERROR: Unable to open raster file - ");
      sleep(1);
      return 1;
    }
    rasterFileOpened = true;
  }

  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);

  Filter.Canceled = 0;
  std::signal(SIGTERM, CancelJob);

  StartJob(ppd);

  Filter.Page = 0;
  cups_page_header_t header;
  while (cupsRasterReadHeader(ras, &header))
  {
    if (Filter.Canceled)
      break;
    // Held at the int limit: past it the count would overflow.
    if (Filter.Page < INT_MAX)
      ++Filter.Page;
    std::fprintf(stderr, "PAGE: %d %d\n", Filter.Page, static_cast<int>(header.NumCopies));
    PrintPage(ppd, ras, &header);
    if (Filter.Canceled)
      break;
  }

  EndJob(ppd);

  ppdClose(ppd);
  cupsRasterClose(ras);
  if (rasterFileOpened)
    close(fd);

  if (Filter.Page)
  {
    std::fputs("INFO: Ready to print.\n", stderr);
    return 0;
  }
  std::fputs("ERROR: No pages found!\n", stderr);
  return 1;
}
