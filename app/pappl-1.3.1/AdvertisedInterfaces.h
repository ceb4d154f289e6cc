// Where DNS-SD advertises the printers.  PAPPL 1.3.1 registers every
// service on every interface (AVAHI_IF_UNSPEC), whatever it listens on: a
// server on localhost alone is announced to the network, with an address
// nothing answers on.  The avahi hooks (AvahiPublishHook.cpp) send each
// registration to the interfaces of the listen addresses instead.
#pragma once

#include <string>
#include <vector>

// The interfaces of the listen names (listen-hostname): a loopback name
// stands for the loopback interface, an address or host name for the
// interfaces that carry its addresses; "*" or a name that no interface
// carries leaves every interface.  Once, before the server runs.
void SetAdvertisedInterfaces(const std::vector<std::string> &listenNames);

// The interfaces a registration for interface `requested` goes to:
// `requested` itself unless it is "any" (-1) and the listen names chose
// interfaces.
std::vector<int> AdvertisedInterfaces(int requested);
