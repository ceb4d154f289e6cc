// Vendor attribute values of IPP requests against their -supported values.
#include "VendorValidation.h"

#include <cstdio>

#include "PrinterApp.h"
#include "RequestSafety.h"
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

bool IsCheckedOperation(int operation)
{
  switch (operation)
  {
  case IPP_OP_PRINT_JOB:
  case IPP_OP_VALIDATE_JOB:
  case IPP_OP_CREATE_JOB:
  case IPP_OP_SEND_DOCUMENT:
  case IPP_OP_SET_PRINTER_ATTRIBUTES:
  case IPP_OP_CREATE_PRINTER:
  case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
  case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
  case IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS:
    return true;
  default:
    return false;
  }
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
  // Refused as a whole: there is no one attribute to name.
  bool any = !HasNoRepeatedGroups(request);
  // Both set a printer's attributes, its -default ones included.
  const int operation = ippGetOperation(request); // any 16-bit code, see IsCheckedOperation
  bool defaults = operation == IPP_OP_SET_PRINTER_ATTRIBUTES || operation == IPP_OP_CREATE_PRINTER;
  // PAPPL checks the size of a new job's first media-col itself, and none
  // of Send-Document's.  Found before the loop, which ippFindAttribute
  // would disturb.
  ipp_attribute_t *sizeCheckedMediaCol =
      operation == IPP_OP_SEND_DOCUMENT ? nullptr : ippFindAttribute(request, "media-col", IPP_TAG_ZERO);
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
  {
    if (!ippGetName(attr))
      continue;
    bool safe = defaults ? IsSafePrinterSetting(attr) : IsSafeJobSetting(attr, sizeCheckedMediaCol);
    if (IsSupportedVendorValue(attr, defaults) && safe && IsAcceptedCompression(attr))
      continue;
    any = true;
    if (refused.Count < MaxRefusedAttributes)
      refused.Attributes[refused.Count++] = attr;
  }
  return any;
}
