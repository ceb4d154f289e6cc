// The URI a request is for, as PAPPL 1.3.1 picks it, shared by the request
// refusal and the grey page check.
#pragma once

#include <cups/cups.h>

// system-uri, else printer-uri, else job-uri (whose path also names the
// printer, and a job only when it ends in a job number).  Null when there
// is none.
ipp_attribute_t *FindTargetUri(ipp_t *request);
