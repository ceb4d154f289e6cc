// The threads of PAPPL 1.3.1 that use the system, counted for its deletion
// (PapplThreads.h): the clients, from _papplClientCreate, which the main
// loop calls before it starts a client's thread, to the end of
// _papplClientDelete, the thread's last call; and the raw socket
// listeners, which PAPPL starts with _papplPrinterRunRaw's address from
// the GOT.  All three are exported by libpappl though not declared.
#include <pappl/pappl.h>

#include "NextSymbol.h"
#include "PapplThreads.h"

extern "C" pappl_client_t *_papplClientCreate(pappl_system_t *system, int sock)
{
  static const auto create = FindNextFunction<pappl_client_t *(*)(pappl_system_t *, int)>("_papplClientCreate");
  pappl_client_t *client = create ? create(system, sock) : nullptr;
  if (client)
    NoteClientCreated(client, httpGetFd(papplClientGetHTTP(client)));
  return client;
}

extern "C" void _papplClientDelete(pappl_client_t *client)
{
  static const auto remove = FindNextFunction<void (*)(pappl_client_t *)>("_papplClientDelete");
  NoteClientClosing(client);
  if (remove)
    remove(client);
  NotePapplThreadEnded();
}

extern "C" void *_papplPrinterRunRaw(pappl_printer_t *printer)
{
  static const auto run = FindNextFunction<void *(*)(pappl_printer_t *)>("_papplPrinterRunRaw");
  CountedPapplThread counted;
  return run ? run(printer) : nullptr;
}
