// Documents that PAPPL 1.3.1 does not turn into raster itself: PDF, which
// Ghostscript renders, and PWG raster that was spooled to a file (the test
// page) rather than streamed.  Both come here as a raster stream and go
// through the same job steps as PAPPL's own raster.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#include "AppJob.h"
#include "DitherChoice.h"
#include "GreyToBlack.h"
#include "PrinterApp.h"

namespace
{

constexpr std::uint32_t MaxRasterWidth = 8 * 1024; // dots; far wider than any roll

bool IsUsableHeader(const cups_page_header2_t &header)
{
  bool bits = (header.cupsBitsPerColor == 1 && header.cupsBitsPerPixel == 1) ||
              (header.cupsBitsPerColor == 8 && header.cupsBitsPerPixel == 8);
  bool space = header.cupsColorSpace == CUPS_CSPACE_K || header.cupsColorSpace == CUPS_CSPACE_SW ||
               header.cupsColorSpace == CUPS_CSPACE_W;
  // No longer than a roll: a header may promise 4 G lines.
  return bits && space && header.cupsColorOrder == CUPS_ORDER_CHUNKED && header.cupsWidth > 0 &&
         header.cupsWidth <= MaxRasterWidth && header.cupsHeight <= MaxPageLines() && header.HWResolution[0] > 0 &&
         header.cupsBytesPerLine == (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8;
}

// A document's job: its options once, every copy's pages through one
// job start and end, so that the page cut falls between copies too.
struct StreamJob
{
  AppJob *App = nullptr;
  unsigned char Matrix[16][16] = {};
  int Copies = 1;
  unsigned Pages = 0;
  bool Ok = true;
};

bool BeginStreamJob(pappl_job_t *job, pappl_device_t *device, StreamJob &stream)
{
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, false);
  if (!options)
    return false;
  ChooseDitherMatrix(job, options, stream.Matrix);
  stream.Copies = options->copies > 0 ? options->copies : 1;
  stream.App = CreateAppJob(job, options, device);
  papplJobDeletePrintOptions(options);
  return stream.App != nullptr;
}

bool EndStreamJob(pappl_job_t *job, StreamJob &stream)
{
  if (stream.Ok && !stream.Pages && !papplJobIsCanceled(job))
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The document has no pages.");
  papplJobSetImpressions(job, static_cast<int>(stream.Pages));
  return FinishAppJob(stream.App) && stream.Ok;
}

// Every page of ras through the job steps.  A stream that ends early ends
// the page with what was read; a bad header stops the job.
void PrintRasterPages(pappl_job_t *job, StreamJob &stream, cups_raster_t *ras)
{
  AppJob &appJob = *stream.App;
  std::vector<std::uint8_t> line, black;
  cups_page_header2_t header;
  while (stream.Ok && !papplJobIsCanceled(job) && cupsRasterReadHeader2(ras, &header))
  {
    if (!IsUsableHeader(header))
    {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster page: %ux%u, %u bits per pixel, colour space %u.",
                  header.cupsWidth, header.cupsHeight, header.cupsBitsPerPixel, header.cupsColorSpace);
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
      stream.Ok = false;
      break;
    }
    ++stream.Pages;
    papplJobSetImpressionsCompleted(job, 1);
    bool grey = header.cupsBitsPerPixel == 8;
    line.resize(header.cupsBytesPerLine);
    cups_page_header2_t black1 = header;
    if (grey)
    {
      black1.cupsBitsPerColor = 1;
      black1.cupsBitsPerPixel = 1;
      black1.cupsBytesPerLine = (header.cupsWidth + 7) / 8;
      black1.cupsColorSpace = CUPS_CSPACE_K;
      black.resize(black1.cupsBytesPerLine);
    }
    if (!StartAppPage(appJob, black1))
    {
      stream.Ok = false;
      break;
    }
    bool blackIsHigh = header.cupsColorSpace == CUPS_CSPACE_K;
    for (std::uint32_t y = 0; y < header.cupsHeight && !papplJobIsCanceled(job); ++y)
    {
      if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
        break;
      if (grey)
      {
        ConvertGreyLine(line.data(), header.cupsWidth, blackIsHigh, stream.Matrix, y, black.data());
        WriteReceiptLine(appJob.Receipt, black.data());
      }
      else
        WriteReceiptLine(appJob.Receipt, line.data());
      if (appJob.Sink.Failed)
        break;
    }
    EndReceiptPage(appJob.Receipt);
    stream.Ok = !appJob.Sink.Failed;
  }
}

// Ghostscript's own lines in the job's log: as errors when it failed, at
// debug level otherwise.
void LogRendererMessages(pappl_job_t *job, const std::string &path, bool failed)
{
  if (FILE *file = std::fopen(path.c_str(), "r"))
  {
    char line[512];
    int count = 0;
    while (std::fgets(line, sizeof(line), file) && count++ < 50)
    {
      line[std::strcspn(line, "\r\n")] = '\0';
      if (line[0])
        papplLogJob(job, failed ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_DEBUG, "Ghostscript: %s", line);
    }
    std::fclose(file);
  }
  unlink(path.c_str());
}

