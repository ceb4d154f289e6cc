// Send-Document for a job that takes no more documents.  PAPPL 1.3.1
// refuses one with data only; without data (last-document=true, as a
// client closing its job sends it) it answers successful-ok, turns a
// completed job aborted, and copies the request's job attributes over a
// printing job's, its document format included.  The request check
// (RequestRefusal.cpp) answers such a request client-error-not-possible
// before PAPPL acts on it.
#pragma once

#include <pappl/pappl.h>

// The system whose jobs are looked up; set once before the server's
// threads start.
void SetClosedJobSystem(pappl_system_t *system);

// True for a Send-Document request for a job that already has its
// document or has left the held state (processing, stopped, completed,
// cancelled, aborted).  The job is found as PAPPL finds it: by the target
// URI's printer and the job-uri's last path part, else job-id.
bool IsSendDocumentToClosedJob(ipp_t *request);
