// PAPPL 1.3.1's job thread, _papplJobProcess, which _papplPrinterCheckJobs
// may start more than once for the same pending job (PrinterJobLock.h):
// once it holds the printer's job lock, a thread prints the printer's oldest
// pending job, or nothing when none is left.  The thread is counted for
// the system's deletion (PapplThreads.h): it closes its device after its
// job has left the active ones.
#include "NextSymbol.h"
#include "PapplThreads.h"
#include "PrinterJobLock.h"

extern "C" void *_papplJobProcess(pappl_job_t *job)
{
  static const auto process = FindNextFunction<void *(*)(pappl_job_t *)>("_papplJobProcess");
  CountedPapplThread counted;
  HeldJobLock held(job);
  if (!process)
    return nullptr;
  pappl_job_t *next = FindJobToStart(job);
  return next ? process(next) : nullptr;
}
