// PAPPL 1.3.1's papplClientGetForm, which every form page calls, reads
// past a multipart body whose last part is cut short (MultipartForm.h).
// PAPPL calls it through its PLT, so its own pages get this one too: GET
// queries and URL-encoded bodies go to PAPPL's own, multipart bodies are
// read and split as PAPPL reads them (MultipartForm.h).  A
// libpappl linked with -Bsymbolic-functions would bypass this.
#include <cstddef>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "MultipartForm.h"
#include "NextSymbol.h"

// PAPPL 1.3.1 exports it without declaring it: the temporary file it makes
// for an uploaded file is removed with the client, as for its own forms.
extern "C" const char *_papplClientCreateTempFile(pappl_client_t *client, const void *data, std::size_t datasize);

extern "C" int papplClientGetForm(pappl_client_t *client, cups_option_t **form)
{
  if (form)
    *form = nullptr;
  static const auto getForm = FindNextFunction<int (*)(pappl_client_t *, cups_option_t **)>("papplClientGetForm");
  std::string boundary;
  if (!client || !form || papplClientGetMethod(client) == HTTP_STATE_GET ||
      !FindMultipartBoundary(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONTENT_TYPE), &boundary))
    return getForm ? getForm(client, form) : 0;

  std::vector<char> body = ReadFormBody(client);
  papplLogClient(client, PAPPL_LOGLEVEL_DEBUG, "Read %ld bytes of form data (multipart).",
                 static_cast<long>(body.size()));
  std::vector<FormPart> parts;
  if (!SplitMultipartForm(body.data(), body.size(), boundary, parts))
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Invalid multipart form data.");
  int count = 0;
  for (const FormPart &part : parts)
  {
    if (part.IsFile)
    {
      const char *file = _papplClientCreateTempFile(client, part.Value.data(), part.Value.size());
      if (!file)
        break;
      count = static_cast<int>(cupsAddOption(part.Name.c_str(), file, count, form));
    }
    else
      count = static_cast<int>(cupsAddOption(part.Name.c_str(), part.Value.c_str(), count, form));
  }
  return count;
}
