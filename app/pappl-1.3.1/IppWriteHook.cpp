// libcups' ippWrite, which PAPPL 1.3.1 calls to send each response (and
// libcups through its PLT for every message this process sends): up-times
// counted from 1 (UpTimes.h), and no compression offered
// (DocumentCompression.h) in a response sent without a measured length.
#include <cups/cups.h>

#include "DocumentCompression.h"
#include "NextSymbol.h"
#include "UpTimes.h"

extern "C" ipp_state_t ippWrite(http_t *http, ipp_t *ipp)
{
  static const auto write = FindNextFunction<ipp_state_t (*)(http_t *, ipp_t *)>("ippWrite");
  if (!write)
    return IPP_STATE_ERROR;
  // Once, before the first byte of the message goes out.
  if (ipp && ippGetState(ipp) == IPP_STATE_IDLE)
  {
    RaiseUpTimes(ipp);
    OfferNoCompression(ipp);
  }
  return write(http, ipp);
}
