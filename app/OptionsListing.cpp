// The `options` subcommand: every option the printer has, with its values
// in words and millimetres.  PAPPL 1.3.1's own listing leaves out the
// vendor attributes and prints sizes with %g ("3.1x2e+02in"); a hook puts
// this one in its place.
#include "OptionsListing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <pappl/pappl.h>

#include "AttributeTexts.h"
#include "OptionTexts.h"
#include "VendorOptions.h"

// libpappl's own helpers for its subcommands, exported though not declared
// in its headers (PAPPL 1.3.1, built with libcups 2: cups_len_t is int).
extern "C"
{
  http_t *_papplMainloopConnect(const char *base_name, bool auto_start);
  http_t *_papplMainloopConnectURI(const char *base_name, const char *printer_uri, char *resource,
                                   std::size_t rsize);
  char *_papplMainloopGetDefaultPrinter(http_t *http, char *buffer, std::size_t bufsize);
  void _papplMainloopAddPrinterURI(ipp_t *request, const char *printer_name, char *resource, std::size_t rsize);
}

namespace
{

// Hundredths of a millimetre as millimetres: "80", "25.4".
std::string Millimetres(int hundredths)
{
  char text[32];
  if (hundredths % 100 == 0)
    std::snprintf(text, sizeof(text), "%d", hundredths / 100);
  else if (hundredths % 10 == 0)
    std::snprintf(text, sizeof(text), "%.1f", hundredths / 100.0);
  else
    std::snprintf(text, sizeof(text), "%.2f", hundredths / 100.0);
  return text;
}

void PrintValue(const char *name, const char *value, const char *text, bool isDefault)
{
  std::string option = std::string("-o ") + name + "=" + value;
  std::string words = text ? text : "";
  if (isDefault)
    words += words.empty() ? "(default)" : " (default)";
  if (words.empty())
    std::printf("    %s\n", option.c_str());
  else
    std::printf("    %-40s %s\n", option.c_str(), words.c_str());
}

// The fixed sizes by name and size, and the custom lengths of the roll.
void PrintMedia(ipp_t *response)
{
  ipp_attribute_t *supported = ippFindAttribute(response, "media-supported", IPP_TAG_ZERO);
  const char *current = ippGetString(ippFindAttribute(response, "media-default", IPP_TAG_ZERO), 0, nullptr);
  std::printf("  Paper size (media):\n");
  // pwgMediaForPWG gives a name it has no table entry for in a buffer of
  // its own, which the next call reuses: the roll's limits are copied.
  int minLength = 0, maxLength = 0, rollWidth = 0;
  for (int i = 0; i < ippGetCount(supported); ++i)
  {
    const char *name = ippGetString(supported, i, nullptr);
    pwg_media_t *pwg = name ? pwgMediaForPWG(name) : nullptr;
    if (!pwg)
      continue;
    if (!std::strncmp(name, "roll_min_", 9))
      minLength = pwg->length;
    else if (!std::strncmp(name, "roll_max_", 9))
    {
      maxLength = pwg->length;
      rollWidth = pwg->width;
    }
    else
    {
      std::string size = Millimetres(pwg->width) + " x " + Millimetres(pwg->length) + " mm";
      PrintValue("media", name, size.c_str(), current && !std::strcmp(current, name));
    }
  }
  if (minLength && maxLength)
    std::printf("    any length from %s to %s mm on the %s mm roll, as a media-col media-size\n",
                Millimetres(minLength).c_str(), Millimetres(maxLength).c_str(), Millimetres(rollWidth).c_str());
}

// A standard attribute: each supported value, keywords and enums as IPP
// keywords.
void PrintStandard(ipp_t *response, const char *name, const char *label)
{
  std::string supportedName = std::string(name) + "-supported", defaultName = std::string(name) + "-default";
  ipp_attribute_t *supported = ippFindAttribute(response, supportedName.c_str(), IPP_TAG_ZERO);
  if (!supported)
    return;
  ipp_attribute_t *current = ippFindAttribute(response, defaultName.c_str(), IPP_TAG_ZERO);
  char currentText[256] = "";
  if (current)
    ippAttributeString(current, currentText, sizeof(currentText));
  std::printf("  %s (%s):\n", label, name);
  for (int i = 0; i < ippGetCount(supported); ++i)
  {
    char value[256];
    switch (ippGetValueTag(supported))
    {
    case IPP_TAG_ENUM:
      std::snprintf(value, sizeof(value), "%s", ippEnumString(name, ippGetInteger(supported, i)));
      break;
    case IPP_TAG_RESOLUTION: {
      ipp_res_t units;
      int y, x = ippGetResolution(supported, i, &y, &units);
      if (x == y)
        std::snprintf(value, sizeof(value), "%ddpi", x);
      else
        std::snprintf(value, sizeof(value), "%dx%ddpi", x, y);
      break;
    }
    default:
      std::snprintf(value, sizeof(value), "%s", ippGetString(supported, i, nullptr));
      break;
    }
    bool isDefault = current && (ippGetValueTag(current) == IPP_TAG_ENUM
                                     ? ippGetInteger(current, 0) == ippGetInteger(supported, i)
                                     : !std::strcmp(currentText, value));
    // The one standard value whose keyword does not say what it does here.
    const char *text = !std::strcmp(name, "finishings") && !std::strcmp(value, "trim")
                           ? "a cut after the job (full when the default cut is full, else partial)"
                           : nullptr;
    PrintValue(name, value, text, isDefault);
  }
}

// A vendor attribute under the printer description's words.
void PrintVendor(ipp_t *response, const VendorAttribute &attribute)
{
  const char *label = AttributeLabel(attribute, TextLanguage::English);
  std::string defaultName = std::string(attribute.Name) + "-default";
  char currentText[64] = "";
  if (ipp_attribute_t *current = ippFindAttribute(response, defaultName.c_str(), IPP_TAG_ZERO))
    ippAttributeString(current, currentText, sizeof(currentText));
  int current = -1;
  bool known = ParseVendorValue(attribute, currentText, &current);
  std::printf("  %s (%s):\n", label ? label : attribute.Name, attribute.Name);

  auto print = [&](const char *posted, int value) {
    PrintValue(attribute.Name, posted, AttributeValueText(attribute, value, TextLanguage::English),
               known && value == current);
  };
  switch (attribute.Syntax)
  {
  case VendorSyntax::Keyword:
    for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
      print(attribute.Keywords[i].Keyword, attribute.Keywords[i].Value);
    break;
  case VendorSyntax::Boolean:
    print("false", attribute.FalseValue);
    print("true", attribute.TrueValue);
    break;
  case VendorSyntax::IntegerList:
    for (std::size_t i = 0; i < attribute.NumIntegers; ++i)
    {
      char number[16];
      std::snprintf(number, sizeof(number), "%d", attribute.Integers[i]);
      print(number, attribute.Integers[i]);
    }
    break;
  case VendorSyntax::Range: {
    std::string range =
        "any length from " + std::to_string(attribute.Low) + " to " + std::to_string(attribute.High) + " ms";
    if (known)
      range += " (default " + std::to_string(current) + " ms)";
    PrintValue(attribute.Name, "MS", range.c_str(), false);
    break;
  }
  }
}

} // namespace

