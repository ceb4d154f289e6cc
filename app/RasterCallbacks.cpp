// PAPPL's raster callbacks: each job through the encoder core to the device.
#include <cstdio>
#include <cstring>
#include <new>

#include "AppJob.h"
#include "DitherChoice.h"
#include "Drivers.h"
#include "GreyPageCheck.h"
#include "PrinterApp.h"

namespace
{

// Gives null before StartRasterJob has stored the job and after EndRasterJob has detached it; the
// callbacks that call this report failure then.
AppJob *GetAppJob(pappl_job_t *job)
{
  return static_cast<AppJob *>(papplJobGetData(job));
}

} // namespace

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
  AppJob *appJob = CreateAppJob(job, options, device);
  if (!appJob)
    return false;
  // Stored only once creation has succeeded, since the later callbacks find their state through
  // this pointer alone.
  papplJobSetData(job, appJob);
  return true;
}

bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page)
{
  (void)device;
  (void)page;
  AppJob *appJob = GetAppJob(job);
  if (!appJob)
    return false;
  ChooseDitherMatrix(job, options, options->dither);
  const cups_page_header2_t &header = options->header;
  // Checked before StartAppPage, so a refused page never reaches the encoder, which takes 1-bit
  // lines: 8 bits per pixel fails here, as does 1 bit at 0 dpi.
  if (header.cupsBitsPerPixel != 1 || header.HWResolution[0] == 0)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster: %u bits per pixel at %u dpi.",
                header.cupsBitsPerPixel, header.HWResolution[0]);
    return false;
  }
  return StartAppPage(*appJob, header);
}

bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line)
{
  (void)options;
  (void)device;
  (void)y;
  AppJob *appJob = GetAppJob(job);
  if (!appJob)
    return false;
  // After a cancel PAPPL 1.3.1 fills the rest of the page with white lines;
  // the page ends with the lines that came before it, as in the filter.
  if (papplJobIsCanceled(job))
    return true;
  WriteReceiptLine(appJob->Receipt, line);
  // WriteReceiptLine returns nothing and skips lines once its sink has failed, so the flag carries
  // the failure to PAPPL.
  return !appJob->Sink.Failed;
}

bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page)
{
  (void)options;
  (void)device;
  (void)page;
  AppJob *appJob = GetAppJob(job);
  if (!appJob)
    return false;
  EndReceiptPage(appJob->Receipt);
  // Receipt.Failed records a page that could not be begun; starting a later page does not clear
  // it.
  return !appJob->Sink.Failed && !appJob->Receipt.Failed;
}

bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
  (void)options;
  (void)device;
  AppJob *appJob = GetAppJob(job);
  if (!appJob)
    return false;
  // Detached before FinishAppJob ends the job, so GetAppJob can no longer hand it out.
  papplJobSetData(job, nullptr);
  bool refused = HasRefusedGreyPage(job);
  // FinishAppJob stands first because && would skip it for a refused page if the operands were
  // swapped.
  return FinishAppJob(appJob) && !refused;
}

bool PrintCommandFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device)
{
  (void)options;
  return CopyFileToDevice(job, device);
}
