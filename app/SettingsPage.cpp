// The printer's "Printing Defaults" page in words: the receipt options
// under the printer descriptions' own texts and groups, in the language the
// browser asks for (English, German, French or Spanish), posting the same
// attributes and values as PAPPL's page, and the drawer rule under the cash
// drawers.  PAPPL's own page labels them with their attribute names, and
// its strings resources, which could rename them, misbehave in 1.3.1.  The
// standard options keep PAPPL's own words.
#include "SettingsPage.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "AppJob.h"
#include "AttributeTexts.h"
#include "OptionTexts.h"
#include "VendorOptions.h"

namespace
{

struct StandardKeyword
{
  const char *Keyword;
  unsigned Bit;
};

constexpr std::array<StandardKeyword, 6> ColorModes{{
    {"auto", PAPPL_COLOR_MODE_AUTO},
    {"auto-monochrome", PAPPL_COLOR_MODE_AUTO_MONOCHROME},
    {"bi-level", PAPPL_COLOR_MODE_BI_LEVEL},
    {"color", PAPPL_COLOR_MODE_COLOR},
    {"monochrome", PAPPL_COLOR_MODE_MONOCHROME},
    {"process-monochrome", PAPPL_COLOR_MODE_PROCESS_MONOCHROME},
}};
constexpr std::array<StandardKeyword, 5> ContentKinds{{
    {"auto", PAPPL_CONTENT_AUTO},
    {"graphic", PAPPL_CONTENT_GRAPHIC},
    {"photo", PAPPL_CONTENT_PHOTO},
    {"text", PAPPL_CONTENT_TEXT},
    {"text-and-graphic", PAPPL_CONTENT_TEXT_AND_GRAPHIC},
}};
constexpr std::array<StandardKeyword, 5> Scalings{{
    {"auto", PAPPL_SCALING_AUTO},
    {"auto-fit", PAPPL_SCALING_AUTO_FIT},
    {"fill", PAPPL_SCALING_FILL},
    {"fit", PAPPL_SCALING_FIT},
    {"none", PAPPL_SCALING_NONE},
}};
constexpr std::array<StandardKeyword, 3> Qualities{{
    {"draft", IPP_QUALITY_DRAFT},
    {"normal", IPP_QUALITY_NORMAL},
    {"high", IPP_QUALITY_HIGH},
}};
constexpr std::array<StandardKeyword, 5> Orientations{{
    {"3", IPP_ORIENT_PORTRAIT},
    {"4", IPP_ORIENT_LANDSCAPE},
    {"5", IPP_ORIENT_REVERSE_LANDSCAPE},
    {"6", IPP_ORIENT_REVERSE_PORTRAIT},
    {"7", IPP_ORIENT_NONE},
}};

// The bit of a posted keyword, 0 when it is not one of the table's.
template <std::size_t N>
unsigned FindKeywordBit(const std::array<StandardKeyword, N> &table, const char *keyword)
{
  for (const StandardKeyword &entry : table)
    if (keyword && !std::strcmp(entry.Keyword, keyword))
      return entry.Bit;
  return 0;
}

// PAPPL's text for attribute.keyword (its own pages' words), else the keyword.
const char *StandardText(pappl_client_t *client, const char *attribute, const char *keyword, char *buffer,
                         std::size_t size)
{
  char pair[256];
  std::snprintf(pair, sizeof(pair), "%s.%s", attribute, keyword);
  const char *text = papplClientGetLocString(client, pair);
  std::snprintf(buffer, size, "%s", std::strcmp(text, pair) ? text : keyword);
  return buffer;
}

void PutEscaped(pappl_client_t *client, const char *text)
{
  papplClientHTMLEscape(client, text, 0);
}

// One row with a select of a standard attribute; enumValues: the keywords
// are the numbers PAPPL's texts are keyed by (print-quality, orientation).
template <std::size_t N>
void PutStandardSelect(pappl_client_t *client, const char *attribute, const std::array<StandardKeyword, N> &table,
                       unsigned supported, unsigned current, bool enumTexts)
{
  char text[256];
  papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", attribute);
  PutEscaped(client, papplClientGetLocString(client, attribute));
  papplClientHTMLPrintf(client, ":</label></th><td><select name=\"%s\" id=\"%s\">", attribute, attribute);
  for (const StandardKeyword &entry : table)
  {
    if (supported && !(supported & entry.Bit))
      continue;
    char number[16];
    std::snprintf(number, sizeof(number), "%u", entry.Bit);
    StandardText(client, attribute, enumTexts ? number : entry.Keyword, text, sizeof(text));
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", entry.Keyword,
                          entry.Bit == current ? " selected" : "");
    PutEscaped(client, text);
    papplClientHTMLPuts(client, "</option>");
  }
  papplClientHTMLPuts(client, "</select></td></tr>\n");
}

