// Refusing a client's 8-bit raster page wider than the job's media; see the
// header.
#include "GreyPageCheck.h"

#include <cstdint>
#include <cstring>

#include "Drivers.h"
#include "RequestRefusal.h"

namespace
{

// Set once before the server's threads start.
pappl_system_t *CheckedSystem = nullptr;

// The request last read on this thread, when it may stream raster.
struct StreamTarget
{
  bool Set = false;
  char Resource[256] = "";
  int PrinterId = 0; // for a request to the system's URI
};

// The media width of the job this thread streams, read once per job.
struct StreamMedia
{
  int PrinterId = 0;
  int JobId = 0;
  unsigned BytesPerLine = 0; // of PAPPL's 1-bit line; 0 when PAPPL keeps 8 bits
  unsigned Pages = 0;
  bool Refused = false; // a page of the job was refused
};

thread_local StreamTarget Target;
thread_local StreamMedia Media;

pappl_printer_t *FindTargetPrinter()
{
  if (Target.PrinterId)
    return papplSystemFindPrinter(CheckedSystem, nullptr, Target.PrinterId, nullptr);
  return papplSystemFindPrinter(CheckedSystem, Target.Resource, 0, nullptr);
}

void PickProcessingJob(pappl_job_t *job, void *data)
{
  if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
    *static_cast<pappl_job_t **>(data) = job;
}

// Streaming needs the printer idle, so the one job it processes is the one
// this thread streams.
pappl_job_t *FindStreamedJob(pappl_printer_t *printer)
{
  pappl_job_t *job = nullptr;
  papplPrinterIterateActiveJobs(printer, PickProcessingJob, &job, 1, 0);
  return job;
}

// The job's line as PAPPL makes it, from the same options PAPPL makes.
bool ReadStreamMedia(pappl_printer_t *printer, pappl_job_t *job)
{
  int printerId = papplPrinterGetID(printer);
  int jobId = papplJobGetID(job);
  if (Media.PrinterId == printerId && Media.JobId == jobId)
    return true;
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, false);
  if (!options)
    return false;
  Media = StreamMedia();
  Media.PrinterId = printerId;
  Media.JobId = jobId;
  if (options->header.cupsBitsPerPixel == 1)
    Media.BytesPerLine = options->header.cupsBytesPerLine;
  papplJobDeletePrintOptions(options);
  return true;
}

} // namespace

bool IsWiderThanLine(const cups_page_header2_t &header, unsigned lineBytes)
{
  // In 64 bits: a width near 2^32 must not wrap to a short line.
  return header.cupsBitsPerPixel == 8 && lineBytes && (std::uint64_t{header.cupsWidth} + 7) / 8 > lineBytes;
}

bool IsRefusedGreyPage(const cups_page_header2_t &header)
{
  if (header.cupsBitsPerPixel != 8 || !Target.Set || !CheckedSystem)
    return false;
  pappl_printer_t *printer = FindTargetPrinter();
  pappl_job_t *job = printer ? FindStreamedJob(printer) : nullptr;
  if (!job || !ReadStreamMedia(printer, job))
  {
    // Nothing to compare with: refused, as the page cannot be shown safe.
    papplLog(CheckedSystem, PAPPL_LOGLEVEL_ERROR, "8-bit raster page refused: its job was not found.");
    return true;
  }
  ++Media.Pages;
  if (!IsWiderThanLine(header, Media.BytesPerLine))
    return false;
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
              "Page %u refused: 8-bit raster %u dots wide, wider than the media (%u dots).", Media.Pages,
              header.cupsWidth, Media.BytesPerLine * 8);
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  // After the first page the job has begun; its end reports the abort.
  Media.Refused = true;
  return true;
}

bool IsRefusedLongPage(const cups_page_header2_t &header)
{
  if (header.cupsHeight <= MaxPageLines() || !Target.Set || !CheckedSystem)
    return false;
  pappl_printer_t *printer = FindTargetPrinter();
  pappl_job_t *job = printer ? FindStreamedJob(printer) : nullptr;
  if (!job || !ReadStreamMedia(printer, job))
  {
    papplLog(CheckedSystem, PAPPL_LOGLEVEL_ERROR, "Raster page of %u lines refused: longer than any roll.",
             header.cupsHeight);
    return true;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Raster page of %u lines refused: longer than any roll (%u lines).",
              header.cupsHeight, MaxPageLines());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
  Media.Refused = true;
  return true;
}

bool HasRefusedGreyPage(pappl_job_t *job)
{
  // The job streams on the client thread that read its pages.
  return Media.Refused && Media.JobId == papplJobGetID(job) &&
         Media.PrinterId == papplPrinterGetID(papplJobGetPrinter(job));
}

void SetCheckedSystem(pappl_system_t *system)
{
  CheckedSystem = system;
}

void NoteRequestTarget(ipp_t *request)
{
  Target = StreamTarget();
  // As an int: a client may send any 16-bit code, which the enum cannot hold.
  const int operation = ippGetOperation(request);
  if (operation != IPP_OP_PRINT_JOB && operation != IPP_OP_SEND_DOCUMENT)
    return;
  ipp_attribute_t *uri = FindTargetUri(request);
  if (!uri)
    return;
  if (!std::strcmp(ippGetName(uri), "system-uri"))
  {
    // As PAPPL finds the printer for the system's URI: by printer-id.
    ipp_attribute_t *id = ippFindAttribute(request, "printer-id", IPP_TAG_INTEGER);
    if (!id)
      return;
    Target.PrinterId = ippGetInteger(id, 0);
  }
  else
  {
    // As PAPPL finds it for a printer's or a job's URI: by the URI's path.
    char scheme[32], userpass[256], host[256];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, ippGetString(uri, 0, nullptr), scheme, sizeof scheme, userpass,
                        sizeof userpass, host, sizeof host, &port, Target.Resource,
                        sizeof Target.Resource) < HTTP_URI_STATUS_OK)
      return;
  }
  Target.Set = true;
}
