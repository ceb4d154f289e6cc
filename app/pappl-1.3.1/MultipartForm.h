// Reading a web form's multipart body safely.
//
// PAPPL 1.3.1's papplClientGetForm, which every form page calls before it
// looks at the session, searches a multipart body for the closing boundary
// over (end - boundary length - position) bytes: when fewer bytes than the
// boundary string are left after a part's headers, that length is negative,
// becomes huge as a size_t, and the search reads far past the body, which
// ends the whole server; any client that reaches the web interface can send
// it.  papplClientGetForm (GetFormHook.cpp) reads and splits multipart
// bodies here instead, with the same results as PAPPL's for every body it
// reads within bounds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pappl/pappl.h>

// Reads the request body as PAPPL does (up to 2 MiB, in steps of 64 KiB),
// and flushes what is left of it.
std::vector<char> ReadFormBody(pappl_client_t *client);

// The boundary PAPPL finds in the Content-Type, or false when PAPPL would
// not take the body as multipart.
bool FindMultipartBoundary(const char *contentType, std::string *boundary);

struct FormPart
{
  std::string Name;
  std::string Value; // a file's bytes as they are; a field up to its first NUL
  bool IsFile = false;
};

// Splits a multipart/form-data body at "\r\n--" + boundary (the boundary
// as the Content-Type names it, up to 251 characters, as PAPPL takes it).
// Parts before the first malformed one are kept, as PAPPL keeps them; the
// result is false when the body ends malformed.
bool SplitMultipartForm(const char *body, std::size_t size, const std::string &boundary,
                        std::vector<FormPart> &parts);
