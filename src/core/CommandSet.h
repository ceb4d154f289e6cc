// The printer's command set: one write operation per command, all to the
// job's sink, none flushing.  Parameters go out as their low 8 bits.
#pragma once

#include <cstdint>

#include "EncoderState.h"

void CmdInitialize(OutputSink &sink);
void CmdJobSetup(OutputSink &sink);
void CmdMotionUnits(OutputSink &sink);
void CmdBuzzer(OutputSink &sink, int t1, int t2, int n);
void CmdDrawerPulse(OutputSink &sink, int m, int t1, int t2);
void CmdDocumentBegin(OutputSink &sink);
void CmdTopOfFormSetup(OutputSink &sink);
void CmdTopOfFormSwitch(OutputSink &sink, int n);
void CmdDocumentEnd(OutputSink &sink);
void CmdFeedCutPartial(OutputSink &sink);
void CmdFeedCutFull(OutputSink &sink);
void CmdFeedDots(OutputSink &sink, int n);
// Writes h rows of w bytes, row r starting at band + r * stride, each byte
// in raster bit order (leftmost dot in bit 7) reversed on the way out.  The
// command is assembled in command (at least 6 + w * h bytes) and handed to
// the sink in one write.  w and h are at most MaxPrintBytesPerLine and
// MaxBandLines.
void CmdRasterBand(OutputSink &sink, std::uint8_t *command, int x, int w, int h, const std::uint8_t *band,
                   int stride);

// Passes bytes to the sink unless it has failed; false when it has.
bool WriteToSink(OutputSink &sink, const std::uint8_t *bytes, std::size_t length);
// Flushes the sink unless it has failed; false when it has.
bool FlushSink(OutputSink &sink);
