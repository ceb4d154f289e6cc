// The floor of the benchmark: what it costs just to read a raster with
// libcups, every line into one buffer, nothing written.  No filter built on
// libcups' reader can be cheaper than this.
//
//   wj_bench_readfloor [FILE]     (standard input without FILE)
#include <cups/raster.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
  int fd = 0;
  if (argc == 2)
  {
    fd = open(argv[1], O_RDONLY);
    if (fd < 0)
    {
      std::perror(argv[1]);
      return 1;
    }
  }
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!ras)
    return 1;

  unsigned char *line = nullptr;
  unsigned capacity = 0;
  unsigned long long lines = 0;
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
    for (unsigned y = 0; y < header.cupsHeight; ++y)
    {
      if (cupsRasterReadPixels(ras, line, header.cupsBytesPerLine) == 0)
        break;
      ++lines;
    }
  }
  cupsRasterClose(ras);
  std::free(line);
  if (fd != 0)
    close(fd);
  return lines == 0 ? 1 : 0;
}
