// The page geometry table: which bytes of a raster line print, for line
// widths, resolutions and imageable areas.  One table for the geometry unit
// test, the page-start and round-trip tests through the real filter, and
// the check that runs on every processor (cross/), so it needs nothing but
// the standard library.
//
// A new case is one row.  Name it as a test name part (letters and digits),
// and set ThroughFilter false only when a PPD file or a raster header
// cannot carry the case.
#pragma once

#include <cstdint>
#include <limits>

struct GeometryCase
{
  std::uint32_t BytesPerLine;
  std::uint32_t Resolution;
  bool HaveSize; // the PPD gives a page size with an imageable area
  float Left;    // its edges, in points
  float Right;
};

struct GeometryExpectation
{
  const char *Name;
  GeometryCase Case;
  int LeftOffset;
  int PrintBytesPerLine;
  bool ThroughFilter; // printed by the real filter as well
};

inline constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();

inline constexpr GeometryExpectation PageGeometryTable[] = {
    {"narrow48", {48, 203, true, 9.0f, 216.0f}, 0, 48, true}, // PPD not consulted
    {"full72", {72, 203, true, 9.0f, 216.0f}, 0, 72, true},
    {"widest80", {80, 203, true, 9.0f, 216.0f}, 0, 80, true},        // widest line without the PPD
    {"empty0", {0, 203, true, 9.0f, 216.0f}, 0, 0, false},           // no raster page has empty lines
    {"exactly81", {81, 203, true, 9.0f, 216.0f}, 3, 81, true},       // right not used at 81 bytes
    {"wide104", {104, 203, true, 9.0f, 216.0f}, 3, 77, true},        // 3.171875 and 77.0
    {"wide104right72", {104, 203, true, 0.0f, 204.0f}, 0, 72, true}, // 72.770833
    {"wide104right80", {104, 203, true, 0.0f, 226.8f}, 0, 80, true}, // 80.806251
    {"wide104capped", {104, 203, true, 0.0f, 288.0f}, 0, 81, true},  // 102.375, capped
    {"wide104rightzero", {104, 203, true, 9.0f, 0.0f}, 1, 81, true}, // right not above 0
    {"wide104rightnegative", {104, 203, true, 9.0f, -5.0f}, 1, 81, true},
    {"wide104rightnan", {104, 203, true, 9.0f, NotANumber}, 1, 81, false}, // a PPD cannot give NaN
    {"wide104nosize", {104, 203, false, 0.0f, 0.0f}, 1, 81, true},         // no size record
    {"dpi180right53", {104, 180, true, 0.0f, 170.0f}, 0, 53, true},        // exact arithmetic gives 54
    {"dpi180right24", {104, 180, true, 0.0f, 74.0f}, 0, 24, true},         // double precision gives 23
    {"dpi0", {104, 0, true, 9.0f, 216.0f}, 0, 0, true},                    // 0.875 truncated
    {"wide104negative", {104, 203, true, -9.0f, 216.0f}, -3, 77, true},    // toward zero
    {"wide96negative", {96, 203, true, -9.0f, 216.0f}, -3, 77, true},
    {"wide104shipped", {104, 203, true, 11.24f, 215.53f}, 3, 76, true}, // the project PPD's 80 mm roll
};
