// Emulation of the x87 extended format's rounding for the print geometry.
// Placeholder until the integer emulation lands: correct only on x87.
#include "PrintGeometry.h"

bool ScaleEdgeToBytesEmulated(float edge, std::uint32_t resolution, int addend, std::int32_t *bytes)
{
  return ScaleEdgeToBytesNative(edge, resolution, addend, bytes);
}
