// Jobs across a stop, a restart and a crash.  PAPPL 1.3.1 waits up to 60 s
// at a stop for every queued job (and retries a device that does not
// answer all that while), saves a job that was waiting for its device as
// "processing", starts nothing after a restart until a new job arrives,
// then the newest first, and never ends a job that is left "processing".
// Here a stop saves the queue and exits within a few seconds; at the next
// start the queue resumes in submission order, and a job that had begun
// to reach the printer when the server died is ended with a reason rather
// than printed twice.  Jobs whose document never comes are ended too.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "PrinterApp.h"

extern "C"
{
  // PAPPL's own job state setter (exported, no header): it sets the state
  // and its reasons and leaves the job in the printer's lists.
  void _papplJobSetState(pappl_job_t *job, ipp_jstate_t state);
}

namespace
{

constexpr int LifecycleSeconds = 1;
// How long a job that is printing at a stop may take to finish.
constexpr int StopGraceSeconds = 5;
// A job's mark in the spool while it is being sent to its printer.
constexpr const char *MarkerPrefix = "wj-printing-";
// As PAPPL retries a device that does not open.
constexpr int DeviceRetrySeconds = 5;

struct Lifecycle
{
  std::string SpoolDirectory;
  std::string StateFile;
  int OpenJobTimeout = DefaultOpenJobTimeout;
  time_t StopSeen = 0;
  // Per printer id: jobs loaded from the state, oldest first, released one
  // at a time so that they print in the order they were submitted.
  std::map<int, std::deque<int>> Resume;
  // Per printer id: active jobs seen aborted in place (EndOpenJobs).
  std::map<int, std::vector<int>> AbortedInPlace;
};

Lifecycle Life;
std::atomic<int> JobsOnDevice{0};
// Printer ids with a job waiting in BeginDeviceJob, for the offline reason.
std::mutex WaitingMutex;
std::multiset<int> WaitingPrinters;
std::atomic<bool> Stopping{false};
std::string MarkerPath(pappl_job_t *job)
{
  return Life.SpoolDirectory + "/" + MarkerPrefix + std::to_string(papplPrinterGetID(papplJobGetPrinter(job))) +
         "-" + std::to_string(papplJobGetID(job));
}

bool HasMarker(pappl_job_t *job)
{
  struct stat info;
  return !Life.SpoolDirectory.empty() && stat(MarkerPath(job).c_str(), &info) == 0;
}

// Marks left for jobs that are no longer active (their file was gone at
// the start, say): the active ones were just dealt with.
void RemoveStaleMarkers()
{
  if (Life.SpoolDirectory.empty())
    return;
  DIR *dir = opendir(Life.SpoolDirectory.c_str());
  if (!dir)
    return;
  while (dirent *entry = readdir(dir))
    if (!std::strncmp(entry->d_name, MarkerPrefix, std::strlen(MarkerPrefix)))
      unlink((Life.SpoolDirectory + "/" + entry->d_name).c_str());
  closedir(dir);
}

struct JobList
{
  std::vector<pappl_job_t *> Jobs;
};

void CollectJob(pappl_job_t *job, void *data)
{
  static_cast<JobList *>(data)->Jobs.push_back(job);
}

// The printer's active jobs; acted on after the iteration, which holds the
// printer's lock.
std::vector<pappl_job_t *> ActiveJobs(pappl_printer_t *printer)
{
  JobList list;
  papplPrinterIterateActiveJobs(printer, CollectJob, &list, 1, 0);
  std::sort(list.Jobs.begin(), list.Jobs.end(),
            [](pappl_job_t *a, pappl_job_t *b) { return papplJobGetID(a) < papplJobGetID(b); });
  return list.Jobs;
}

bool IsHeldByUser(pappl_job_t *job)
{
  return (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) ||
         papplJobGetAttribute(job, "job-hold-until") || papplJobGetAttribute(job, "job-hold-until-time");
}

// Ends a job that is not processing with a reason; PAPPL's cancel moves it
// to the completed jobs and removes its file, the state then says aborted.
void AbortJob(pappl_job_t *job, const char *message)
{
  _papplJobSetState(job, IPP_JSTATE_HELD);
  papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_PRINTING);
  papplJobCancel(job);
  if (papplJobGetState(job) != IPP_JSTATE_CANCELED)
    return;
  _papplJobSetState(job, IPP_JSTATE_ABORTED);
  papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_JOB_CANCELED_BY_USER);
  papplJobSetMessage(job, "%s", message);
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
}

