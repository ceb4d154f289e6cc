// PAPPL 1.3.1's log writer formats each number and floating point value
// with snprintf given a negative size (bufptr - bufend + 1, cast to
// size_t).  glibc 2.36 (Debian 12) writes the value all the same; glibc 2.41
// (Debian 13) writes part of it or nothing: "Cash drawer  pulse", ",
// printer(s),".  The log functions' hooks format the message here, as
// PAPPL means to, and give PAPPL text it copies unchanged.
#pragma once

#include <cstdarg>
#include <string>

// message formatted with PAPPL's rules: printf conversions, the values of
// %s with control characters, backslashes and quotes escaped (\n, \r, \t,
// \\, \', \", else three octal digits), a null %s as "(null)"; a
// conversion PAPPL does not know is copied as it stands and takes no
// argument.  Every '%' of the result is doubled, so that PAPPL's own
// formatter, given the result as its format and no arguments, writes the
// text as it is.
std::string FormatLogMessage(const char *message, va_list ap);
