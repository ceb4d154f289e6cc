// Lookups in the generated table of the printer descriptions' texts.
#include "OptionTexts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "GeneratedOptionTexts.h"

namespace
{

// Each vendor attribute and the PPD option that means the same (their
// values are the PPD's choice numbers).
struct AttributeOption
{
  const char *Attribute;
  const char *PpdOption;
};

constexpr std::array<AttributeOption, 11> AttributeOptions{{
    {"wj-blank-lines", "zelCutPosition"},
    {"wj-cut-document", "zelCutDoc"},
    {"wj-cut-page", "zelCutPage"},
    {"wj-top-of-form", "zelTopOfForm"},
    {"wj-buzzer", "zelBuzzer"},
    {"wj-buzzer-pattern", "zelBuzPattern"},
    {"wj-buzzer-repeat", "zelBuzRepeat"},
    {"wj-drawer-1", "zelDrawer1"},
    {"wj-drawer-1-pulse", "zelTimeOfPulseDrawer1"},
    {"wj-drawer-2", "zelDrawer2"},
    {"wj-drawer-2-pulse", "zelTimeOfPulseDrawer2"},
}};

constexpr std::array<const char *, NumTextLanguages> LanguageCodes{{"en", "de", "fr", "es"}};

} // namespace

const OptionText *FindAttributeText(const char *attributeName)
{
  if (!attributeName)
    return nullptr;
  for (const AttributeOption &entry : AttributeOptions)
    if (!std::strcmp(entry.Attribute, attributeName))
      for (const OptionText &option : GeneratedOptions)
        if (!std::strcmp(option.Keyword, entry.PpdOption))
          return &option;
  return nullptr;
}

const char *OptionLabel(const OptionText &option, TextLanguage language)
{
  return TextIn(option.Texts, language);
}

const char *ChoiceLabel(const OptionText &option, int value, TextLanguage language)
{
  char keyword[16];
  std::snprintf(keyword, sizeof(keyword), "%d", value);
  for (int i = 0; i < option.NumChoices; ++i)
  {
    const OptionChoiceText &choice = GeneratedChoices[static_cast<std::size_t>(option.FirstChoice + i)];
    if (!std::strcmp(choice.Keyword, keyword))
      return TextIn(choice.Texts, language);
  }
  return nullptr;
}

const char *GroupLabel(const OptionText &option, TextLanguage language)
{
  if (option.Group < 0 || static_cast<std::size_t>(option.Group) >= GeneratedGroups.size())
    return nullptr;
  return TextIn(GeneratedGroups[static_cast<std::size_t>(option.Group)].Texts, language);
}

TextLanguage LanguageFromAcceptLanguage(const char *acceptLanguage)
{
  // "de-AT,de;q=0.9,en;q=0.8": the quality values are not weighed, as PAPPL
  // does not weigh them either.
  const char *at = acceptLanguage ? acceptLanguage : "";
  while (*at)
  {
    while (*at == ' ' || *at == ',')
      ++at;
    char code[3] = {0, 0, 0};
    for (int i = 0; i < 2 && std::isalpha(static_cast<unsigned char>(at[i])); ++i)
      code[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(at[i])));
    bool whole =
        code[1] && (!at[2] || at[2] == '-' || at[2] == '_' || at[2] == ';' || at[2] == ',' || at[2] == ' ');
    for (std::size_t i = 0; whole && i < LanguageCodes.size(); ++i)
      if (!std::strcmp(code, LanguageCodes[i]))
        return static_cast<TextLanguage>(i);
    while (*at && *at != ',')
      ++at;
  }
  return TextLanguage::English;
}

const char *LanguageCode(TextLanguage language)
{
  return LanguageCodes[static_cast<std::size_t>(language)];
}
