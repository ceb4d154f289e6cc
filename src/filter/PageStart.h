// Page start: header log, page-start commands, print geometry, buffers.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

void StartPage(ppd_file_t *ppd, cups_page_header_t *header);
