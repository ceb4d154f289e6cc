// The log message formatting that stands in for PAPPL 1.3.1's own, which
// loses numbers on Debian 13's glibc.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "LogFormat.h"

namespace
{

// Default argument promotions apply and nothing checks the types, so each argument must have the
// type its conversion reads, as 90000L for %ld and -5LL for %lld.
std::string Format(const char *message, ...)
{
  va_list ap;
  va_start(ap, message);
  std::string text = FormatLogMessage(message, ap);
  va_end(ap);
  return text;
}

TEST(LogFormat, FormatsAsPapplMeansTo)
{
  struct Case
  {
    const char *name;
    std::string text;
    const char *expected;
  };
  // In the width row, 1.25 lies exactly halfway and rounds to the even digit, 1.2, while %*d takes
  // 4 as its width and 9 as its value. The unknown %y must take no argument, or the 3 would be
  // gone before %d reads it.
  const Case cases[] = {
      {"numbers",
       Format("Cash drawer %d pulse (%s, %d ms), %u of %ld, %lld, %x", 1, "before", 100, 7u, 90000L, -5LL, 255),
       "Cash drawer 1 pulse (before, 100 ms), 7 of 90000, -5, ff"},
      {"width, precision and size_t", Format("[%3d] %.2f %5.1f %zu %*d|", 7, 2.345, 1.25, std::size_t{42}, 4, 9),
       "[  7] 2.35   1.2 42    9|"},
      {"a value's quotes, backslash and control characters escaped",
       Format("'%s' %s", "it's \"x\"\\", "a\nb\tc\rd\x01"), "'it\\'s \\\"x\\\"\\\\' a\\nb\\tc\\rd\\001"},
      {"null string", Format("%s.", static_cast<const char *>(nullptr)), "(null)."},
      {"percent signs doubled for PAPPL's formatter", Format("100%% of %s", "50% off"), "100%% of 50%% off"},
      {"character", Format("%c%c", 'o', 'k'), "ok"},
      {"unknown conversion copied, no argument taken", Format("%y %d", 3), "%%y 3"},
      {"a lone percent at the end", Format("end %"), "end "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.text, c.expected) << c.name;
}

} // namespace
