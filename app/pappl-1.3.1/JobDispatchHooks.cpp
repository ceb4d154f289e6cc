// One job at a time on each printer, each job once.  PAPPL 1.3.1 starts a
// job in three functions of its own that this executable defines over it:
// - _papplJobProcess, the job thread that _papplPrinterCheckJobs starts for
//   the first pending job.  The check reads processing_job before taking
//   the printer's lock, and the thread sets it only once it runs, so every
//   client that queues a job meanwhile starts another thread for the same
//   pending job: printed two to four times, the later copies aborted when
//   the first removed the spool file; a copy that sets processing_job while
//   the next job prints shares the device with it.
// - _papplJobCopyDocumentData, which takes streamed raster on the client's
//   thread.  Its check for a busy printer passes for two clients at once
//   (a read lock), and its busy answer ends the job holding the printer's
//   lock while it waits for the system's: the main thread, saving the
//   state, holds the system's lock and waits for the printer's, and the
//   whole server stops.
// - _papplJobProcessRaster, which prints that stream.
// Each now holds its printer's job lock (ours, taken before any of PAPPL's)
// for the whole job: a job thread starts the job only when it is still
// pending once it holds the lock, and a raster stream waits for the printer
// instead of being answered busy, so PAPPL's busy answer is never reached.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <dlfcn.h>
#include <pappl/pappl.h>

// PAPPL's own declarations (job-private.h, client-private.h), not installed.
extern "C"
{
  void *_papplJobProcess(pappl_job_t *job);
  void _papplJobProcessRaster(pappl_job_t *job, pappl_client_t *client);
  void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job);
  void _papplJobCopyAttributesNoLock(pappl_job_t *job, pappl_client_t *client, cups_array_t *ra);
  void _papplClientFlushDocumentData(pappl_client_t *client);
}

namespace
{

template <typename Function>
Function FindLibraryFunction(const char *name)
{
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Printers by id: ids are never reused while the server runs, and a lock
// outlives its printer (a few bytes each).
struct PrinterJobLocks
{
  std::mutex Mutex;
  std::map<int, std::unique_ptr<std::mutex>> ByPrinter;
};

PrinterJobLocks &JobLocks()
{
  static PrinterJobLocks locks;
  return locks;
}

std::mutex &PrinterJobLock(pappl_printer_t *printer)
{
  PrinterJobLocks &locks = JobLocks();
  std::lock_guard<std::mutex> guard(locks.Mutex);
  std::unique_ptr<std::mutex> &lock = locks.ByPrinter[papplPrinterGetID(printer)];
  if (!lock)
    lock = std::make_unique<std::mutex>();
  return *lock;
}

// The printer whose job lock this thread holds: the raster stream's copy
// calls _papplJobProcessRaster with it held.
thread_local pappl_printer_t *HeldPrinter = nullptr;

struct HeldJobLock
{
  std::unique_lock<std::mutex> Lock;
  explicit HeldJobLock(pappl_printer_t *printer)
  {
    if (HeldPrinter == printer)
      return;
    Lock = std::unique_lock<std::mutex>(PrinterJobLock(printer));
    HeldPrinter = printer;
  }
  ~HeldJobLock()
  {
    if (Lock.owns_lock())
      HeldPrinter = nullptr;
  }
  HeldJobLock(const HeldJobLock &) = delete;
  HeldJobLock &operator=(const HeldJobLock &) = delete;
};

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

// A stream whose job was cancelled while it waited for the printer: the
// data is read and dropped, and the client told the job's state, as PAPPL
// answers a job it ends.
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

extern "C" void *_papplJobProcess(pappl_job_t *job)
{
  static const auto process = FindLibraryFunction<void *(*)(pappl_job_t *)>("_papplJobProcess");
  pappl_printer_t *printer = papplJobGetPrinter(job);
  HeldJobLock held(printer);
  // Another thread started for the same job printed it, or it was
  // cancelled, while this one waited.
  if (papplJobGetState(job) != IPP_JSTATE_PENDING)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Already processed, not started again.");
    return nullptr;
  }
  return process ? process(job) : nullptr;
}

extern "C" void _papplJobProcessRaster(pappl_job_t *job, pappl_client_t *client)
{
  static const auto process =
      FindLibraryFunction<void (*)(pappl_job_t *, pappl_client_t *)>("_papplJobProcessRaster");
  HeldJobLock held(papplJobGetPrinter(job));
  if (process)
    process(job, client);
}

extern "C" void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job)
{
  static const auto copy =
      FindLibraryFunction<void (*)(pappl_client_t *, pappl_job_t *)>("_papplJobCopyDocumentData");
  if (!copy)
    return;
  // A spooled document only queues the job: no lock needed.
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
