// Which vendor attribute values of an IPP request the printer does not
// support.  PAPPL 1.3.1 takes vendor values as they come; these checks let
// the application refuse them with the standard IPP status instead, and
// with them the requests PAPPL would crash on (RequestSafety.h).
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
// Print-Job, Validate-Job, Create-Job and Send-Document (the job's wj-*
// attributes), Set-Printer-Attributes and Create-Printer (the printer's
// wj-*-default attributes and its other settings); and the operations
// with requests PAPPL cannot take (RequestSafety.h).
// An int, not ipp_op_t: a request may carry any 16-bit operation code,
// which the enum cannot hold.
bool IsCheckedOperation(int operation);

// True when attr holds one supported value of the vendor attribute it
// names (by its own name, or by its -default name when defaults is set).
// Attributes that are not vendor attributes are left alone (true).
bool IsSupportedVendorValue(ipp_attribute_t *attr, bool defaults);

// Collects the request's unsupported vendor values and the attributes
// RequestSafety.h refuses; false when there are none.  A request refused as
// a whole (RequestSafety.h) lists no attribute.
bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused);
