// The interfaces of the listen addresses, for DNS-SD.
#include "AdvertisedInterfaces.h"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cups/cups.h>

namespace
{

constexpr int AnyInterface = -1; // AVAHI_IF_UNSPEC

std::vector<int> Chosen; // empty: every interface

bool SameAddress(const sockaddr *a, const http_addr_t *b)
{
  if (a->sa_family == AF_INET && httpAddrFamily(const_cast<http_addr_t *>(b)) == AF_INET)
    return !std::memcmp(&reinterpret_cast<const sockaddr_in *>(a)->sin_addr, &b->ipv4.sin_addr, sizeof(in_addr));
  if (a->sa_family == AF_INET6 && httpAddrFamily(const_cast<http_addr_t *>(b)) == AF_INET6)
    return !std::memcmp(&reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, &b->ipv6.sin6_addr,
                        sizeof(in6_addr));
  return false;
}

bool IsLoopbackName(const std::string &name)
{
  return name == "localhost" || !name.compare(0, 4, "127.") || name == "[::1]" || name == "::1" ||
         (!name.empty() && name[0] == '/');
}

// The interfaces that carry name's addresses; false when one of them is
// on none (or the name does not resolve).
bool FindInterfaces(const std::string &name, const ifaddrs *interfaces, std::vector<int> &found)
{
  std::string host = name;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  http_addrlist_t *addresses = httpAddrGetList(host.c_str(), AF_UNSPEC, "0");
  if (!addresses)
    return false;
  bool all = true;
  for (http_addrlist_t *address = addresses; address; address = address->next)
  {
    bool carried = false;
    for (const ifaddrs *entry = interfaces; entry; entry = entry->ifa_next)
      if (entry->ifa_addr && SameAddress(entry->ifa_addr, &address->addr))
      {
        found.push_back(static_cast<int>(if_nametoindex(entry->ifa_name)));
        carried = true;
      }
    all = all && carried;
  }
  httpAddrFreeList(addresses);
  return all;
}

} // namespace

void SetAdvertisedInterfaces(const std::vector<std::string> &listenNames)
{
  Chosen.clear();
  ifaddrs *interfaces = nullptr;
  if (getifaddrs(&interfaces))
    return;
  std::vector<int> found;
  bool every = listenNames.empty();
  for (const std::string &name : listenNames)
  {
    if (IsLoopbackName(name))
      found.push_back(static_cast<int>(if_nametoindex("lo")));
    else if (name == "*" || !FindInterfaces(name, interfaces, found))
      every = true;
  }
  freeifaddrs(interfaces);
  found.erase(std::remove(found.begin(), found.end(), 0), found.end());
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (!every && !found.empty())
    Chosen = found;
}

std::vector<int> AdvertisedInterfaces(int requested)
{
  if (requested != AnyInterface || Chosen.empty())
    return {requested};
  return Chosen;
}
