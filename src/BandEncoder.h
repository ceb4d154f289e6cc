// Band encoder: raster lines to trimmed bands and paper feeds; page end.
#pragma once

#include <cups/ppd.h>

void OutputRaster(ppd_file_t *ppd);
void OutputPrintData(const unsigned char *PrintData);
void OutputFeed();
void EndPage(ppd_file_t *ppd);
