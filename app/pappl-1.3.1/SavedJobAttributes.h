// A queued job's attributes loaded at start.  PAPPL 1.3.1 reads the
// attributes saved in the spool with ippReadFile into the job's own, which
// already hold the job-id, job-uri, job-uuid and job-printer-uri it has
// just made for the job: after each restart the job carries them once
// more, and Get-Jobs lists it once per restart.  ippReadFile
// (IppReadFileHook.cpp), which PAPPL calls only there, reads them aside
// and adds what the job lacks.
#pragma once

#include <cups/cups.h>

// Adds to job a copy of each attribute of saved whose name job does not
// have yet; separators and attributes already there are left out.
void AddSavedJobAttributes(ipp_t *job, ipp_t *saved);
