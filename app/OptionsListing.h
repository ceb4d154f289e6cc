// The `options` subcommand's listing: every option of the printer, the
// receipt options under the printer descriptions' words, sizes in mm.
#pragma once

#include <cups/cups.h>

// As PAPPL's subcommand: the options name the printer (printer-name, else
// the default printer, or printer-uri).  The exit status.
int ShowPrinterOptions(const char *baseName, int numOptions, cups_option_t *options);
