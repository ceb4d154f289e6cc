// Refusing a client's 8-bit raster page that is wider than the job's media.
//
// PAPPL 1.3.1 streams PWG and Apple raster from the client's connection and,
// for a driver that forces 1-bit black, turns each 8-bit line into dots in a
// buffer as wide as the job's media, for as many dots as the client's header
// says: a wider page writes past that buffer.  No PAPPL callback sees the
// client's header before that loop, so cupsRasterReadHeader2
// (RasterHeaderHook.cpp), which PAPPL calls for each page header, fails the
// read for such a page.  PAPPL then aborts the job (for the first page,
// before anything reaches the device); for a later page it ends the page
// loop, and the job's end (EndRasterJob) reports the job aborted.  ippRead
// (IppReadHook.cpp) notes which printer each request of the client thread
// is for; the job that thread streams is the printer's processing one.
#pragma once

#include <pappl/pappl.h>

// The system whose printers are checked; set once before the server's
// threads start.
void SetCheckedSystem(pappl_system_t *system);

// For each message ippRead read: the printer a Print-Job or Send-Document
// request is for, remembered for this thread.
void NoteRequestTarget(ipp_t *request);

// Whether PAPPL writes an 8-bit page of this header past a 1-bit line of
// lineBytes bytes (0: PAPPL keeps the page's 8 bits, no line to overrun).
bool IsWiderThanLine(const cups_page_header2_t &header, unsigned lineBytes);

// For cupsRasterReadHeader2: true (and the job's log and reasons set) for
// a page of the job this thread streams that PAPPL would write past its
// line, and for an 8-bit page whose job is not found.
bool IsRefusedGreyPage(const cups_page_header2_t &header);

// True for a page that PAPPL streams and is longer than any roll
// (MaxPageLines): PAPPL reads, and throws away, every line the header
// promises past the job's media, heeding neither read errors nor a cancel,
// so a header of 4 G lines kept the printer busy for tens of minutes before
// the job said "completed".  The application's own raster reader checks
// its pages itself (StreamFilters.cpp).
bool IsRefusedLongPage(const cups_page_header2_t &header);

// True when this thread refused a page of job (IsRefusedGreyPage,
// IsRefusedLongPage).
bool HasRefusedGreyPage(pappl_job_t *job);
