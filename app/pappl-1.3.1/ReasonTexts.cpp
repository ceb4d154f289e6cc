#include "ReasonTexts.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{

constexpr char ReasonPrefix[] = "printer-state-reasons.";

} // namespace

const char *ReasonTextWithoutStop(const char *key, const char *text)
{
  if (!key || !text || text == key || std::strncmp(key, ReasonPrefix, sizeof(ReasonPrefix) - 1))
    return text;
  std::size_t length = std::strlen(text);
  if (length < 2 || text[length - 1] != '.')
    return text;
  // PAPPL's texts live as long as the server: their copies are kept by
  // the text's address (a few reasons in a few languages).
  static std::mutex lock;
  static std::map<const char *, std::string> copies;
  std::lock_guard<std::mutex> guard(lock);
  auto found = copies.find(text);
  if (found == copies.end())
    found = copies.emplace(text, std::string(text, length - 1)).first;
  return found->second.c_str();
}
