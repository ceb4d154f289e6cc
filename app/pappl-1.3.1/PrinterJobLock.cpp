// One job at a time on each printer; see the header.
#include "PrinterJobLock.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

// PAPPL's own (client-private.h, job-private.h), not installed.
extern "C"
{
  void _papplClientFlushDocumentData(pappl_client_t *client);
  void _papplJobCopyAttributesNoLock(pappl_job_t *job, pappl_client_t *client, cups_array_t *ra);
}

namespace
{

// By printer id: ids are not reused while the server runs, and a lock
// outlives its printer (a few bytes each), so a job of a deleted printer
// still finds its lock.
struct PrinterJobLocks
{
  std::mutex Mutex;
  std::map<int, std::unique_ptr<std::timed_mutex>> ByPrinter;
};

std::timed_mutex &FindPrinterJobLock(int printerId)
{
  static PrinterJobLocks locks;
  std::lock_guard<std::mutex> guard(locks.Mutex);
  std::unique_ptr<std::timed_mutex> &lock = locks.ByPrinter[printerId];
  if (!lock)
    lock = std::make_unique<std::timed_mutex>();
  return *lock;
}

// How often a waiter with a check asks it.
constexpr std::chrono::milliseconds CheckInterval{200};

// The printer whose job lock this thread holds; 0 for none.
thread_local int HeldPrinterId = 0;

int CompareNames(void *a, void *b, void *data)
{
  (void)data;
  return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

} // namespace

HeldJobLock::HeldJobLock(int printerId, pappl_job_t *job, JobWaitCheck check)
{
  if (HeldPrinterId == printerId)
  {
    HeldAlready = true;
    return;
  }
  Lock = std::unique_lock<std::timed_mutex>(FindPrinterJobLock(printerId), std::defer_lock);
  if (!check)
    Lock.lock();
  else
    while (!Lock.try_lock_for(CheckInterval))
      if (!check(job))
        return;
  HeldPrinterId = printerId;
  Taken = true;
}

HeldJobLock::HeldJobLock(pappl_job_t *job, JobWaitCheck check)
    : HeldJobLock(papplPrinterGetID(papplJobGetPrinter(job)), job, check)
{
}

bool IsJobNotEnded(pappl_job_t *job)
{
  return papplJobGetState(job) < IPP_JSTATE_CANCELED;
}

HeldJobLock::~HeldJobLock()
{
  if (Taken)
    HeldPrinterId = 0;
}

namespace
{

struct OldestPending
{
  pappl_job_t *Job = nullptr;
  int Id = 0;
};

void NoteIfOlderPending(pappl_job_t *job, void *data)
{
  auto &oldest = *static_cast<OldestPending *>(data);
  int id = papplJobGetID(job);
  if (papplJobGetState(job) == IPP_JSTATE_PENDING && (!oldest.Job || id < oldest.Id))
  {
    oldest.Job = job;
    oldest.Id = id;
  }
}

} // namespace

pappl_job_t *FindJobToStart(pappl_job_t *job)
{
  OldestPending oldest;
  papplPrinterIterateActiveJobs(papplJobGetPrinter(job), NoteIfOlderPending, &oldest, 1, 0);
  if (!oldest.Job)
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Already processed, not started again.");
  else if (oldest.Job != job)
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Job %d is older and is printed first.", oldest.Id);
  return oldest.Job;
}

bool IsStreamedFormat(const char *format)
{
  return format && (!std::strcmp(format, "image/pwg-raster") || !std::strcmp(format, "image/urf"));
}

bool IsStreamStillWanted(pappl_client_t *client, pappl_job_t *job)
{
  if (papplJobGetState(job) < IPP_JSTATE_CANCELED)
    return true;
  _papplClientFlushDocumentData(client);
  papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
  cups_array_t *names = cupsArrayNew(CompareNames, nullptr);
  for (const char *name : {"job-id", "job-state", "job-state-reasons", "job-uri"})
    cupsArrayAdd(names, const_cast<char *>(name));
  _papplJobCopyAttributesNoLock(job, client, names);
  cupsArrayDelete(names);
  return false;
}
