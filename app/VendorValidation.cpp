// Vendor attribute values of IPP requests against their -supported values,
// and the printer's media defaults that PAPPL 1.3.1 cannot take safely.
#include "VendorValidation.h"

#include <cstdio>
#include <cstring>

#include <pappl/pappl.h>

#include "VendorOptions.h"

namespace
{

bool HasSyntax(ipp_attribute_t *attr, VendorSyntax syntax)
{
  ipp_tag_t tag = ippGetValueTag(attr);
  switch (syntax)
  {
  case VendorSyntax::Keyword:
    return tag == IPP_TAG_KEYWORD;
  case VendorSyntax::Boolean:
    return tag == IPP_TAG_BOOLEAN;
  case VendorSyntax::IntegerList:
  case VendorSyntax::Range:
    return tag == IPP_TAG_INTEGER;
  }
  return false;
}

// The media collections of Set-Printer-Attributes, which PAPPL 1.3.1 imports
// with no check of its own.
bool IsMediaDefault(const char *name)
{
  return !std::strcmp(name, "media-col-default") || !std::strcmp(name, "media-col-ready");
}

} // namespace

bool IsImportableMediaCol(ipp_t *col)
{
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

bool IsImportableMediaDefault(ipp_attribute_t *attr)
{
  const char *name = ippGetName(attr);
  if (!name || !IsMediaDefault(name) || ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION)
    return true;
  // PAPPL imports every media-col-ready value into an array of one per
  // source, also those beyond it.
  int count = ippGetCount(attr);
  if (!std::strcmp(name, "media-col-ready") && count > PAPPL_MAX_SOURCE)
    return false;
  for (int i = 0; i < count; ++i)
    if (!IsImportableMediaCol(ippGetCollection(attr, i)))
      return false;
  return true;
}

bool IsCheckedOperation(ipp_op_t operation)
{
  return operation == IPP_OP_PRINT_JOB || operation == IPP_OP_VALIDATE_JOB || operation == IPP_OP_CREATE_JOB ||
         operation == IPP_OP_SET_PRINTER_ATTRIBUTES;
}

bool IsSupportedVendorValue(ipp_attribute_t *attr, bool defaults)
{
  const char *name = ippGetName(attr);
  const VendorAttribute *attribute = defaults ? FindVendorAttributeByDefaultName(name) : FindVendorAttribute(name);
  if (!attribute)
    return true;
  if (ippGetCount(attr) != 1 || !HasSyntax(attr, attribute->Syntax))
    return false;
  // The value as text, as the job's options carry it to the driver.
  char text[256];
  if (attribute->Syntax == VendorSyntax::Keyword)
    std::snprintf(text, sizeof(text), "%s", ippGetString(attr, 0, nullptr));
  else if (attribute->Syntax == VendorSyntax::Boolean)
    std::snprintf(text, sizeof(text), "%s", ippGetBoolean(attr, 0) ? "true" : "false");
  else
    std::snprintf(text, sizeof(text), "%d", ippGetInteger(attr, 0));
  int value = 0;
  return ParseVendorValue(*attribute, text, &value);
}

bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused)
{
  refused.Count = 0;
  bool any = false;
  bool defaults = ippGetOperation(request) == IPP_OP_SET_PRINTER_ATTRIBUTES;
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
  {
    if (!ippGetName(attr) || (IsSupportedVendorValue(attr, defaults) && (!defaults || IsImportableMediaDefault(attr))))
      continue;
    any = true;
    if (refused.Count < MaxRefusedAttributes)
      refused.Attributes[refused.Count++] = attr;
  }
  return any;
}
