// Documents that PAPPL 1.3.1 does not turn into raster itself: PDF, which
// Ghostscript renders, and PWG raster that was spooled to a file (the test
// page) rather than streamed.  Both come here as a raster stream and go
// through the same job steps as PAPPL's own raster.
#include <cerrno>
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
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(&arg[0]);
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC))
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create a pipe: %s", std::strerror(errno));
    stream.Ok = false;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Ghostscript's messages go to a file beside the job's, for the log.
  std::string messages = std::string(filename) + ".gs.txt";
  posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned)
  {
    close(pipeFds[0]);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run Ghostscript: %s", std::strerror(spawned));
    stream.Ok = false;
    return;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript (process %d) renders '%s'.", static_cast<int>(pid),
              filename);

  cups_raster_t *ras = cupsRasterOpen(pipeFds[0], CUPS_RASTER_READ);
  if (ras)
    PrintRasterPages(job, stream, ras);
  cupsRasterClose(ras);
  if (papplJobIsCanceled(job) || !stream.Ok)
    kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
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

bool PrintPdfDocument(pappl_job_t *job, pappl_device_t *device, void *data)
{
  (void)data;
  return PrintEachCopy(job, device, RenderPdfCopy);
}
