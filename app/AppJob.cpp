// A job on its PAPPL device: options, sink, log.
#include "AppJob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

#include "Encoder.h"
#include "PrinterApp.h"

namespace
{

constexpr std::size_t CopyChunkBytes = 64 * 1024;

// The sink's write callback: context is the DeviceOutput that MakeDeviceSink stored. Passed grows
// only after a write PAPPL accepted, so a refused chunk does not enter the sum that FlushDevice
// checks.
bool WriteToDevice(void *context, const std::uint8_t *bytes, std::size_t length)
{
  DeviceOutput &output = *static_cast<DeviceOutput *>(context);
  if (papplDeviceWrite(output.Device, bytes, length) < 0)
    return false;
  output.Passed += length;
  return true;
}

// Success is judged from the device's byte count, read after the flush because buffered bytes may
// not be counted before it. With WrittenBefore 1000 and Passed 500, the count must have reached at
// least 1500.
bool FlushDevice(void *context)
{
  DeviceOutput &output = *static_cast<DeviceOutput *>(context);
  papplDeviceFlush(output.Device);
  pappl_devmetrics_t metrics;
  papplDeviceGetMetrics(output.Device, &metrics);
  return metrics.write_bytes - output.WrittenBefore >= output.Passed;
}

// The band lines come as "DEBUG: FirstPrintPixel  = 5\n": the log has its
// own level and line ends.
void LogBandLine(void *context, const char *text, std::size_t length)
{
  // The example line above has 28 characters; without the 7 of the prefix and the line end, 20 go
  // to the log.
  constexpr char Prefix[] = "DEBUG: ";
  constexpr std::size_t PrefixLength = sizeof(Prefix) - 1;
  if (length >= PrefixLength && !std::strncmp(text, Prefix, PrefixLength))
  {
    text += PrefixLength;
    length -= PrefixLength;
  }
  // The length test comes first, so an empty line does not read the byte before text.
  if (length > 0 && text[length - 1] == '\n')
    --length;
  // PAPPL's log formats no "%.*s".
  char line[128];
  // Longer lines are cut to 127 characters, leaving room for the terminator that "%s" needs.
  if (length >= sizeof(line))
    length = sizeof(line) - 1;
  std::memcpy(line, text, length);
  line[length] = '\0';
  papplLogJob(static_cast<pappl_job_t *>(context), PAPPL_LOGLEVEL_DEBUG, "%s", line);
}

JobFinishings ReadJobFinishings(pappl_job_t *job, const pappl_pr_options_t *options)
{
  // The finishings bits alone do not show whether the job sent any, so its attributes are asked
  // first. A job that sent either one without trim gives None, which is kept apart from NotSent.
  if (!papplJobGetAttribute(job, "finishings") && !papplJobGetAttribute(job, "finishings-col"))
    return JobFinishings::NotSent;
  return (options->finishings & PAPPL_FINISHINGS_TRIM) ? JobFinishings::Trim : JobFinishings::None;
}

const char *SourceText(OptionSource source)
{
  switch (source)
  {
  case OptionSource::Job:
    return "job";
  case OptionSource::PrinterDefault:
    return "default";
  case OptionSource::BuiltInDefault:
    return "built-in";
  }
  return "";
}

// Builds one line from all the attributes. The index i ties together the attribute table, Sources
// and BadDefault, so the three must keep the same order.
void LogJobOptions(pappl_job_t *job, const ResolvedOptions &resolved)
{
  char line[1024];
  std::size_t used = 0;
  const auto &attributes = GetVendorAttributes();
  for (std::size_t i = 0; i < attributes.size(); ++i)
  {
    const VendorAttribute &attribute = attributes[i];
    char value[64];
    FormatVendorValue(attribute, resolved.Options.*attribute.Field, value, sizeof(value));
    const char *source = SourceText(resolved.Sources[i]);
    // A cut taken from the job's finishings is logged as such, in place of the source recorded for
    // the option.
    if (attribute.Field == &JobOptions::CutDoc && resolved.CutFromFinishings)
      source = "finishings";
    int written = std::snprintf(line + used, sizeof(line) - used, "%s%s=%s (%s)", used ? ", " : "", attribute.Name,
                                value, source);
    // snprintf returns the length it wanted, without the terminator: with 24 bytes left, an entry
    // of 23 characters fits and one of 24 ends the list. The line stays terminated either way.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof(line) - used)
      break;
    used += static_cast<std::size_t>(written);
    if (resolved.BadDefault[i])
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer's %s-default is not a supported value; using %s.",
                  attribute.Name, attribute.DefaultText);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Receipt options: %s", line);
}

// The printer's end of the connection after the job's last byte: a job
// the printer did not take ends aborted, with the reason for the user.
bool EndJobConnection(pappl_job_t *job, pappl_device_t *device)
{
  std::string problem;
  if (EndDeviceConnection(device, &problem))
    return true;
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
  papplJobSetMessage(job, "%s", problem.c_str());
  return false;
}

bool IsDebugLogging(pappl_job_t *job)
{
  pappl_printer_t *printer = papplJobGetPrinter(job);
  return papplSystemGetLogLevel(papplPrinterGetSystem(printer)) == PAPPL_LOGLEVEL_DEBUG;
}

} // namespace

