#include <cstdio>

#include "rastertowj5300pos.h"

// Room for the largest band and its feeds, so that each band reaches the
// printer in one write when it is flushed.
constexpr std::size_t OutputBufferBytes = 64 * 1024;

int main(int argc, char *argv[])
{
  std::setvbuf(stdout, nullptr, _IOFBF, OutputBufferBytes);
  return RunFilterJob(argc, argv);
}