// The text of a value of a vendor attribute: the PPD's choice text, else
// (a value the PPD does not name) the number or keyword itself.
const char *VendorValueText(const VendorAttribute &attribute, int value, TextLanguage language, char *buffer,
                            std::size_t size)
{
  const char *text = AttributeValueText(attribute, value, language);
  if (text)
    return text;
  FormatVendorValue(attribute, value, buffer, size);
  return buffer;
}

void PutVendorOption(pappl_client_t *client, const VendorAttribute &attribute, int current, TextLanguage language)
{
  char buffer[64];
  const char *label = AttributeLabel(attribute, language);
  papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", attribute.Name);
  PutEscaped(client, label ? label : attribute.Name);
  papplClientHTMLPuts(client, ":</label></th><td>");

  // Each choice as its IPP keyword or number, the value the form posts.
  auto putOption = [&](const char *posted, int value) {
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", posted, value == current ? " selected" : "");
    PutEscaped(client, VendorValueText(attribute, value, language, buffer, sizeof(buffer)));
    papplClientHTMLPuts(client, "</option>");
  };
  switch (attribute.Syntax)
  {
  case VendorSyntax::Keyword:
    papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", attribute.Name, attribute.Name);
    for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
      putOption(attribute.Keywords[i].Keyword, attribute.Keywords[i].Value);
    papplClientHTMLPuts(client, "</select>");
    break;
  case VendorSyntax::Boolean:
    papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", attribute.Name, attribute.Name);
    putOption("false", attribute.FalseValue);
    putOption("true", attribute.TrueValue);
    papplClientHTMLPuts(client, "</select>");
    break;
  case VendorSyntax::IntegerList:
    papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", attribute.Name, attribute.Name);
    for (std::size_t i = 0; i < attribute.NumIntegers; ++i)
    {
      char number[16];
      std::snprintf(number, sizeof(number), "%d", attribute.Integers[i]);
      putOption(number, attribute.Integers[i]);
    }
    papplClientHTMLPuts(client, "</select>");
    break;
  case VendorSyntax::Range:
    // The unit is the same word in all four languages.
    papplClientHTMLPrintf(client,
                          "<input type=\"number\" name=\"%s\" id=\"%s\" min=\"%d\" max=\"%d\" step=\"1\" "
                          "value=\"%d\"> ms (%d&ndash;%d ms)",
                          attribute.Name, attribute.Name, attribute.Low, attribute.High, current, attribute.Low,
                          attribute.High);
    break;
  }
  papplClientHTMLPuts(client, "</td></tr>\n");
}

// Takes a posted form into data and vendor; false when any value is not
// one the printer supports, so that nothing is half changed.
bool ReadPostedDefaults(int numForm, cups_option_t *form, pappl_pr_driver_data_t &data, int *numVendor,
                        cups_option_t **vendor)
{
  const char *value;
  unsigned bit;
  if ((value = cupsGetOption("orientation-requested", numForm, form)))
  {
    if (!(bit = FindKeywordBit(Orientations, value)))
      return false;
    data.orient_default = static_cast<ipp_orient_t>(bit);
  }
  if ((value = cupsGetOption("print-color-mode", numForm, form)))
  {
    if (!(bit = FindKeywordBit(ColorModes, value)) || !(data.color_supported & bit))
      return false;
    data.color_default = bit;
  }
  if ((value = cupsGetOption("print-content-optimize", numForm, form)))
  {
    if (!(bit = FindKeywordBit(ContentKinds, value)))
      return false;
    data.content_default = bit;
  }
  if ((value = cupsGetOption("print-scaling", numForm, form)))
  {
    if (!(bit = FindKeywordBit(Scalings, value)))
      return false;
    data.scaling_default = bit;
  }
  if ((value = cupsGetOption("print-quality", numForm, form)))
  {
    if (!(bit = FindKeywordBit(Qualities, value)))
      return false;
    data.quality_default = static_cast<ipp_quality_t>(bit);
  }
  auto readVendor = [&](const VendorAttribute &attribute) {
    if (!(value = cupsGetOption(attribute.Name, numForm, form)))
      return true;
    int parsed = 0;
    if (!ParseVendorValue(attribute, value, &parsed))
      return false;
    // Stored as the IPP text PAPPL's own page stores ("true", not "on").
    char text[64];
    FormatVendorValue(attribute, parsed, text, sizeof(text));
    *numVendor = cupsAddOption(attribute.Name, text, *numVendor, vendor);
    return true;
  };
  for (const VendorAttribute &attribute : GetVendorAttributes())
    if (!readVendor(attribute))
      return false;
  for (const VendorAttribute &attribute : GetPrinterSettings())
    if (!readVendor(attribute))
      return false;
  return true;
}

