// Page start: header log, page-start commands, print geometry, buffers.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include "EncoderState.h"

// False when the page's line buffer could not be allocated; the caller
// reports it and ends the job.
bool StartPage(ppd_file_t *ppd, const cups_page_header_t *header, EncoderState &state);
