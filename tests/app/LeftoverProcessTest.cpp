// Nothing a test starts outlives it: a run of this test program whose test
// fails, or that is killed, leaves no server, private server or subcommand
// behind.  The probe below fails on purpose; it runs only as a child of the
// test, which then looks for any process that carries the child's token in
// its environment.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace wjapp;

namespace
{

constexpr const char *ProbeVariable = "WJ_LEFTOVER_PROBE";
constexpr const char *TokenVariable = "WJ_LEFTOVER_TOKEN";

// The pids of processes whose environment holds NAME=value, and their
// command lines.
std::vector<std::pair<pid_t, std::string>> ProcessesWithEnv(const std::string &assignment)
{
  std::vector<std::pair<pid_t, std::string>> found;
  DIR *proc = opendir("/proc");
  if (!proc)
    return found;
  while (dirent *entry = readdir(proc))
  {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == getpid())
      continue;
    std::string base = std::string("/proc/") + entry->d_name;
    std::string environ = ReadFileText(base + "/environ");
    std::string stat = ReadFileText(base + "/stat");
    // A zombie has no environment left and runs nothing.
    if (stat.find(") Z ") != std::string::npos)
      continue;
    std::istringstream variables(environ);
    std::string variable;
    while (std::getline(variables, variable, '\0'))
      if (variable == assignment)
      {
        std::string cmdline = ReadFileText(base + "/cmdline");
        for (char &c : cmdline)
          if (c == '\0')
            c = ' ';
        found.emplace_back(pid, cmdline);
        break;
      }
  }
  closedir(proc);
  return found;
}

void WaitForProcessWithEnv(const std::string &assignment, const std::string &command)
{
  for (int i = 0; i < 300; ++i)
  {
    for (const auto &process : ProcessesWithEnv(assignment))
      if (process.second.find(command) != std::string::npos)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace

// Run by LeftoverProcesses.NoneAfterAFailedOrKilledRun with the way to fail
// in WJ_LEFTOVER_PROBE; skipped otherwise.
TEST(DISABLED_LeftoverProbe, FailsOnPurpose)
{
  const char *probe = std::getenv(ProbeVariable);
  const char *token = std::getenv(TokenVariable);
  if (!probe || !token)
    GTEST_SKIP() << "only run by LeftoverProcesses";
  std::string how = probe;
  std::string assignment = std::string(TokenVariable) + "=" + token;
  AppServer server;
  ASSERT_EQ(StartAppServer(server), "");
  if (how == "fail-with-server")
    FAIL() << "on purpose, with the server running";
  if (how == "killed-with-server")
    raise(SIGKILL);
  // No server at the control socket: a subcommand starts a private one.
  StopAppServer(server);
  if (how == "fail-after-subcommand")
  {
    RunAppCommand(server, {"printers"});
    FAIL() << "on purpose, after a subcommand started a private server";
  }
  if (how == "killed-during-subcommand")
  {
    std::thread command([&] { RunAppCommand(server, {"printers"}); });
    command.detach();
    WaitForProcessWithEnv(assignment, "private-server=true");
    raise(SIGKILL);
  }
  FAIL() << "no such probe: " << how;
}

TEST(LeftoverProcesses, NoneAfterAFailedOrKilledRun)
{
  struct Case
  {
    const char *probe;
    bool killed; // the run ends by SIGKILL, else by its failed test
  };
  const Case cases[] = {
      {"fail-with-server", false},
      {"killed-with-server", true},
      {"fail-after-subcommand", false},
      {"killed-during-subcommand", true},
  };
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  ASSERT_GT(length, 0);
  path[length] = '\0';
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.probe);
    std::string token = std::to_string(getpid()) + "-" + c.probe;
    std::string assignment = std::string(TokenVariable) + "=" + token;
    wjtest::ProgramRun run({path, "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_LeftoverProbe.*"},
                           {std::string(ProbeVariable) + "=" + c.probe, assignment}, "", 120);
    wjtest::ProgramResult result = wjtest::RunProgram(run);
    ASSERT_FALSE(result.timedOut);
    if (c.killed)
      EXPECT_EQ(result.signal, SIGKILL) << result.out.size() << " bytes of output";
    else
      EXPECT_EQ(result.status, 1) << std::string(result.out.begin(), result.out.end());

    // The watchdog kills at once; a stopped server may take a moment to go.
    std::vector<std::pair<pid_t, std::string>> left = ProcessesWithEnv(assignment);
    for (int i = 0; i < 100 && !left.empty(); ++i)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      left = ProcessesWithEnv(assignment);
    }
    for (const auto &process : left)
    {
      ADD_FAILURE() << "left running: pid " << process.first << ": " << process.second;
      kill(process.first, SIGKILL);
    }
  }
}
