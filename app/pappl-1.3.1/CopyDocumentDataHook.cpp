// PAPPL 1.3.1's _papplJobCopyDocumentData, which Print-Job and
// Send-Document end in.  A spooled document only queues its job.  Streamed
// raster is printed there, on the client's thread: the printer's job lock
// (PrinterJobLock.h) is taken first, so that PAPPL finds the printer idle
// and never takes its busy path, which could stop the whole server; the
// client waits for its turn instead, unless its job is cancelled meanwhile.
#include "NextSymbol.h"
#include "PrinterJobLock.h"

extern "C" void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job)
{
  static const auto copy =
      FindNextFunction<void (*)(pappl_client_t *, pappl_job_t *)>("_papplJobCopyDocumentData");
  if (!copy)
    return;
  if (!IsStreamedFormat(papplJobGetFormat(job)))
  {
    copy(client, job);
    return;
  }
  HeldJobLock held(job, IsJobNotEnded);
  if (IsStreamStillWanted(client, job))
    copy(client, job);
}
