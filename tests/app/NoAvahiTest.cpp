// Listing devices with no Avahi to be reached, either with no system bus or
// with a bus that has no avahi-daemon on it (a private one): the web "Add
// Printer" page and the `devices` subcommand list what they can, say that
// network discovery needs avahi-daemon, and the server answers the next
// request, a second listing too.  The listing also broadcasts SNMP on every
// network, so the check runs as a child in a network namespace of its own
// that has only loopback (which needs root).
#include "Browser.h"
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wjapp;

namespace
{

constexpr const char *ProbeVariable = "WJ_NO_AVAHI_PROBE"; // "no-bus" or "bus-without-avahi"
constexpr const char *Needs = "network discovery needs avahi-daemon";

// A network namespace with its loopback up; false when that is not allowed.
bool EnterLoopbackOnlyNetwork(std::string *error)
{
  if (unshare(CLONE_NEWNET) != 0)
  {
    *error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!up)
    *error = std::string("loopback up: ") + std::strerror(errno);
  if (fd >= 0)
    close(fd);
  return up;
}

// A message bus of its own as the server user, named as the system bus for
// the processes started after it.
std::string StartPrivateBus(Process &bus)
{
  std::string dir = PrivateDir("bus");
  std::string socket = dir + "/bus";
  ProcessLaunch launch;
  launch.argv = {FindProgram("dbus-daemon"), "--session", "--nofork", "--address=unix:path=" + socket};
  launch.cwd = dir;
  launch.logPath = dir + "/log";
  if (!StartProcess(bus, launch))
    return "cannot start dbus-daemon";
  for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i)
    usleep(50000);
  if (access(socket.c_str(), F_OK) != 0)
    return "dbus-daemon made no socket: " + ReadFileText(launch.logPath);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  return "";
}

bool ServerAnswers(const AppServer &server)
{
  IppPtr response = SendRequest(SystemUri(server), IPP_OP_GET_SYSTEM_ATTRIBUTES, SystemUri(server));
  return response != nullptr;
}

} // namespace

// Run by NoAvahi.ListingSaysSoAndTheServerStaysUp in its namespace.
TEST(DISABLED_NoAvahiProbe, InItsNamespace)
{
  if (!std::getenv(ProbeVariable))
    GTEST_SKIP() << "only run by NoAvahi";
  std::string error;
  if (!EnterLoopbackOnlyNetwork(&error))
    GTEST_SKIP() << error;
  Process bus;
  if (std::string(std::getenv(ProbeVariable)) == "bus-without-avahi")
  {
    ASSERT_EQ(StartPrivateBus(bus), "");
  }
  AppServer server;
  ASSERT_EQ(StartAppServer(server), "");

  Browser browser;
  ASSERT_EQ(StartBrowser(browser), "");
  for (int visit = 1; visit <= 2; ++visit)
  {
    SCOPED_TRACE("web Add Printer, visit " + std::to_string(visit));
    EXPECT_TRUE(Navigate(browser, WebUrl(server, "/addprinter"))) << server.Log();
    std::string text = Evaluate(browser, "document.body ? document.body.innerText : ''");
    EXPECT_NE(text.find(Needs), std::string::npos) << text;
    // The page is whole: its form with the device list and the drivers.
    EXPECT_EQ(Evaluate(browser, "document.querySelectorAll('select[name=device_uri], select[name=driver_name]')"
                                ".length"),
              "2");
    EXPECT_TRUE(ServerAnswers(server)) << server.Log();
    EXPECT_TRUE(ProcessRunning(server.process)) << server.Log();
  }
  {
    SCOPED_TRACE("devices");
    RunResult devices = RunAppCommand(server, {"devices"});
    EXPECT_EQ(devices.status, 0) << devices.output;
    EXPECT_NE(devices.output.find(Needs), std::string::npos) << devices.output;
    EXPECT_TRUE(ServerAnswers(server)) << server.Log();
  }
  StopAppServer(server);
  StopProcess(bus);
}

TEST(NoAvahi, ListingSaysSoAndTheServerStaysUp)
{
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  ASSERT_GT(length, 0);
  path[length] = '\0';
  for (const char *probe : {"no-bus", "bus-without-avahi"})
  {
    SCOPED_TRACE(probe);
    // A bus address that leads nowhere, unless the probe starts a bus.
    wjtest::ProgramRun run(
        {path, "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_NoAvahiProbe.*"},
        {std::string(ProbeVariable) + "=" + probe, "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/bus"}, "", 120);
    wjtest::ProgramResult result = wjtest::RunProgram(run);
    std::string output(result.out.begin(), result.out.end());
    if (output.find("[  SKIPPED ]") != std::string::npos && output.find("unshare") != std::string::npos)
      GTEST_SKIP() << "no network namespace of our own: " << output;
    EXPECT_FALSE(result.timedOut) << output;
    EXPECT_EQ(result.status, 0) << output << result.err;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}
