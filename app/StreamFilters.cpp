// Documents that PAPPL 1.3.1 does not turn into raster itself: PDF, which
// Ghostscript renders, and PWG raster that was spooled to a file (the test
// page) rather than streamed.  Both come here as a raster stream and go
// through the same job steps as PAPPL's own raster.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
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
  bool WholeWidth = false; // the raster is the printable area: no margin to crop
  // A copy's renders end by this time; whether they ran out of it, and
  // whether the server stops.
  std::chrono::steady_clock::time_point RenderDeadline;
  bool RenderTimedOut = false;
  bool ServerStopping = false;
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
    if (stream.WholeWidth)
    {
      black1.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = 0;
      black1.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = black1.cupsWidth;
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

std::string FormatPoints(double points)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", points);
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

// Ghostscript renders the pages in 8-bit grey at the printer's resolution;
// the job steps then crop, threshold (or dither) and encode them as PAPPL's
// own raster.  A page larger than the job's media (print-scaling auto or
// auto-fit), or any page (fit), is fitted into the printable area: the
// head's width by the media's length, so that nothing of it falls into the
// margins the head does not reach.  Other pages are fitted to the media as
// they are, so a page of the roll's own size prints at its size, as CUPS's
// queues print it.
namespace
{

// Seconds one copy of a document may take to render; set from the server's
// options.
int RenderTimeLimit = DefaultRenderTimeLimit;

// Ghostscript runs in a process group of its own, so that it and anything
// it starts end together; it dies with the job thread that started it (the
// server killed included), and the renderers still running when the server
// exits are ended there.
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

// Starts Ghostscript with args, its output on outFd, its messages into the
// file messages, in a process group of its own; its pid, or 0 (and the
// error logged).
pid_t StartGhostscript(pappl_job_t *job, std::vector<std::string> args, int outFd, const std::string &messages)
{
  std::string program = FindInPath(args[0].c_str());
  if (program.empty())
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run Ghostscript: gs is not installed.");
    return 0;
  }
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(&arg[0]);
  argv.push_back(nullptr);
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
    dup2(outFd, 1);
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
  if (messagesFd >= 0)
    close(messagesFd);
  if (nullFd >= 0)
    close(nullFd);
  if (pid < 0)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run Ghostscript: %s", std::strerror(forkError));
    return 0;
  }
  return pid;
}

// Waits for Ghostscript, after ending its group when stop is set (SIGTERM,
// SIGKILL after a grace); its wait status.
int WaitForGhostscript(pid_t pid, bool stop)
{
  if (stop)
    kill(-pid, SIGTERM);
  int status = 0;
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;)
  {
    pid_t done = waitpid(pid, &status, stop ? WNOHANG : 0);
    if (done == pid || (done < 0 && errno != EINTR))
      break;
    if (done == 0 && std::chrono::steady_clock::now() > grace)
    {
      kill(-pid, SIGKILL);
      stop = false; // and wait for it
    }
    else if (done == 0)
      usleep(20000);
  }
  // Whatever else the group started.
  kill(-pid, SIGKILL);
  NoteRenderer(pid, false);
  return status;
}

constexpr int StoppingGraceSeconds = 2;

// Ghostscript's output read in short waits, so that a cancel, the copy's
// time limit or the server's stop ends a render that prints nothing.
struct RendererWatch
{
  pappl_job_t *Job = nullptr;
  int Fd = -1;
  StreamJob *Stream = nullptr;
};

ssize_t ReadRendererOutput(void *context, unsigned char *buffer, std::size_t bytes)
{
  RendererWatch &watch = *static_cast<RendererWatch *>(context);
  StreamJob &stream = *watch.Stream;
  for (;;)
  {
    if (papplJobIsCanceled(watch.Job))
      return -1;
    const auto now = std::chrono::steady_clock::now();
    if (!stream.ServerStopping && IsServerStopping(papplPrinterGetSystem(papplJobGetPrinter(watch.Job))))
    {
      stream.ServerStopping = true;
      stream.RenderDeadline = std::min(stream.RenderDeadline, now + std::chrono::seconds(StoppingGraceSeconds));
    }
    if (now > stream.RenderDeadline)
    {
      stream.RenderTimedOut = true;
      return -1;
    }
    pollfd ready = {watch.Fd, POLLIN, 0};
    int count = poll(&ready, 1, 200);
    if (count < 0 && errno != EINTR)
      return -1;
    if (count > 0)
    {
      ssize_t got = read(watch.Fd, buffer, bytes);
      if (got >= 0 || (errno != EINTR && errno != EAGAIN))
        return got;
    }
  }
}

// A render that ran out of time: the job aborts, with the reason.
void ReportRenderTimeout(pappl_job_t *job, StreamJob &stream)
{
  if (stream.ServerStopping)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The server stops; Ghostscript is ended and the job aborted.");
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
  }
  else
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript did not finish within %d seconds; the job is aborted.",
                RenderTimeLimit);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
  }
  stream.Ok = false;
}

