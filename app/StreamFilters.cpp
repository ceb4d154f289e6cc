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
#include <new>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

#include "AppJob.h"
#include "DitherChoice.h"
#include "GreyToBlack.h"
#include "PrinterApp.h"

extern char **environ;

namespace
{

constexpr std::uint32_t MaxRasterWidth = 8 * 1024; // dots; far wider than any roll

bool IsUsableHeader(const cups_page_header2_t &header)
{
  bool bits = (header.cupsBitsPerColor == 1 && header.cupsBitsPerPixel == 1) ||
              (header.cupsBitsPerColor == 8 && header.cupsBitsPerPixel == 8);
  bool space = header.cupsColorSpace == CUPS_CSPACE_K || header.cupsColorSpace == CUPS_CSPACE_SW ||
               header.cupsColorSpace == CUPS_CSPACE_W;
  return bits && space && header.cupsColorOrder == CUPS_ORDER_CHUNKED && header.cupsWidth > 0 &&
         header.cupsWidth <= MaxRasterWidth && header.HWResolution[0] > 0 &&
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

// Starts Ghostscript with args, its output on outFd, its messages into the
// file messages; its pid, or 0 (and the error logged).
pid_t StartGhostscript(pappl_job_t *job, std::vector<std::string> args, int outFd, const std::string &messages)
{
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run Ghostscript: %s", std::strerror(spawned));
    return 0;
  }
  return pid;
}

int WaitForGhostscript(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  return status;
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
std::vector<PdfPage> ReadPdfPages(pappl_job_t *job, const char *filename)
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
  char buffer[4096];
  ssize_t got = 0;
  while (pid && (got = read(pipeFds[0], buffer, sizeof(buffer))) != 0)
  {
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  close(pipeFds[0]);
  int status = pid ? WaitForGhostscript(pid) : -1;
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
  cups_raster_t *ras = cupsRasterOpen(pipeFds[0], CUPS_RASTER_READ);
  if (ras)
    PrintRasterPages(job, stream, ras);
  cupsRasterClose(ras);
  stream.WholeWidth = false;
  if (papplJobIsCanceled(job) || !stream.Ok)
    kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = WaitForGhostscript(pid);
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
      pages = ReadPdfPages(job, filename);
  }
  for (int copy = 0; copy < stream.Copies && stream.Ok && !papplJobIsCanceled(job); ++copy)
    RenderPdfCopy(job, filename, pages, stream);
  return EndStreamJob(job, stream);
}
