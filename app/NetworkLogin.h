// Who may do what when the application listens beyond this machine.
// PAPPL 1.3.1, given a PAM service, asks a login of a network client for
// every printer request, printing included, while phones and desktops print
// to a network printer without one.  The system's authentication callback
// lets network clients print without a login and checks the login (PAM,
// Basic over TLS, as PAPPL does) for everything else.
#pragma once

#include <string>
#include <sys/types.h>

#include <pappl/pappl.h>

struct NetworkLogin
{
  std::string Service; // the PAM service
};

// The operations a network client may send without a login: printing and
// reading its jobs.  Cancelling, holding and everything of the printer or
// the system need one.  An int: a request may carry any 16-bit code.
bool IsAnonymousOperation(int operation);

// PAPPL's authentication callback (data: a NetworkLogin).  Reached for the
// clients that are not on the domain socket, after PAPPL asked a network
// client for TLS.  Clients on a loopback address are this machine's, as on
// the domain socket.  A login of a user of the admin group (any user when
// there is none) marks the request's job as a logged-in one (JobOrigin.h).
http_status_t AuthorizeNetworkClient(pappl_client_t *client, const char *group, gid_t groupid, void *data);