// A page as Ghostscript places it, in points: its MediaBox, turned by its
// /Rotate.
struct PdfPage
{
  double Width = 0.0;
  double Length = 0.0;
};

// Every page's size, from a Ghostscript run that only reads the document;
// empty when it cannot tell.
std::vector<PdfPage> ReadPdfPages(pappl_job_t *job, const char *filename, StreamJob &stream)
{
  std::vector<PdfPage> pages;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC))
    return pages;
  std::string messages = std::string(filename) + ".gs-pages.txt";
  pid_t pid =
      StartGhostscript(job,
                       {"gs", "-q", "-dSAFER", "-dNODISPLAY", "-dNOPAUSE", "-dBATCH",
                        std::string("--permit-file-read=") + filename, std::string("-sFile=") + filename, "-c",
                        // The interpreter's own warnings also go to standard
                        // output: the lines wanted are marked.
                        "File (r) file runpdfbegin (wj-pages ) print pdfpagecount = "
                        "1 1 pdfpagecount { pdfgetpage dup /MediaBox pget pop aload pop 3 -1 roll sub 3 1 roll "
                        "exch sub (wj-page ) print =only ( ) print =only ( ) print "
                        "/Rotate pget { = } { 0 = } ifelse } for quit"},
                       pipeFds[1], messages);
  close(pipeFds[1]);
  std::string text;
  unsigned char buffer[4096];
  ssize_t got = 0;
  RendererWatch watch{job, pipeFds[0], &stream};
  while (pid && (got = ReadRendererOutput(&watch, buffer, sizeof(buffer))) > 0)
    text.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = pid ? WaitForGhostscript(pid, got < 0) : -1;
  long count = -1;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    double width = 0.0, length = 0.0, rotate = 0.0;
    if (std::sscanf(line.c_str(), "wj-pages %ld", &count) == 1)
      continue;
    if (std::sscanf(line.c_str(), "wj-page %lf %lf %lf", &width, &length, &rotate) != 3)
      continue;
    long quarter = (static_cast<long>(rotate) % 360 + 360) % 360;
    bool turned = quarter == 90 || quarter == 270;
    // A MediaBox may name its corners either way round.
    width = std::fabs(width);
    length = std::fabs(length);
    pages.push_back(turned ? PdfPage{length, width} : PdfPage{width, length});
  }
  bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (exited && count > 0 && static_cast<std::size_t>(count) == pages.size())
  {
    unlink(messages.c_str());
    return pages;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "The page sizes of '%s' could not be read (%s): every page is fitted to the media.", filename,
              exited ? "not one size for each page" : "Ghostscript failed");
  LogRendererMessages(job, messages, false);
  return {};
}

