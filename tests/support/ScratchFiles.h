// Temporary folders and files for the tests, removed when the test process
// exits.
#pragma once

#include <sys/types.h>

#include <string>

#include "ByteCapture.h"

namespace wjtest
{

// A fresh folder /tmp/wj5300pos-<tag>-XXXXXX with the given mode (0755 for
// one that the scheduler's user lp must enter).  Throws when it cannot be
// made.
std::string MakeTempDir(const std::string &tag, mode_t mode = 0700);

// The test process's own scratch folder.
std::string ScratchDir();
// A path in it that no other call returns, named after `name`; no file yet.
std::string ScratchPath(const std::string &name);
// A new file in it, named after `name`, holding content; its path.
std::string WriteFile(const std::string &name, const std::string &content);
std::string WriteFile(const std::string &name, const Bytes &content);

// A file's bytes; empty when it cannot be read.
Bytes ReadFileBytes(const std::string &path);
std::string ReadFileText(const std::string &path);

} // namespace wjtest
