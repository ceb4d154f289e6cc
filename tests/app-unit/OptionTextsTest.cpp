// The words the application's pages and listing give the receipt options:
// the language an Accept-Language value picks, and the printer
// descriptions' texts for every value the printer offers.
#include "OptionTexts.h"
#include "VendorOptions.h"

#include <gtest/gtest.h>

namespace
{

TEST(OptionTexts, AcceptLanguagePicksTheFirstOfOurLanguages)
{
  const struct
  {
    const char *header;
    TextLanguage language;
  } cases[] = {
      {nullptr, TextLanguage::English},
      {"", TextLanguage::English},
      {"de", TextLanguage::German},
      {"de-AT,de;q=0.9,en;q=0.8", TextLanguage::German},
      {"it-IT, fr;q=0.8, en;q=0.5", TextLanguage::French},
      {"en-GB,de;q=0.7", TextLanguage::English},
      {"ES-mx", TextLanguage::Spanish},
      {"deu, fra", TextLanguage::English}, // three-letter codes are other languages
      {"d", TextLanguage::English},
      {"*;q=0.5", TextLanguage::English},
      {" ,, fr", TextLanguage::French},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.header ? c.header : "(none)");
    EXPECT_EQ(LanguageFromAcceptLanguage(c.header), c.language);
  }
}

// Every value a vendor attribute supports has the PPD's words in all four
// languages, so that no page shows a bare number or keyword.
TEST(OptionTexts, EveryOfferedValueHasThePpdsWords)
{
  for (const VendorAttribute &attribute : GetVendorAttributes())
  {
    SCOPED_TRACE(attribute.Name);
    const OptionText *texts = FindAttributeText(attribute.Name);
    ASSERT_NE(texts, nullptr);
    std::vector<int> values;
    switch (attribute.Syntax)
    {
    case VendorSyntax::Keyword:
      for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
        values.push_back(attribute.Keywords[i].Value);
      break;
    case VendorSyntax::Boolean:
      values = {attribute.FalseValue, attribute.TrueValue};
      break;
    case VendorSyntax::IntegerList:
      values.assign(attribute.Integers, attribute.Integers + attribute.NumIntegers);
      break;
    case VendorSyntax::Range:
      EXPECT_TRUE(texts->PulseLengths); // a length typed in, not a choice
      break;
    }
    for (std::size_t l = 0; l < NumTextLanguages; ++l)
    {
      TextLanguage language = static_cast<TextLanguage>(l);
      SCOPED_TRACE(LanguageCode(language));
      EXPECT_STRNE(OptionLabel(*texts, language), "");
      EXPECT_NE(GroupLabel(*texts, language), nullptr);
      for (int value : values)
        EXPECT_NE(ChoiceLabel(*texts, value, language), nullptr) << "value " << value;
    }
  }
}

} // namespace
