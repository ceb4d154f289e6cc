// libavahi-client's publishing functions, which PAPPL 1.3.1 calls with
// AVAHI_IF_UNSPEC for every service and record: each registration goes to
// the interfaces of the listen addresses (AdvertisedInterfaces.h).  A
// server on localhost alone registers on the loopback interface, where
// mDNS announces nothing.
#include <avahi-client/publish.h>
#include <avahi-common/error.h>

#include "AdvertisedInterfaces.h"
#include "NextSymbol.h"

extern "C" int avahi_entry_group_add_service_strlst(AvahiEntryGroup *group, AvahiIfIndex interface,
                                                    AvahiProtocol protocol, AvahiPublishFlags flags,
                                                    const char *name, const char *type, const char *domain,
                                                    const char *host, uint16_t port, AvahiStringList *txt)
{
  static const auto add =
      FindNextFunction<int (*)(AvahiEntryGroup *, AvahiIfIndex, AvahiProtocol, AvahiPublishFlags, const char *,
                               const char *, const char *, const char *, uint16_t, AvahiStringList *)>(
          "avahi_entry_group_add_service_strlst");
  if (!add)
    return AVAHI_ERR_NOT_SUPPORTED;
  for (int index : AdvertisedInterfaces(interface))
    if (int error = add(group, index, protocol, flags, name, type, domain, host, port, txt))
      return error;
  return AVAHI_OK;
}

extern "C" int avahi_entry_group_add_service_subtype(AvahiEntryGroup *group, AvahiIfIndex interface,
                                                     AvahiProtocol protocol, AvahiPublishFlags flags,
                                                     const char *name, const char *type, const char *domain,
                                                     const char *subtype)
{
  static const auto add =
      FindNextFunction<int (*)(AvahiEntryGroup *, AvahiIfIndex, AvahiProtocol, AvahiPublishFlags, const char *,
                               const char *, const char *, const char *)>("avahi_entry_group_add_service_subtype");
  if (!add)
    return AVAHI_ERR_NOT_SUPPORTED;
  for (int index : AdvertisedInterfaces(interface))
    if (int error = add(group, index, protocol, flags, name, type, domain, subtype))
      return error;
  return AVAHI_OK;
}

extern "C" int avahi_entry_group_add_record(AvahiEntryGroup *group, AvahiIfIndex interface, AvahiProtocol protocol,
                                            AvahiPublishFlags flags, const char *name, uint16_t clazz,
                                            uint16_t type, uint32_t ttl, const void *rdata, size_t size)
{
  static const auto add =
      FindNextFunction<int (*)(AvahiEntryGroup *, AvahiIfIndex, AvahiProtocol, AvahiPublishFlags, const char *,
                               uint16_t, uint16_t, uint32_t, const void *, size_t)>(
          "avahi_entry_group_add_record");
  if (!add)
    return AVAHI_ERR_NOT_SUPPORTED;
  for (int index : AdvertisedInterfaces(interface))
    if (int error = add(group, index, protocol, flags, name, clazz, type, ttl, rdata, size))
      return error;
  return AVAHI_OK;
}
