// PAPPL 1.3.1's status line on the printer's web page ends the list of
// state reasons with a full stop, and every reason's text in its strings
// ends with one too: "Stopped, 1 job, default printer, Offline..".  The
// executable defines papplClientGetLocString (libpappl calls it through its
// PLT) and gives the reasons' texts without their own stop; every other
// text is PAPPL's as it stands.  A libpappl linked with
// -Bsymbolic-functions would bypass this.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <pappl/pappl.h>

#include "NextSymbol.h"

namespace
{

constexpr char ReasonPrefix[] = "printer-state-reasons.";

// PAPPL's texts live as long as the server; their copies without the stop
// are kept here, one per text (a few reasons in a few languages).
const char *WithoutStop(const char *text)
{
  static std::mutex lock;
  static std::map<const char *, std::string> copies;
  std::lock_guard<std::mutex> guard(lock);
  auto found = copies.find(text);
  if (found == copies.end())
  {
    std::string copy = text;
    copy.pop_back();
    found = copies.emplace(text, copy).first;
  }
  return found->second.c_str();
}

} // namespace

extern "C" const char *papplClientGetLocString(pappl_client_t *client, const char *s)
{
  static const auto library =
      FindNextFunction<const char *(*)(pappl_client_t *, const char *)>("papplClientGetLocString");
  const char *text = library ? library(client, s) : s;
  if (!s || !text || std::strncmp(s, ReasonPrefix, sizeof(ReasonPrefix) - 1) || text == s)
    return text;
  std::size_t length = std::strlen(text);
  return length > 1 && text[length - 1] == '.' ? WithoutStop(text) : text;
}
