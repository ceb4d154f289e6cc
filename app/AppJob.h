// A job of the printer application on its PAPPL device: the options read
// from the job and the printer's defaults, the output sink on the device,
// the log, and the receipt job they drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pappl/pappl.h>

#include "Drivers.h"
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

struct AppJob
{
  pappl_job_t *Job = nullptr;
  const PrinterModel *Model = nullptr;
  DeviceOutput Output;
  OutputSink Sink;
  ReceiptJob Receipt;
};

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

// Sends a job of no pages with these options straight to the printer's
// device (the buzzer or a drawer outside a print job); false when the
// device is busy or does not answer.
bool SendControlJob(pappl_printer_t *printer, const JobOptions &options, const char *what);

// The printer's stored -default values as name=value pairs (names without
// -default); free with cupsFreeOptions.
int ReadPrinterDefaults(pappl_printer_t *printer, cups_option_t **defaults);
