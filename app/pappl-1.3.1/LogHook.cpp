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

// PAPPL's function for object, given the message formatted here as a
// format without arguments.  Each type of object has one log function, so
// each instance looks its function up once.
template <typename Object>
void LogFormatted(const char *name, Object *object, pappl_system_t *system, pappl_loglevel_t level,
                  const char *message, va_list ap)
{
  using Library = void (*)(Object *, pappl_loglevel_t, const char *, ...);
  static const auto library = FindNextFunction<Library>(name);
  if (!library || !message || !IsLogged(system, level))
    return;
  library(object, level, FormatLogMessage(message, ap).c_str());
}

} // namespace

extern "C" void papplLog(pappl_system_t *system, pappl_loglevel_t level, const char *message, ...)
{
  va_list ap;
  va_start(ap, message);
  LogFormatted("papplLog", system, system, level, message, ap);
  va_end(ap);
}

extern "C" void papplLogJob(pappl_job_t *job, pappl_loglevel_t level, const char *message, ...)
{
  if (!job)
    return;
  va_list ap;
  va_start(ap, message);
  LogFormatted("papplLogJob", job, papplPrinterGetSystem(papplJobGetPrinter(job)), level, message, ap);
  va_end(ap);
}

extern "C" void papplLogPrinter(pappl_printer_t *printer, pappl_loglevel_t level, const char *message, ...)
{
  if (!printer)
    return;
  va_list ap;
  va_start(ap, message);
  LogFormatted("papplLogPrinter", printer, papplPrinterGetSystem(printer), level, message, ap);
  va_end(ap);
}

extern "C" void papplLogClient(pappl_client_t *client, pappl_loglevel_t level, const char *message, ...)
{
  if (!client)
    return;
  va_list ap;
  va_start(ap, message);
  LogFormatted("papplLogClient", client, papplClientGetSystem(client), level, message, ap);
  va_end(ap);
}