std::string FormatPoints(int hundredthsMm)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", hundredthsMm * 72.0 / 2540.0);
  return text;
}

// One copy of a spooled raster file into stream.
void PrintRasterCopy(pappl_job_t *job, const char *filename, StreamJob &stream)
{
  int fd = open(filename, O_RDONLY);
  cups_raster_t *ras = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
  if (ras)
    PrintRasterPages(job, stream, ras);
  else
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the print file as raster: %s", std::strerror(errno));
    stream.Ok = false;
  }
  cupsRasterClose(ras);
  if (fd >= 0)
    close(fd);
}

// The job's document, each copy printed by printCopy, as one stream job.
bool PrintEachCopy(pappl_job_t *job, pappl_device_t *device,
                   void (*printCopy)(pappl_job_t *, const char *, StreamJob &))
{
  const char *filename = papplJobGetFilename(job);
  StreamJob stream;
  if (!filename || !BeginStreamJob(job, device, stream))
    return false;
  for (int copy = 0; copy < stream.Copies && stream.Ok && !papplJobIsCanceled(job); ++copy)
    printCopy(job, filename, stream);
  return EndStreamJob(job, stream);
}

} // namespace

bool PrintSpooledRaster(pappl_job_t *job, pappl_device_t *device, void *data)
{
  (void)data;
  return PrintEachCopy(job, device, PrintRasterCopy);
}

