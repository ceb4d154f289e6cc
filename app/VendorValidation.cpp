// Vendor attribute values of IPP requests against their -supported values.
#include "VendorValidation.h"

#include <cstdio>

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

} // namespace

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
