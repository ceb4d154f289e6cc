// A print job of the printer application through the encoder core.
#include "ReceiptJob.h"

#include <algorithm>

#include "Encoder.h"

namespace
{

constexpr unsigned BitsPerByte = 8;

std::uint8_t SourceByte(const LineCrop &crop, const std::uint8_t *line, std::uint32_t index)
{
  return index < crop.SourceBytes ? line[index] : 0;
}

} // namespace

LineCrop ComputeLineCrop(const cups_page_header2_t &header, std::uint32_t headDots, std::uint32_t fallbackLeftDots)
{
  LineCrop crop;
  crop.SourceBytes = header.cupsBytesPerLine;
  std::uint32_t boxLeft = header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft];
  std::uint32_t boxRight = header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight];
  std::uint32_t width = header.cupsWidth;
  std::uint32_t left = fallbackLeftDots;
  std::uint32_t right = width > fallbackLeftDots ? width - fallbackLeftDots : 0;
  // A header without an image box (all zero) leaves the driver's margin.
  if (boxRight > boxLeft)
  {
    left = boxLeft;
    right = boxRight;
  }
  right = std::min(right, width);
  if (left >= right)
    return crop; // nothing of the line is printable: Bytes 0
  std::uint32_t dots = std::min(right - left, headDots);
  crop.LeftByte = left / BitsPerByte;
  crop.Shift = left % BitsPerByte;
  crop.Bytes = (dots + BitsPerByte - 1) / BitsPerByte;
  return crop;
}

const std::uint8_t *CropLine(const LineCrop &crop, const std::uint8_t *line, std::uint8_t *scratch)
{
  if (crop.Shift == 0 && crop.LeftByte + crop.Bytes <= crop.SourceBytes)
    return line + crop.LeftByte;
  for (std::uint32_t i = 0; i < crop.Bytes; ++i)
  {
    unsigned high = SourceByte(crop, line, crop.LeftByte + i);
    unsigned low = SourceByte(crop, line, crop.LeftByte + i + 1);
    unsigned joined = crop.Shift ? (high << crop.Shift) | (low >> (BitsPerByte - crop.Shift)) : high;
    scratch[i] = static_cast<std::uint8_t>(joined & 0xFFu);
  }
  return scratch;
}

void StartReceiptJob(ReceiptJob &job, const JobOptions &options)
{
  job.State.Options = options;
  job.State.Page = 0;
  StartJob(job.State);
}

bool StartReceiptPage(ReceiptJob &job, const cups_page_header2_t &header, std::uint32_t headDots,
                      std::uint32_t fallbackLeftDots)
{
  EncoderState &state = job.State;
  ++state.Page;
  SendPageStartCommands(state);

  job.Crop = ComputeLineCrop(header, headDots, fallbackLeftDots);
  // The cropped line is the print head's width, so the geometry is the one
  // the filter computes for a raster of exactly that width; the page size's
  // edges only matter for lines wider than the head, which never come here.
  std::uint32_t resolution = header.HWResolution[0];
  float right = resolution ? static_cast<float>(job.Crop.Bytes * BitsPerByte) * 72.0f / static_cast<float>(resolution)
                           : 0.0f;
  int leftOffset = 0;
  int printBytesPerLine = 0;
  ComputePrintGeometry(job.Crop.Bytes, resolution, true, 0.0f, right, &leftOffset, &printBytesPerLine);
  if (!BeginPage(state, job.Crop.Bytes, leftOffset, printBytesPerLine))
  {
    job.Failed = true;
    return false;
  }
  job.PageOpen = true;
  return true;
}

void WriteReceiptLine(ReceiptJob &job, const std::uint8_t *line)
{
  if (!job.PageOpen || job.State.Sink->Failed)
    return;
  EncodeLine(job.State, CropLine(job.Crop, line, job.State.LineBuffer));
}

void EndReceiptPage(ReceiptJob &job)
{
  if (!job.PageOpen)
    return;
  job.PageOpen = false;
  if (job.State.Sink->Failed)
  {
    ReleasePage(job.State);
    return;
  }
  EndPage(job.State);
}

bool EndReceiptJob(ReceiptJob &job)
{
  EndReceiptPage(job);
  if (job.State.Sink->Failed)
    return false;
  EndJob(job.State);
  return FlushSink(*job.State.Sink) && !job.Failed;
}
