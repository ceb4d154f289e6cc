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
//   prints writes to the device at the same time as that job.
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

// Holds the printer's job lock until it goes out of scope; nothing when
// this thread holds it already (the raster stream's copy calls the
// raster job with it held).
struct HeldJobLock
{
  std::unique_lock<std::mutex> Lock;
  explicit HeldJobLock(pappl_printer_t *printer);
  ~HeldJobLock();
  HeldJobLock(const HeldJobLock &) = delete;
  HeldJobLock &operator=(const HeldJobLock &) = delete;
};
