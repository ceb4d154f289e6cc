// Writes the filter runs that the cross-processor comparison adds to the
// ones the test suite records (scripts/ci.d/35-arm-packages.sh), as case
// folders that scripts/run-corpus.sh replays:
//   - every row of the page geometry table, and every recorded
//     ScaleEdgeToBytes row that an evaluation in double or binary128 gets
//     wrong and that a filter run shows (a left edge's offset, a right
//     edge's width below the cap), on lines wider than the printer;
//   - every choice of every option of each shipped PPD on the sample
//     receipt, the sample with the worked job options, the sample named as a
//     file;
//   - each shipped page size, and a custom one, on lines wider than the
//     printer.
//
//   write_corpus DIR
#include <cups/ppd.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FilterHarness.h"
#include "GeometryCases.h"

using namespace wjtest;

namespace
{

const std::string SourceDir = WJ_SOURCE_DIR;

// Ink on every byte of the first line and on one dot of every other byte
// of the second, a blank third: the printed columns show the geometry.
// Lines of no bytes cannot be written: a header alone then.
RasterPage ProbePage(unsigned bytesPerLine, unsigned dpi)
{
  RasterPage page = BlankPage(bytesPerLine, 3, dpi);
  if (bytesPerLine == 0)
    page.lines.clear();
  for (unsigned i = 0; i < bytesPerLine; ++i)
  {
    page.lines[0][i] = 0xFF;
    if (i % 2)
      page.lines[1][i] = static_cast<std::uint8_t>(0x80u >> (i % 8));
  }
  return page;
}

// A PPD whose only page size has the given imageable left and right edges,
// or one without page sizes.
std::string EdgesPpd(bool haveSize, float left, float right)
{
  PpdFixture fixture;
  if (haveSize)
    fixture.pageSizes.push_back({"Roll", 300.0f, 600.0f, left, 0.0f, right, 600.0f});
  return PpdText(fixture);
}

FilterRun JobRun(const Bytes &stream, const std::string &options)
{
  FilterRun run;
  run.args = {"1", "tester", "receipt", "1", options};
  run.stdinBytes = stream;
  return run;
}

std::string Describe(float value)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

int WriteGeometryCases(const std::string &dir)
{
  int count = 0;
  // Rows that no PPD or header can carry are written as near as they go.
  for (const GeometryExpectation &expectation : PageGeometryTable)
  {
    const GeometryCase &row = expectation.Case;
    FilterRun run = JobRun(WriteRaster({ProbePage(row.BytesPerLine, row.Resolution)}), "");
    run.ppdText = EdgesPpd(row.HaveSize, row.Left, row.Right);
    SaveRun(dir, run, std::string("page geometry table row ") + expectation.Name);
    ++count;
  }
  // The recorded rows that a port trusting its own long double gets wrong
  // (the plain sweep rows are left to the geometry cross check, which runs
  // a million of them).  A left edge's LeftOffset is logged as computed; a
  // right edge's width only below the cap of 81 bytes.
  for (std::size_t i = RecordedPlainRows; i < RecordedScaleTableSize; ++i)
  {
    const ScaleExpectation &row = RecordedScaleTable[i];
    float edge = FloatFromBits(row.EdgeBits);
    FilterRun run = JobRun(WriteRaster({ProbePage(104, row.Resolution)}), "");
    if (row.Addend == 0)
      run.ppdText = EdgesPpd(true, edge, 216.0f);
    else if (row.Addend == 7 && row.Valid && row.Bytes >= 0 && row.Bytes < 81)
      run.ppdText = EdgesPpd(true, 0.0f, edge);
    else
      continue;
    SaveRun(dir, run,
            "recorded scale row " + std::to_string(i) + ": edge " + Describe(edge) + " at " +
                std::to_string(row.Resolution) + " dpi + " + std::to_string(row.Addend));
    ++count;
  }
  return count;
}

std::vector<std::string> ShippedPpds()
{
  std::vector<std::string> paths;
  if (DIR *folder = opendir((SourceDir + "/ppd").c_str()))
  {
    while (dirent *entry = readdir(folder))
    {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ppd") == 0)
        paths.push_back(SourceDir + "/ppd/" + name);
    }
    closedir(folder);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

struct PpdChoices
{
  std::vector<std::string> options;   // "name=choice", every choice of every option
  std::vector<std::string> pageSizes; // PageSize choices
};

PpdChoices ListChoices(const std::string &path)
{
  PpdChoices found;
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  if (!ppd)
    return found;
  for (int g = 0; g < ppd->num_groups; ++g)
    for (int o = 0; o < ppd->groups[g].num_options; ++o)
    {
      const ppd_option_t &option = ppd->groups[g].options[o];
      for (int c = 0; c < option.num_choices; ++c)
      {
        std::string choice = option.choices[c].choice;
        if (choice == "Custom")
          continue; // a custom size needs its dimensions: written on its own
        found.options.push_back(std::string(option.keyword) + "=" + choice);
        if (std::string(option.keyword) == "PageSize")
          found.pageSizes.push_back(choice);
      }
    }
  ppdClose(ppd);
  return found;
}

int WritePpdCases(const std::string &dir)
{
  std::ifstream in(SourceDir + "/samples/receipt.ras", std::ios::binary);
  Bytes receipt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (receipt.empty())
  {
    std::fprintf(stderr, "write_corpus: no samples/receipt.ras\n");
    return -1;
  }
  Bytes wide = WriteRaster({ProbePage(104, 203)});
  int count = 0;
  for (const std::string &path : ShippedPpds())
  {
    std::string name = path.substr(path.rfind('/') + 1);
    PpdChoices choices = ListChoices(path);
    if (choices.options.empty())
    {
      std::fprintf(stderr, "write_corpus: libcups lists no options in %s\n", path.c_str());
      return -1;
    }
    auto save = [&](FilterRun run, const std::string &label) {
      run.ppdPath = path;
      SaveRun(dir, run, name + ": " + label);
      ++count;
    };
    save(JobRun(receipt, ""), "sample receipt, defaults");
    save(JobRun(receipt, "zelCutDoc=4 zelDrawer1=1"), "sample receipt, zelCutDoc=4 zelDrawer1=1");
    save(JobRun(receipt, "zelBuzzer=2 zelBuzPattern=2 zelBuzRepeat=3 zelDrawer1=1 zelTimeOfPulseDrawer1=100 zelCutDoc=4"),
         "sample receipt, buzzer, drawer and cut at once");
    FilterRun asFile = JobRun(receipt, "");
    asFile.rasterAsFile = true;
    save(asFile, "sample receipt named as a file");
    for (const std::string &option : choices.options)
      save(JobRun(receipt, option), "sample receipt, " + option);
    for (const std::string &size : choices.pageSizes)
      save(JobRun(wide, "PageSize=" + size), "104-byte lines, PageSize=" + size);
    save(JobRun(wide, "PageSize=Custom.226.77x500"), "104-byte lines, custom page size");
  }
  return count;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: write_corpus DIR\n");
    return 2;
  }
  int geometry = WriteGeometryCases(argv[1]);
  int ppd = WritePpdCases(argv[1]);
  if (ppd < 0)
    return 1;
  std::printf("write_corpus: %d geometry cases, %d cases on the shipped PPDs\n", geometry, ppd);
  return 0;
}
