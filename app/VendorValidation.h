// Which vendor attribute values of an IPP request the printer does not
// support.  PAPPL 1.3.1 takes vendor values as they come; the request
// refusal (pappl-1.3.1/RequestRefusal.h) refuses them with the standard IPP
// status instead.
#pragma once

#include <cups/cups.h>

// True when attr holds one supported value of the vendor attribute it
// names (by its own name, or by its -default name when defaults is set).
// Attributes that are not vendor attributes are left alone (true).
bool IsSupportedVendorValue(ipp_attribute_t *attr, bool defaults);
