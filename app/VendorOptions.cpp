// The vendor attributes and the mapping of their values to JobOptions.
#include "VendorOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The numbers, not the row order, are what reaches the JobOptions field. FormatVendorValue
// searches a keyword table by number and takes the first match, so two keywords of one table must
// not share a number.
constexpr std::array<VendorKeyword, 4> BlankLinesKeywords{{
    {"print-all", 3},
    {"skip-top", 1},
    {"skip-bottom", 0},
    {"skip-both", 2},
}};
// ResolveJobOptions repeats 0, 2, 3 and 4 from this table as its own constants, so a renumbering
// has to be made in both places.
constexpr std::array<VendorKeyword, 5> CutDocumentKeywords{{
    {"none", 0},
    {"partial-before", 1},
    {"full-before", 2},
    {"partial-after", 3},
    {"full-after", 4},
}};
constexpr std::array<VendorKeyword, 3> CutPageKeywords{{
    {"none", 0},
    {"partial", 1},
    {"full", 2},
}};
constexpr std::array<VendorKeyword, 3> BeforeAfterKeywords{{
    {"off", 0},
    {"before", 1},
    {"after", 2},
}};
constexpr std::array<int, 6> BuzzerPatterns{{0, 1, 2, 3, 4, 5}};
// The list has a gap: 10 is accepted, while 6 to 9 are refused.
constexpr std::array<int, 6> BuzzerRepeats{{1, 2, 3, 4, 5, 10}};

// The drawer pulse lengths the printer description offers run from 50 to
// 500 ms; any length between is sent as it is (in 2 ms units).
constexpr int MinPulseMs = 50;
constexpr int MaxPulseMs = 500;

// The Boolean attribute stores these two numbers instead of 1 and 0. FormatVendorValue gives an
// empty text for any other number.
constexpr int TopOfFormOn = 45;
constexpr int TopOfFormOff = 0;

// Keeps the pointer to the keywords without copying them, so the table passed in must live as long
// as the attribute. The initializer is positional and follows the member order of VendorAttribute;
// members of other syntaxes stay null or 0.
constexpr VendorAttribute KeywordAttribute(const char *name, const VendorKeyword *keywords, std::size_t count,
                                           const char *defaultText, int JobOptions::*field)
{
  return VendorAttribute{name, VendorSyntax::Keyword, keywords, count, nullptr, 0, 0, 0, defaultText, field, 0, 0};
}

constexpr VendorAttribute IntegerListAttribute(const char *name, const int *integers, std::size_t count,
                                               const char *defaultText, int JobOptions::*field)
{
  return VendorAttribute{name, VendorSyntax::IntegerList, nullptr, 0, integers, count, 0, 0, defaultText, field, 0, 0};
}

constexpr VendorAttribute RangeAttribute(const char *name, int low, int high, const char *defaultText,
                                         int JobOptions::*field)
{
  return VendorAttribute{name, VendorSyntax::Range, nullptr, 0, nullptr, 0, low, high, defaultText, field, 0, 0};
}

const std::array<VendorAttribute, NumVendorAttributes> VendorAttributes{{
    KeywordAttribute("wj-blank-lines", BlankLinesKeywords.data(), BlankLinesKeywords.size(), "skip-both",
                     &JobOptions::CutPosition),
    KeywordAttribute("wj-cut-document", CutDocumentKeywords.data(), CutDocumentKeywords.size(), "partial-after",
                     &JobOptions::CutDoc),
    KeywordAttribute("wj-cut-page", CutPageKeywords.data(), CutPageKeywords.size(), "partial",
                     &JobOptions::CutPage),
    VendorAttribute{"wj-top-of-form", VendorSyntax::Boolean, nullptr, 0, nullptr, 0, 0, 0, "false",
                    &JobOptions::TopOfForm, TopOfFormOn, TopOfFormOff},
    KeywordAttribute("wj-buzzer", BeforeAfterKeywords.data(), BeforeAfterKeywords.size(), "off",
                     &JobOptions::Buzzer),
    IntegerListAttribute("wj-buzzer-pattern", BuzzerPatterns.data(), BuzzerPatterns.size(), "1",
                         &JobOptions::BuzPattern),
    IntegerListAttribute("wj-buzzer-repeat", BuzzerRepeats.data(), BuzzerRepeats.size(), "1",
                         &JobOptions::BuzRepeat),
    KeywordAttribute("wj-drawer-1", BeforeAfterKeywords.data(), BeforeAfterKeywords.size(), "off",
                     &JobOptions::Drawer1),
    RangeAttribute("wj-drawer-1-pulse", MinPulseMs, MaxPulseMs, "100", &JobOptions::TimeOfPulseDrawer1),
    KeywordAttribute("wj-drawer-2", BeforeAfterKeywords.data(), BeforeAfterKeywords.size(), "off",
                     &JobOptions::Drawer2),
    RangeAttribute("wj-drawer-2-pulse", MinPulseMs, MaxPulseMs, "100", &JobOptions::TimeOfPulseDrawer2),
}};

