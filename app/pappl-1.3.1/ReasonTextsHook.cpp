// PAPPL 1.3.1's status line doubles the stop after the last state reason
// (ReasonTexts.h).  libpappl calls papplClientGetLocString through its
// PLT, so its pages get this one: PAPPL's text, without the stop for the
// state reasons.  A libpappl linked with -Bsymbolic-functions would bypass
// this.
#include <pappl/pappl.h>

#include "NextSymbol.h"
#include "ReasonTexts.h"

extern "C" const char *papplClientGetLocString(pappl_client_t *client, const char *s)
{
  static const auto library =
      FindNextFunction<const char *(*)(pappl_client_t *, const char *)>("papplClientGetLocString");
  return ReasonTextWithoutStop(s, library ? library(client, s) : s);
}
