// Printer settings of Set-Printer-Attributes and Create-Printer, and a job's
// media, that PAPPL 1.3.1 cannot take safely.  It checks each settable attribute's
// syntax and number of values, answers client-error-attributes-or-values-
// not-supported for a mismatch, and then applies the value all the same
// (a printer-geo-location of another syntax is read as a null string, more
// media-ready or media-col-ready values than it has sources are written
// past its array); and it imports media collections, the printer's and a
// job's, without looking at the size libcups finds for them (none for an
// unknown name: a null pointer) or at the syntax of their media-source and
// media-type (copied as strings: a null one for any other syntax).  Each of
// these ends the whole server, a job's media when the job is processed.  The request check (RequestCheck.cpp)
// refuses them before PAPPL sees them; what PAPPL takes is unchanged.
#pragma once

#include <cups/cups.h>

// True unless col names a media size that libcups does not know (by name,
// or by a width or length of zero or less), or has a media-source or
// media-type that is no string.
bool IsImportableMediaCol(ipp_t *col);

// False for a job's media-col with a media-source or media-type that is no
// string; anything else is left alone (true).
bool IsSafeJobSetting(ipp_attribute_t *attr);

// False for a printer-group attribute of Set-Printer-Attributes or
// Create-Printer that PAPPL would refuse for its syntax or number of values
// (and apply anyway), and for media defaults it cannot import.  Other
// attributes, and attributes of other groups, are left alone (true).
bool IsSafePrinterSetting(ipp_attribute_t *attr);
