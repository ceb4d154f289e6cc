// Page start: header log, page-start commands, print geometry, buffers.
#pragma once

#include <cstddef>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include "EncoderState.h"

// What page start keeps through a job.
struct PageStartJob
{
  int HeadBytes = 0;     // the print head's width in bytes (*zelHeadDots / 8); 0: not named
  float MaxWidth = 0.0f; // the widest custom size the PPD accepts, points; 0: none
  // The job's page size is wider than that and the PPD names its head:
  // CUPS does not enforce the range, so such pages print no wider than the
  // head.  The marks do not change during a job, so this is read once.
  bool BeyondRange = false;
  char SizeName[PPD_MAX_NAME + 32] = {}; // that size, as the job named it
  bool WideSizeReported = false;         // the cut to the head has been reported
};

// jobSizeName: the page size option as the job gave it (see
// FindJobPageSizeName), or null.
PageStartJob ReadPageStartJob(ppd_file_t *ppd, const char *jobSizeName);

// The custom page size the job's options name ("Custom.4x8in"), from
// PageSize, PageRegion or media; null when they name none.
const char *FindJobPageSizeName(int numOptions, cups_option_t *options);

// False when the page's line buffer could not be allocated; the caller
// reports it and ends the job.
bool StartPage(ppd_file_t *ppd, const cups_page_header_t *header, EncoderState &state, PageStartJob &job);
