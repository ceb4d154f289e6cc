// requested-attributes folded before PAPPL 1.3.1 reads it (ippRead,
// IppReadHook.cpp): PAPPL 1.3.1 expands
// every value (each "all" or group name into the whole list of attributes)
// and merges the results, so its time grows with the square of the number
// of values, and a request of 1,600 "all" values kept a client thread busy
// for half a minute.  A value said twice asks for nothing more: only its
// first is kept.
#pragma once

#include <cups/cups.h>

// Drops the repeated values of the request's requested-attributes.
void FoldRequestedAttributes(ipp_t *request);
