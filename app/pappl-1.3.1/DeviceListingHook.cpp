// PAPPL 1.3.1 lists network printers (web "Add Printer", the `devices`
// subcommand, Find-Devices) by browsing DNS-SD with an Avahi client it does
// not check: with no system bus the client is null and Avahi's browser
// asserts, ending the server; with a bus but no avahi-daemon the browser is
// refused and PAPPL keeps its DNS-SD lock.  The listing here skips the
// DNS-SD scheme unless an avahi-daemon answers, and says why; everything
// else (USB, SNMP) is listed as before.
//
// The daemon is asked by a client of our own, made and freed on the spot,
// not by PAPPL's: PAPPL's starts a poll thread that never ends, so the
// `devices` subcommand, which lists and exits at once, would exit while
// that thread is still starting (a sanitizer's leak check then sees the
// thread's half-made start and aborts the process).
#include <cstring>

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <pappl/pappl.h>

#include "NextSymbol.h"

namespace
{

constexpr const char *NoDiscoveryMessage =
    "Network printers are not listed: network discovery needs avahi-daemon, which is not running. "
    "A network printer can still be added by its address.";

// Without AVAHI_CLIENT_NO_FAIL the client is only made when the daemon
// answers on the system bus (running, registering or in a name collision:
// all of them browse); its calls block, so no poll loop has to run.
void IgnoreClientState(AvahiClient *, AvahiClientState, void *)
{
}

bool IsNetworkDiscoveryAvailable()
{
  AvahiSimplePoll *poll = avahi_simple_poll_new();
  if (!poll)
    return false;
  int error = 0;
  AvahiClient *client =
      avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), IgnoreClientState, nullptr, &error);
  bool available = client != nullptr;
  if (client)
    avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return available;
}

// The add-printer page asks for its banner and then lists the devices, on
// the same thread: the answer of the first is kept for the second, so that
// a view asks the bus once.
thread_local int AddPrinterPageAnswer = -1; // -1: none kept, else 0 / 1

// The kept answer, or a new one when none was kept (the answer is taken
// either way, so that it serves no later listing).
bool TakeNetworkDiscoveryAnswer(bool wanted)
{
  int kept = AddPrinterPageAnswer;
  AddPrinterPageAnswer = -1;
  if (!wanted)
    return false;
  return kept >= 0 ? kept == 1 : IsNetworkDiscoveryAvailable();
}

} // namespace

extern "C" bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data,
                                pappl_deverror_cb_t err_cb, void *err_data)
{
  static const auto next =
      FindNextFunction<bool (*)(pappl_devtype_t, pappl_device_cb_t, void *, pappl_deverror_cb_t, void *)>(
          "papplDeviceList");
  if (!next)
    return false;
  bool wanted = (types & PAPPL_DEVTYPE_DNS_SD) != 0;
  bool available = TakeNetworkDiscoveryAnswer(wanted);
  if (wanted && !available)
  {
    types &= ~static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_DNS_SD);
    // PAPPL's default for a null callback is standard error.
    if (err_cb)
      err_cb(NoDiscoveryMessage, err_data);
  }
  return next(types, cb, data, err_cb, err_data);
}

// The add-printer page shows the same as a banner above its form: its
// device list only goes to the log.
extern "C" void papplClientHTMLStartForm(pappl_client_t *client, const char *action, bool multipart)
{
  static const auto next =
      FindNextFunction<void (*)(pappl_client_t *, const char *, bool)>("papplClientHTMLStartForm");
  if (!next)
    return;
  const char *uri = papplClientGetURI(client);
  AddPrinterPageAnswer = -1;
  if (uri && !std::strcmp(uri, "/addprinter"))
  {
    bool available = IsNetworkDiscoveryAvailable();
    AddPrinterPageAnswer = available ? 1 : 0;
    if (!available)
      papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n",
                            papplClientGetLocString(client, NoDiscoveryMessage));
  }
  next(client, action, multipart);
}
