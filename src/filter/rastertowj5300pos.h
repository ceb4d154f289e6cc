// The filter's job: arguments, PPD, raster stream, page and line loop.
#pragma once

#include <csignal>

// Runs one job as the CUPS scheduler starts the filter; returns the exit
// status.  Kept apart from main so that a fuzzer can drive the real loop.
// The command stream goes to standard output's descriptor.
int RunFilterJob(int argc, char *argv[]);

// SIGTERM handler: only records the cancellation.
void CancelJob(int sig);

// Set by CancelJob; the only state the filter keeps outside the job.
extern volatile std::sig_atomic_t Canceled;
