// PAPPL 1.3.1's log functions with the message formatted here
// (LogFormat.h): on Debian 13 PAPPL's own formatting loses the numbers.
// libpappl calls all four through its PLT, so its own messages get this
// too.  Each returns first, as PAPPL does, when the level is not logged,
// so that nothing is formatted for nothing.
#include <cstdarg>
#include <string>

#include <pappl/pappl.h>

#include "LogFormat.h"
#include "NextSymbol.h"

namespace
{

bool IsLogged(pappl_system_t *system, pappl_loglevel_t level)
{
  // Without a system PAPPL writes warnings and worse to standard error.
  return system ? level >= papplSystemGetLogLevel(system) : level >= PAPPL_LOGLEVEL_WARN;
}

} // namespace

extern "C" void papplLog(pappl_system_t *system, pappl_loglevel_t level, const char *message, ...)
{
  static const auto library =
      FindNextFunction<void (*)(pappl_system_t *, pappl_loglevel_t, const char *, ...)>("papplLog");
  if (!library || !message || !IsLogged(system, level))
    return;
  va_list ap;
  va_start(ap, message);
  std::string text = FormatLogMessage(message, ap);
  va_end(ap);
  library(system, level, text.c_str());
}

extern "C" void papplLogJob(pappl_job_t *job, pappl_loglevel_t level, const char *message, ...)
{
  static const auto library =
      FindNextFunction<void (*)(pappl_job_t *, pappl_loglevel_t, const char *, ...)>("papplLogJob");
  if (!library || !job || !message || !IsLogged(papplPrinterGetSystem(papplJobGetPrinter(job)), level))
    return;
  va_list ap;
  va_start(ap, message);
  std::string text = FormatLogMessage(message, ap);
  va_end(ap);
  library(job, level, text.c_str());
}

extern "C" void papplLogPrinter(pappl_printer_t *printer, pappl_loglevel_t level, const char *message, ...)
{
  static const auto library =
      FindNextFunction<void (*)(pappl_printer_t *, pappl_loglevel_t, const char *, ...)>("papplLogPrinter");
  if (!library || !printer || !message || !IsLogged(papplPrinterGetSystem(printer), level))
    return;
  va_list ap;
  va_start(ap, message);
  std::string text = FormatLogMessage(message, ap);
  va_end(ap);
  library(printer, level, text.c_str());
}

extern "C" void papplLogClient(pappl_client_t *client, pappl_loglevel_t level, const char *message, ...)
{
  static const auto library =
      FindNextFunction<void (*)(pappl_client_t *, pappl_loglevel_t, const char *, ...)>("papplLogClient");
  if (!library || !client || !message || !IsLogged(papplClientGetSystem(client), level))
    return;
  va_list ap;
  va_start(ap, message);
  std::string text = FormatLogMessage(message, ap);
  va_end(ap);
  library(client, level, text.c_str());
}
