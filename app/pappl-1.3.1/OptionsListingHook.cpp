// PAPPL 1.3.1's `options` subcommand lists none of the vendor attributes
// and prints sizes with %g ("3.1x2e+02in").  libpappl calls it through its
// PLT, so this definition takes its place with the application's listing.
#include "OptionsListing.h"

extern "C" int _papplMainloopShowOptions(const char *base_name, int num_options, cups_option_t *options)
{
  return ShowPrinterOptions(base_name, num_options, options);
}
