// PAPPL 1.3.1 lists network printers (web "Add Printer", the `devices`
// subcommand, Find-Devices) by browsing DNS-SD with an Avahi client it does
// not check: with no system bus the client is null and Avahi's browser
// asserts, ending the server; with a bus but no avahi-daemon the browser is
// refused and PAPPL keeps its DNS-SD lock.  The listing here skips the
// DNS-SD scheme unless PAPPL's client is connected to a running daemon, and
// says why; everything else (USB, SNMP) is listed as before.
#include <cstring>

#include <avahi-client/client.h>
#include <pappl/pappl.h>

#include "NextSymbol.h"

// PAPPL's own DNS-SD client (dnssd.c), made on first use, null when Avahi
// cannot be reached.
extern "C" AvahiClient *_papplDNSSDInit(pappl_system_t *system);

namespace
{

constexpr const char *NoDiscoveryMessage =
    "Network printers are not listed: network discovery needs avahi-daemon, which is not running. "
    "A network printer can still be added by its address.";

bool IsNetworkDiscoveryAvailable()
{
  AvahiClient *client = _papplDNSSDInit(nullptr);
  return client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING;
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
  if ((types & PAPPL_DEVTYPE_DNS_SD) && !IsNetworkDiscoveryAvailable())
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
  if (uri && !std::strcmp(uri, "/addprinter") && !IsNetworkDiscoveryAvailable())
    papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n",
                          papplClientGetLocString(client, NoDiscoveryMessage));
  next(client, action, multipart);
}
