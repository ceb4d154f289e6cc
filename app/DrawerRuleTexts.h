// The words for the drawer rule (wj-drawer-network-rule), the
// application's own printer setting rather than a PPD option, in the four
// languages of the printer descriptions: for the settings page and the
// options listing.  No PAPPL here.
#pragma once

#include "OptionTexts.h"
#include "VendorOptions.h"

constexpr LanguageTexts DrawerRuleLabel{{"Cash drawers on jobs from the network",
                                         "Kassenschubladen bei Aufträgen aus dem Netzwerk",
                                         "Tiroirs-caisses pour les travaux venant du réseau",
                                         "Cajones portamonedas en trabajos desde la red"}};

// The text of a DrawerRule value.
inline const char *DrawerRuleChoiceText(int value, TextLanguage language)
{
  static constexpr LanguageTexts LocalOrLogin{
      {"Opened only for this computer and logged-in administrators",
       "Nur für diesen Computer und angemeldete Administratoren geöffnet",
       "Ouverts seulement pour cet ordinateur et les administrateurs connectés",
       "Abiertos solo para este equipo y los administradores con sesión iniciada"}};
  static constexpr LanguageTexts AnyClient{
      {"Opened for every client", "Für jeden Client geöffnet", "Ouverts pour tout client",
       "Abiertos para cualquier cliente"}};
  return TextIn(value == DrawerRuleAnyClient ? AnyClient : LocalOrLogin, language);
}
