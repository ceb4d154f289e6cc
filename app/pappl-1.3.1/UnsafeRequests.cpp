// IPP requests that PAPPL 1.3.1 cannot take safely; see the header.
#include "UnsafeRequests.h"

#include <array>
#include <cstring>

#include <pappl/pappl.h>

namespace
{

struct SettableAttribute
{
  const char *Name;
  ipp_tag_t Syntax;
  int MaxValues;
};

// PAPPL 1.3.1's own table of settable printer attributes (printer-ipp.c):
// it refuses any other syntax or more values (after reading them), as the
// request check does before it.
constexpr std::array<SettableAttribute, 21> SettableAttributes = {{
    {"label-mode-configured", IPP_TAG_KEYWORD, 1},
    {"label-tear-off-configured", IPP_TAG_INTEGER, 1},
    {"media-col-default", IPP_TAG_BEGIN_COLLECTION, 1},
    {"media-col-ready", IPP_TAG_BEGIN_COLLECTION, PAPPL_MAX_SOURCE},
    {"media-default", IPP_TAG_KEYWORD, 1},
    {"media-ready", IPP_TAG_KEYWORD, PAPPL_MAX_SOURCE},
    {"orientation-requested-default", IPP_TAG_ENUM, 1},
    {"print-color-mode-default", IPP_TAG_KEYWORD, 1},
    {"print-content-optimize-default", IPP_TAG_KEYWORD, 1},
    {"print-darkness-default", IPP_TAG_INTEGER, 1},
    {"print-quality-default", IPP_TAG_ENUM, 1},
    {"print-speed-default", IPP_TAG_INTEGER, 1},
    {"printer-contact-col", IPP_TAG_BEGIN_COLLECTION, 1},
    {"printer-darkness-configured", IPP_TAG_INTEGER, 1},
    {"printer-geo-location", IPP_TAG_URI, 1},
    {"printer-location", IPP_TAG_TEXT, 1},
    {"printer-organization", IPP_TAG_TEXT, 1},
    {"printer-organizational-unit", IPP_TAG_TEXT, 1},
    {"printer-resolution-default", IPP_TAG_RESOLUTION, 1},
    {"printer-wifi-password", IPP_TAG_STRING, 1},
    {"printer-wifi-ssid", IPP_TAG_NAME, 1},
}};

const SettableAttribute *FindSettableAttribute(const char *name)
{
  for (const SettableAttribute &attribute : SettableAttributes)
    if (!std::strcmp(attribute.Name, name))
      return &attribute;
  return nullptr;
}

// PAPPL copies a media collection's source and type as strings without a
// look at their syntax: a value of another syntax is a null string.
bool HasStringSourceAndType(ipp_t *col)
{
  for (const char *member : {"media-source", "media-type"})
  {
    ipp_attribute_t *attr = ippFindAttribute(col, member, IPP_TAG_ZERO);
    if (attr && !ippGetString(attr, 0, nullptr))
      return false;
  }
  return true;
}

} // namespace

bool IsImportableMediaCol(ipp_t *col)
{
  if (!HasStringSourceAndType(col))
    return false;
  // PAPPL looks the size up by name when there is one, else by its two
  // dimensions, and uses what libcups finds without testing for none.
  if (ipp_attribute_t *sizeName = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO))
  {
    const char *name = ippGetString(sizeName, 0, nullptr);
    return name && pwgMediaForPWG(name);
  }
  ipp_attribute_t *x = ippFindAttribute(col, "media-size/x-dimension", IPP_TAG_INTEGER);
  ipp_attribute_t *y = ippFindAttribute(col, "media-size/y-dimension", IPP_TAG_INTEGER);
  if (x && y)
    return pwgMediaForSize(ippGetInteger(x, 0), ippGetInteger(y, 0)) != nullptr;
  return true;
}

bool IsSafeJobSetting(ipp_attribute_t *attr, ipp_attribute_t *sizeCheckedMediaCol)
{
  const char *name = ippGetName(attr);
  if (!name || std::strcmp(name, "media-col") != 0)
    return true;
  // Another one than PAPPL checks would reach the job unchecked.
  if (sizeCheckedMediaCol && attr != sizeCheckedMediaCol)
    return false;
  // The job's options take only a collection.
  if (ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION)
    return true;
  for (int i = 0, count = ippGetCount(attr); i < count; ++i)
  {
    ipp_t *col = ippGetCollection(attr, i);
    if (sizeCheckedMediaCol ? !HasStringSourceAndType(col) : !IsImportableMediaCol(col))
      return false;
  }
  return true;
}

bool IsSafePrinterSetting(ipp_attribute_t *attr)
{
  const char *name = ippGetName(attr);
  if (!name || ippGetGroupTag(attr) != IPP_TAG_PRINTER)
    return true;
  const SettableAttribute *settable = FindSettableAttribute(name);
  if (!settable)
    return true;
  int count = ippGetCount(attr);
  if (ippGetValueTag(attr) != settable->Syntax || count > settable->MaxValues)
    return false;
  if (settable->Syntax == IPP_TAG_BEGIN_COLLECTION && std::strncmp(name, "media-col-", 10) == 0)
  {
    for (int i = 0; i < count; ++i)
      if (!IsImportableMediaCol(ippGetCollection(attr, i)))
        return false;
  }
  return true;
}

bool HasNoRepeatedGroups(ipp_t *request)
{
  // libcups marks the start of a second group of the same kind with an
  // attribute of no name, where PAPPL's subscription loop stops without
  // moving on, and which its other operations name as unsupported in their
  // response, which then cannot be written.
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
    if (!ippGetName(attr))
      return false;
  return true;
}
