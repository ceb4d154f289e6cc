// IPP requests that PAPPL 1.3.1 cannot take safely, each of which ends the
// whole server (tried against it, from a local client that needs no login):
// - Set-Printer-Attributes and Create-Printer check each settable printer
//   attribute's syntax and number of values and answer client-error-
//   attributes-or-values-not-supported for a mismatch, but still read the
//   value in the same pass: a printer-geo-location of another syntax as a
//   string (a null one), more media-ready or media-col-ready values than
//   there are sources into the array of them (past its end).
// - Media collections, the printer's and a job's, are imported without a
//   look at the size libcups finds for them (none for an unknown name: a
//   null pointer) or at the syntax of their media-source and media-type
//   (copied as strings: a null one for any other syntax).  PAPPL checks the
//   size of the first media-col of Print-Job, Create-Job and Validate-Job,
//   but a job keeps its job group's, and Send-Document's are not checked at
//   all: such a job is accepted, and the server dies when it is processed.
// - A group repeated right after itself: Create-*-Subscriptions with a
//   second subscription group loops for ever, growing its response until
//   memory runs out; any other operation names the mark between the two
//   groups as an unsupported attribute, and writing that response ends the
//   server (Set-System-Attributes with two system groups).
// The request refusal (RequestRefusal.h) refuses them before PAPPL sees them;
// what PAPPL takes is unchanged.
#pragma once

#include <cups/cups.h>

// True unless col names a media size that libcups does not know (by name,
// or by a width or length of zero or less), or has a media-source or
// media-type that is no string.
bool IsImportableMediaCol(ipp_t *col);

// False for a printer-group attribute of Set-Printer-Attributes or
// Create-Printer that PAPPL would refuse for its syntax or number of values
// (after reading it), and for media collections it cannot import.  Other
// attributes, and attributes of other groups, are left alone (true).
bool IsSafePrinterSetting(ipp_attribute_t *attr);

// For a job request: false for a media-col that PAPPL would import unsafely.
// sizeCheckedMediaCol is the request's media-col whose size PAPPL checks
// itself (the first of Print-Job, Create-Job, Validate-Job; null for
// Send-Document, whose it does not check): any other media-col is refused
// there, and one with a media-source or media-type that is no string.
// Other attributes are left alone (true).
bool IsSafeJobSetting(ipp_attribute_t *attr, ipp_attribute_t *sizeCheckedMediaCol);

// False for a request of any operation with a group repeated right after
// itself (two subscription groups, two system groups, ...).
bool HasNoRepeatedGroups(ipp_t *request);
