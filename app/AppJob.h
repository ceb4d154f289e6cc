// A job of the printer application on its PAPPL device: the options read
// from the job and the printer's defaults, the output sink on the device,
// the log, and the receipt job they drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pappl/pappl.h>

#include "Drivers.h"
#include "JobOrigin.h"
#include "ReceiptJob.h"
#include "VendorOptions.h"

// The device as the encoder's sink.  PAPPL buffers writes and does not
// report a failed flush, so the bytes the device has really written (its
// metrics) are compared with the bytes passed to it.
struct DeviceOutput
{
  pappl_device_t *Device = nullptr;
  std::size_t WrittenBefore = 0; // the device's written bytes when the job began
  std::size_t Passed = 0;        // bytes passed to it since
};

// Who sent a job: for the drawer rule, and in the log line of every pulse,
// so that a shop can see who opened a drawer.
struct JobSender
{
  JobOrigin Origin = JobOrigin::Network;
  char Host[256] = "";
  char User[256] = "";
};

struct AppJob
{
  pappl_job_t *Job = nullptr;
  const PrinterModel *Model = nullptr;
  DeviceOutput Output;
  OutputSink Sink;
  ReceiptJob Receipt;
  JobSender Sender;
};

// The job's recorded origin and host (JobOrigin.h) and its user.
JobSender ReadJobSender(pappl_job_t *job);
// The printer's wj-drawer-network-rule (a DrawerRule).
int ReadDrawerRule(pappl_printer_t *printer);
// True when the printer's rule lets the sender pulse its drawers.
bool MayPulseDrawers(pappl_printer_t *printer, const JobSender &sender);

OutputSink MakeDeviceSink(DeviceOutput &output, pappl_device_t *device);

// The job's options: its own vendor attributes (options->vendor), the
// printer's -default values for the rest, and finishings.
ResolvedOptions ReadJobOptions(pappl_job_t *job, const pappl_pr_options_t *options);

// Allocates the job's state, reads its options, logs them and sends the job
// start sequence; null (and a logged error) when memory is short.
AppJob *CreateAppJob(pappl_job_t *job, const pappl_pr_options_t *options, pappl_device_t *device);
bool StartAppPage(AppJob &appJob, const cups_page_header2_t &header);
// Ends the open page and the job (also after a cancel), flushes, releases
// appJob; false when the output did not reach the device.
bool FinishAppJob(AppJob *appJob);

// The job's document copied to the device as it is.
bool CopyFileToDevice(pappl_job_t *job, pappl_device_t *device);
// A document in the printer's command format to the device: as it is when
// the printer's drawer rule lets the job's sender pulse the drawers (each
// pulse logged), else without its drawer pulses, or not at all when the
// stream cannot be read to its end.
bool CopyCommandStream(pappl_job_t *job, pappl_device_t *device);

// Sends a job of no pages with these options straight to the printer's
// device (the buzzer or a drawer outside a print job); false when the
// device is busy or does not answer.
bool SendControlJob(pappl_printer_t *printer, const JobOptions &options, const char *what);

// The printer's stored -default values as name=value pairs (names without
// -default); free with cupsFreeOptions.
int ReadPrinterDefaults(pappl_printer_t *printer, cups_option_t **defaults);
