// Splitting a web form's multipart body: the parts PAPPL's own reader finds
// in a well-formed body, and no read past a body whose last part is cut
// short (PAPPL's reader searched on far past it and ended the server).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MultipartForm.h"

namespace
{

const std::string Boundary = "XyZ";

std::string Part(const std::string &name, const std::string &value, const std::string &filename = "")
{
  std::string disposition = "Content-Disposition: form-data; name=\"" + name + "\"";
  if (!filename.empty())
    disposition += "; filename=\"" + filename + "\"";
  return "--" + Boundary + "\r\n" + disposition + "\r\n\r\n" + value + "\r\n";
}

struct Split
{
  bool wellFormed;
  std::vector<FormPart> parts;
};

// The body in a buffer of exactly its size, so that a sanitizer sees any
// read past it.
Split SplitBody(const std::string &text)
{
  std::vector<char> body(text.begin(), text.end());
  Split split;
  split.wellFormed = SplitMultipartForm(body.data(), body.size(), Boundary, split.parts);
  return split;
}

std::string Describe(const std::vector<FormPart> &parts)
{
  std::string text;
  for (const FormPart &part : parts)
    text += part.Name + (part.IsFile ? "(file)" : "") + "=" + part.Value + ";";
  return text;
}

} // namespace

TEST(FormReading, MultipartBodies)
{
  const std::string end = "--" + Boundary + "--\r\n";
  const std::string fileBytes("-----BEGIN\r\n\0\x01\r\n--Xy", 19);
  struct Case
  {
    const char *what;
    std::string body;
    bool wellFormed;
    std::string parts;
  };
  const Case cases[] = {
      {"two fields", Part("token", "abc") + Part("action", "open drawer 1") + end, true,
       "token=abc;action=open drawer 1;"},
      {"a file, its bytes as they are", Part("token", "abc") + Part("crt", fileBytes, "site.crt") + end, true,
       "token=abc;crt(file)=" + fileBytes + ";"},
      {"a field up to its first NUL", Part("a", std::string("x\0y", 3)) + end, true, "a=x;"},
      {"the last part cut short after its headers", "Content-Disposition: form-data; name=\"x\"\r\n\r\nab", false,
       ""},
      {"nothing after the headers",
       Part("a", "1") + "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n", false, "a=1;"},
      {"no closing boundary",
       Part("a", "1") + "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n" +
           std::string(40, 'z'),
       false, "a=1;"},
      {"a header line with no end", Part("a", "1") + "--" + Boundary + "\r\nContent-Disp", true, "a=1;"},
      {"the closing boundary as the last bytes",
       Part("a", "1") + "--" + Boundary +
           "\r\n"
           "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--" +
           Boundary,
       false, "a=1;"},
      {"a part with no name", Part("a", "1") + "--" + Boundary + "\r\nContent-Type: text/plain\r\n\r\n2\r\n" + end,
       false, "a=1;"},
      {"an empty body", "", true, ""},
      {"no line end at all", "--" + Boundary, true, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Split split = SplitBody(c.body);
    EXPECT_EQ(split.wellFormed, c.wellFormed);
    EXPECT_EQ(Describe(split.parts), c.parts);
  }
}
