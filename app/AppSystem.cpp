// The system object: where it listens, who may administer it, its spool
// and state, the document filters, the web page texts and the watch on
// devices that do not answer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AdvertisedInterfaces.h"
#include "ClosedJobDocuments.h"
#include "Drivers.h"
#include "GreyPageCheck.h"
#include "HeldJobs.h"
#include "NetworkLogin.h"
#include "PrinterApp.h"
#include "RequestRefusal.h"

namespace
{

// The PAM service used when the admin opens the application to the network
// without naming one.
constexpr const char *DefaultAuthService = "login";
// Seconds between two runs of WatchDevices, so the offline reason can lag behind the device by
// about this long.
constexpr int DeviceWatchSeconds = 2;

struct ServerSettings
{
  pappl_soptions_t Options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
  pappl_loglevel_t LogLevel = PAPPL_LOGLEVEL_WARN;
  int Port = 0;
  std::string SpoolDirectory;
  std::string StateFile;
  const char *LogFile = nullptr;
  const char *ListenHostname = "localhost";
  const char *AuthService = nullptr;
  const char *AdminGroup = nullptr;
  const char *ServerHostname = nullptr;
  bool PrivateServer = false; // started by a subcommand: only the domain socket
  int OpenJobTimeout = DefaultOpenJobTimeout;
  bool Remote = false; // listening beyond this machine
  int RenderTimeLimit = DefaultRenderTimeLimit;
};

// Names must match exactly, in lower case. *level is written only on a match.
bool ParseLogLevel(const char *value, pappl_loglevel_t *level)
{
  static constexpr struct
  {
    const char *Name;
    pappl_loglevel_t Level;
  } Levels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                {"error", PAPPL_LOGLEVEL_ERROR},
                {"warn", PAPPL_LOGLEVEL_WARN},
                {"info", PAPPL_LOGLEVEL_INFO},
                {"debug", PAPPL_LOGLEVEL_DEBUG}};
  for (const auto &entry : Levels)
    if (!std::strcmp(value, entry.Name))
    {
      *level = entry.Level;
      return true;
    }
  return false;
}

