// PAPPL 1.3.1 makes every printer's finishings-default (and
// finishing-col-default) none, whatever the driver supports: its driver
// data has no field for it.  A driverless client then asks for no cut in
// every job (CUPS's everywhere queues do).  While PAPPL makes a printer's
// driver attributes (papplPrinterSetDriverData, through its PLT), the two
// defaults it adds are given the application's (DefaultFinishings in
// VendorOptions.h) when the driver supports that finishing.
#include <cstring>

#include <pappl/pappl.h>

#include "NextSymbol.h"
#include "VendorOptions.h"

namespace
{

// The driver data whose attributes PAPPL is making on this thread.
thread_local const pappl_pr_driver_data_t *DriverDataBeingSet = nullptr;

bool IsDriverDefault(ipp_tag_t group, const char *name, const char *wanted)
{
  return DriverDataBeingSet && group == IPP_TAG_PRINTER && name && !std::strcmp(name, wanted) &&
         DefaultFinishings() == IPP_FINISHINGS_TRIM && (DriverDataBeingSet->finishings & PAPPL_FINISHINGS_TRIM);
}

} // namespace

extern "C" bool papplPrinterSetDriverData(pappl_printer_t *printer, pappl_pr_driver_data_t *data, ipp_t *attrs)
{
  static const auto next = FindNextFunction<bool (*)(pappl_printer_t *, pappl_pr_driver_data_t *, ipp_t *)>(
      "papplPrinterSetDriverData");
  if (!next)
    return false;
  DriverDataBeingSet = data;
  bool set = next(printer, data, attrs);
  DriverDataBeingSet = nullptr;
  return set;
}

extern "C" ipp_attribute_t *ippAddInteger(ipp_t *ipp, ipp_tag_t group, ipp_tag_t valueTag, const char *name,
                                          int value)
{
  static const auto next =
      FindNextFunction<ipp_attribute_t *(*)(ipp_t *, ipp_tag_t, ipp_tag_t, const char *, int)>("ippAddInteger");
  if (!next)
    return nullptr;
  if (valueTag == IPP_TAG_ENUM && IsDriverDefault(group, name, "finishings-default"))
    value = DefaultFinishings();
  return next(ipp, group, valueTag, name, value);
}

extern "C" ipp_attribute_t *ippAddCollection(ipp_t *ipp, ipp_tag_t group, const char *name, ipp_t *value)
{
  static const auto next =
      FindNextFunction<ipp_attribute_t *(*)(ipp_t *, ipp_tag_t, const char *, ipp_t *)>("ippAddCollection");
  if (!next)
    return nullptr;
  if (!IsDriverDefault(group, name, "finishing-col-default"))
    return next(ipp, group, name, value);
  ipp_t *trim = ippNew();
  ippAddString(trim, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "finishing-template", nullptr, "trim");
  ipp_attribute_t *added = next(ipp, group, name, trim);
  ippDelete(trim);
  return added;
}
