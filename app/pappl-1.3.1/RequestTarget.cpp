// The URI a request is for; see the header.
#include "RequestTarget.h"

#include <initializer_list>

ipp_attribute_t *FindTargetUri(ipp_t *request)
{
  for (const char *name : {"system-uri", "printer-uri", "job-uri"})
    if (ipp_attribute_t *uri = ippFindAttribute(request, name, IPP_TAG_URI))
      return uri;
  return nullptr;
}
