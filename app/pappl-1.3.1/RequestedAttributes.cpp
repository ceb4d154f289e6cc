// requested-attributes folded before PAPPL reads it; see the header.
#include <set>
#include <string>
#include <vector>

#include "RequestedAttributes.h"

void FoldRequestedAttributes(ipp_t *request)
{
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
  {
    const char *name = ippGetName(attr);
    if (!name || std::string(name) != "requested-attributes" || ippGetGroupTag(attr) != IPP_TAG_OPERATION)
      continue;
    int count = ippGetCount(attr);
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (int i = 0; i < count; ++i)
    {
      const char *value = ippGetString(attr, i, nullptr);
      if (value && seen.insert(value).second)
        kept.emplace_back(value);
    }
    if (kept.empty() || static_cast<int>(kept.size()) == count)
      continue;
    // The kept values at the end, then the front dropped: libcups 2.4
    // refuses to delete values that reach the last one.
    int first = count - static_cast<int>(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      ippSetString(request, &attr, first + static_cast<int>(i), kept[i].c_str());
    ippDeleteValues(request, &attr, 0, first);
  }
}