// The sink keeps a pointer to output, which must therefore outlive it and stay at the same
// address.
OutputSink MakeDeviceSink(DeviceOutput &output, pappl_device_t *device)
{
  output.Device = device;
  // Bytes still buffered from earlier go out before the count is taken; otherwise they would later
  // pass for bytes of this job.
  papplDeviceFlush(device);
  pappl_devmetrics_t metrics;
  papplDeviceGetMetrics(device, &metrics);
  output.WrittenBefore = metrics.write_bytes;
  output.Passed = 0;
  OutputSink sink;
  sink.Context = &output;
  sink.Write = WriteToDevice;
  sink.Flush = FlushDevice;
  return sink;
}

int ReadPrinterDefaults(pappl_printer_t *printer, cups_option_t **defaults)
{
  *defaults = nullptr;
  int count = 0;
  ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
  if (!attrs)
    return 0;
  for (const VendorAttribute &attribute : GetVendorAttributes())
  {
    char name[128];
    std::snprintf(name, sizeof(name), "%s-default", attribute.Name);
    // IPP_TAG_ZERO matches an attribute of any value type; ippAttributeString then turns numbers
    // and keywords alike into text.
    ipp_attribute_t *attr = ippFindAttribute(attrs, name, IPP_TAG_ZERO);
    if (!attr)
      continue;
    char value[256];
    ippAttributeString(attr, value, sizeof(value));
    // cupsAddOption copies the name and value, so the local buffer can be reused and attrs deleted
    // afterwards.
    count = cupsAddOption(attribute.Name, value, count, defaults);
  }
  ippDelete(attrs);
  return count;
}

ResolvedOptions ReadJobOptions(pappl_job_t *job, const pappl_pr_options_t *options)
{
  cups_option_t *defaults = nullptr;
  int numDefaults = ReadPrinterDefaults(papplJobGetPrinter(job), &defaults);
  ResolvedOptions resolved = ResolveJobOptions(options->num_vendor, options->vendor, numDefaults, defaults,
                                               ReadJobFinishings(job, options));
  cupsFreeOptions(numDefaults, defaults);
  return resolved;
}

AppJob *CreateAppJob(pappl_job_t *job, const pappl_pr_options_t *options, pappl_device_t *device)
{
  AppJob *appJob = new (std::nothrow) AppJob;
  if (!appJob)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to allocate memory for the job.");
    return nullptr;
  }
  // Begun after the allocation, so the early return has nothing to undo. From here on,
  // FinishAppJob must be called to end the device job and free the memory.
  BeginDeviceJob(job, device);
  appJob->Job = job;
  appJob->Model = &GetPrinterModel(papplJobGetPrinter(job));
  // The sink points at Output and the encoder state points at Sink, both inside this object, so an
  // AppJob must not be copied or moved once set up.
  appJob->Sink = MakeDeviceSink(appJob->Output, device);
  appJob->Receipt.State.Sink = &appJob->Sink;
  if (IsDebugLogging(job))
  {
    appJob->Receipt.State.Log.Context = job;
    appJob->Receipt.State.Log.Line = LogBandLine;
  }
  ResolvedOptions resolved = ReadJobOptions(job, options);
  LogJobOptions(job, resolved);
  // This comes last because the start sequence goes out through the sink and log connected above.
  StartReceiptJob(appJob->Receipt, resolved.Options);
  return appJob;
}

