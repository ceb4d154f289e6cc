// PAPPL 1.3.1's _papplJobCopyDocumentData, which Print-Job and
// Send-Document end in.  A spooled document only queues its job.  Streamed
// raster is printed here, on the client's thread: the printer's job lock
// (PrinterJobLock.h) is taken first, so that PAPPL finds the printer idle
// and never takes its busy path, which could stop the whole server; the
// client waits for its turn instead.
#include <cstring>

#include "NextSymbol.h"
#include "PrinterJobLock.h"

// PAPPL's own (client-private.h, job-private.h), not installed.
extern "C"
{
  void _papplClientFlushDocumentData(pappl_client_t *client);
  void _papplJobCopyAttributesNoLock(pappl_job_t *job, pappl_client_t *client, cups_array_t *ra);
}

namespace
{

// The formats PAPPL streams rather than spools.
bool IsStreamedRaster(pappl_job_t *job)
{
  const char *format = papplJobGetFormat(job);
  return format && (!std::strcmp(format, "image/pwg-raster") || !std::strcmp(format, "image/urf"));
}

int CompareNames(void *a, void *b, void *data)
{
  (void)data;
  return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// A stream whose job was cancelled while it waited for the printer: PAPPL
// would set it pending again and print it.  The data is read and dropped,
// and the client told the job's state, as PAPPL answers a job it ends.
void AnswerEndedStream(pappl_client_t *client, pappl_job_t *job)
{
  _papplClientFlushDocumentData(client);
  papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
  cups_array_t *names = cupsArrayNew(CompareNames, nullptr);
  for (const char *name : {"job-id", "job-state", "job-state-reasons", "job-uri"})
    cupsArrayAdd(names, const_cast<char *>(name));
  _papplJobCopyAttributesNoLock(job, client, names);
  cupsArrayDelete(names);
}

} // namespace

extern "C" void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job)
{
  static const auto copy =
      FindNextFunction<void (*)(pappl_client_t *, pappl_job_t *)>("_papplJobCopyDocumentData");
  if (!copy)
    return;
  if (!IsStreamedRaster(job))
  {
    copy(client, job);
    return;
  }
  HeldJobLock held(papplJobGetPrinter(job));
  if (papplJobGetState(job) >= IPP_JSTATE_CANCELED)
  {
    AnswerEndedStream(client, job);
    return;
  }
  copy(client, job);
}
