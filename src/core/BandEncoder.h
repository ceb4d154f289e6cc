// Band encoder: a page's buffers, raster lines to trimmed bands and paper
// feeds, page end.  The page's buffers live from BeginPage to EndPage (or
// ReleasePage) and belong to this module alone.
#pragma once

#include <cstdint>

#include "EncoderState.h"

// Allocates and clears the page's line buffer (bytesPerLine bytes) and band
// buffer, sets the geometry and resets the encoder.  False when the line
// buffer could not be allocated (nothing is held then); a band buffer that
// could not be had is left absent and the page is printed line by line.
bool BeginPage(EncoderState &state, std::uint32_t bytesPerLine, int leftOffset, int printBytesPerLine);

// Encodes one raster line of the page: at least PrintBytesPerLine bytes,
// usually state.LineBuffer.  A band is flushed to the sink when it is sent.
void EncodeLine(EncoderState &state, const std::uint8_t *line);

// Sends the open band, the bottom blank-line policy's feed and the page
// end feed, flushes the sink and releases the page's buffers.
void EndPage(EncoderState &state);

// Releases the page's buffers without sending anything (a job abandoned
// mid-page).  Harmless when no page is open.
void ReleasePage(EncoderState &state);
