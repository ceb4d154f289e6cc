// The job options the application resolves from job attributes alone, for
// the in-process tests of its job steps.
#pragma once

#include <cups/cups.h>

#include <initializer_list>
#include <utility>

#include "VendorOptions.h"

// The options a job with these attribute values (name, value) gets, with
// no printer defaults and no finishings sent.
inline JobOptions JobOptionsFor(std::initializer_list<std::pair<const char *, const char *>> values)
{
  cups_option_t *options = nullptr;
  int count = 0;
  for (const auto &value : values)
    count = cupsAddOption(value.first, value.second, count, &options);
  JobOptions resolved = ResolveJobOptions(count, options, 0, nullptr, JobFinishings::NotSent).Options;
  cupsFreeOptions(count, options);
  return resolved;
}
