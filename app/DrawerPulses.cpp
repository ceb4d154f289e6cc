// Drawer pulses taken out of a command stream.
#include "DrawerPulses.h"

// Copies the stretches between pulses, so the commands must come in ascending offset order. With
// 20 bytes and one pulse at offset 8, bytes 0 to 7 and 13 to 19 remain.
std::vector<std::uint8_t> RemoveDrawerPulses(const StreamParse &parse)
{
  std::vector<std::uint8_t> out;
  out.reserve(parse.bytes.size());
  std::size_t from = 0;
  for (const StreamCommand &command : parse.commands)
  {
    if (command.kind != CommandKind::DrawerPulse)
      continue;
    out.insert(out.end(), parse.bytes.begin() + static_cast<std::ptrdiff_t>(from),
               parse.bytes.begin() + static_cast<std::ptrdiff_t>(command.offset));
    from = command.offset + DrawerPulseBytes;
  }
  out.insert(out.end(), parse.bytes.begin() + static_cast<std::ptrdiff_t>(from), parse.bytes.end());
  return out;
}