// A decimal integer and nothing else, in the int range.
bool ParseInteger(const char *text, int *value)
{
  if (!text || !*text)
    return false;
  const char *start = text;
  if (*start == '-' || *start == '+')
    ++start;
  // strtol itself skips leading white space, so this test is what refuses " 5", as well as a lone
  // sign or "+-5".
  if (*start < '0' || *start > '9')
    return false;
  // strtol sets errno on overflow but never clears it; an ERANGE left by an earlier call would
  // refuse a good number.
  errno = 0;
  char *end = nullptr;
  long number = std::strtol(text, &end, 10);
  // Where long has 64 bits, 3000000000 raises no ERANGE and only the explicit limits stop it. A
  // non-zero *end means trailing text, as in "100ms".
  if (errno == ERANGE || !end || *end || number < -2147483647L - 1 || number > 2147483647L)
    return false;
  *value = static_cast<int>(number);
  return true;
}

// Works by pointer distance, so attribute must refer to an element of VendorAttributes itself, not
// to a copy.
std::size_t IndexOf(const VendorAttribute &attribute)
{
  return static_cast<std::size_t>(&attribute - VendorAttributes.data());
}

} // namespace

const std::array<VendorAttribute, NumVendorAttributes> &GetVendorAttributes()
{
  return VendorAttributes;
}

const VendorAttribute *FindVendorAttribute(const char *name)
{
  if (!name)
    return nullptr;
  for (const VendorAttribute &attribute : VendorAttributes)
    if (!std::strcmp(attribute.Name, name))
      return &attribute;
  return nullptr;
}

const VendorAttribute *FindVendorAttributeByDefaultName(const char *defaultName)
{
  if (!defaultName)
    return nullptr;
  constexpr char Suffix[] = "-default";
  std::size_t length = std::strlen(defaultName);
  // sizeof(Suffix) counts the terminating zero, hence the - 1, which leaves 8. The length test
  // comes first so that the pointer never falls before the start of a short name; it also refuses
  // a bare "-default".
  if (length <= sizeof(Suffix) - 1 || std::strcmp(defaultName + length - (sizeof(Suffix) - 1), Suffix))
    return nullptr;
  std::size_t nameLength = length - (sizeof(Suffix) - 1);
  // "wj-buzzer-default" has 17 characters, which leaves 9 to compare with "wj-buzzer". Without the
  // equal-length test, "wj-buzz-default" would match that row too.
  for (const VendorAttribute &attribute : VendorAttributes)
    if (std::strlen(attribute.Name) == nameLength && !std::strncmp(attribute.Name, defaultName, nameLength))
      return &attribute;
  return nullptr;
}

// Writes *value only on success; ResolveJobOptions and DefaultJobOptions rely on it staying
// unchanged after a refusal.
bool ParseVendorValue(const VendorAttribute &attribute, const char *text, int *value)
{
  if (!text)
    return false;
  switch (attribute.Syntax)
  {
  case VendorSyntax::Keyword:
    for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
      if (!std::strcmp(attribute.Keywords[i].Keyword, text))
      {
        *value = attribute.Keywords[i].Value;
        return true;
      }
    return false;
  case VendorSyntax::Boolean:
    // "on" is what an HTML checkbox posts.
    if (!std::strcmp(text, "true") || !std::strcmp(text, "on"))
    {
      *value = attribute.TrueValue;
      return true;
    }
    if (!std::strcmp(text, "false"))
    {
      *value = attribute.FalseValue;
      return true;
    }
    return false;
  case VendorSyntax::IntegerList:
  {
    int number = 0;
    if (!ParseInteger(text, &number))
      return false;
    // The comparison is between numbers, not texts, so "02" is taken as 2.
    for (std::size_t i = 0; i < attribute.NumIntegers; ++i)
      if (attribute.Integers[i] == number)
      {
        *value = number;
        return true;
      }
    return false;
  }
  case VendorSyntax::Range:
  {
    int number = 0;
    if (!ParseInteger(text, &number) || number < attribute.Low || number > attribute.High)
      return false;
    *value = number;
    return true;
  }
  }
  return false;
}

