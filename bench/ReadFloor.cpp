// The floor of the benchmark: what it costs just to read a raster with
// libcups, every line into one buffer, nothing written.  No filter built on
// libcups' reader can be cheaper than this.
//
//   wj_bench_readfloor [--writes N] [FILE]     (standard input without FILE)
//
// With --writes, also N one-byte write(2) calls to standard output, spread
// evenly over the first page's lines: the floor of a filter that must make
// N writes (the filter's messages and band flushes are observable and fixed
// in number), with nothing computed for them.
#include <cups/raster.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
  unsigned long long writes = 0;
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--writes") == 0)
  {
    writes = std::strtoull(argv[arg + 1], nullptr, 10);
    arg += 2;
  }
  int fd = 0;
  if (arg < argc)
  {
    fd = open(argv[arg], O_RDONLY);
    if (fd < 0)
    {
      std::perror(argv[arg]);
      return 1;
    }
  }
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!ras)
    return 1;

  unsigned char *line = nullptr;
  unsigned capacity = 0;
  unsigned long long lines = 0;
  unsigned long long written = 0;
  bool firstPage = true;
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(ras, &header))
  {
    if (header.cupsBytesPerLine > capacity)
    {
      std::free(line);
      capacity = header.cupsBytesPerLine;
      line = static_cast<unsigned char *>(std::malloc(capacity));
      if (!line)
        return 1;
    }
    if (writes == 0 || !firstPage)
    {
      for (unsigned y = 0; y < header.cupsHeight; ++y)
      {
        if (cupsRasterReadPixels(ras, line, header.cupsBytesPerLine) == 0)
          break;
        ++lines;
      }
    }
    else
    {
      // As many writes as bring the count to N * (y + 1) / height: apart
      // from the plain floor's loop, which stays as it was.
      for (unsigned y = 0; y < header.cupsHeight; ++y)
      {
        if (cupsRasterReadPixels(ras, line, header.cupsBytesPerLine) == 0)
          break;
        ++lines;
        for (; written < writes * (y + 1ull) / header.cupsHeight; ++written)
          if (write(1, "", 1) != 1)
            return 1;
      }
    }
    firstPage = false;
  }
  cupsRasterClose(ras);
  std::free(line);
  if (fd != 0)
    close(fd);
  return lines == 0 ? 1 : 0;
}
