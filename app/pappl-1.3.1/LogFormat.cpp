#include "LogFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

void AppendEscaped(std::string &out, const char *text, int precision)
{
  for (int i = 0; text[i] && (precision < 0 || i < precision); ++i)
  {
    const unsigned value = static_cast<unsigned char>(text[i]);
    if (value >= ' ' && value != 0x7f && value != '\\' && value != '\'' && value != '"')
    {
      out += static_cast<char>(value);
      continue;
    }
    out += '\\';
    switch (value)
    {
    case '\\':
    case '\'':
    case '"':
      out += static_cast<char>(value);
      break;
    case '\n':
      out += 'n';
      break;
    case '\r':
      out += 'r';
      break;
    case '\t':
      out += 't';
      break;
    default:
      out += static_cast<char>('0' + value / 64);
      out += static_cast<char>('0' + (value / 8) % 8);
      out += static_cast<char>('0' + value % 8);
      break;
    }
  }
}

template <typename Value>
void AppendNumber(std::string &out, const std::string &conversion, Value value)
{
  char buffer[512];
  int length = std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
  if (length > 0)
    out.append(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
}

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

} // namespace

std::string FormatLogMessage(const char *message, va_list ap)
{
  std::string out;
  va_list args;
  va_copy(args, ap);
  const char *p = message;
  while (*p)
  {
    if (*p != '%')
    {
      out += *p++;
      continue;
    }
    const char *start = p++;
    if (*p == '%')
    {
      out += '%';
      ++p;
      continue;
    }
    std::string conversion = "%";
    while (*p && std::strchr(" -+#'0", *p))
      conversion += *p++;
    int width = 0;
    if (*p == '*')
    {
      ++p;
      width = va_arg(args, int);
      conversion += std::to_string(width);
    }
    else
      while (IsDigit(*p))
      {
        width = width * 10 + (*p - '0');
        conversion += *p++;
      }
    int precision = -1;
    if (*p == '.')
    {
      conversion += *p++;
      if (*p == '*')
      {
        ++p;
        precision = va_arg(args, int);
        conversion += std::to_string(precision < 0 ? 0 : precision);
      }
      else
      {
        precision = 0;
        while (IsDigit(*p))
        {
          precision = precision * 10 + (*p - '0');
          conversion += *p++;
        }
      }
    }
    std::string size;
    if ((p[0] == 'l' && p[1] == 'l') || (p[0] == 'h' && p[1] == 'h'))
    {
      size.assign(p, 2);
      p += 2;
    }
    else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'z' || *p == 'j' || *p == 't')
      size.assign(p++, 1);
    if (!*p)
      break;
    const char type = *p++;
    switch (type)
    {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      conversion += size;
      conversion += type;
      if (size == "ll")
        AppendNumber(out, conversion, va_arg(args, long long));
      else if (size == "l")
        AppendNumber(out, conversion, va_arg(args, long));
      else if (size == "z" || size == "t")
        AppendNumber(out, conversion, va_arg(args, std::size_t));
      else if (size == "j")
        AppendNumber(out, conversion, va_arg(args, std::intmax_t));
      else
        AppendNumber(out, conversion, va_arg(args, int));
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      conversion += type;
      AppendNumber(out, conversion, va_arg(args, double));
      break;
    case 'p':
      AppendNumber(out, "%p", va_arg(args, void *));
      break;
    case 'c':
      if (width <= 1)
        out += static_cast<char>(va_arg(args, int));
      else if (const char *chars = va_arg(args, const char *))
        out.append(chars, strnlen(chars, static_cast<std::size_t>(width)));
      break;
    case 's': {
      const char *text = va_arg(args, const char *);
      AppendEscaped(out, text ? text : "(null)", precision);
      break;
    }
    default: // as PAPPL: the conversion copied, no argument taken
      out.append(start, static_cast<std::size_t>(p - start));
      break;
    }
  }
  va_end(args);
  std::string doubled;
  doubled.reserve(out.size());
  for (char c : out)
  {
    doubled += c;
    if (c == '%')
      doubled += '%';
  }
  return doubled;
}