bool StartAppPage(AppJob &appJob, const cups_page_header2_t &header)
{
  if (!StartReceiptPage(appJob.Receipt, header, appJob.Model->HeadDots, ModelMarginDots(*appJob.Model)))
  {
    papplLogJob(appJob.Job, PAPPL_LOGLEVEL_ERROR, "Unable to allocate memory for page %d.",
                appJob.Receipt.State.Page);
    return false;
  }
  // The first printed dot is the whole bytes skipped times 8 plus the remaining bits: LeftByte 3
  // and Shift 2 give dot 26.
  const LineCrop &crop = appJob.Receipt.Crop;
  papplLogJob(appJob.Job, PAPPL_LOGLEVEL_DEBUG,
              "Page %d: %u bytes per line, printed from dot %u, %u bytes; LeftOffset %d, PrintBytesPerLine %d.",
              appJob.Receipt.State.Page, crop.SourceBytes, crop.LeftByte * 8 + crop.Shift, crop.Bytes,
              appJob.Receipt.State.LeftOffset, appJob.Receipt.State.PrintBytesPerLine);
  return true;
}

bool FinishAppJob(AppJob *appJob)
{
  bool delivered = EndReceiptJob(appJob->Receipt);
  if (!delivered)
    papplLogJob(appJob->Job, PAPPL_LOGLEVEL_ERROR, "The printer did not take the job's output (%lu bytes sent).",
                static_cast<unsigned long>(appJob->Output.Passed));
  // The call stands left of && so that the connection is ended even when the output has already
  // failed. The same order is used in CopyFileToDevice.
  delivered = EndJobConnection(appJob->Job, appJob->Output.Device) && delivered;
  EndDeviceJob(appJob->Job);
  delete appJob;
  return delivered;
}

bool CopyFileToDevice(pappl_job_t *job, pappl_device_t *device)
{
  const char *filename = papplJobGetFilename(job);
  int fd = filename ? open(filename, O_RDONLY) : -1;
  if (fd < 0)
  {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the print file: %s", std::strerror(errno));
    return false;
  }
  // The file is opened before this, so a failed open returns without a device job to end.
  BeginDeviceJob(job, device);
  DeviceOutput output;
  OutputSink sink = MakeDeviceSink(output, device);
  static_assert(CopyChunkBytes > 0, "copy chunk");
  std::uint8_t *buffer = new (std::nothrow) std::uint8_t[CopyChunkBytes];
  bool ok = buffer != nullptr;
  while (ok && !papplJobIsCanceled(job))
  {
    ssize_t got = read(fd, buffer, CopyChunkBytes);
    // An interrupted read is tried again through the loop condition, which also notices a cancel.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
    {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the print file: %s", std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0)
      break;
    ok = WriteToSink(sink, buffer, static_cast<std::size_t>(got));
  }
  // A cancel leaves the loop with ok still true, so what was already passed on is flushed and
  // checked as usual.
  ok = ok && FlushSink(sink);
  if (!ok && buffer)
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The printer did not take the job's output.");
  ok = EndJobConnection(job, device) && ok;
  EndDeviceJob(job);
  delete[] buffer;
  close(fd);
  return ok;
}

bool SendControlJob(pappl_printer_t *printer, const JobOptions &options, const char *what)
{
  pappl_device_t *device = papplPrinterOpenDevice(printer);
  if (!device)
  {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "%s: the printer is busy or does not answer.", what);
    return false;
  }
  // The sink, its output and the encoder state can live on the stack because the whole job starts
  // and ends within this call.
  DeviceOutput output;
  OutputSink sink = MakeDeviceSink(output, device);
  EncoderState state;
  state.Sink = &sink;
  state.Options = options;
  StartJob(state);
  EndJob(state);
  bool ok = FlushSink(sink);
  std::string problem;
  // Asked even after a failed flush, and before the device is closed, since it needs the open
  // device.
  if (!EndDeviceConnection(device, &problem))
  {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
    ok = false;
  }
  papplPrinterCloseDevice(printer);
  papplLogPrinter(printer, ok ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_ERROR, "%s: %s.", what,
                  ok ? "sent" : "the printer did not take it");
  return ok;
}
