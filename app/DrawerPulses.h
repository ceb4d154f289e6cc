// The cash drawer pulses in a command stream a client sent as it is, found
// by the preview tool's reader, which knows where each command ends (a
// band's rows may hold any bytes, a pulse's among them).  No PAPPL here.
#pragma once

#include <cstdint>
#include <vector>

#include "CommandStream.h"

// ESC p m t1 t2
constexpr std::size_t DrawerPulseBytes = 5;

// The stream parse.bytes without its drawer pulse commands, every other
// byte as it was.  Only for a parse that reached the end (parse.ok).
std::vector<std::uint8_t> RemoveDrawerPulses(const StreamParse &parse);