// Ghostscript renders each page on the job's media, 8-bit grey at the
// printer's resolution, fitted to the roll's width; the job steps then
// crop, threshold (or dither) and encode it as PAPPL's own raster.
namespace
{

// Seconds one copy of a document may take to render; set from the server's
// options.
int RenderTimeLimit = DefaultRenderTimeLimit;

// Ghostscript runs in a process group of its own, so that it and anything
// it starts end together; it dies with the job thread that started it (the
// server killed included), and the renderers still running when the server
// exits are ended there.
struct RendererProcess
{
  pid_t Pid = -1;
  int Output = -1; // its standard output
};

struct RunningRenderers
{
  std::mutex Lock;
  std::vector<pid_t> Groups;
};

RunningRenderers Running;

void EndRunningRenderers()
{
  std::lock_guard<std::mutex> guard(Running.Lock);
  for (pid_t group : Running.Groups)
    kill(-group, SIGKILL);
}

void NoteRenderer(pid_t group, bool running)
{
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(EndRunningRenderers); });
  std::lock_guard<std::mutex> guard(Running.Lock);
  if (running)
    Running.Groups.push_back(group);
  else
    for (std::size_t i = 0; i < Running.Groups.size(); ++i)
      if (Running.Groups[i] == group)
      {
        Running.Groups.erase(Running.Groups.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
}

// The program's path as PATH finds it: found before the fork, where the
// child may call only what is safe after one.
std::string FindInPath(const char *program)
{
  const char *path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size())
  {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

bool StartRenderer(std::vector<std::string> &args, const std::string &messages, RendererProcess &renderer,
                   std::string &error)
{
  std::string program = FindInPath(args[0].c_str());
  if (program.empty())
  {
    error = "gs is not installed";
    return false;
  }
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC))
  {
    error = std::strerror(errno);
    return false;
  }
  int messagesFd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = messagesFd >= 0 && nullFd >= 0 ? fork() : -1;
  if (pid == 0)
  {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(127);
    dup2(nullFd, 0);
    dup2(pipeFds[1], 1);
    dup2(messagesFd, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int forkError = errno;
  if (pid > 0)
  {
    // Also here, so that a kill of the group cannot come before the child's own.
    setpgid(pid, pid);
    NoteRenderer(pid, true);
  }
  close(pipeFds[1]);
  if (messagesFd >= 0)
    close(messagesFd);
  if (nullFd >= 0)
    close(nullFd);
  if (pid < 0)
  {
    close(pipeFds[0]);
    error = std::strerror(forkError);
    return false;
  }
  renderer.Pid = pid;
  renderer.Output = pipeFds[0];
  return true;
}

// Ends the renderer's group when stop is set (SIGTERM, SIGKILL after a
// grace), else waits for it; its wait status.
int StopRenderer(RendererProcess &renderer, bool stop)
{
  close(renderer.Output);
  renderer.Output = -1;
  if (stop)
    kill(-renderer.Pid, SIGTERM);
  int status = 0;
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;)
  {
    pid_t done = waitpid(renderer.Pid, &status, stop ? WNOHANG : 0);
    if (done == renderer.Pid || (done < 0 && errno != EINTR))
      break;
    if (done == 0 && std::chrono::steady_clock::now() > grace)
    {
      kill(-renderer.Pid, SIGKILL);
      stop = false; // and wait for it
    }
    else if (done == 0)
      usleep(20000);
  }
  // Whatever else the group started.
  kill(-renderer.Pid, SIGKILL);
  NoteRenderer(renderer.Pid, false);
  return status;
}

// The renderer's output as the raster reader takes it, read in short waits
// so that a cancel or the time limit ends a render that prints nothing.
struct RendererWatch
{
  pappl_job_t *Job = nullptr;
  RendererProcess *Process = nullptr;
  std::chrono::steady_clock::time_point Deadline;
  bool TimedOut = false;
  bool Stopping = false; // the server stops: the render has a few seconds more
};

constexpr int StoppingGraceSeconds = 2;

ssize_t ReadRendererOutput(void *context, unsigned char *buffer, std::size_t bytes)
{
  RendererWatch &watch = *static_cast<RendererWatch *>(context);
  for (;;)
  {
    if (papplJobIsCanceled(watch.Job))
      return -1;
    const auto now = std::chrono::steady_clock::now();
    if (!watch.Stopping && IsServerStopping(papplPrinterGetSystem(papplJobGetPrinter(watch.Job))))
    {
      watch.Stopping = true;
      watch.Deadline = std::min(watch.Deadline, now + std::chrono::seconds(StoppingGraceSeconds));
    }
    if (now > watch.Deadline)
    {
      watch.TimedOut = true;
      return -1;
    }
    pollfd ready = {watch.Process->Output, POLLIN, 0};
    int count = poll(&ready, 1, 200);
    if (count < 0 && errno != EINTR)
      return -1;
    if (count > 0)
    {
      ssize_t got = read(watch.Process->Output, buffer, bytes);
      if (got >= 0 || (errno != EINTR && errno != EAGAIN))
        return got;
    }
  }
}

// One copy of the document through Ghostscript into stream.
void RenderPdfCopy(pappl_job_t *job, const char *filename, StreamJob &stream)
{
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, false);
  if (!options)
  {
    stream.Ok = false;
    return;
  }
  std::string width = "-dDEVICEWIDTHPOINTS=" + FormatPoints(options->media.size_width);
  std::string height = "-dDEVICEHEIGHTPOINTS=" + FormatPoints(options->media.size_length);
  std::string firstPage = "-dFirstPage=" + std::to_string(options->first_page ? options->first_page : 1);
  std::string lastPage;
  if (options->last_page > 0 && options->last_page < 1000000u)
    lastPage = "-dLastPage=" + std::to_string(options->last_page);
  papplJobDeletePrintOptions(options);

  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-dNOINTERPOLATE",
                                   "-sDEVICE=pwgraster",
                                   "-r203",
                                   "-dcupsBitsPerColor=8",
                                   "-dcupsColorSpace=18",
                                   width,
                                   height,
                                   "-dFIXEDMEDIA",
                                   "-dPDFFitPage",
                                   firstPage};
  if (!lastPage.empty())
    args.push_back(lastPage);
  args.push_back("-sOutputFile=%stdout");
  args.push_back("-f");
  args.push_back(filename);

  RendererProcess renderer;
  // Ghostscript's messages go to a file beside the job's, for the log.
  std::string messages = std::string(filename) + ".gs.txt";
  std::string error;
  if (!StartRenderer(args, messages, renderer, error))
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run Ghostscript: %s", error.c_str());
    stream.Ok = false;
    return;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript (process %d) renders '%s'.", static_cast<int>(renderer.Pid),
              filename);

  RendererWatch watch;
  watch.Job = job;
  watch.Process = &renderer;
  watch.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RenderTimeLimit);
  cups_raster_t *ras = cupsRasterOpenIO(ReadRendererOutput, &watch, CUPS_RASTER_READ);
  if (ras)
    PrintRasterPages(job, stream, ras);
  cupsRasterClose(ras);
  int status = StopRenderer(renderer, papplJobIsCanceled(job) || !stream.Ok || watch.TimedOut);
  if (watch.TimedOut && watch.Stopping)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The server stops; Ghostscript is ended and the job aborted.");
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    LogRendererMessages(job, messages, true);
    stream.Ok = false;
    return;
  }
  if (watch.TimedOut)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript did not finish within %d seconds; the job is aborted.",
                RenderTimeLimit);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
    LogRendererMessages(job, messages, true);
    stream.Ok = false;
    return;
  }
  bool failed = !papplJobIsCanceled(job) && (!WIFEXITED(status) || WEXITSTATUS(status) != 0);
  LogRendererMessages(job, messages, failed);
  if (failed)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript failed (%s %d).", WIFEXITED(status) ? "status" : "signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    stream.Ok = false;
  }
}

} // namespace

void SetRenderTimeLimit(int seconds)
{
  RenderTimeLimit = seconds;
}

bool PrintPdfDocument(pappl_job_t *job, pappl_device_t *device, void *data)
{
  (void)data;
  return PrintEachCopy(job, device, RenderPdfCopy);
}
