// Fuzzes what the printer application reads itself: the vendor values of
// IPP requests (the check that refuses them and the mapping that uses
// them, which must agree), and PAPPL's raster lines as the client's header
// describes them (the crop at the image box and the encoder behind it).
//
// The first byte picks the part; the rest is an IPP message, or a header
// and raster lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <cups/cups.h>

#include "ReceiptJob.h"
#include "RequestRefusal.h"
#include "VendorOptions.h"
#include "VendorValidation.h"

namespace
{

[[noreturn]] void Fail(const char *what, const char *name)
{
  std::fprintf(stderr, "fuzz_app_request: %s (%s)\n", what, name ? name : "");
  std::abort();
}

struct Memory
{
  const std::uint8_t *Data;
  std::size_t Size;
  std::size_t Used;
};

ssize_t ReadMemory(void *context, ipp_uchar_t *buffer, std::size_t bytes)
{
  Memory &memory = *static_cast<Memory *>(context);
  std::size_t left = memory.Size - memory.Used;
  std::size_t count = bytes < left ? bytes : left;
  std::memcpy(buffer, memory.Data + memory.Used, count);
  memory.Used += count;
  return static_cast<ssize_t>(count);
}

// A value the check accepts is the value the job gets.
void CheckRequest(const std::uint8_t *data, std::size_t size)
{
  Memory memory{data, size, 0};
  ipp_t *request = ippNew();
  if (ippReadIO(&memory, ReadMemory, 1, nullptr, request) != IPP_STATE_DATA)
  {
    ippDelete(request);
    return;
  }
  RefusedAttributes refused;
  FindRefusedAttributes(request, refused);
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
  {
    const char *name = ippGetName(attr);
    const VendorAttribute *attribute = FindVendorAttribute(name);
    if (!attribute || !IsSupportedVendorValue(attr, false))
      continue;
    char text[256];
    ippAttributeString(attr, text, sizeof(text));
    int parsed = -1;
    if (!ParseVendorValue(*attribute, text, &parsed))
      Fail("an accepted value does not parse", name);
    cups_option_t *options = nullptr;
    int count = cupsAddOption(attribute->Name, text, 0, &options);
    ResolvedOptions resolved = ResolveJobOptions(count, options, 0, nullptr, JobFinishings::NotSent);
    cupsFreeOptions(count, options);
    if (resolved.Options.*attribute->Field != parsed)
      Fail("an accepted value is not the one used", name);
  }
  ippDelete(request);
}

std::uint32_t Take32(const std::uint8_t *&data, std::size_t &size)
{
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size)
    value = (value << 8) | *data;
  return value;
}

bool Discard(void *, const std::uint8_t *, std::size_t)
{
  return true;
}

bool Flush(void *)
{
  return true;
}

// Any header PAPPL could hand over: the crop reads only inside the line.
void CheckRaster(const std::uint8_t *data, std::size_t size)
{
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof(header));
  header.cupsWidth = Take32(data, size) % 4096;
  header.cupsBytesPerLine = (header.cupsWidth + 7) / 8;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = Take32(data, size);
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = Take32(data, size);
  header.HWResolution[0] = Take32(data, size) % 1300;
  std::uint32_t headDots = Take32(data, size) % 1024;
  std::uint32_t fallback = Take32(data, size) % 1024;

  OutputSink sink;
  sink.Write = Discard;
  sink.Flush = Flush;
  ReceiptJob job;
  job.State.Sink = &sink;
  StartReceiptJob(job, DefaultJobOptions());
  if (StartReceiptPage(job, header, headDots, fallback))
  {
    // Each line in a buffer of exactly its size, so that a read past it
    // is caught.
    std::size_t bytes = header.cupsBytesPerLine;
    while (bytes && size >= bytes)
    {
      std::vector<std::uint8_t> line(data, data + bytes);
      WriteReceiptLine(job, line.data());
      data += bytes;
      size -= bytes;
    }
  }
  EndReceiptJob(job);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size < 1)
    return 0;
  if (data[0] & 1)
    CheckRaster(data + 1, size - 1);
  else
    CheckRequest(data + 1, size - 1);
  return 0;
}
