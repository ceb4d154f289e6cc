// PAPPL 1.3.1's own _papplJobHoldNoLock and _papplJobReleaseNoLock, which
// its other functions call through the dynamic linker: holds noted, and
// releases let through or kept back (HeldJobs.h).
#include <ctime>

#include <pappl/pappl.h>

#include "HeldJobs.h"
#include "NextSymbol.h"

extern "C"
{
  // PAPPL 1.3.1's job-private.h; both are called with the job locked.
  bool _papplJobHoldNoLock(pappl_job_t *job, const char *username, const char *until, time_t until_time);
  void _papplJobReleaseNoLock(pappl_job_t *job, const char *username);
}

namespace
{

using HoldFunction = bool (*)(pappl_job_t *, const char *, const char *, time_t);
using ReleaseFunction = void (*)(pappl_job_t *, const char *);

HoldFunction FindLibraryHold()
{
  static const auto hold = FindNextFunction<HoldFunction>("_papplJobHoldNoLock");
  return hold;
}

} // namespace

extern "C" bool _papplJobHoldNoLock(pappl_job_t *job, const char *username, const char *until, time_t until_time)
{
  HoldFunction hold = FindLibraryHold();
  if (!hold)
    return false;
  bool held = hold(job, username, until, until_time);
  NoteJobHold(job, until, until_time);
  return held;
}

extern "C" void _papplJobReleaseNoLock(pappl_job_t *job, const char *username)
{
  static const auto release = FindNextFunction<ReleaseFunction>("_papplJobReleaseNoLock");
  HoldFunction hold = FindLibraryHold();
  if (!release || !hold || !MayReleaseJob(job, username))
    return;
  release(job, username);
  // No document yet: held, with no time, until Send-Document.
  if (WaitsForDocument(job))
    hold(job, nullptr, nullptr, 0);
}
