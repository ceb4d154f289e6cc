// The filter's job: arguments, PPD, raster stream, page and line loop.
#pragma once

// Runs one job as the CUPS scheduler starts the filter; returns the exit
// status.  Kept apart from main so that a fuzzer can drive the real loop.
int RunFilterJob(int argc, char *argv[]);

// SIGTERM handler: only records the cancellation.
void CancelJob(int sig);
