// libcups' ippRead, which PAPPL 1.3.1 calls to read each request: the one
// place where the application sees a request before PAPPL acts on it.
// libcups calls it through its own PLT too, so every IPP message this
// process reads passes here, the responses its subcommands read included.
#include <cups/cups.h>

#include "GreyPageCheck.h"
#include "JobOrigin.h"
#include "NextSymbol.h"
#include "RequestRefusal.h"
#include "RequestedAttributes.h"

extern "C" ipp_state_t ippRead(http_t *http, ipp_t *ipp)
{
  static const auto read = FindNextFunction<ipp_state_t (*)(http_t *, ipp_t *)>("ippRead");
  if (!read)
    return IPP_STATE_ERROR;
  ipp_state_t state = read(http, ipp);
  if (state == IPP_STATE_DATA && ipp)
  {
    NoteRequestTarget(ipp);
    FoldRequestedAttributes(ipp);
    RecordJobOrigin(http, ipp);
    MarkRefusedRequest(http, ipp);
  }
  return state;
}
