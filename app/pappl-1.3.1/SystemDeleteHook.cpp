// papplSystemDelete, which papplMainloop calls once papplSystemRun has
// returned: the system is freed only when none of PAPPL's threads uses it
// any more (PapplThreads.h).
#include <unistd.h>

#include <pappl/pappl.h>

#include "NextSymbol.h"
#include "PapplThreads.h"

namespace
{

// Long enough for an answer on its way out and for a raw socket listener's
// next poll (1 s), short against a service manager's stop timeout.
constexpr int ThreadsEndMs = 3000;

} // namespace

extern "C" void papplSystemDelete(pappl_system_t *system)
{
  static const auto remove = FindNextFunction<void (*)(pappl_system_t *)>("papplSystemDelete");
  if (!EndPapplThreads(ThreadsEndMs))
  {
    // The state was saved as the main loop ended; nothing else is owed.
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Exiting with requests or jobs still running: the system is not freed under them.");
    _exit(0);
  }
  if (remove)
    remove(system);
}
