// Which vendor attribute values of an IPP request the printer does not
// support.  PAPPL 1.3.1 takes vendor values as they come; these checks let
// the application refuse them with the standard IPP status instead, and
// with them the printer settings PAPPL would crash on (PrinterSettingsCheck.h).
#pragma once

#include <cstddef>

#include <cups/cups.h>

// The most attributes one request can have refused; the rest are refused
// with them but not listed.
constexpr std::size_t MaxRefusedAttributes = 32;

struct RefusedAttributes
{
  std::size_t Count = 0;
  ipp_attribute_t *Attributes[MaxRefusedAttributes] = {};
};

// True when request is an operation whose vendor values are checked:
// Print-Job, Validate-Job and Create-Job (the job's wj-* attributes),
// Set-Printer-Attributes and Create-Printer (the printer's wj-*-default
// attributes and its other settings).
// An int, not ipp_op_t: a request may carry any 16-bit operation code,
// which the enum cannot hold.
bool IsCheckedOperation(int operation);

// True when attr holds one supported value of the vendor attribute it
// names (by its own name, or by its -default name when defaults is set).
// Attributes that are not vendor attributes are left alone (true).
bool IsSupportedVendorValue(ipp_attribute_t *attr, bool defaults);

// Collects the request's unsupported vendor values, and the printer
// settings that are not safe; false when there are none.
bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused);