// The jobs the state file brought back: those that had begun to print are
// ended, the others wait held and are released in order.
void ResumePrinterJobs(pappl_printer_t *printer, void *data)
{
  (void)data;
  std::deque<int> &queue = Life.Resume[papplPrinterGetID(printer)];
  // A printer holding new jobs holds them without a reason: they stay
  // held until an administrator releases them.
  bool holdingNew = papplPrinterIsHoldingNewJobs(printer);
  for (pappl_job_t *job : ActiveJobs(printer))
  {
    ipp_jstate_t state = papplJobGetState(job);
    if (HasMarker(job))
    {
      unlink(MarkerPath(job).c_str());
      AbortJob(job, "The server stopped while this receipt was printing; it is not printed again, so that it "
                    "does not print twice. Check the paper and print it again if it is missing.");
      continue;
    }
    bool resumable = state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING ||
                     (state == IPP_JSTATE_HELD && !holdingNew && papplJobGetFilename(job) && !IsHeldByUser(job));
    if (!resumable)
      continue;
    _papplJobSetState(job, IPP_JSTATE_HELD);
    papplJobSetReasons(job, PAPPL_JREASON_JOB_QUEUED, PAPPL_JREASON_JOB_PRINTING);
    papplJobSetMessage(job, "Queued before the server restarted; it prints in its turn.");
    queue.push_back(papplJobGetID(job));
  }
}

bool IsBusy(pappl_printer_t *printer)
{
  for (pappl_job_t *job : ActiveJobs(printer))
  {
    ipp_jstate_t state = papplJobGetState(job);
    if (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING)
      return true;
  }
  return false;
}

void ReleaseNextJob(pappl_printer_t *printer, void *data)
{
  (void)data;
  auto found = Life.Resume.find(papplPrinterGetID(printer));
  if (found == Life.Resume.end() || IsBusy(printer))
    return;
  std::deque<int> &queue = found->second;
  while (!queue.empty())
  {
    pappl_job_t *job = papplPrinterFindJob(printer, queue.front());
    queue.pop_front();
    // A job cancelled or held by someone meanwhile stays as it is.
    if (job && papplJobGetState(job) == IPP_JSTATE_HELD && !IsHeldByUser(job))
    {
      papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_JOB_QUEUED);
      papplJobSetMessage(job, "Resumed after the server restarted.");
      papplJobRelease(job, nullptr);
      return;
    }
  }
}

// IPP's multiple-operation-time-out: a job created without its document
// (Create-Job) whose document does not come is ended.  And a job that
// PAPPL aborted in place without a document (Send-Document with no data
// closes a created job so) is moved to the ended jobs, where PAPPL leaves
// it among the active ones for ever; seen on two calls, so that a job
// PAPPL is ending itself is left to it.
void EndOpenJobs(pappl_printer_t *printer, void *data)
{
  (void)data;
  time_t now = time(nullptr);
  std::vector<int> &abortedBefore = Life.AbortedInPlace[papplPrinterGetID(printer)];
  std::vector<int> abortedNow;
  for (pappl_job_t *job : ActiveJobs(printer))
  {
    if (papplJobGetState(job) == IPP_JSTATE_ABORTED && !papplJobGetFilename(job))
    {
      int id = papplJobGetID(job);
      if (std::find(abortedBefore.begin(), abortedBefore.end(), id) == abortedBefore.end())
        abortedNow.push_back(id);
      else
        AbortJob(job, "The job was closed without a document.");
      continue;
    }
    if (papplJobGetState(job) != IPP_JSTATE_HELD || papplJobGetFilename(job) ||
        now - papplJobGetTimeCreated(job) < Life.OpenJobTimeout)
      continue;
    char message[160];
    std::snprintf(message, sizeof(message),
                  "No document arrived within %d seconds of the job's creation (multiple-operation-time-out).",
                  Life.OpenJobTimeout);
    AbortJob(job, message);
  }
  abortedBefore.swap(abortedNow);
}

// Saves the queue as it stands and ends the process.  A job waiting for
// its device is saved as processing with no mark of having printed, so it
// resumes at the next start; the main loop and the job threads are left
// as they are, nothing of theirs is needed after the save.
[[noreturn]] void SaveAndExit(pappl_system_t *system)
{
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the queue is saved and resumes at the next start.");
  if (!Life.StateFile.empty())
    papplSystemSaveState(system, Life.StateFile.c_str());
  _exit(0);
}

