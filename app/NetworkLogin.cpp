// Logins of network clients through PAM, and printing without one.
#include "NetworkLogin.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <vector>

#include "JobOrigin.h"

namespace
{

struct Credentials
{
  const char *User;
  const char *Password;
};

int AnswerPam(int count, const struct pam_message **messages, struct pam_response **responses, void *data)
{
  const Credentials &credentials = *static_cast<const Credentials *>(data);
  auto *answers = static_cast<pam_response *>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!answers)
    return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i)
  {
    switch (messages[i]->msg_style)
    {
    case PAM_PROMPT_ECHO_ON:
      answers[i].resp = strdup(credentials.User);
      break;
    case PAM_PROMPT_ECHO_OFF:
      answers[i].resp = strdup(credentials.Password);
      break;
    default:
      break;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

bool CheckPassword(pappl_client_t *client, const std::string &service, const char *user, const char *password)
{
  Credentials credentials{user, password};
  struct pam_conv conversation = {AnswerPam, &credentials};
  pam_handle_t *pam = nullptr;
  int status = pam_start(service.c_str(), user, &conversation, &pam);
  if (status == PAM_SUCCESS)
    status = pam_set_item(pam, PAM_RHOST, papplClientGetHostName(client));
  if (status == PAM_SUCCESS)
    status = pam_authenticate(pam, PAM_SILENT);
  if (status == PAM_SUCCESS)
    status = pam_acct_mgmt(pam, PAM_SILENT);
  if (status != PAM_SUCCESS)
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Login of '%s' refused: %s", user, pam_strerror(pam, status));
  if (pam)
    pam_end(pam, status);
  return status == PAM_SUCCESS;
}

bool IsGroupMember(const char *user, gid_t group)
{
  if (group == static_cast<gid_t>(-1))
    return true;
  struct passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found) || !found)
    return false;
  if (found->pw_gid == group)
    return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(user, found->pw_gid, groups.data(), &count) < 0)
    return false;
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == group)
      return true;
  return false;
}

gid_t AdminGroupId(pappl_system_t *system)
{
  char name[256];
  if (!papplSystemGetAdminGroup(system, name, sizeof(name)) || !name[0])
    return static_cast<gid_t>(-1);
  struct group entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) || !found)
    return static_cast<gid_t>(-2); // a group that does not exist admits nobody
  return found->gr_gid;
}

// The user of a Basic Authorization header whose password PAM takes;
// false when there is none or it is refused.
bool CheckBasicLogin(pappl_client_t *client, const std::string &service, std::string *user)
{
  const char *header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (!header || std::strncmp(header, "Basic ", 6))
    return false;
  header += 6;
  while (std::isspace(static_cast<unsigned char>(*header)))
    ++header;
  char decoded[512];
  int length = sizeof(decoded);
  httpDecode64_2(decoded, &length, header);
  decoded[sizeof(decoded) - 1] = '\0';
  char *password = std::strchr(decoded, ':');
  if (!password)
    return false;
  *password++ = '\0';
  if (!CheckPassword(client, service, decoded, password))
    return false;
  *user = decoded;
  return true;
}

} // namespace

bool IsAnonymousOperation(int operation)
{
  switch (operation)
  {
  case IPP_OP_PRINT_JOB:
  case IPP_OP_CREATE_JOB:
  case IPP_OP_SEND_DOCUMENT:
  case IPP_OP_VALIDATE_JOB:
  case IPP_OP_CLOSE_JOB:
  case IPP_OP_GET_JOBS:
  case IPP_OP_GET_JOB_ATTRIBUTES:
    return true;
  default:
    return false;
  }
}

http_status_t AuthorizeNetworkClient(pappl_client_t *client, const char *group, gid_t groupid, void *data)
{
  const NetworkLogin &login = *static_cast<const NetworkLogin *>(data);
  if (IsLocalPeer(httpGetAddress(papplClientGetHTTP(client))))
    return HTTP_STATUS_CONTINUE;

  ipp_t *request = papplClientGetRequest(client);
  const char *header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (!header || !*header)
  {
    if (request && IsAnonymousOperation(ippGetOperation(request)))
      return HTTP_STATUS_CONTINUE;
    return HTTP_STATUS_UNAUTHORIZED;
  }

  std::string user;
  if (!CheckBasicLogin(client, login.Service, &user))
    return HTTP_STATUS_UNAUTHORIZED;
  papplClientSetUsername(client, user.c_str());
  bool admin = IsGroupMember(user.c_str(), AdminGroupId(papplClientGetSystem(client)));
  if (request && admin)
    SetRequestOrigin(request, JobOrigin::Login);
  // PAPPL 1.3.1 passes a printer without a print group as group 0 (its
  // print_gid is never set): no group means none is needed.
  if (group && !IsGroupMember(user.c_str(), groupid))
  {
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "'%s' is not in the group this needs.", user.c_str());
    return HTTP_STATUS_FORBIDDEN;
  }
  papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Logged in as '%s'.", user.c_str());
  return HTTP_STATUS_CONTINUE;
}