// The items of a comma-separated list, empty ones left out: the words of
// server-options, the names of listen-hostname (an interface's address and
// localhost, for the POS software on this machine).
std::vector<std::string> SplitCommaList(const char *value)
{
  std::vector<std::string> items;
  std::string list = value;
  std::size_t start = 0;
  while (start <= list.size())
  {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    if (end > start)
      items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The same words as PAPPL's own server-options.
bool ParseServerOptions(const char *value, pappl_soptions_t *options)
{
  static constexpr struct
  {
    const char *Name;
    pappl_soptions_t Set, Clear;
  } Words[] = {
      {"none", PAPPL_SOPTIONS_NONE, ~static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_NONE)},
      {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, 0},
      {"no-multi-queue", 0, PAPPL_SOPTIONS_MULTI_QUEUE},
      {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, 0},
      {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, 0},
      {"no-web-interface", 0, PAPPL_SOPTIONS_WEB_INTERFACE},
      {"web-log", PAPPL_SOPTIONS_WEB_LOG, 0},
      {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, 0},
      {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, 0},
      {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, 0},
      {"no-tls", PAPPL_SOPTIONS_NO_TLS, 0},
  };
  for (const std::string &word : SplitCommaList(value))
  {
    bool known = false;
    for (const auto &entry : Words)
      if (word == entry.Name)
      {
        *options = (*options & ~entry.Clear) | entry.Set;
        known = true;
      }
    if (!known)
    {
      std::fprintf(stderr, "%s: Unknown server option '%s'.\n", AppName, word.c_str());
      return false;
    }
  }
  return true;
}

// Addresses on this machine only: the loopback names and domain sockets.
bool IsLocalListener(const std::string &name)
{
  return name == "localhost" || !name.compare(0, 4, "127.") || name == "[::1]" || name[0] == '/';
}

bool AreLocalListeners(const char *value)
{
  for (const std::string &name : SplitCommaList(value))
    if (!IsLocalListener(name))
      return false;
  return true;
}

// Logins for the network clients; the system lives as long as the process.
NetworkLogin Login;

std::string DefaultSpoolDirectory()
{
  const char *home = std::getenv("HOME");
  if (!getuid())
    return std::string("/var/spool/") + AppName;
  if (home && *home)
  {
    std::string config = std::string(home) + "/.config";
    // The .config directory is used if it can be entered or can be created here; otherwise the
    // temporary directory below is the fallback.
    if (access(config.c_str(), X_OK) == 0 || mkdir(config.c_str(), 0700) == 0)
      return config + "/" + AppName + ".d";
  }
  // The user id keeps the spools of different users apart in the shared directory: for user 1000
  // the name ends in "1000.d".
  return std::string(papplGetTempDir()) + "/" + AppName + std::to_string(getuid()) + ".d";
}

// A whole-number option from low to high into number; false, with the
// message, when the value is anything else (out of range includes what
// overflows a long).
bool ReadWholeOption(const char *name, const char *value, long low, long high, int &number)
{
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(value, &end, 10);
  if (errno || !end || *end || parsed < low || parsed > high)
  {
    std::fprintf(stderr, "%s: Bad '%s' value '%s'.\n", AppName, name, value);
    return false;
  }
  number = static_cast<int>(parsed);
  return true;
}

bool ReadSettings(int numOptions, cups_option_t *options, ServerSettings &settings)
{
  const char *value;
  if ((value = cupsGetOption("log-level", numOptions, options)) && !ParseLogLevel(value, &settings.LogLevel))
  {
    std::fprintf(stderr, "%s: Bad 'log-level' value '%s'.\n", AppName, value);
    return false;
  }
  if ((value = cupsGetOption("server-options", numOptions, options)) &&
      !ParseServerOptions(value, &settings.Options))
    return false;
  if ((value = cupsGetOption("server-port", numOptions, options)) &&
      !ReadWholeOption("server-port", value, 0, 65535, settings.Port))
    return false;
  value = cupsGetOption("spool-directory", numOptions, options);
  settings.SpoolDirectory = value ? value : DefaultSpoolDirectory();
  // Always a named state file: the stop saves the queue to it, and one
  // server at a time may use it.
  value = cupsGetOption("state-file", numOptions, options);
  settings.StateFile = value ? value : DefaultStateFile();
  if ((value = cupsGetOption("multiple-operation-time-out", numOptions, options)) &&
      !ReadWholeOption("multiple-operation-time-out", value, 1, 86400, settings.OpenJobTimeout))
    return false;
  settings.LogFile = cupsGetOption("log-file", numOptions, options);
  if ((value = cupsGetOption("listen-hostname", numOptions, options)))
    settings.ListenHostname = value;
  settings.AuthService = cupsGetOption("auth-service", numOptions, options);
  settings.AdminGroup = cupsGetOption("admin-group", numOptions, options);
  settings.ServerHostname = cupsGetOption("server-hostname", numOptions, options);
  settings.PrivateServer = cupsGetOption("private-server", numOptions, options) != nullptr;
  if ((value = cupsGetOption("render-time-limit", numOptions, options)) &&
      !ReadWholeOption("render-time-limit", value, 1, 86400, settings.RenderTimeLimit))
    return false;

  // Open to the network (sharing or remote administration): only with
  // logins checked by PAM, and PAPPL then wants TLS for remote logins.
  bool remote = !AreLocalListeners(settings.ListenHostname) || (settings.Options & PAPPL_SOPTIONS_WEB_REMOTE);
  settings.Remote = remote;
  if (remote && !settings.AuthService)
  {
    settings.AuthService = DefaultAuthService;
    std::fprintf(stderr, "%s: Listening beyond this machine: logins are checked by the PAM service '%s'.\n",
                 AppName, DefaultAuthService);
  }
  if (remote && (settings.Options & PAPPL_SOPTIONS_NO_TLS))
  {
    std::fprintf(stderr, "%s: 'no-tls' is refused when listening beyond this machine.\n", AppName);
    return false;
  }
  // On this machine alone TLS protects nothing, and PAPPL 1.3.1 offers
  // local clients no ipps URI while naming TLS among the URI securities.
  if (!remote)
    settings.Options |= PAPPL_SOPTIONS_NO_TLS;
  return true;
}

// PAPPL 1.3.1 advertises a printer made while the server runs (the `add`
// subcommand, Create-Printer) only after a restart.  The event of its
// creation comes with the printer locked, so the timer registers it.
struct NewPrinters
{
  std::mutex Lock;
  std::vector<int> Ids;
};
NewPrinters Created;

void NotePrinterCreated(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event,
                        void *data)
{
  (void)system;
  (void)job;
  (void)data;
  if (printer && (event & PAPPL_EVENT_PRINTER_CREATED))
  {
    std::lock_guard<std::mutex> hold(Created.Lock);
    Created.Ids.push_back(papplPrinterGetID(printer));
  }
}

void AdvertiseCreatedPrinters(pappl_system_t *system)
{
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> hold(Created.Lock);
    ids.swap(Created.Ids);
  }
  for (int id : ids)
    if (pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, id, nullptr))
    {
      char name[256];
      if (papplPrinterGetDNSSDName(printer, name, sizeof(name)))
        papplPrinterSetDNSSDName(printer, name); // registers it
    }
}