const char *SaveDefaults(pappl_client_t *client, pappl_printer_t *printer)
{
  cups_option_t *form = nullptr;
  int numForm = papplClientGetForm(client, &form);
  const char *status;
  if (!numForm)
    status = "Invalid form data.";
  else if (!papplClientIsValidForm(client, numForm, form))
    status = "Invalid form submission.";
  else
  {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    cups_option_t *vendor = nullptr;
    int numVendor = 0;
    if (ReadPostedDefaults(numForm, form, data, &numVendor, &vendor) &&
        papplPrinterSetDriverDefaults(printer, &data, numVendor, vendor))
      status = "Changes saved.";
    else
      status = "Bad printer defaults.";
    cupsFreeOptions(numVendor, vendor);
  }
  cupsFreeOptions(numForm, form);
  return status;
}

void PutMediaRow(pappl_client_t *client, pappl_printer_t *printer, const pappl_pr_driver_data_t &data)
{
  papplClientHTMLPuts(client, "<tr><th>");
  PutEscaped(client, papplClientGetLocString(client, "media"));
  // Whole millimetres where the size is, else to a tenth.
  auto mm = [](int hundredths, char *buffer, std::size_t size) {
    if (hundredths % 100)
      std::snprintf(buffer, size, "%.1f", hundredths / 100.0);
    else
      std::snprintf(buffer, size, "%d", hundredths / 100);
    return buffer;
  };
  char width[32], length[32], path[256];
  papplClientHTMLPrintf(client, ":</th><td>%s x %s mm ", mm(data.media_default.size_width, width, sizeof(width)),
                        mm(data.media_default.size_length, length, sizeof(length)));
  papplPrinterGetPath(printer, "media", path, sizeof(path));
  papplClientHTMLPrintf(client, "<a class=\"btn\" href=\"%s\">", path);
  PutEscaped(client, papplClientGetLocString(client, "Configure Media"));
  papplClientHTMLPuts(client, "</a></td></tr>\n");
}

bool ShowSettingsPage(pappl_client_t *client, void *cbdata)
{
  pappl_printer_t *printer = static_cast<pappl_printer_t *>(cbdata);
  if (!papplClientHTMLAuthorize(client))
    return true;

  const char *status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST)
    status = SaveDefaults(client, printer);

  TextLanguage language =
      LanguageFromAcceptLanguage(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE));
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  cups_option_t *defaults = nullptr;
  int numDefaults = ReadPrinterDefaults(printer, &defaults);
  JobOptions current = ResolveJobOptions(0, nullptr, numDefaults, defaults, JobFinishings::NotSent).Options;
  cupsFreeOptions(numDefaults, defaults);

  papplClientHTMLPrinterHeader(client, printer, "Printing Defaults", 0, nullptr, nullptr);
  if (status)
  {
    papplClientHTMLPuts(client, "<div class=\"banner\">");
    PutEscaped(client, papplClientGetLocString(client, status));
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPrintf(client, "<div class=\"row\"><div class=\"col-12\" lang=\"%s\">\n", LanguageCode(language));
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");

  PutMediaRow(client, printer, data);
  PutStandardSelect(client, "orientation-requested", Orientations, 0, data.orient_default, true);
  PutStandardSelect(client, "print-color-mode", ColorModes, data.color_supported, data.color_default, false);
  PutStandardSelect(client, "print-quality", Qualities, 0, data.quality_default, true);
  PutStandardSelect(client, "print-content-optimize", ContentKinds, 0, data.content_default, false);
  PutStandardSelect(client, "print-scaling", Scalings, 0, data.scaling_default, false);
  papplClientHTMLPuts(client, "<tr><th>");
  PutEscaped(client, papplClientGetLocString(client, "printer-resolution"));
  papplClientHTMLPrintf(client, ":</th><td>%d dpi</td></tr>\n", data.x_default);

  // The receipt options under their PPD groups' headings.
  const char *group = nullptr;
  for (const VendorAttribute &attribute : GetVendorAttributes())
  {
    const OptionText *texts = FindAttributeText(attribute.Name);
    const char *heading = texts ? GroupLabel(*texts, language) : nullptr;
    if (heading && heading != group)
    {
      papplClientHTMLPuts(client, "<tr><td colspan=\"2\"><h2 class=\"title\">");
      PutEscaped(client, heading);
      papplClientHTMLPuts(client, "</h2></td></tr>\n");
      group = heading;
    }
    PutVendorOption(client, attribute, current.*attribute.Field, language);
  }
  // The drawer rule under the cash drawers' heading, which comes last.
  PutVendorOption(client, *FindPrinterSetting(DrawerRuleName), ReadDrawerRule(printer), language);

  papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"");
  PutEscaped(client, papplClientGetLocString(client, "Save Changes"));
  papplClientHTMLPuts(client, "\"></td></tr>\n</tbody></table></form>\n</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

} // namespace

void AddSettingsPage(pappl_printer_t *printer)
{
  // Added before PAPPL adds its own page at the same path (the printer's
  // create callback runs first), and PAPPL keeps the first resource of a
  // path: its "Printing Defaults" link then leads here.
  char path[256];
  papplPrinterGetPath(printer, "printing", path, sizeof(path));
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", ShowSettingsPage, printer);
}