// Pages first to last of the document rendered on a device of width and
// length (points), fitted to it, into stream.  wholeWidth: the device is
// the printable area, every dot of a line goes to the head.
void RenderPdfPages(pappl_job_t *job, const char *filename, StreamJob &stream, unsigned first, unsigned last,
                    double width, double length, bool wholeWidth)
{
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
                                   "-dDEVICEWIDTHPOINTS=" + FormatPoints(width),
                                   "-dDEVICEHEIGHTPOINTS=" + FormatPoints(length),
                                   "-dFIXEDMEDIA",
                                   "-dPDFFitPage",
                                   "-dFirstPage=" + std::to_string(first)};
  if (last)
    args.push_back("-dLastPage=" + std::to_string(last));
  args.push_back("-sOutputFile=%stdout");
  args.push_back("-f");
  args.push_back(filename);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC))
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create a pipe: %s", std::strerror(errno));
    stream.Ok = false;
    return;
  }
  // Ghostscript's messages go to a file beside the job's, for the log.
  std::string messages = std::string(filename) + ".gs.txt";
  pid_t pid = StartGhostscript(job, args, pipeFds[1], messages);
  close(pipeFds[1]);
  if (!pid)
  {
    close(pipeFds[0]);
    stream.Ok = false;
    return;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "Ghostscript (process %d) renders pages %u to %u of '%s' on %s x %s pt%s.", static_cast<int>(pid),
              first, last, filename, FormatPoints(width).c_str(), FormatPoints(length).c_str(),
              wholeWidth ? ", the printable area" : "");

  stream.WholeWidth = wholeWidth;
  RendererWatch watch{job, pipeFds[0], &stream};
  cups_raster_t *ras = cupsRasterOpenIO(ReadRendererOutput, &watch, CUPS_RASTER_READ);
  if (ras)
    PrintRasterPages(job, stream, ras);
  cupsRasterClose(ras);
  stream.WholeWidth = false;
  close(pipeFds[0]);
  int status = WaitForGhostscript(pid, papplJobIsCanceled(job) || !stream.Ok || stream.RenderTimedOut);
  if (stream.RenderTimedOut)
  {
    LogRendererMessages(job, messages, true);
    ReportRenderTimeout(job, stream);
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

// Whether a page goes into the printable area rather than onto the media.
bool FitsIntoPrintableArea(pappl_scaling_t scaling, const PdfPage &page, double mediaWidth, double mediaLength)
{
  // A page drawn at the media's size in another program comes out a
  // fraction of a point off.
  constexpr double Slack = 0.5;
  if (scaling == PAPPL_SCALING_FIT)
    return true;
  if (scaling != PAPPL_SCALING_AUTO && scaling != PAPPL_SCALING_AUTO_FIT)
    return false;
  return page.Width > mediaWidth + Slack || page.Length > mediaLength + Slack;
}

// One copy of the document through Ghostscript into stream: the pages of
// the job's range, each run of pages that go the same way by one run of
// Ghostscript.  pages: the document's page sizes, empty when not known.
void RenderPdfCopy(pappl_job_t *job, const char *filename, const std::vector<PdfPage> &pages, StreamJob &stream)
{
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, false);
  if (!options)
  {
    stream.Ok = false;
    return;
  }
  const PrinterModel &model = GetPrinterModel(papplJobGetPrinter(job));
  double mediaWidth = options->media.size_width * 72.0 / 2540.0;
  double mediaLength = options->media.size_length * 72.0 / 2540.0;
  // The head's dots exactly, so that the rendered line is the head's line.
  double headWidth = model.HeadDots * 72.0 / PrinterResolution;
  pappl_scaling_t scaling = options->print_scaling;
  unsigned first = options->first_page ? options->first_page : 1;
  unsigned last = options->last_page > 0 && options->last_page < 1000000u ? options->last_page : 0;
  papplJobDeletePrintOptions(options);

  // A copy's time limit covers all its runs of Ghostscript.
  stream.RenderDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(RenderTimeLimit);
  if (pages.empty())
  {
    // Sizes not needed (or not known): every page the same way.
    bool whole = FitsIntoPrintableArea(scaling, PdfPage{}, mediaWidth, mediaLength);
    RenderPdfPages(job, filename, stream, first, last, whole ? headWidth : mediaWidth, mediaLength, whole);
    return;
  }
  unsigned count = static_cast<unsigned>(pages.size());
  if (!last || last > count)
    last = count;
  for (unsigned from = first; from <= last && stream.Ok && !papplJobIsCanceled(job);)
  {
    bool whole = FitsIntoPrintableArea(scaling, pages[from - 1], mediaWidth, mediaLength);
    unsigned to = from;
    while (to < last && FitsIntoPrintableArea(scaling, pages[to], mediaWidth, mediaLength) == whole)
      ++to;
    RenderPdfPages(job, filename, stream, from, to, whole ? headWidth : mediaWidth, mediaLength, whole);
    from = to + 1;
  }
}

} // namespace

// PAPPL 1.3.1's own image filters, which open the job's file without a
// look: a job cancelled between PAPPL's start of its thread and the start
// of the job has no file any more, and the filter's fopen(NULL) ended the
// server (found by the sequence fuzzer).
extern "C" {
bool _papplJobFilterPNG(pappl_job_t *job, pappl_device_t *device, void *data);
bool _papplJobFilterJPEG(pappl_job_t *job, pappl_device_t *device, void *data);
}

namespace
{

bool HasDocumentFile(pappl_job_t *job)
{
  if (papplJobGetFilename(job))
    return true;
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's document is gone (the job was cancelled as it started).");
  return false;
}

} // namespace

bool PrintPngDocument(pappl_job_t *job, pappl_device_t *device, void *data)
{
  return HasDocumentFile(job) && _papplJobFilterPNG(job, device, data);
}

bool PrintJpegDocument(pappl_job_t *job, pappl_device_t *device, void *data)
{
  return HasDocumentFile(job) && _papplJobFilterJPEG(job, device, data);
}

void SetRenderTimeLimit(int seconds)
{
  RenderTimeLimit = seconds;
}

bool PrintPdfDocument(pappl_job_t *job, pappl_device_t *device, void *data)
{
  (void)data;
  const char *filename = papplJobGetFilename(job);
  StreamJob stream;
  if (!filename || !BeginStreamJob(job, device, stream))
    return false;
  // The page sizes decide the fit only for print-scaling auto and auto-fit;
  // read once for every copy.
  std::vector<PdfPage> pages;
  if (pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, false))
  {
    pappl_scaling_t scaling = options->print_scaling;
    papplJobDeletePrintOptions(options);
    if (scaling == PAPPL_SCALING_AUTO || scaling == PAPPL_SCALING_AUTO_FIT)
    {
      // Within the render time limit too: a PDF may loop Ghostscript's
      // interpreter before the first page.
      stream.RenderDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(RenderTimeLimit);
      pages = ReadPdfPages(job, filename, stream);
      if (stream.RenderTimedOut)
      {
        ReportRenderTimeout(job, stream);
        return EndStreamJob(job, stream);
      }
    }
  }
  for (int copy = 0; copy < stream.Copies && stream.Ok && !papplJobIsCanceled(job); ++copy)
    RenderPdfCopy(job, filename, pages, stream);
  return EndStreamJob(job, stream);
}
