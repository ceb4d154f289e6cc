// libcups' ippLength, which PAPPL 1.3.1 calls to measure a response for
// its Content-Length: the response's compression-supported is cut to
// "none" before it is measured (DocumentCompression.h), so that the bytes
// ippWrite sends are the bytes announced.
#include <cups/cups.h>

#include "DocumentCompression.h"
#include "NextSymbol.h"

extern "C" std::size_t ippLength(ipp_t *ipp)
{
  static const auto length = FindNextFunction<std::size_t (*)(ipp_t *)>("ippLength");
  if (!length)
    return 0;
  if (ipp && ippGetState(ipp) == IPP_STATE_IDLE)
    OfferNoCompression(ipp);
  return length(ipp);
}
