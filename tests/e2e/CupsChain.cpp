/*
 * Sets up what the end-to-end tests need around the real CUPS programs and turns the filter's
 * output back into something comparable. MakeServerBin builds the program folder that
 * MakeCupsfilterConf then names, while the two text writers supply documents. RenderRaster gives
 * the raster a document should print from, and PlayStream gives the paper a printer stream
 * produces, both with dot 0 in bit 7 so that rows compare directly. The functions share no state
 * beyond the folder passed as dir, which must already exist and in which fixed file names are
 * reused.
 */
#include "CupsChain.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef WJ_E2E_FILTER
#error "WJ_E2E_FILTER must name the filter binary"
#endif
#ifndef WJ_E2E_TESTPAGE
#error "WJ_E2E_TESTPAGE must name the built test page program"
#endif
#ifndef WJ_E2E_SOURCE_DIR
#error "WJ_E2E_SOURCE_DIR must name the source tree"
#endif

namespace wje2e
{

std::string MakeServerBin(const std::string &dir)
{
  std::string serverBin = dir + "/serverbin";
  std::string systemBin = "/usr/lib/cups";
  std::string config = FindProgram("cups-config");
  if (!config.empty())
  {
    ProgramResult queried = RunProgram({{config, "--serverbin"}, {}, "", 30});
    std::string text(queried.out.begin(), queried.out.end());
    // Cuts the newline that cups-config prints. If the output is blank, find_last_not_of gives
    // npos, npos + 1 wraps to 0 and the whole text goes, so the default folder stays in use.
    text.erase(text.find_last_not_of(" \n") + 1);
    if (queried.status == 0 && !text.empty())
      systemBin = text;
  }

  mkdir(serverBin.c_str(), 0755);
  mkdir((serverBin + "/filter").c_str(), 0755);
  for (const char *sub : {"backend", "cgi-bin", "daemon", "monitor", "notifier", "driver"})
  {
    // Folders that the system lacks are left out, so no link dangles.
    std::string target = systemBin + "/" + sub;
    if (access(target.c_str(), F_OK) == 0)
      symlink(target.c_str(), (serverBin + "/" + sub).c_str());
  }
  if (DIR *filters = opendir((systemBin + "/filter").c_str()))
  {
    while (dirent *entry = readdir(filters))
    {
      std::string name = entry->d_name;
      // The two programs under test are copied in below under these names. A link of the same name
      // to an installed one would make copy_file write through it into the system's file.
      if (name == "." || name == ".." || name == "rastertowj5300pos" || name == "wj5300pos-testpage")
        continue;
      symlink((systemBin + "/filter/" + name).c_str(), (serverBin + "/filter/" + name).c_str());
    }
    closedir(filters);
  }
  // Copies, not links: cupsd wants filters root's and not writable by
  // group or others, which a file in a build tree need not be.
  for (const std::string &program : {FilterBinary(), std::string(WJ_E2E_TESTPAGE)})
  {
    std::string copy = serverBin + "/filter/" + std::filesystem::path(program).filename().string();
    // Throws if the program is missing. It also carries over the source's mode, so the chmod has
    // to follow it.
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
  }
  return serverBin;
}

std::string MakeCupsfilterConf(const std::string &dir, const std::string &serverBin)
{
  std::string path = dir + "/cups-files.conf";
  std::ofstream(path) << "ServerBin " << serverBin << "\n";
  return path;
}

// Index i stands at the start of a command. Each branch checks that the bytes it reads are there,
// then moves i past the whole command, since one wrong length would make data read as commands. A
// short or unknown command ends the walk with its byte position in error and ok still false; rows
// played until then stay in the result. Commands that print nothing are only stepped over.
Paper PlayStream(const Bytes &s)
{
  Paper paper;
  std::size_t i = 0;
  auto have = [&](std::size_t n) { return i + n <= s.size(); };
  // Compares without moving i, so the branches can try one head after another.
  auto is = [&](std::initializer_list<int> head) {
    if (!have(head.size()))
      return false;
    std::size_t k = i;
    for (int b : head)
      if (s[k++] != b)
        return false;
    return true;
  };
  auto fail = [&](const std::string &why) {
    std::ostringstream text;
    text << why << " at byte " << i;
    paper.error = text.str();
    return paper;
  };

  while (i < s.size())
  {
    if (is({0x1D, 0x65, 0x76}))
    {
      if (!have(6))
        return fail("band head cut short");
      // The head is 6 bytes: x and width in bytes, height in rows, then w * h data bytes. With x =
      // 1, w = 2 and h = 3 the command takes 12 bytes and fills columns 1 and 2 of three new rows.
      int x = s[i + 3], w = s[i + 4], h = s[i + 5];
      if (w == 0 || h == 0 || h > 48 || x + w > PaperWidth)
        return fail("band out of range");
      if (!have(6 + std::size_t(w) * std::size_t(h)))
        return fail("band data cut short");
      for (int r = 0; r < h; ++r)
      {
        Bytes row(PaperWidth, 0);
        for (int c = 0; c < w; ++c)
        {
          // Band bytes hold the leftmost dot in bit 0 and raster bytes in bit 7, so each byte is
          // mirrored: 0x01 becomes 0x80 and 0x0F becomes 0xF0.
          std::uint8_t b = s[i + 6 + std::size_t(r) * std::size_t(w) + std::size_t(c)];
          std::uint8_t reversed = 0;
          for (int bit = 0; bit < 8; ++bit)
            if (b & (1u << bit))
              reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
          row[std::size_t(x + c)] = reversed;
        }
        // Taken before the push, so the size is the index the new row will get.
        paper.bandRows.push_back(paper.rows.size());
        paper.rows.push_back(row);
      }
      paper.maxBandEnd = std::max(paper.maxBandEnd, x + w);
      ++paper.bands;
      i += 6 + std::size_t(w) * std::size_t(h);
    }
    else if (is({0x1B, 0x4A}) && have(3))
    {
      // The third byte is the number of blank rows: 1B 4A 24 adds 36. A count of 0 adds no row but
      // still counts as a feed.
      paper.rows.insert(paper.rows.end(), s[i + 2], Bytes(PaperWidth, 0));
      ++paper.feeds;
      i += 3;
    }
    else if (is({0x1B, 0x70, 0x03}) && have(6))
      i += 6;
    else if ((is({0x1B, 0x70, 0x00}) || is({0x1B, 0x70, 0x01})) && have(5))
      i += 5;
    else if (is({0x1D, 0x65, 0x75, 0x43, 0x01}))
      i += 5;
    else if (is({0x1D, 0x56, 0x41, 0x00}) || is({0x1D, 0x56, 0x42, 0x00}))
    {
      (s[i + 2] == 0x41 ? paper.fullCuts : paper.partialCuts).push_back(paper.rows.size());
      i += 4;
    }
    else if (is({0x1D, 0x50, 0xCB, 0xCB}) || is({0x1D, 0x65, 0x77, 0x00}) || (is({0x1D, 0x65, 0x78}) && have(4)))
      i += 4;
    else if (is({0x1D, 0x65, 0x79}) || is({0x1D, 0x65, 0x7A}))
      i += 3;
    else if (is({0x1B, 0x40}))
      i += 2;
    else
      return fail("unknown command");
  }
  // Reached only when every byte belonged to a known command; an empty stream also passes, with no
  // rows.
  paper.ok = true;
  return paper;
}

bool RowHasInk(const Bytes &row)
{
  return std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; });
}