// Carries the result out of the job iteration, whose callback returns nothing.
struct DeviceWatch
{
  bool Waiting = false;
};

// Sets the flag and never clears it, so one processing job is enough, whatever the order of the
// jobs.
void NoteProcessingJob(pappl_job_t *job, void *data)
{
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
    static_cast<DeviceWatch *>(data)->Waiting = true;
}

// PAPPL retries a device that does not open every few seconds, with the
// printer stopped but no reason given; "offline" tells the clients why.
void WatchPrinterDevice(pappl_printer_t *printer, void *data)
{
  (void)data;
  DeviceWatch watch;
  if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED)
    papplPrinterIterateActiveJobs(printer, NoteProcessingJob, &watch, 1, 0);
  // A job queued behind one waits for the printer itself (BeginDeviceJob).
  watch.Waiting = watch.Waiting || IsWaitingForDevice(printer);
  bool offline = (papplPrinterGetReasons(printer) & PAPPL_PREASON_OFFLINE) != 0;
  if (watch.Waiting && !offline)
  {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "The printer does not answer at '%s'; the job waits.",
                    papplPrinterGetDeviceURI(printer));
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  }
  else if (!watch.Waiting && offline)
  {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer answers again.");
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  }
}

bool WatchDevices(pappl_system_t *system, void *data)
{
  (void)data;
  papplSystemIteratePrinters(system, WatchPrinterDevice, nullptr);
  AdvertiseCreatedPrinters(system);
  return true;
}

// Lives at file scope because SaveStateFile runs after CreateAppSystem has returned and its
// settings are gone.
std::string StateFilePath;

bool SaveStateFile(pappl_system_t *system, void *data)
{
  (void)data;
  return papplSystemSaveState(system, StateFilePath.c_str());
}

} // namespace

