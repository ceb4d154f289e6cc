#include <cstdio>

#include "rastertowj5300pos.h"

// Room for the largest band and its feeds, so that each band reaches the
// printer in one write when it is flushed.
constexpr std::size_t OutputBufferBytes = 64 * 1024;

// The buffer is the filter's own: given a null buffer, the C library keeps
// its default size and ignores the one asked for.
static char OutputBuffer[OutputBufferBytes];

int main(int argc, char *argv[])
{
  std::setvbuf(stdout, OutputBuffer, _IOFBF, sizeof(OutputBuffer));
  return RunFilterJob(argc, argv);
}
