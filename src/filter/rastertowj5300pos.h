// The filter's job: arguments, PPD, raster stream, page and line loop.
#pragma once

#include <csignal>

#include <cups/cups.h>
#include <cups/ppd.h>

// A job's PPD, its defaults and the job's options marked, and those options
// (the caller frees them with cupsFreeOptions and closes the PPD).
struct JobPpd
{
  ppd_file_t *Ppd = nullptr;
  int NumOptions = 0;
  cups_option_t *Options = nullptr;
};

// The start of every job as CUPS starts a filter (job-id user title copies
// options [file]): standard error unbuffered, the argument count checked
// (usage is the message when it is wrong), the PPD named by $PPD opened and
// marked.  False, with the message on standard error, when the job cannot
// start.
bool OpenJobPpd(int argc, char *argv[], const char *usage, JobPpd &job);

// Runs one job as the CUPS scheduler starts the filter; returns the exit
// status.  Kept apart from main so that a fuzzer can drive the real loop.
// The command stream goes to standard output's descriptor.
int RunFilterJob(int argc, char *argv[]);

// SIGTERM handler: only records the cancellation.
void CancelJob(int sig);

// Set by CancelJob; the only state the filter keeps outside the job.
extern volatile std::sig_atomic_t Canceled;
