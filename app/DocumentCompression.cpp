// Documents are taken uncompressed only.  PAPPL 1.3.1 offers gzip and
// deflate and spools what they inflate to without a bound: 204 KB of gzip
// became a 200 MB spool file.  A bound would have to sit inside PAPPL's
// copy of the document, whose error path is where a busy printer's lock
// was found held; and receipts are a few kilobytes, so compression saves
// nothing worth that.  The request check refuses any other compression
// (client-error-attributes-or-values-not-supported, PAPPL then discards the
// data), and the printer's attributes offer none: cut from each response
// before PAPPL measures it for its Content-Length (this executable defines
// libcups' ippLength, which PAPPL calls for that) and before it is written
// (ippWrite, RequestCheck.cpp), for a response sent without a length.
#include <cstring>
#include <dlfcn.h>

#include "PrinterApp.h"

bool IsAcceptedCompression(ipp_attribute_t *attr)
{
  const char *name = ippGetName(attr);
  if (!name || std::strcmp(name, "compression") != 0)
    return true;
  const char *value = ippGetString(attr, 0, nullptr);
  return ippGetCount(attr) == 1 && value && !std::strcmp(value, "none");
}

void OfferNoCompression(ipp_t *message)
{
  for (ipp_attribute_t *attr = ippFirstAttribute(message); attr; attr = ippNextAttribute(message))
  {
    const char *name = ippGetName(attr);
    int count = ippGetCount(attr);
    if (name && !std::strcmp(name, "compression-supported") && count > 1)
    {
      // "none" last, the rest dropped from the front: libcups 2.4 refuses
      // to delete values that reach the last one.
      ippSetString(message, &attr, count - 1, "none");
      ippDeleteValues(message, &attr, 0, count - 1);
    }
  }
}

extern "C" std::size_t ippLength(ipp_t *ipp)
{
  using LengthFunction = std::size_t (*)(ipp_t *);
  static LengthFunction length = reinterpret_cast<LengthFunction>(dlsym(RTLD_NEXT, "ippLength"));
  if (!length)
    return 0;
  if (ipp && ippGetState(ipp) == IPP_STATE_IDLE)
    OfferNoCompression(ipp);
  return length(ipp);
}