pappl_system_t *CreateAppSystem(int numOptions, cups_option_t *options, void *data)
{
  (void)data;
  ServerSettings settings;
  if (!ReadSettings(numOptions, options, settings))
    return nullptr;
  if (mkdir(settings.SpoolDirectory.c_str(), 0700) && errno != EEXIST)
  {
    std::fprintf(stderr, "%s: Unable to create the spool directory '%s': %s\n", AppName,
                 settings.SpoolDirectory.c_str(), std::strerror(errno));
    return nullptr;
  }

  if (!LockStateFile(settings.StateFile))
    return nullptr;
  AddSocketDevice();

  pappl_system_t *system = papplSystemCreate(settings.Options, AppName, settings.Port, "_print,_universal",
                                             settings.SpoolDirectory.c_str(), settings.LogFile, settings.LogLevel,
                                             settings.AuthService, false);
  if (!system)
    return nullptr;
  SetCheckedSystem(system);
  SetClosedJobSystem(system);
  if (settings.AdminGroup)
    papplSystemSetAdminGroup(system, settings.AdminGroup);
  if (settings.Remote)
  {
    // Printing without a login, the rest with one (NetworkLogin.h).
    Login.Service = settings.AuthService;
    papplSystemSetAuthCallback(system, "Basic", AuthorizeNetworkClient, &Login);
  }
  if (settings.ServerHostname)
    papplSystemSetHostName(system, settings.ServerHostname);
  const std::vector<std::string> listenNames = SplitCommaList(settings.ListenHostname);
  SetAdvertisedInterfaces(listenNames);
  if (!settings.PrivateServer)
    for (const std::string &name : listenNames)
      if (!papplSystemAddListeners(system, name.c_str()))
      {
        std::fprintf(stderr, "%s: Unable to listen on '%s'.\n", AppName, name.c_str());
        papplSystemDelete(system);
        return nullptr;
      }

  papplSystemSetPrinterDrivers(system, static_cast<int>(NumPrinterModels), GetDriverList(), MatchDriver,
                               AddPrinterPages, SetUpDriver, nullptr);
  papplSystemAddMIMEFilter(system, "application/pdf", CommandFormat, PrintPdfDocument, nullptr);
  papplSystemAddMIMEFilter(system, "image/pwg-raster", CommandFormat, PrintSpooledRaster, nullptr);
  papplSystemAddMIMEFilter(system, "image/png", CommandFormat, PrintPngDocument, nullptr);
  papplSystemAddMIMEFilter(system, "image/jpeg", CommandFormat, PrintJpegDocument, nullptr);
  papplSystemSetOperationCallback(system, RespondToRefusedRequest, nullptr);
  papplSystemAddTimerCallback(system, 0, DeviceWatchSeconds, WatchDevices, nullptr);
  papplSystemSetEventCallback(system, NotePrinterCreated, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, ReleaseDueJobs, nullptr);
  papplSystemAddTimerCallback(system, time(nullptr), 3600, WrapStopSignals, nullptr);
  SetRenderTimeLimit(settings.RenderTimeLimit);

  // The state file, also for a server run as root.
  StateFilePath = settings.StateFile;
  papplSystemLoadState(system, StateFilePath.c_str());
  papplSystemSetSaveCallback(system, SaveStateFile, nullptr);
  SetUpJobLifecycle(system, settings.SpoolDirectory, settings.StateFile, settings.OpenJobTimeout);
  return system;
}

void ShowAppUsage(void *data)
{
  (void)data;
  std::printf("Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
              "The WJ-5300 POS receipt printer as an IPP Everywhere printer.\n\n"
              "Sub-commands: add, autoadd, cancel, default, delete, devices, drivers, jobs,\n"
              "  modify, options, pause, printers, resume, server, shutdown, status, submit.\n\n"
              "Server options (-o name=value):\n"
              "  listen-hostname=NAMES  where to listen, names separated by commas (default\n"
              "                         localhost; other names share the printer on the\n"
              "                         network: printing without a login, the rest with\n"
              "                         a PAM login over TLS)\n"
              "  server-port=N          TCP port (default: the first free one from 8000)\n"
              "  server-options=LIST    PAPPL's options, e.g. web-remote, web-log\n"
              "  auth-service=SERVICE   PAM service for logins (default '%s' when\n"
              "                         listening beyond this machine)\n"
              "  admin-group=GROUP      the users who may administer it over the network\n"
              "                         and pulse drawers from there\n"
              "  spool-directory=DIR    jobs\n"
              "  state-file=FILE        printers, their defaults and the queue\n"
              "  multiple-operation-time-out=SECONDS\n"
              "                         a job created without its document is ended when\n"
              "                         none arrives in this time (default %d)\n"
              "  log-file=FILE, log-level=fatal|error|warn|info|debug\n"
              "  render-time-limit=N    seconds a PDF may take to render (default %d)\n",
              AppName, DefaultAuthService, DefaultOpenJobTimeout, DefaultRenderTimeLimit);
}
