// Documents taken uncompressed only; see the header.
#include "DocumentCompression.h"

#include <cstring>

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
