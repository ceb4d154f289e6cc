// Turns a 1-bit CUPS raster of the print head's width (what the filter
// gets) into the PWG raster an IPP client sends the printer application
// for the same paper: as wide as the roll, the head's dots at the image
// box's left edge, the image box in the header.  With --grey the pages are
// 8-bit sGray (0 black, 255 white) instead of 1-bit black.
//
//   wj_bench_topwg [--grey] [--58mm] [--repeat N] in.ras out.pwg
//
// --repeat N stacks each page N times into one longer page.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <cups/raster.h>

namespace
{

struct Roll
{
  unsigned WidthHundredthsMm;
  unsigned MarginHundredthsMm;
};

constexpr Roll Roll80{8000, 397};
constexpr Roll Roll58{5800, 498};
constexpr unsigned Resolution = 203;

int Usage()
{
  std::fputs("usage: wj_bench_topwg [--grey] [--58mm] [--repeat N] in.ras out.pwg\n", stderr);
  return 2;
}

bool GetDot(const std::vector<unsigned char> &line, unsigned x)
{
  return ((line[x / 8] >> (7 - x % 8)) & 1) != 0;
}

} // namespace

int main(int argc, char *argv[])
{
  bool grey = false;
  Roll roll = Roll80;
  unsigned repeat = 1;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg)
  {
    if (!std::strcmp(argv[arg], "--grey"))
      grey = true;
    else if (!std::strcmp(argv[arg], "--58mm"))
      roll = Roll58;
    else if (!std::strcmp(argv[arg], "--repeat") && arg + 1 < argc)
      repeat = static_cast<unsigned>(std::strtoul(argv[++arg], nullptr, 10));
    else
      return Usage();
  }
  if (argc - arg != 2 || repeat == 0)
    return Usage();

  int in = open(argv[arg], O_RDONLY);
  int out = open(argv[arg + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0)
  {
    std::perror("wj_bench_topwg");
    return 1;
  }
  cups_raster_t *reader = cupsRasterOpen(in, CUPS_RASTER_READ);
  cups_raster_t *writer = cupsRasterOpen(out, CUPS_RASTER_WRITE_PWG);

  unsigned width = roll.WidthHundredthsMm * Resolution / 2540;
  unsigned left = roll.MarginHundredthsMm * Resolution / 2540;
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(reader, &header))
  {
    if (header.cupsBitsPerPixel != 1)
    {
      std::fputs("wj_bench_topwg: the input must be 1-bit\n", stderr);
      return 1;
    }
    std::vector<std::vector<unsigned char>> rows(header.cupsHeight, std::vector<unsigned char>(header.cupsBytesPerLine));
    for (auto &row : rows)
      cupsRasterReadPixels(reader, row.data(), header.cupsBytesPerLine);

    cups_page_header2_t pwg;
    std::memset(&pwg, 0, sizeof(pwg));
    std::snprintf(pwg.MediaClass, sizeof(pwg.MediaClass), "PwgRaster");
    pwg.HWResolution[0] = pwg.HWResolution[1] = Resolution;
    pwg.cupsWidth = width;
    pwg.cupsHeight = header.cupsHeight * repeat;
    pwg.PageSize[0] = roll.WidthHundredthsMm * 72 / 2540;
    pwg.PageSize[1] = pwg.cupsHeight * 72 / Resolution;
    pwg.cupsBitsPerColor = grey ? 8 : 1;
    pwg.cupsBitsPerPixel = grey ? 8 : 1;
    pwg.cupsBytesPerLine = grey ? width : (width + 7) / 8;
    pwg.cupsColorOrder = CUPS_ORDER_CHUNKED;
    pwg.cupsColorSpace = grey ? CUPS_CSPACE_SW : CUPS_CSPACE_K;
    pwg.cupsNumColors = 1;
    pwg.NumCopies = 1;
    pwg.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    pwg.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = left;
    pwg.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = 0;
    pwg.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = width - left;
    pwg.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = pwg.cupsHeight;
    cupsRasterWriteHeader2(writer, &pwg);

    std::vector<unsigned char> line(pwg.cupsBytesPerLine);
    for (unsigned copy = 0; copy < repeat; ++copy)
      for (const auto &row : rows)
      {
        std::fill(line.begin(), line.end(), grey ? 255 : 0);
        for (unsigned x = 0; x < header.cupsWidth && left + x < width; ++x)
        {
          if (!GetDot(row, x))
            continue;
          unsigned dot = left + x;
          if (grey)
            line[dot] = 0;
          else
            line[dot / 8] = static_cast<unsigned char>(line[dot / 8] | (0x80u >> (dot % 8)));
        }
        cupsRasterWritePixels(writer, line.data(), pwg.cupsBytesPerLine);
      }
  }
  cupsRasterClose(reader);
  cupsRasterClose(writer);
  close(in);
  close(out);
  return 0;
}
