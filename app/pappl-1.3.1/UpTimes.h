// PAPPL 1.3.1 counts up-times as whole seconds since the start, 0 during
// the first one; IPP's range is 1 to MAX.  ippWrite (IppWriteHook.cpp)
// raises them in each message before it is sent.
#pragma once

#include <cups/cups.h>

// Sets printer-up-time, system-up-time and job-printer-up-time of message
// to 1 where they are below it, counted up to the second running.
void RaiseUpTimes(ipp_t *message);
