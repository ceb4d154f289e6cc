// Up-times from 1; see the header.
#include "UpTimes.h"

#include <cstring>

// Walks the attributes of all groups in one pass and overwrites matching single integers in place,
// so 0 becomes 1 and 5 stays.
void RaiseUpTimes(ipp_t *message)
{
  for (ipp_attribute_t *attr = ippFirstAttribute(message); attr; attr = ippNextAttribute(message))
  {
    const char *name = ippGetName(attr);
    // Separators between groups have no name, and strcmp must not get null.
    if (!name || ippGetValueTag(attr) != IPP_TAG_INTEGER || ippGetCount(attr) != 1 || ippGetInteger(attr, 0) >= 1)
      continue;
    if (!std::strcmp(name, "printer-up-time") || !std::strcmp(name, "system-up-time") ||
        !std::strcmp(name, "job-printer-up-time"))
      ippSetInteger(message, &attr, 0, 1);
  }
}
