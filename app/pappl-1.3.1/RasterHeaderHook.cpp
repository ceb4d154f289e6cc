// libcups' cupsRasterReadHeader2, which PAPPL 1.3.1 calls for each page
// header of a raster stream: a read that fails for an 8-bit page wider
// than the job's media, and for a page longer than any roll
// (GreyPageCheck.h).  libcups 3 names it otherwise,
// so with a PAPPL on libcups 3 this is never called.
#include <cups/raster.h>

#include "GreyPageCheck.h"
#include "NextSymbol.h"

extern "C" unsigned cupsRasterReadHeader2(cups_raster_t *r, cups_page_header2_t *h)
{
  static const auto read =
      FindNextFunction<unsigned (*)(cups_raster_t *, cups_page_header2_t *)>("cupsRasterReadHeader2");
  if (!read)
    return 0;
  unsigned ok = read(r, h);
  if (ok && h && (IsRefusedLongPage(*h) || IsRefusedGreyPage(*h)))
    return 0;
  return ok;
}
