// Held jobs as PAPPL 1.3.1 cannot keep them.
//
// - A job created by Create-Job has no document and no format until
//   Send-Document brings one.  Releasing it (Release-Job, Hold-Job with
//   job-hold-until=no-hold, Release-Held-New-Jobs) makes it pending, and
//   PAPPL then starts it: its job thread compares the missing format with
//   the filters' and the server dies.  Such a job loses its hold but stays
//   held, waiting for its document; Send-Document then starts it as it
//   starts any job that is not held for a time.
// - PAPPL's check for jobs whose hold time has come is backwards: it
//   releases a job held until a later time (job-hold-until=weekend, or a
//   job-hold-until-time ahead) as soon as it looks for jobs to start, and a
//   job whose time has passed never.  Its release (the one that names no
//   user) is let through only when the time has come, and a timer releases
//   each job whose time has come.  The time is worked out from the same
//   rules PAPPL uses for the job-hold-until keywords.
//
// The hooks (JobHoldHook.cpp) define PAPPL's own _papplJobHoldNoLock and
// _papplJobReleaseNoLock, which its other functions reach through the
// dynamic linker, and ask these functions.
#pragma once

#include <ctime>

#include <pappl/pappl.h>

// When a job held with this job-hold-until keyword, or until untilTime
// (for no keyword), is due, by PAPPL's rules for the keywords (job.c): now
// when the period has begun, else at its start.  0: held until released
// (indefinite, and keywords PAPPL does not know).
time_t FindDueTime(const char *until, time_t untilTime, time_t now);

// After PAPPL held job: its due time noted (none for an indefinite hold).
void NoteJobHold(pappl_job_t *job, const char *until, time_t untilTime);

// Whether PAPPL may release job now: not when the release names no user
// (PAPPL's own timed release, which comes too early) and the job is held
// until a time still to come; else yes, and the hold is forgotten.
bool MayReleaseJob(pappl_job_t *job, const char *username);

// Whether a released job must stay held for its document: it has none yet.
bool WaitsForDocument(pappl_job_t *job);

// The timer: releases each held job whose time has come.
bool ReleaseDueJobs(pappl_system_t *system, void *data);
