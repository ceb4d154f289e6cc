// The job's dither matrix, for PAPPL's raster path and the document filters
// alike.
#pragma once

#include <pappl/pappl.h>

// PAPPL 1.3.1 picks the flat threshold for everything but print-quality
// high; photographs (print-content-optimize photo, print-quality high, a
// JPEG document) get the ordered dither whatever the quality, unless the
// job asks for bi-level or draft.
void ChooseDitherMatrix(pappl_job_t *job, const pappl_pr_options_t *options, unsigned char (&matrix)[16][16]);
