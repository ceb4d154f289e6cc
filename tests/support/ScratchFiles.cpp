/*
 * Makes temporary folders and files and removes the folders in an exit handler. MakeTempDir
 * records each folder it makes; ScratchDir makes one on first use and keeps it for the whole
 * process, and the path and write functions put their files there. The read functions take any
 * path and do not depend on this state.
 */
#include "ScratchFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace wjtest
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
  // WJ_KEEP_TEST_DIRS=1 keeps the tests' folders (and the servers' logs in
  // them) for a look.
  if (std::getenv("WJ_KEEP_TEST_DIRS"))
    return;
  // The overload with an error code does not throw on a failed removal, which in an exit handler
  // would end the process.
  std::error_code ignored;
  for (const std::string &dir : DirsToRemove())
    std::filesystem::remove_all(dir, ignored);
}

int UniqueCounter()
{
  static int counter = 0;
  return ++counter;
}

} // namespace

std::string MakeTempDir(const std::string &tag, mode_t mode)
{
  std::string pattern = "/tmp/wj5300pos-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  std::string dir = buffer.data();
  // mkdtemp creates the folder with mode 0700, and chmod is not subject to the umask.
  chmod(dir.c_str(), mode);
  // The list is constructed by this call, before atexit registers the handler, so it is destroyed
  // only after the handler has run.
  if (DirsToRemove().empty())
    std::atexit(RemoveTempDirs);
  DirsToRemove().push_back(dir);
  return dir;
}

std::string ScratchDir()
{
  static const std::string dir = MakeTempDir("test");
  return dir;
}

std::string ScratchPath(const std::string &name)
{
  return ScratchDir() + "/" + std::to_string(UniqueCounter()) + "-" + name;
}

std::string WriteFile(const std::string &name, const std::string &content)
{
  return WriteFile(name, Bytes(content.begin(), content.end()));
}

std::string WriteFile(const std::string &name, const Bytes &content)
{
  std::string path = ScratchPath(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
  return path;
}

Bytes ReadFileBytes(const std::string &path)
{
  // read(2), not a stream: a file of /proc whose process ends while it is
  // read fails with ESRCH, which libstdc++'s stream buffer throws.
  Bytes bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  std::uint8_t buffer[65536];
  for (;;)
  {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    // Drops what was read so far, so that a failed read gives empty rather than partial content.
    if (got < 0)
      bytes.clear();
    if (got <= 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(fd);
  return bytes;
}

std::string ReadFileText(const std::string &path)
{
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace wjtest
