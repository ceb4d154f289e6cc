// PAPPL 1.3.1 tells a job nothing when the server is asked to stop by a
// signal: it waits up to a minute for the active jobs and then exits under
// them.  A PDF that renders for ever kept the server that long, and its
// renderer outlived it.  Once the server runs (PAPPL sets its handlers as it
// starts), the handlers of SIGTERM and SIGINT are wrapped here to note the
// signal, and call PAPPL's.
#include <atomic>
#include <csignal>

#include "PrinterApp.h"

namespace
{

struct PapplHandlers
{
  struct sigaction Term = {};
  struct sigaction Interrupt = {};
};

PapplHandlers Handlers;
std::atomic<bool> StopSignalled{false};

void NoteStopSignal(int signal)
{
  StopSignalled = true;
  const struct sigaction &pappl = signal == SIGTERM ? Handlers.Term : Handlers.Interrupt;
  if (pappl.sa_handler != SIG_DFL && pappl.sa_handler != SIG_IGN)
    pappl.sa_handler(signal);
  else if (pappl.sa_handler == SIG_DFL)
  {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

void Wrap(int signal, struct sigaction &pappl)
{
  struct sigaction mine = {};
  mine.sa_handler = NoteStopSignal;
  sigemptyset(&mine.sa_mask);
  sigaction(signal, &mine, &pappl);
}

} // namespace

bool WrapStopSignals(pappl_system_t *system, void *data)
{
  (void)system;
  (void)data;
  static bool wrapped = false;
  if (!wrapped)
  {
    Wrap(SIGTERM, Handlers.Term);
    Wrap(SIGINT, Handlers.Interrupt);
    wrapped = true;
  }
  // Kept as a timer: PAPPL 1.3.1 does not free a timer it drops.
  return true;
}

bool IsServerStopping(pappl_system_t *system)
{
  return StopSignalled || papplSystemIsShutdown(system);
}
