// The printer's command set: one write operation per command, all to
// standard output, none flushing.  Parameters go out as their low 8 bits.
#pragma once

void CmdInitialize();
void CmdJobSetup();
void CmdMotionUnits();
void CmdBuzzer(int t1, int t2, int n);
void CmdDrawerPulse(int m, int t1, int t2);
void CmdDocumentBegin();
void CmdTopOfFormSetup();
void CmdTopOfFormSwitch(int n);
void CmdDocumentEnd();
void CmdFeedCutPartial();
void CmdFeedCutFull();
void CmdFeedDots(int n);
// Writes h rows of w bytes, row r starting at band + r * stride, each byte
// in raster bit order (leftmost dot in bit 7) reversed on the way out.
void CmdRasterBand(int x, int w, int h, const unsigned char *band, int stride);