int ShowPrinterOptions(const char *baseName, int numOptions, cups_option_t *options)
{
  char resource[1024] = "/ipp/print";
  http_t *http;
  const char *printerUri = cupsGetOption("printer-uri", numOptions, options);
  const char *printerName = cupsGetOption("printer-name", numOptions, options);
  char defaultPrinter[256];
  if (printerUri)
    http = _papplMainloopConnectURI(baseName, printerUri, resource, sizeof(resource));
  else
    http = _papplMainloopConnect(baseName, true);
  if (!http)
    return 1;
  if (!printerUri && !printerName &&
      !(printerName = _papplMainloopGetDefaultPrinter(http, defaultPrinter, sizeof(defaultPrinter))))
  {
    std::fprintf(stderr, "%s: No default printer available.\n", baseName);
    httpClose(http);
    return 1;
  }

  ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  if (printerUri)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
  else
    _papplMainloopAddPrinterURI(request, printerName, resource, sizeof(resource));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t *response = cupsDoRequest(http, request, resource);
  if (cupsLastError() != IPP_STATUS_OK)
  {
    std::fprintf(stderr, "%s: Unable to get printer options: %s\n", baseName, cupsLastErrorString());
    ippDelete(response);
    httpClose(http);
    return 1;
  }

  std::printf("Print job options:\n  -c COPIES\n");
  PrintMedia(response);
  static constexpr struct
  {
    const char *Name, *Label;
  } Standard[] = {
      {"media-source", "Paper source"},
      {"media-type", "Paper type"},
      {"orientation-requested", "Orientation"},
      {"print-color-mode", "Color mode"},
      {"print-content-optimize", "Content"},
      {"print-quality", "Quality"},
      {"print-scaling", "Scaling"},
      {"printer-resolution", "Resolution"},
      {"finishings", "Finishing"},
  };
  for (const auto &entry : Standard)
    PrintStandard(response, entry.Name, entry.Label);
  std::printf("\nReceipt options (per job, or the printer's defaults with modify):\n");
  for (const VendorAttribute &attribute : GetVendorAttributes())
    PrintVendor(response, attribute);
  std::printf("\nPrinter options (modify):\n"
              "  -o printer-geo-location='geo:LATITUDE,LONGITUDE'\n"
              "  -o printer-location='LOCATION'\n"
              "  -o printer-organization='ORGANIZATION'\n"
              "  -o printer-organizational-unit='UNIT/SECTION'\n");
  // The drawer rule, a printer setting no job may send.
  PrintVendor(response, *FindPrinterSetting(DrawerRuleName));
  ippDelete(response);
  httpClose(http);
  return 0;
}
