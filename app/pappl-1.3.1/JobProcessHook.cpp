// PAPPL 1.3.1's job thread, _papplJobProcess, which _papplPrinterCheckJobs
// may start more than once for the same pending job (PrinterJobLock.h):
// the job is processed only by the thread that finds it still pending once
// it holds the printer's job lock.
#include "NextSymbol.h"
#include "PrinterJobLock.h"

extern "C" void *_papplJobProcess(pappl_job_t *job)
{
  static const auto process = FindNextFunction<void *(*)(pappl_job_t *)>("_papplJobProcess");
  HeldJobLock held(job);
  if (!process || !IsJobStillToStart(job))
    return nullptr;
  return process(job);
}
