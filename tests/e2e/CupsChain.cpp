#include "CupsChain.h"

#include <cups/raster.h>

#ifdef WJ_E2E_HAVE_PREVIEW
#include "CommandStream.h"
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef WJ_E2E_FILTER
#error "WJ_E2E_FILTER must name the filter binary"
#endif
#ifndef WJ_E2E_SOURCE_DIR
#error "WJ_E2E_SOURCE_DIR must name the source tree"
#endif

namespace wje2e
{

namespace
{

std::vector<std::string> &DirsToRemove()
{
  static std::vector<std::string> dirs;
  return dirs;
}

void RemoveTempDirs()
{
  std::error_code ignored;
  for (const std::string &dir : DirsToRemove())
    std::filesystem::remove_all(dir, ignored);
}

Bytes ReadBytes(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsExecutable(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string FindProgram(const std::string &name)
{
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && IsExecutable(dir + "/" + name))
      return dir + "/" + name;
  return "";
}

std::string MakeTempDir(const std::string &tag)
{
  std::string pattern = "/tmp/wj5300pos-" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    return "";
  std::string dir = buffer.data();
  // cupsd runs filters as lp, which must enter every folder on the way.
  chmod(dir.c_str(), 0755);
  if (DirsToRemove().empty())
    std::atexit(RemoveTempDirs);
  DirsToRemove().push_back(dir);
  return dir;
}

CommandResult RunCommand(const Command &command)
{
  CommandResult result;
  std::string scratch = MakeTempDir("cmd");
  std::string outPath = command.stdoutPath.empty() ? scratch + "/stdout" : command.stdoutPath;
  std::string errPath = scratch + "/stderr";

  pid_t pid = fork();
  if (pid < 0)
    return result;
  if (pid == 0)
  {
    setpgid(0, 0);
    for (const std::string &assignment : command.env)
    {
      std::size_t eq = assignment.find('=');
      setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    for (const std::string &arg : command.argv)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(command.timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0)
  {
    if (std::chrono::steady_clock::now() > deadline)
    {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!result.timedOut && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  if (command.stdoutPath.empty())
    result.out = ReadBytes(outPath);
  Bytes err = ReadBytes(errPath);
  result.err.assign(err.begin(), err.end());
  return result;
}

std::string MakeServerBin(const std::string &dir)
{
  std::string serverBin = dir + "/serverbin";
  std::string systemBin = "/usr/lib/cups";
  std::string config = FindProgram("cups-config");
  if (!config.empty())
  {
    CommandResult queried = RunCommand({{config, "--serverbin"}, {}, "", 30});
    std::string text(queried.out.begin(), queried.out.end());
    text.erase(text.find_last_not_of(" \n") + 1);
    if (queried.status == 0 && !text.empty())
      systemBin = text;
  }

  mkdir(serverBin.c_str(), 0755);
  mkdir((serverBin + "/filter").c_str(), 0755);
  for (const char *sub : {"backend", "cgi-bin", "daemon", "monitor", "notifier", "driver"})
  {
    std::string target = systemBin + "/" + sub;
    if (access(target.c_str(), F_OK) == 0)
      symlink(target.c_str(), (serverBin + "/" + sub).c_str());
  }
  if (DIR *filters = opendir((systemBin + "/filter").c_str()))
  {
    while (dirent *entry = readdir(filters))
    {
      std::string name = entry->d_name;
      if (name == "." || name == ".." || name == "rastertowj5300pos")
        continue;
      symlink((systemBin + "/filter/" + name).c_str(), (serverBin + "/filter/" + name).c_str());
    }
    closedir(filters);
  }
  // A copy, not a link: cupsd wants the filter root's and not writable by
  // group or others, which a file in a build tree need not be.
  std::string copy = serverBin + "/filter/rastertowj5300pos";
  std::filesystem::copy_file(FilterBinary(), copy, std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return serverBin;
}

std::string MakeCupsfilterConf(const std::string &dir, const std::string &serverBin)
{
  std::string path = dir + "/cups-files.conf";
  std::ofstream(path) << "ServerBin " << serverBin << "\n";
  return path;
}

std::vector<RasterPage> ReadRasterFile(const std::string &path)
{
  std::vector<RasterPage> pages;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return pages;
  cups_raster_t *raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (raster)
  {
    RasterPage page;
    while (cupsRasterReadHeader2(raster, &page.header))
    {
      page.lines.assign(page.header.cupsHeight, Bytes(page.header.cupsBytesPerLine));
      for (Bytes &line : page.lines)
        if (cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) != line.size())
          break;
      pages.push_back(page);
    }
    cupsRasterClose(raster);
  }
  close(fd);
  return pages;
}

Paper PlayStream(const Bytes &s)
{
  Paper paper;
  std::size_t i = 0;
  auto have = [&](std::size_t n) { return i + n <= s.size(); };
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
          std::uint8_t b = s[i + 6 + std::size_t(r) * std::size_t(w) + std::size_t(c)];
          std::uint8_t reversed = 0;
          for (int bit = 0; bit < 8; ++bit)
            if (b & (1u << bit))
              reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
          row[std::size_t(x + c)] = reversed;
        }
        paper.bandRows.push_back(paper.rows.size());
        paper.rows.push_back(row);
      }
      paper.maxBandEnd = std::max(paper.maxBandEnd, x + w);
      ++paper.bands;
      i += 6 + std::size_t(w) * std::size_t(h);
    }
    else if (is({0x1B, 0x4A}) && have(3))
    {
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
  paper.ok = true;
  return paper;
}

std::string CompareWithPreview(const Bytes &stream, const std::vector<Bytes> &rows)
{
#ifdef WJ_E2E_HAVE_PREVIEW
  StreamParse parse;
  if (!ParseCommandStream(stream.data(), stream.size(), &parse))
    return "preview reader: " + parse.error;
  PaperBitmap bitmap;
  if (!DecodePaper(parse, &bitmap))
    return "preview decoder: " + bitmap.error;
  if (bitmap.rows != rows.size())
    return "preview paper has " + std::to_string(bitmap.rows) + " rows, not " + std::to_string(rows.size());
  std::size_t width = std::size_t(bitmap.widthBytes);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < std::max<std::size_t>(width, PaperWidth); ++c)
    {
      std::uint8_t theirs = c < width ? bitmap.bits[r * width + c] : 0;
      std::uint8_t ours = c < PaperWidth ? rows[r][c] : 0;
      if (theirs != ours)
        return "preview paper differs at row " + std::to_string(r) + ", byte " + std::to_string(c);
    }
#else
  (void)stream;
  (void)rows;
#endif
  return "";
}

std::vector<Bytes> ExpectedPaper(const std::vector<RasterPage> &pages, int cutPosition)
{
  std::vector<Bytes> rows;
  for (const RasterPage &page : pages)
  {
    std::size_t first = 0, end = page.lines.size();
    bool dropTop = cutPosition == 1 || cutPosition == 2;
    bool dropBottom = cutPosition == 0 || cutPosition == 2;
    bool anyInk = std::any_of(page.lines.begin(), page.lines.end(), RowHasInk);
    if (dropTop || dropBottom)
    {
      if (!anyInk)
        first = end;
      if (dropTop)
        while (first < end && !RowHasInk(page.lines[first]))
          ++first;
      if (dropBottom)
        while (end > first && !RowHasInk(page.lines[end - 1]))
          --end;
    }
    for (std::size_t r = first; r < end; ++r)
    {
      Bytes row(PaperWidth, 0);
      std::copy_n(page.lines[r].begin(), std::min<std::size_t>(page.lines[r].size(), PaperWidth), row.begin());
      rows.push_back(row);
    }
    rows.insert(rows.end(), 36, Bytes(PaperWidth, 0));
  }
  return rows;
}

bool RowHasInk(const Bytes &row)
{
  return std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; });
}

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
  return data.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), data.end() - long(suffix.size()));
}

Bytes ReadBinary(const std::string &path)
{
  return ReadBytes(path);
}

std::string ReadText(const std::string &path)
{
  Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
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

std::vector<RasterPage> RenderRaster(const std::string &dir, const std::string &document,
                                     const std::vector<std::string> &options, const std::string &ppd)
{
  Command render{{FindProgram("cupsfilter"), "-p", SourcePath(ppd)},
                 {"CUPS_SERVER=" + dir + "/no-scheduler.sock"},
                 dir + "/rendered.ras",
                 120};
  for (const std::string &option : options)
    render.argv.insert(render.argv.end(), {"-o", option});
  render.argv.insert(render.argv.end(), {"-m", "application/vnd.cups-raster", document});
  if (RunCommand(render).status != 0)
    return {};
  return ReadRasterFile(dir + "/rendered.ras");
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
