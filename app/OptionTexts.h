// The words a person reads for the receipt options: the printer
// descriptions' own texts in English, German, French and Spanish, taken at
// build time from ppd/options.txt (GeneratedOptionTexts.h), so that the
// PPDs and the application's pages and listing cannot drift apart.  No
// PAPPL here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum class TextLanguage : std::uint8_t
{
  English,
  German,
  French,
  Spanish,
};
constexpr std::size_t NumTextLanguages = 4;

using LanguageTexts = std::array<const char *, NumTextLanguages>;

// texts' text in language.
inline const char *TextIn(const LanguageTexts &texts, TextLanguage language)
{
  return texts[static_cast<std::size_t>(language)];
}

struct OptionGroupText
{
  const char *Keyword; // the PPD group, e.g. "Drawers"
  LanguageTexts Texts;
};

struct OptionChoiceText
{
  const char *Keyword; // the PPD choice, e.g. "3"
  LanguageTexts Texts;
};

struct OptionText
{
  const char *Keyword; // the PPD option, e.g. "zelCutDoc"
  int Group;           // index into the groups, -1 for none
  LanguageTexts Texts;
  int FirstChoice, NumChoices; // in the choices table
  bool PulseLengths;           // the drawer pulse lengths in ms (the PPD spells out a few)
};

// The PPD option whose texts an attribute ("wj-cut-document") shows, or null.
const OptionText *FindAttributeText(const char *attributeName);
// The option's text in language.
const char *OptionLabel(const OptionText &option, TextLanguage language);
// The text of the option's choice for a value (the PPD choice keyword is the
// value's number), or null when the PPD has no such choice.
const char *ChoiceLabel(const OptionText &option, int value, TextLanguage language);
// The text of the option's group, or null when it is in none.
const char *GroupLabel(const OptionText &option, TextLanguage language);

// The language of ours that an HTTP Accept-Language value asks for: the
// first one listed that is one of the four (a region such as "de-AT" reads
// as its language), English when none is.
TextLanguage LanguageFromAcceptLanguage(const char *acceptLanguage);
// "en", "de", "fr", "es".
const char *LanguageCode(TextLanguage language);
