// One print job of the printer application, as the encoder core sees it:
// the encoder state, the crop of PAPPL's full-width raster lines to the
// print head, and the job and page steps.  No PAPPL here: the callbacks in
// RasterCallbacks.cpp wrap these steps, and the unit tests drive them with
// a sink of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cups/raster.h>

#include "EncoderState.h"

// Which bits of a raster line reach the print head: the line is cut at the
// image box's left edge (a dot, not necessarily a byte boundary) and
// Bytes bytes from there are printed.
struct LineCrop
{
  std::uint32_t SourceBytes = 0; // bytes of a raster line as PAPPL gives it
  std::uint32_t LeftByte = 0;    // byte that holds the image box's left edge
  unsigned Shift = 0;            // bits of that byte left of the edge
  std::uint32_t Bytes = 0;       // bytes handed to the encoder
};

// The crop for a page: the image box's left edge from the header's
// ImageBoxLeft (when the header has an image box), else fallbackLeftDots;
// as many bytes as the head prints (headDots), fewer when the image box or
// the line is narrower.
LineCrop ComputeLineCrop(const cups_page_header2_t &header, std::uint32_t headDots, std::uint32_t fallbackLeftDots);

// The crop of line into scratch (at least crop.Bytes bytes); returns the
// bytes to encode, which are line itself when the edge is a byte boundary
// and the line is long enough.
const std::uint8_t *CropLine(const LineCrop &crop, const std::uint8_t *line, std::uint8_t *scratch);

struct ReceiptJob
{
  EncoderState State;
  LineCrop Crop;
  bool PageOpen = false;
  bool Failed = false; // the sink failed, or a page could not be begun
};

// StartJob with the options; the sink and log must be set in job.State.
void StartReceiptJob(ReceiptJob &job, const JobOptions &options);
// Page page (1-based) with this header: the page-start commands, the
// geometry and the encoder's buffers.  False when the line buffer could
// not be had.
bool StartReceiptPage(ReceiptJob &job, const cups_page_header2_t &header, std::uint32_t headDots,
                      std::uint32_t fallbackLeftDots);
// One 1-bit raster line of crop.SourceBytes bytes.
void WriteReceiptLine(ReceiptJob &job, const std::uint8_t *line);
// EndPage, also after a cancel; a page whose output failed is released.
void EndReceiptPage(ReceiptJob &job);
// EndJob and the final flush; false when anything failed to reach the device.
bool EndReceiptJob(ReceiptJob &job);
