// Where a job came from.  PAPPL 1.3.1 records nothing of a job's client:
// no job-originating-host-name, and every other job attribute is the
// client's own word.  ippRead (IppReadHook.cpp) writes the peer of the
// connection into each Print-Job and Create-Job request before PAPPL makes
// the job of it, over anything the client sent under those names; PAPPL
// then copies them into the job's attributes like the rest of its job
// group.
#pragma once

#include <cups/cups.h>

// The job attribute that says whether the job came from this machine, from
// the network, or from the network with a login (set by the login check,
// NetworkLogin.h).  A job without it (jobs PAPPL makes itself: the web
// page's test page, the raw socket) counts as one from the network.
constexpr const char *JobOriginName = "wj-job-origin";

enum class JobOrigin
{
  Network,
  Local, // the domain socket or a loopback address
  Login, // the network, logged in as a user of the allowed group
};

const char *JobOriginKeyword(JobOrigin origin);
// The origin a keyword names; Network for anything else.
JobOrigin ParseJobOrigin(const char *keyword);

// True for the domain socket and the loopback addresses.
bool IsLocalPeer(const http_addr_t *peer);

// For a Print-Job or Create-Job request read from http: removes the
// client's own job-originating-host-name and wj-job-origin and adds the
// connection's peer (its address, "localhost" for the domain socket) and
// whether it is local.  Other messages are left alone.
void RecordJobOrigin(http_t *http, ipp_t *request);

// Sets the request's recorded origin (after RecordJobOrigin).
void SetRequestOrigin(ipp_t *request, JobOrigin origin);
