// The words a person reads for a vendor attribute, in the four languages
// of the printer descriptions: the PPD's own texts for the receipt options
// (OptionTexts.h), the application's for the drawer rule
// (wj-drawer-network-rule), its own printer setting rather than a PPD
// option.  For the settings page and the options listing.  No PAPPL here.
#pragma once

#include <cstring>

#include "OptionTexts.h"
#include "VendorOptions.h"

namespace DrawerRuleTexts
{
constexpr LanguageTexts Label{
    {"Cash drawers on jobs from the network", "Kassenschubladen bei Aufträgen aus dem Netzwerk",
     "Tiroirs-caisses pour les travaux venant du réseau", "Cajones portamonedas en trabajos desde la red"}};
constexpr LanguageTexts LocalOrLogin{{"Opened only for this computer and logged-in administrators",
                                      "Nur für diesen Computer und angemeldete Administratoren geöffnet",
                                      "Ouverts seulement pour cet ordinateur et les administrateurs connectés",
                                      "Abiertos solo para este equipo y los administradores con sesión iniciada"}};
constexpr LanguageTexts AnyClient{{"Opened for every client", "Für jeden Client geöffnet",
                                   "Ouverts pour tout client", "Abiertos para cualquier cliente"}};
} // namespace DrawerRuleTexts

inline bool IsDrawerRule(const VendorAttribute &attribute)
{
  return !std::strcmp(attribute.Name, DrawerRuleName);
}

// The attribute's label, or null when it has no words of its own.
inline const char *AttributeLabel(const VendorAttribute &attribute, TextLanguage language)
{
  if (IsDrawerRule(attribute))
    return TextIn(DrawerRuleTexts::Label, language);
  const OptionText *texts = FindAttributeText(attribute.Name);
  return texts ? OptionLabel(*texts, language) : nullptr;
}

// The words of one of the attribute's values, or null when it has none
// (a value the PPD does not name).
inline const char *AttributeValueText(const VendorAttribute &attribute, int value, TextLanguage language)
{
  if (IsDrawerRule(attribute))
    return TextIn(value == DrawerRuleAnyClient ? DrawerRuleTexts::AnyClient : DrawerRuleTexts::LocalOrLogin,
                  language);
  const OptionText *texts = FindAttributeText(attribute.Name);
  return texts ? ChoiceLabel(*texts, value, language) : nullptr;
}
