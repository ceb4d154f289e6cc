// Page start: header log, page-start commands, print geometry, buffers.
#pragma once

#include <cstddef>

#include <cups/ppd.h>
#include <cups/raster.h>

#include "EncoderState.h"

// What page start keeps through a job.
struct PageStartJob
{
  int HeadBytes = 0;             // the print head's width in bytes (*zelHeadDots / 8); 0: not named
  float MaxWidth = 0.0f;         // the widest custom size the PPD accepts, points; 0: none
  bool WideSizeReported = false; // a page size beyond that width has been reported
};

PageStartJob ReadPageStartJob(ppd_file_t *ppd);

// True when the current page size is wider than the PPD's custom range
// allows and the PPD names its head: CUPS does not enforce the range, so
// such a page prints no wider than the head.  name, when not null, gets
// the size's name.
bool PageSizeBeyondRange(ppd_file_t *ppd, const PageStartJob &job, char *name, std::size_t size);

// False when the page's line buffer could not be allocated; the caller
// reports it and ends the job.
bool StartPage(ppd_file_t *ppd, const cups_page_header_t *header, EncoderState &state, PageStartJob &job);
