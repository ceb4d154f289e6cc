// Documents are taken uncompressed only.  PAPPL 1.3.1 offers gzip and
// deflate and spools what they inflate to without a bound: 204 KB of gzip
// became a 200 MB spool file.  A bound would have to sit inside PAPPL's
// copy of the document, whose error path is where a busy printer's lock
// was found held; and receipts are a few kilobytes, so compression saves
// nothing worth that.  The request check refuses any other compression
// (client-error-attributes-or-values-not-supported, PAPPL then discards the
// data), and the printer's attributes offer none: cut from each response
// before PAPPL measures it for its Content-Length (IppLengthHook.cpp: PAPPL calls
// libcups' ippLength for that) and before it is written
// (IppWriteHook.cpp), for a response sent without a length.
#pragma once

#include <cups/cups.h>

// False for a compression attribute of any value but "none"; true for
// every other attribute.
bool IsAcceptedCompression(ipp_attribute_t *attr);

// Cuts a message's compression-supported to "none".
void OfferNoCompression(ipp_t *message);
