// Which vendor attribute values of an IPP request the printer does not
// support.  PAPPL 1.3.1 takes vendor values as they come; these checks let
// the application refuse them with the standard IPP status instead.  They
// also refuse the media defaults of Set-Printer-Attributes that PAPPL 1.3.1
// would import through a null pointer or past its array, ending the server.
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
// Print-Job, Validate-Job and Create-Job (the job's wj-* attributes) and
// Set-Printer-Attributes (the printer's wj-*-default attributes).
bool IsCheckedOperation(ipp_op_t operation);

// True when attr holds one supported value of the vendor attribute it
// names (by its own name, or by its -default name when defaults is set).
// Attributes that are not vendor attributes are left alone (true).
bool IsSupportedVendorValue(ipp_attribute_t *attr, bool defaults);

// True unless col names a media size that libcups does not know (by name,
// or by a width or length of zero or less).
bool IsImportableMediaCol(ipp_t *col);

// False for a media-col-default or media-col-ready whose values PAPPL
// cannot import: a size IsImportableMediaCol refuses, or more ready media
// than PAPPL has sources.  Other attributes are left alone (true).
bool IsImportableMediaDefault(ipp_attribute_t *attr);

// Collects the request's unsupported vendor values, and for
// Set-Printer-Attributes its media defaults that cannot be imported; false
// when there are none.
bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused);
