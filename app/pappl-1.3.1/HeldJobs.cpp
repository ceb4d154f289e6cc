// Held jobs as PAPPL 1.3.1 cannot keep them; see the header.
#include "HeldJobs.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// A job held until a time.  The job's id is not yet set when a new job is
// held, so it is known by its address and creation time; records of jobs
// that are gone are dropped by the timer.
struct TimedHold
{
  pappl_job_t *Job = nullptr;
  time_t Created = 0;
  time_t Due = 0;
};

struct TimedHolds
{
  std::mutex Lock;
  std::vector<TimedHold> Holds;
};

TimedHolds Holds;

// Set on the thread that releases a job whose time has come.
thread_local bool ReleasingDueJob = false;

// Seconds from now to hour:00 local time, days ahead.
time_t SecondsUntil(const std::tm &now, int days, int hour)
{
  return static_cast<time_t>(((days * 24 + hour - now.tm_hour) * 60 - now.tm_min) * 60 - now.tm_sec);
}

void ForgetHold(pappl_job_t *job)
{
  std::lock_guard<std::mutex> guard(Holds.Lock);
  for (std::size_t i = 0; i < Holds.Holds.size(); ++i)
    if (Holds.Holds[i].Job == job)
    {
      Holds.Holds.erase(Holds.Holds.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// Whether job is held until a time that has not come.
bool IsHeldUntilLater(pappl_job_t *job, time_t now)
{
  std::lock_guard<std::mutex> guard(Holds.Lock);
  for (const TimedHold &hold : Holds.Holds)
    if (hold.Job == job && hold.Created == papplJobGetTimeCreated(job))
      return hold.Due > now;
  return false;
}

bool IsDue(pappl_job_t *job, time_t now)
{
  std::lock_guard<std::mutex> guard(Holds.Lock);
  for (const TimedHold &hold : Holds.Holds)
    if (hold.Job == job && hold.Created == papplJobGetTimeCreated(job))
      return hold.Due <= now;
  return false;
}

struct DueJobs
{
  time_t Now = 0;
  std::vector<pappl_job_t *> Due;
  std::vector<pappl_job_t *> Alive;
};

void NoteDueJob(pappl_job_t *job, void *data)
{
  DueJobs &jobs = *static_cast<DueJobs *>(data);
  jobs.Alive.push_back(job);
  if (papplJobGetState(job) == IPP_JSTATE_HELD && IsDue(job, jobs.Now))
    jobs.Due.push_back(job);
}

void FindDueJobs(pappl_printer_t *printer, void *data)
{
  papplPrinterIterateActiveJobs(printer, NoteDueJob, data, 1, 0);
}

} // namespace

time_t FindDueTime(const char *until, time_t untilTime, time_t now)
{
  if (!until)
    return untilTime > 0 ? untilTime : 0;
  std::tm local;
  localtime_r(&now, &local);
  if (!std::strcmp(until, "day-time"))
    return local.tm_hour < 18 ? now : now + SecondsUntil(local, 1, 6);
  if (!std::strcmp(until, "evening") || !std::strcmp(until, "night"))
    return local.tm_hour < 6 || local.tm_hour >= 18 ? now : now + SecondsUntil(local, 0, 18);
  if (!std::strcmp(until, "second-shift"))
    return local.tm_hour >= 16 ? now : now + SecondsUntil(local, 0, 16);
  if (!std::strcmp(until, "third-shift"))
    return local.tm_hour < 8 ? now : now + SecondsUntil(local, 1, 0);
  if (!std::strcmp(until, "weekend"))
    return local.tm_wday == 0 || local.tm_wday == 6 ? now : now + SecondsUntil(local, 5 - local.tm_wday, 18);
  return 0;
}

void NoteJobHold(pappl_job_t *job, const char *until, time_t untilTime)
{
  ForgetHold(job);
  if (time_t due = FindDueTime(until, untilTime, time(nullptr)))
  {
    std::lock_guard<std::mutex> guard(Holds.Lock);
    Holds.Holds.push_back(TimedHold{job, papplJobGetTimeCreated(job), due});
  }
}

bool MayReleaseJob(pappl_job_t *job, const char *username)
{
  // A release that names no user, of a job held until a time still to come:
  // PAPPL's own, which believes the time has come.  The application's own
  // releases (papplJobRelease with no user) of other jobs pass.
  if (!username && !ReleasingDueJob && IsHeldUntilLater(job, time(nullptr)))
    return false;
  ForgetHold(job);
  return true;
}

bool WaitsForDocument(pappl_job_t *job)
{
  return !papplJobGetFormat(job);
}

bool ReleaseDueJobs(pappl_system_t *system, void *data)
{
  (void)data;
  DueJobs jobs;
  jobs.Now = time(nullptr);
  papplSystemIteratePrinters(system, FindDueJobs, &jobs);
  {
    // Jobs that are gone: their addresses may be taken by new jobs.
    std::lock_guard<std::mutex> guard(Holds.Lock);
    std::vector<TimedHold> kept;
    for (const TimedHold &hold : Holds.Holds)
      for (pappl_job_t *job : jobs.Alive)
        if (hold.Job == job)
        {
          kept.push_back(hold);
          break;
        }
    Holds.Holds.swap(kept);
  }
  ReleasingDueJob = true;
  for (pappl_job_t *job : jobs.Due)
    papplJobRelease(job, nullptr);
  ReleasingDueJob = false;
  return true;
}
