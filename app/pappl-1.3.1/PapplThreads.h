// PAPPL 1.3.1 deletes its system at a stop while its threads still use it.
// papplSystemRun ends its loop once no job is active, and papplMainloop
// then frees the system, its printers and its strings under the client
// threads still answering requests (a request that came with the stop, a
// browser's page), under a job thread closing its device and under the raw
// socket listeners, which stop only on their next poll.  A request answered
// then reads freed memory.  The hooks count those threads
// (ThreadCountHook.cpp, JobProcessHook.cpp), and papplSystemDelete
// (SystemDeleteHook.cpp) ends them and frees the system only once none
// runs; when some still run after a bound the process exits without
// freeing anything: the state is saved by then, and the process is ending.
#pragma once

// A client from its creation on the main thread, before its thread starts
// (so that one accepted just before the stop counts), with its connection's
// socket; closing, just before PAPPL closes that socket; ended once PAPPL
// has let it go (NotePapplThreadEnded).
void NoteClientCreated(const void *client, int socket);
void NoteClientClosing(const void *client);

// Any other thread of PAPPL's that uses the system.
void NotePapplThreadStarted();
void NotePapplThreadEnded();

// Shuts the reading side of every client's connection, so that a client
// waiting for its next request ends at once and one reading a request
// body sees its end, then waits up to milliseconds for every counted
// thread to end.  True when none runs.
bool EndPapplThreads(int milliseconds);

// A counted thread for a scope.
struct CountedPapplThread
{
  CountedPapplThread() { NotePapplThreadStarted(); }
  ~CountedPapplThread() { NotePapplThreadEnded(); }
  CountedPapplThread(const CountedPapplThread &) = delete;
  CountedPapplThread &operator=(const CountedPapplThread &) = delete;
};
