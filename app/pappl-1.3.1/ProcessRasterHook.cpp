// PAPPL 1.3.1's _papplJobProcessRaster, which prints streamed raster on the
// client's thread: under the printer's job lock (PrinterJobLock.h), which
// the document copy (CopyDocumentDataHook.cpp) already holds when it calls
// this.
#include "NextSymbol.h"
#include "PrinterJobLock.h"

extern "C" void _papplJobProcessRaster(pappl_job_t *job, pappl_client_t *client)
{
  static const auto process =
      FindNextFunction<void (*)(pappl_job_t *, pappl_client_t *)>("_papplJobProcessRaster");
  HeldJobLock held(job);
  if (process)
    process(job, client);
}