bool WatchLifecycle(pappl_system_t *system, void *data)
{
  (void)data;
  // A stop signal is noted by ShutdownNotice.cpp's wrapper of PAPPL's
  // handlers.
  if (IsServerStopping(system))
  {
    Stopping = true;
    time_t now = time(nullptr);
    if (!Life.StopSeen)
      Life.StopSeen = now;
    // A second at least, so that the answer to Shutdown-System goes out.
    time_t stopping = now - Life.StopSeen;
    if (stopping >= 1 && (JobsOnDevice == 0 || stopping >= StopGraceSeconds))
      SaveAndExit(system);
    return true;
  }
  papplSystemIteratePrinters(system, ReleaseNextJob, nullptr);
  papplSystemIteratePrinters(system, EndOpenJobs, nullptr);
  return true;
}

} // namespace

void SetUpJobLifecycle(pappl_system_t *system, const std::string &spoolDirectory, const std::string &stateFile,
                       int openJobTimeout)
{
  Life.SpoolDirectory = spoolDirectory;
  Life.StateFile = stateFile;
  Life.OpenJobTimeout = openJobTimeout;
  // The state is loaded and no client is served yet.
  papplSystemIteratePrinters(system, ResumePrinterJobs, nullptr);
  RemoveStaleMarkers();
  papplSystemAddTimerCallback(system, time(nullptr), LifecycleSeconds, WatchLifecycle, nullptr);
}

std::string DefaultStateFile()
{
  std::string name = std::string(AppName) + ".state";
  if (!getuid())
    return "/var/lib/" + name;
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && access(xdg, X_OK) == 0)
    return std::string(xdg) + "/" + name;
  const char *home = std::getenv("HOME");
  if (home && *home)
  {
    std::string config = std::string(home) + "/.config";
    if (access(config.c_str(), X_OK) == 0 || mkdir(config.c_str(), 0700) == 0)
      return config + "/" + name;
  }
  return std::string(papplGetTempDir()) + "/" + AppName + std::to_string(getuid()) + ".state";
}

bool LockStateFile(const std::string &stateFile)
{
  std::string path = stateFile + ".lock";
  // Kept open for the life of the process; not inherited by Ghostscript.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
  {
    std::fprintf(stderr, "%s: Unable to open '%s': %s\n", AppName, path.c_str(), std::strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
  {
    char owner[32] = "";
    ssize_t got = pread(fd, owner, sizeof(owner) - 1, 0);
    owner[got > 0 ? got : 0] = '\0';
    owner[std::strcspn(owner, "\n")] = '\0';
    std::fprintf(stderr,
                 "%s: Another server (pid %s) is running on the state file '%s'; stop it first ('%s shutdown' "
                 "or its service), or give this one another -o state-file.\n",
                 AppName, owner[0] ? owner : "unknown", stateFile.c_str(), AppName);
    close(fd);
    return false;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0)
    std::fprintf(stderr, "%s: Unable to write '%s': %s\n", AppName, path.c_str(), std::strerror(errno));
  return true;
}

void BeginDeviceJob(pappl_job_t *job, pappl_device_t *device)
{
  // A job that starts while the server stops sends nothing: it is saved
  // unprinted and prints after the restart.
  while (Stopping)
    sleep(1);
  // PAPPL keeps the device open for the next queued job; the printer may
  // have gone away since the last one.  The job waits for it as PAPPL's
  // own open does, every few seconds.
  std::string problem;
  bool waited = false;
  int printerId = papplPrinterGetID(papplJobGetPrinter(job));
  while (!papplJobIsCanceled(job) && !ConnectDevice(device, &problem))
  {
    if (!waited)
    {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s The job waits.", problem.c_str());
      papplJobSetMessage(job, "%s The job waits.", problem.c_str());
      std::lock_guard<std::mutex> lock(WaitingMutex);
      WaitingPrinters.insert(printerId);
      waited = true;
    }
    for (int i = 0; i < DeviceRetrySeconds && !papplJobIsCanceled(job); ++i)
      sleep(1);
    while (Stopping)
      sleep(1);
  }
  if (waited)
  {
    papplJobSetMessage(job, "The printer answers again.");
    std::lock_guard<std::mutex> lock(WaitingMutex);
    WaitingPrinters.erase(WaitingPrinters.find(printerId));
  }
  ++JobsOnDevice;
  if (Life.SpoolDirectory.empty())
    return;
  int fd = open(MarkerPath(job).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
}

bool IsWaitingForDevice(pappl_printer_t *printer)
{
  std::lock_guard<std::mutex> lock(WaitingMutex);
  return WaitingPrinters.count(papplPrinterGetID(printer)) > 0;
}

void EndDeviceJob(pappl_job_t *job)
{
  if (!Life.SpoolDirectory.empty())
    unlink(MarkerPath(job).c_str());
  --JobsOnDevice;
}