void FormatVendorValue(const VendorAttribute &attribute, int value, char *buffer, std::size_t size)
{
  if (!size)
    return;
  // Set first, so that every path below that finds no match returns an empty string.
  buffer[0] = '\0';
  switch (attribute.Syntax)
  {
  case VendorSyntax::Keyword:
    for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
      if (attribute.Keywords[i].Value == value)
      {
        std::snprintf(buffer, size, "%s", attribute.Keywords[i].Keyword);
        return;
      }
    return;
  case VendorSyntax::Boolean:
    if (value == attribute.TrueValue)
      std::snprintf(buffer, size, "true");
    else if (value == attribute.FalseValue)
      std::snprintf(buffer, size, "false");
    return;
  case VendorSyntax::IntegerList:
  case VendorSyntax::Range:
  {
    int parsed = 0;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    // Parsing the printed number again applies the same list and range rules as for input: a pulse
    // of 600 fails the 50 to 500 range and leaves the buffer empty.
    if (ParseVendorValue(attribute, text, &parsed))
      std::snprintf(buffer, size, "%s", text);
    return;
  }
  }
}

JobOptions DefaultJobOptions()
{
  JobOptions options;
  for (const VendorAttribute &attribute : VendorAttributes)
  {
    int value = -1;
    // The built-in defaults go through the same parser as request values, so "partial-after"
    // becomes 3 here just as it would from a job.
    ParseVendorValue(attribute, attribute.DefaultText, &value);
    options.*attribute.Field = value;
  }
  return options;
}

ipp_finishings_t DefaultFinishings()
{
  constexpr int PartialAfter = 3, FullAfter = 4;
  int cut = DefaultJobOptions().CutDoc;
  return cut == PartialAfter || cut == FullAfter ? IPP_FINISHINGS_TRIM : IPP_FINISHINGS_NONE;
}

ResolvedOptions ResolveJobOptions(int numJobValues, cups_option_t *jobValues, int numPrinterDefaults,
                                  cups_option_t *printerDefaults, JobFinishings finishings)
{
  ResolvedOptions resolved;
  resolved.Options = DefaultJobOptions();
  int defaultCutDoc = resolved.Options.CutDoc;
  bool jobSentCutDoc = false;

  for (const VendorAttribute &attribute : VendorAttributes)
  {
    std::size_t index = IndexOf(attribute);
    int value = -1;
    resolved.Sources[index] = OptionSource::BuiltInDefault;

    const char *stored = cupsGetOption(attribute.Name, numPrinterDefaults, printerDefaults);
    if (stored)
    {
      // An unsupported stored value leaves the field as DefaultJobOptions set it, and the source
      // stays BuiltInDefault.
      if (ParseVendorValue(attribute, stored, &value))
      {
        resolved.Options.*attribute.Field = value;
        resolved.Sources[index] = OptionSource::PrinterDefault;
      }
      else
      {
        resolved.BadDefault[index] = true;
      }
    }
    // Taken between the two lookups, so it holds the printer's or built-in cut and never the
    // job's.
    if (attribute.Field == &JobOptions::CutDoc)
      defaultCutDoc = resolved.Options.CutDoc;

    const char *sent = cupsGetOption(attribute.Name, numJobValues, jobValues);
    // Runs after the stored default so that the job wins. With "full-after" stored and an unknown
    // keyword sent, the cut stays 4 and the source stays PrinterDefault.
    if (sent && ParseVendorValue(attribute, sent, &value))
    {
      resolved.Options.*attribute.Field = value;
      resolved.Sources[index] = OptionSource::Job;
      if (attribute.Field == &JobOptions::CutDoc)
        jobSentCutDoc = true;
    }
  }

  // Changes the document cut alone. Its Sources entry still names where the replaced value came
  // from, so CutFromFinishings has to be looked at first.
  if (!jobSentCutDoc && finishings != JobFinishings::NotSent)
  {
    constexpr int NoCut = 0, PartialAfter = 3, FullAfter = 4, FullBefore = 2;
    // Trim always cuts after the job: a default of full-before (2) becomes 4, while partial-before
    // (1) and none (0) both become 3.
    if (finishings == JobFinishings::Trim)
      resolved.Options.CutDoc = (defaultCutDoc == FullAfter || defaultCutDoc == FullBefore) ? FullAfter : PartialAfter;
    else
      resolved.Options.CutDoc = NoCut;
    resolved.CutFromFinishings = true;
  }
  return resolved;
}
