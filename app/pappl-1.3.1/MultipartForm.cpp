// Reading a web form's multipart body safely; see the header.
#include "MultipartForm.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{

// As PAPPL reads a form body: up to 2 MiB, in steps of 64 KiB.
constexpr std::size_t FormStep = 64 * 1024;
constexpr std::size_t MaxFormBytes = 2 * 1024 * 1024;

// The value of a Content-Disposition parameter (` name="`), up to its
// closing quote, at most 1023 characters, as PAPPL copies it; unchanged
// when the line has none, as in PAPPL.
void ReadDispositionValue(const std::string &line, const char *key, std::string *value)
{
  std::size_t at = line.find(key, 20);
  if (at == std::string::npos)
    return;
  *value = line.substr(at + std::strlen(key), 1023);
  *value = value->substr(0, value->find('"'));
}

} // namespace

std::vector<char> ReadFormBody(pappl_client_t *client)
{
  http_t *http = papplClientGetHTTP(client);
  http_state_t initialState = httpGetState(http);
  std::vector<char> body(FormStep);
  std::size_t size = 0;
  ssize_t bytes;
  while ((bytes = httpRead2(http, body.data() + size, body.size() - size)) > 0)
  {
    size += static_cast<std::size_t>(bytes);
    if (size >= body.size())
    {
      if (body.size() >= MaxFormBytes)
        break;
      body.resize(body.size() + FormStep);
    }
  }
  if (httpGetState(http) == initialState)
    httpFlush(http);
  body.resize(size);
  return body;
}

bool FindMultipartBoundary(const char *contentType, std::string *boundary)
{
  if (!contentType || std::strncmp(contentType, "multipart/form-data; ", 21) != 0)
    return false;
  const char *at = std::strstr(contentType, "boundary=");
  if (!at)
    return false;
  *boundary = at + 9;
  return true;
}

bool SplitMultipartForm(const char *body, std::size_t size, const std::string &boundary,
                        std::vector<FormPart> &parts)
{
  // PAPPL formats it into 256 bytes.
  const std::string separator = ("\r\n--" + boundary).substr(0, 255);
  const char *end = body + size;
  const char *at = body;
  std::string name;
  std::string filename;
  while (at < end)
  {
    // One line, without its CRLF; the last bytes with none end the body.
    const char *lineEnd = at;
    while (lineEnd + 1 < end && !(lineEnd[0] == '\r' && lineEnd[1] == '\n'))
      ++lineEnd;
    if (lineEnd + 1 >= end)
      return true;
    // PAPPL reads it as a C string.
    std::string line(at, lineEnd);
    line = line.substr(0, line.find('\0'));
    at = lineEnd + 2;

    if (!line.empty())
    {
      if (line.size() >= 20 && !strncasecmp(line.c_str(), "Content-Disposition:", 20))
      {
        ReadDispositionValue(line, " name=\"", &name);
        ReadDispositionValue(line, " filename=\"", &filename);
      }
      continue;
    }
    // End of the part's headers: its value runs to the next separator, which
    // PAPPL wants followed by at least one byte.
    if (name.empty())
      return false;
    if (static_cast<std::size_t>(end - at) <= separator.size())
      return false;
    const char *found = std::search(at, end, separator.begin(), separator.end());
    if (found >= end - separator.size())
      return false;
    FormPart part;
    part.Name = name;
    part.IsFile = !filename.empty();
    part.Value.assign(at, found);
    if (!part.IsFile)
      part.Value = part.Value.substr(0, part.Value.find('\0'));
    parts.push_back(std::move(part));
    name.clear();
    filename.clear();
    at = found + separator.size();
    if (at + 1 < end && at[0] == '\r' && at[1] == '\n')
      at += 2;
  }
  return true;
}
