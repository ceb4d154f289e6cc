// Renders the decoded paper as a PNG, with the cuts drawn across it and the
// drawer pulses and buzzer marked in a margin to its right.
#pragma once

#include "CommandStream.h"

#include <string>

// Width of the margin beside the paper, in pixels.
constexpr int MarginPixels = 232;

// Palette indices of the picture.
enum PaperColour : std::uint8_t
{
  ColourPaper,
  ColourDot,
  ColourMargin,
  ColourCut,
  ColourDrawer,
  ColourBuzzer,
  ColourText,
  ColourCount
};

// Writes the PNG; false with *error set when the file cannot be written.
bool WritePaperPng(const StreamParse &parse, const PaperBitmap &paper, const std::string &path, std::string *error);
