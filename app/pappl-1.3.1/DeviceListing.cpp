// PAPPL 1.3.1 lists network printers (web "Add Printer", the `devices`
// subcommand, Find-Devices) by browsing DNS-SD with an Avahi client it does
// not check: with no system bus the client is null and Avahi's browser
// asserts, ending the server; with a bus but no avahi-daemon the browser is
// refused and PAPPL keeps its DNS-SD lock.  The listing here skips the
// DNS-SD scheme unless PAPPL's client has a running daemon, and says why;
// everything else (USB, SNMP) is listed as before.
#include <cstring>

#include <avahi-client/client.h>
#include <pappl/pappl.h>

#include "NextSymbol.h"

// PAPPL's own DNS-SD client (dnssd.c), made on first use, null when Avahi
// cannot be reached.
extern "C" AvahiClient *_papplDNSSDInit(pappl_system_t *system);
// PAPPL's lock around its Avahi calls (its threaded poll's).
extern "C" void _papplDNSSDLock(void);
extern "C" void _papplDNSSDUnlock(void);

namespace
{

constexpr const char *NoDiscoveryMessage =
    "Network printers are not listed: network discovery needs avahi-daemon, which is not running. "
    "A network printer can still be added by its address.";

// A client that is registering or has a name collision also has a daemon
// that browses; only one still connecting (no daemon yet) or failed has
// none.  The state is read under PAPPL's lock, as its own browse does.
bool IsNetworkDiscoveryAvailable()
{
  AvahiClient *client = _papplDNSSDInit(nullptr);
  if (!client)
    return false;
  _papplDNSSDLock();
  AvahiClientState state = avahi_client_get_state(client);
  _papplDNSSDUnlock();
  return state != AVAHI_CLIENT_CONNECTING && state != AVAHI_CLIENT_FAILURE;
}

// The add-printer page asks for its banner and then lists the devices, on
// the same thread: the answer of the first is kept for the second, so that
// a view tries PAPPL's client once (with no bus each try logs "Unable to
// initialize DNS-SD").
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
