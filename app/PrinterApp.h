// The callbacks that the printer application's modules give PAPPL, and the
// names they share.
#pragma once

#include <pappl/pappl.h>

#include <string>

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
// PAPPL's own PNG and JPEG filters, for jobs that still have their file.
bool PrintPngDocument(pappl_job_t *job, pappl_device_t *device, void *data);
bool PrintJpegDocument(pappl_job_t *job, pappl_device_t *device, void *data);

// ShutdownNotice.cpp: whether the server is stopping (Shutdown-System, or
// the signals, whose handlers WrapStopSignals, a timer, wraps once the
// server runs).
bool WrapStopSignals(pappl_system_t *system, void *data);
bool IsServerStopping(pappl_system_t *system);

// DrawersAndBuzzerPage.cpp: the buzzer and drawers outside print jobs.
void IdentifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message);
const char *MakeTestPage(pappl_printer_t *printer, char *buffer, std::size_t size);
void AddPrinterPages(pappl_printer_t *printer, void *data);

// AppSystem.cpp: the system object with the application's defaults.
pappl_system_t *CreateAppSystem(int numOptions, cups_option_t *options, void *data);
void ShowAppUsage(void *data);

// SocketDevice.cpp: the socket:// device, registered before PAPPL's own.
void AddSocketDevice();
// Before a job's first byte: on a socket device whose last job ended its
// connection, connects anew; false, with the reason, when the printer does
// not answer.  True for other devices.
bool ConnectDevice(pappl_device_t *device, std::string *problem);
// After a job's last byte: on a socket device, shuts down the sending side
// and waits (bounded) for the printer to close its end; false, with the
// reason in *problem, when it reset the connection or did not close.
bool EndDeviceConnection(pappl_device_t *device, std::string *problem);

// JobLifecycle.cpp: the queue across a stop, a restart and a crash.
// PAPPL's advertised multiple-operation-time-out, in seconds.
constexpr int DefaultOpenJobTimeout = 60;
// After the state is loaded: the loaded queue is put in order and the
// stop, resume and time-out watch is set up.
void SetUpJobLifecycle(pappl_system_t *system, const std::string &spoolDirectory, const std::string &stateFile,
                       int openJobTimeout);
// Where PAPPL's main loop keeps the state when no state-file is named.
std::string DefaultStateFile();
// One server per state file; false (with a message) when another has it.
bool LockStateFile(const std::string &stateFile);
// Around the part of a job that sends to the device.  BeginDeviceJob
// waits for a printer that does not answer (until it does or the job is
// cancelled), and sends nothing while the server stops.
void BeginDeviceJob(pappl_job_t *job, pappl_device_t *device);
void EndDeviceJob(pappl_job_t *job);
// Whether a job of the printer waits in BeginDeviceJob for it to answer.
bool IsWaitingForDevice(pappl_printer_t *printer);
