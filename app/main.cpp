// wj5300pos-printer-app: the WJ-5300 POS receipt printer as an IPP
// Everywhere printer.  papplMainloop gives it the standard subcommands
// (server, add, submit, jobs, modify, options, drivers, devices, ...).
#include "Drivers.h"
#include "PrinterApp.h"

#ifndef WJ_APP_VERSION
#define WJ_APP_VERSION "1.0.0"
#endif

// PAPPL 1.3.1's web pages need a footer.
constexpr const char *FooterHtml =
    "WJ-5300 POS printer application " WJ_APP_VERSION
    ". Receipt options, cash drawers and buzzer on each printer's page.";

int main(int argc, char *argv[])
{
  return papplMainloop(argc, argv, WJ_APP_VERSION, FooterHtml, static_cast<int>(NumPrinterModels), GetDriverList(),
                       MatchDriver, SetUpDriver, nullptr, nullptr, CreateAppSystem, ShowAppUsage, nullptr);
}
