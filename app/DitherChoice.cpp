// The job's dither matrix; see the header.
#include "DitherChoice.h"

#include <cstring>

void ChooseDitherMatrix(pappl_job_t *job, const pappl_pr_options_t *options, unsigned char (&matrix)[16][16])
{
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  const char *format = papplJobGetFormat(job);
  bool photo = options->print_content_optimize == PAPPL_CONTENT_PHOTO ||
               options->print_quality == IPP_QUALITY_HIGH || (format && !std::strcmp(format, "image/jpeg"));
  // This comes after the photo test and overrides it: a JPEG document printed at draft quality
  // still gets gdither.
  if (options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL || options->print_quality == IPP_QUALITY_DRAFT)
    photo = false;
  // The parameter is a reference to the array, so sizeof gives all 256 bytes, not a pointer's
  // size.
  std::memcpy(matrix, photo ? data.pdither : data.gdither, sizeof(matrix));
}
