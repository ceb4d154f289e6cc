// The peer of a job's connection, written into its request.
#include "JobOrigin.h"

#include <cstring>
#include <sys/socket.h>

#include "RequestRefusal.h"

namespace
{

// Removes every attribute called name, in any group.
void RemoveAll(ipp_t *request, const char *name)
{
  ipp_attribute_t *attr;
  while ((attr = ippFindAttribute(request, name, IPP_TAG_ZERO)) != nullptr)
    ippDeleteAttribute(request, attr);
}

} // namespace

const char *JobOriginKeyword(JobOrigin origin)
{
  switch (origin)
  {
  case JobOrigin::Local:
    return "local";
  case JobOrigin::Login:
    return "login";
  case JobOrigin::Network:
    break;
  }
  return "network";
}

JobOrigin ParseJobOrigin(const char *keyword)
{
  if (keyword && !std::strcmp(keyword, "local"))
    return JobOrigin::Local;
  if (keyword && !std::strcmp(keyword, "login"))
    return JobOrigin::Login;
  return JobOrigin::Network;
}

bool IsLocalPeer(const http_addr_t *peer)
{
  if (!peer)
    return false;
  if (httpAddrFamily(const_cast<http_addr_t *>(peer)) == AF_LOCAL)
    return true;
  return httpAddrLocalhost(peer) != 0;
}

void RecordJobOrigin(http_t *http, ipp_t *request)
{
  // Requests only: a response's status stands where a request's operation
  // does (README.md), and has no printer-uri in its operation group.
  if (!http || !FindTargetUri(request))
    return;
  const int operation = ippGetOperation(request);
  if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_CREATE_JOB)
    return;
  RemoveAll(request, "job-originating-host-name");
  RemoveAll(request, JobOriginName);
  char host[256];
  if (!httpGetHostname(http, host, sizeof(host)))
    std::strcpy(host, "unknown");
  JobOrigin origin = IsLocalPeer(httpGetAddress(http)) ? JobOrigin::Local : JobOrigin::Network;
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-host-name", nullptr, host);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, JobOriginName, nullptr, JobOriginKeyword(origin));
}

void SetRequestOrigin(ipp_t *request, JobOrigin origin)
{
  ipp_attribute_t *attr = ippFindAttribute(request, JobOriginName, IPP_TAG_KEYWORD);
  if (attr)
    ippSetString(request, &attr, 0, JobOriginKeyword(origin));
}
