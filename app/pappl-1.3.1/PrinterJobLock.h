// One job at a time on each printer.  PAPPL 1.3.1 starts a job in three
// functions of its own, which this executable defines over it
// (JobProcessHook.cpp, ProcessRasterHook.cpp, CopyDocumentDataHook.cpp):
// - _papplJobProcess, the job thread that _papplPrinterCheckJobs starts for
//   the first pending job.  The check reads processing_job before it takes
//   the printer's lock, and the thread sets processing_job only once it
//   runs, so every client that queues a job meanwhile starts another thread
//   for the same pending job: printed two to four times, the later copies
//   aborted ("Unable to open the print file") when the first has removed
//   the spool file; a copy that sets processing_job while the next job
//   prints writes to the device at the same time as that job.  And the
//   first pending job is the newest (FindJobToStart).
// - _papplJobCopyDocumentData, which takes streamed raster on the client's
//   thread.  Its check for a busy printer passes for two clients at once
//   (both under the printer's read lock), and its busy answer ends the job
//   holding the printer's write lock while it waits for the system's: the
//   main thread, saving the state or going through the printers, holds the
//   system's lock and waits for the printer's, and the whole server stops.
// - _papplJobProcessRaster, which prints that stream.
// Each holds its printer's job lock for the whole job.  The lock is taken
// before any of PAPPL's locks and waited for holding none of them, so it
// adds no deadlock: a job thread starts the job only when it is still
// pending once it holds the lock, and a raster stream waits for the printer
// instead of being answered busy, so PAPPL's busy answer is never reached.
#pragma once

#include <mutex>

#include <pappl/pappl.h>

// A waiter's check, asked about its job while it waits: false to stop
// waiting (a stream whose job was cancelled meanwhile).
using JobWaitCheck = bool (*)(pappl_job_t *job);

// Holds the job lock of the printer with this id (PAPPL's printer-id, from
// 1) until it goes out of scope; nothing when this thread holds it already
// (the raster stream's copy calls the raster job with it held).  With a
// check, the wait ends unheld when the check says so.
struct HeldJobLock
{
  std::unique_lock<std::timed_mutex> Lock; // not owned when this thread held it already
  bool Taken = false;                      // this one took it (and gives it back)
  bool HeldAlready = false;                // this thread held it before
  explicit HeldJobLock(int printerId, pappl_job_t *job = nullptr, JobWaitCheck check = nullptr);
  explicit HeldJobLock(pappl_job_t *job, JobWaitCheck check = nullptr);
  ~HeldJobLock();
  HeldJobLock(const HeldJobLock &) = delete;
  HeldJobLock &operator=(const HeldJobLock &) = delete;
};

// For a stream waiting for its printer: its job has not ended.
bool IsJobNotEnded(pappl_job_t *job);

// For a job thread holding the lock: the job it is to print, the oldest of
// the printer's jobs still pending (not held, not started), or nullptr when
// there is none (another thread printed it, or it was cancelled, while this
// one waited).  PAPPL starts a thread for the first pending job of its
// active jobs, which it keeps newest first, so a queue that built up while
// the printer was busy or off would print backwards.  The thread's own job
// stays pending when an older one is printed instead: the end of each job
// starts a thread again while any job is active.
pappl_job_t *FindJobToStart(pappl_job_t *job);

// The formats PAPPL prints on the client's thread as they stream in
// rather than spooling them: PWG and Apple raster.
bool IsStreamedFormat(const char *format);

// For a stream that holds the lock, or gave up waiting for it: false, with
// the client answered, when its
// job ended (cancelled) while it waited, which PAPPL would set pending
// again and print.  The data is read and dropped, and the client told the
// job's state, as PAPPL answers a job it ends.
bool IsStreamStillWanted(pappl_client_t *client, pappl_job_t *job);
