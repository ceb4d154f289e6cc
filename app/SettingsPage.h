// The printer's "Printing Defaults" web page, in words and four languages.
#pragma once

#include <pappl/pappl.h>

// Called from the printer's create callback, before PAPPL adds its own
// page at the same path.
void AddSettingsPage(pappl_printer_t *printer);