// Dot 10 is byte 1, mask 0x20. The dot must lie within the row, as nothing checks it here.
bool DotSet(const Bytes &row, int dot)
{
  return (row[std::size_t(dot / 8)] & (0x80u >> (dot % 8))) != 0;
}

bool StartsWith(const Bytes &data, const Bytes &prefix)
{
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

bool EndsWith(const Bytes &data, const Bytes &suffix)
{
  // The size test comes first because data.end() minus a longer suffix would point before the
  // data.
  return data.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), data.end() - long(suffix.size()));
}

std::string WriteOrderText(const std::string &dir)
{
  std::string path = dir + "/order.txt";
  std::ofstream(path) << "ORDER 0017   TABLE 4\n\n"
                         "2 x Espresso            5.00\n"
                         "1 x Croissant           2.40\n"
                         "1 x Orange juice        3.10\n\n\n"
                         "TOTAL                  10.50\n";
  return path;
}

std::string WriteTwoOrdersText(const std::string &dir)
{
  std::string path = dir + "/two-orders.txt";
  std::ofstream(path) << "ORDER 0018\n1 x Tea      2.20\n\f"
                         "ORDER 0019\n3 x Scone    6.60\n1 x Jam      0.90\n";
  return path;
}

// Returns no pages when cupsfilter fails, so callers must check for an empty result. Each call
// writes the same rendered.ras in dir.
std::vector<RasterPage> RenderRaster(const std::string &dir, const std::string &document,
                                     const std::vector<std::string> &options, const std::string &ppd)
{
  // CUPS_SERVER names a socket that nothing here creates, which keeps the rendering independent of
  // any running scheduler.
  ProgramRun render{{FindProgram("cupsfilter"), "-p", SourcePath(ppd)},
                    {"CUPS_SERVER=" + dir + "/no-scheduler.sock"},
                    dir + "/rendered.ras",
                    120};
  for (const std::string &option : options)
    render.argv.insert(render.argv.end(), {"-o", option});
  render.argv.insert(render.argv.end(), {"-m", "application/vnd.cups-raster", document});
  if (RunProgram(render).status != 0)
    return {};
  return ReadRaster(dir + "/rendered.ras");
}

std::string SourcePath(const std::string &relative)
{
  return std::string(WJ_E2E_SOURCE_DIR) + "/" + relative;
}

std::string FilterBinary()
{
  return WJ_E2E_FILTER;
}

} // namespace wje2e
