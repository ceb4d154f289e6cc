// The callbacks that the printer application's modules give PAPPL, and the
// names they share.
#pragma once

#include <pappl/pappl.h>

// The printer's own command stream: passed to the device as it is.
constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";
constexpr const char *AppName = "wj5300pos-printer-app";

// RasterCallbacks.cpp: raster jobs through the encoder core.
bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned y,
                     const unsigned char *line);
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device, unsigned page);
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
// A document in the printer's command format, copied to the device.
bool PrintCommandFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// StreamFilters.cpp: documents PAPPL cannot turn into raster itself.
bool PrintPdfDocument(pappl_job_t *job, pappl_device_t *device, void *data);
bool PrintSpooledRaster(pappl_job_t *job, pappl_device_t *device, void *data);
// Seconds one copy of a PDF may take to render before its job is aborted
// (server option render-time-limit): a receipt takes well under one.
constexpr int DefaultRenderTimeLimit = 60;
void SetRenderTimeLimit(int seconds);

// ShutdownNotice.cpp: whether the server is stopping (Shutdown-System, or
// the signals, whose handlers WrapStopSignals wraps once the server runs).
bool WrapStopSignals(pappl_system_t *system, void *data);
bool IsServerStopping(pappl_system_t *system);

// HeldJobs.cpp: releases the jobs whose hold time has come (a timer).
bool ReleaseDueJobs(pappl_system_t *system, void *data);

// DeviceActions.cpp: the buzzer and drawers outside print jobs.
void IdentifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message);
const char *MakeTestPage(pappl_printer_t *printer, char *buffer, std::size_t size);
void AddPrinterPages(pappl_printer_t *printer, void *data);

// AppSystem.cpp: the system object with the application's defaults.
pappl_system_t *CreateAppSystem(int numOptions, cups_option_t *options, void *data);
void ShowAppUsage(void *data);

// RequestCheck.cpp: vendor attribute values refused before PAPPL handles
// the request.
bool RespondToRefusedRequest(pappl_client_t *client, void *data);
// The URI a request is for, as PAPPL 1.3.1 picks it: system-uri, else
// printer-uri, else job-uri (whose path also names the printer, and a job
// only when it ends in a job number).  Null when there is none.
ipp_attribute_t *FindTargetUri(ipp_t *request);

// RequestedAttributes.cpp: repeated values of requested-attributes dropped.
void FoldRequestedAttributes(ipp_t *request);

// DocumentCompression.cpp: documents only uncompressed; false for a
// compression attribute of any other value (other attributes: true), and
// compression-supported of a response cut to "none".
bool IsAcceptedCompression(ipp_attribute_t *attr);
void OfferNoCompression(ipp_t *message);

// RasterCheck.cpp: a client's 8-bit raster page wider than the job's media
// refused before PAPPL turns it into dots.  The system whose printers are
// checked, and the request each client thread read last.
void SetCheckedSystem(pappl_system_t *system);
void NoteRequestTarget(ipp_t *request);
