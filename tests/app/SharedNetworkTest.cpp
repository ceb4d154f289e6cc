// The printer application shared on a shop's network: two network
// namespaces made by the test, the shop's server and a phone, on a veth
// pair with addresses of their own; nothing leaves them.  The test thread
// enters the server's namespace, so the app (as the server user) and the
// fake printer run there; the phone's requests come from ipptool and curl
// run in the phone's namespace.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wjapp;

namespace
{

constexpr const char *ServerAddress = "10.203.0.1";
constexpr const char *PhoneAddress = "10.203.0.2";
constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";

wjtest::ProgramResult RunIn(const std::string &ns, std::vector<std::string> argv, int timeoutSeconds = 60)
{
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  wjtest::ProgramRun run(full, {}, "", timeoutSeconds);
  run.program = FindProgram("ip");
  return wjtest::RunProgram(run);
}

std::string Text(const wjtest::ProgramResult &result)
{
  return std::string(result.out.begin(), result.out.end()) + result.err;
}

// The two namespaces and the veth pair between them; the test thread in the
// server's namespace until the end.
struct ShopNetwork
{
  std::string server, phone;
  std::string serverEnd, phoneEnd; // the veth pair's two ends
  int ownNamespace = -1;           // the test thread's namespace before, to go back to
  bool made = false;
  ~ShopNetwork()
  {
    if (ownNamespace >= 0)
    {
      setns(ownNamespace, CLONE_NEWNET);
      close(ownNamespace);
    }
    if (made)
      for (const std::string &ns : {server, phone})
      {
        wjtest::ProgramRun run({"ip", "netns", "del", ns}, {}, "", 30);
        run.program = FindProgram("ip");
        wjtest::RunProgram(run);
      }
  }
};

// Empty when made and entered, else why not (the test is skipped).
std::string MakeShopNetwork(ShopNetwork &net)
{
  if (geteuid() != 0)
    return "making network namespaces needs root";
  if (FindProgram("ip").empty() || FindProgram("ipptool").empty() || FindProgram("curl").empty())
    return "ip, ipptool or curl is missing";
  std::string tag = std::to_string(getpid());
  net.server = "wj-shop-" + tag;
  net.phone = "wj-phone-" + tag;
  net.serverEnd = "wjs" + tag;
  net.phoneEnd = "wjp" + tag;
  const std::string &serverEnd = net.serverEnd, &phoneEnd = net.phoneEnd;
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "netns", "add", net.server},
      {"ip", "netns", "add", net.phone},
      {"ip", "link", "add", serverEnd, "netns", net.server, "type", "veth", "peer", "name", phoneEnd, "netns",
       net.phone},
      {"ip", "-n", net.server, "addr", "add", std::string(ServerAddress) + "/24", "dev", serverEnd},
      {"ip", "-n", net.phone, "addr", "add", std::string(PhoneAddress) + "/24", "dev", phoneEnd},
      // Only the addresses above: no IPv6 link-local address, which the
      // daemons would announce and resolve for the host where the server
      // does not listen (a kernel without IPv6 makes none and refuses this).
      {"ip", "-n", net.server, "link", "set", serverEnd, "addrgenmode", "none"},
      {"ip", "-n", net.phone, "link", "set", phoneEnd, "addrgenmode", "none"},
      {"ip", "-n", net.server, "link", "set", "lo", "up"},
      {"ip", "-n", net.phone, "link", "set", "lo", "up"},
      {"ip", "-n", net.server, "link", "set", serverEnd, "up"},
      {"ip", "-n", net.phone, "link", "set", phoneEnd, "up"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i)
  {
    wjtest::ProgramRun run(steps[i], {}, "", 30);
    run.program = FindProgram("ip");
    wjtest::ProgramResult result = wjtest::RunProgram(run);
    if (i < 2 && result.status == 0)
      net.made = true;
    bool optional = steps[i].size() > 6 && steps[i][6] == "addrgenmode";
    if (result.status != 0 && !optional)
      return "cannot make the namespaces (" + steps[i][1] + " " + steps[i][2] + "): " + result.err;
  }
  net.ownNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = open(("/run/netns/" + net.server).c_str(), O_RDONLY | O_CLOEXEC);
  bool entered = net.ownNamespace >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  int error = errno;
  if (target >= 0)
    close(target);
  if (!entered)
    return std::string("cannot enter the server's namespace: ") + std::strerror(error);
  return "";
}

// An ipptool test file of one request, in a folder of the test's own.
std::string WriteIpptoolTest(const std::string &dir, const std::string &name, const std::string &body)
{
  std::string path = dir + "/" + name + ".test";
  std::string text = "{\n  NAME \"" + name +
                     "\"\n"
                     "  GROUP operation-attributes-tag\n"
                     "  ATTR charset attributes-charset utf-8\n"
                     "  ATTR naturalLanguage attributes-natural-language en\n" +
                     body + "}\n";
  WriteBytes(path, Bytes(text.begin(), text.end()));
  return path;
}

std::string PrintJobTest(const std::string &dir, const std::string &name, const std::string &format,
                         const std::string &jobAttributes)
{
  return WriteIpptoolTest(dir, name,
                          "  OPERATION Print-Job\n"
                          "  ATTR uri printer-uri $uri\n"
                          "  ATTR name requesting-user-name cashier\n"
                          "  ATTR mimeMediaType document-format " +
                              format + "\n" + (jobAttributes.empty() ? "" : "  GROUP job-attributes-tag\n") +
                              jobAttributes + "  FILE $filename\n  STATUS successful-ok\n");
}

// The bytes the fake printer received for one Print-Job sent by ipptool
// from namespace ns to uri.
std::string PrintFrom(const std::string &ns, const std::string &uri, const std::string &test,
                      const std::string &document, wjtest::FakePrinter &device, Bytes *bytes)
{
  std::size_t before = FakePrinterConnections(device).size();
  wjtest::ProgramResult sent = RunIn(ns, {"ipptool", "-t", "-f", document, uri, test});
  if (sent.status != 0)
    return "ipptool: " + Text(sent);
  if (!CollectConnections(device, before, 60000, bytes))
    return "the fake printer got nothing";
  return "";
}

struct DrawerCase
{
  const char *what;
  const char *printer;
  bool commandStream;        // the document is a command stream with a pulse
  const char *jobAttributes; // ipptool ATTR lines
  int drawer;                // 0 or 1: the drawer the local job pulses
};

const DrawerCase DrawerCases[] = {
    {"wj-drawer-1=before", "receipt", false, "  ATTR keyword wj-drawer-1 before\n", 0},
    {"the printer's wj-drawer-2-default=after", "after", false, "", 1},
    {"a command stream with a drawer pulse", "receipt", true, "", 0},
    // The client's word for where it is counts for nothing.
    {"wj-drawer-1=before, claiming to be local", "receipt", false,
     "  ATTR keyword wj-drawer-1 before\n  ATTR keyword wj-job-origin local\n"
     "  ATTR name job-originating-host-name localhost\n",
     0},
};

// The first file a glob pattern matches, or empty.
std::string FindFile(const std::string &pattern)
{
  glob_t found{};
  std::string path;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    path = found.gl_pathv[0];
  globfree(&found);
  return path;
}

ssize_t AppendBytes(void *context, ipp_uchar_t *buffer, size_t length)
{
  static_cast<Bytes *>(context)->insert(static_cast<Bytes *>(context)->end(), buffer, buffer + length);
  return static_cast<ssize_t>(length);
}

struct ByteReader
{
  const Bytes *bytes;
  std::size_t at = 0;
};

ssize_t ReadBytes(void *context, ipp_uchar_t *buffer, size_t length)
{
  ByteReader &reader = *static_cast<ByteReader *>(context);
  std::size_t count = std::min(length, reader.bytes->size() - reader.at);
  std::memcpy(buffer, reader.bytes->data() + reader.at, count);
  reader.at += count;
  return static_cast<ssize_t>(count);
}

// What curl got back for an IPP request posted from the phone with a
// login sent at once (Basic, over TLS), as a client that has one does.
struct PostedRequest
{
  std::string httpCode;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
};

PostedRequest PostWithLogin(const std::string &ns, const std::string &dir, const std::string &url,
                            const std::string &login, ipp_t *request, const Bytes &document)
{
  Bytes body;
  ippWriteIO(&body, AppendBytes, 1, nullptr, request);
  ippDelete(request);
  body.insert(body.end(), document.begin(), document.end());
  WriteBytes(dir + "/request.ipp", body);
  unlink((dir + "/response.ipp").c_str());
  wjtest::ProgramResult posted =
      RunIn(ns, {"curl", "-sk", "--max-time", "30", "-u", login, "-H", "Content-Type: application/ipp", "-H",
                 "Expect:", "--data-binary", "@" + dir + "/request.ipp", "-o", dir + "/response.ipp", "-w",
                 "%{http_code}", url});
  PostedRequest result;
  result.httpCode = Text(posted);
  Bytes answer = ReadFileBytes(dir + "/response.ipp");
  ByteReader reader{&answer};
  ipp_t *response = ippNew();
  if (!answer.empty() && ippReadIO(&reader, ReadBytes, 1, nullptr, response) == IPP_STATE_DATA)
    result.status = ippGetStatusCode(response);
  ippDelete(response);
  return result;
}

// A private D-Bus system bus and avahi-daemon for one namespace: the bus
// on a socket of the test's own, the daemon with a /run of its own (a
// tmpfs in a mount namespace of its own), mDNS on the veth end alone.  The
// machine's bus and daemon are untouched.
struct PrivateAvahi
{
  std::string busAddress; // DBUS_SYSTEM_BUS_ADDRESS of its clients
  pid_t bus = -1, daemon = -1;
  ~PrivateAvahi()
  {
    if (daemon > 0)
      wjtest::StopChild(daemon, 10);
    if (bus > 0)
      wjtest::StopChild(bus, 10);
  }
};

wjtest::ProgramResult RunWithBus(const PrivateAvahi &avahi, const std::string &ns, std::vector<std::string> argv)
{
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  wjtest::ProgramRun run(full, {"DBUS_SYSTEM_BUS_ADDRESS=" + avahi.busAddress}, "", 60);
  run.program = FindProgram("ip");
  return wjtest::RunProgram(run);
}

std::string StartAvahi(PrivateAvahi &avahi, const std::string &ns, const std::string &interface,
                       const std::string &hostName, const std::string &dir)
{
  std::string socket = dir + "/bus-" + ns;
  avahi.busAddress = "unix:path=" + socket;
  std::string busConfig = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>system</type><listen>" +
                          avahi.busAddress +
                          "</listen><auth>EXTERNAL</auth>\n"
                          "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                          "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
  std::string daemonConfig = "[server]\nhost-name=" + hostName +
                             "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface +
                             "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                             "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
  std::string busFile = dir + "/bus-" + ns + ".conf", daemonFile = dir + "/avahi-" + ns + ".conf";
  WriteBytes(busFile, Bytes(busConfig.begin(), busConfig.end()));
  WriteBytes(daemonFile, Bytes(daemonConfig.begin(), daemonConfig.end()));

  wjtest::ChildSetup bus;
  bus.program = FindProgram("dbus-daemon");
  bus.argv = {"dbus-daemon", "--config-file=" + busFile, "--nofork", "--nopidfile"};
  avahi.bus = wjtest::StartChild(bus);
  for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
    usleep(50 * 1000);
  if (access(socket.c_str(), F_OK) != 0)
    return "the private bus did not start";

  wjtest::ChildSetup daemon;
  daemon.program = FindProgram("ip");
  daemon.setEnv = {"DBUS_SYSTEM_BUS_ADDRESS=" + avahi.busAddress};
  daemon.argv = {"ip",
                 "netns",
                 "exec",
                 ns,
                 "unshare",
                 "--mount",
                 "--propagation",
                 "private",
                 "sh",
                 "-c",
                 "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec avahi-daemon --no-drop-root "
                 "--no-chroot --no-rlimits -f " +
                     daemonFile};
  avahi.daemon = wjtest::StartChild(daemon);
  for (int i = 0; i < 100; ++i)
  {
    if (RunWithBus(avahi, ns, {"avahi-browse", "-pt", "_ipp._tcp"}).status == 0)
      return "";
    if (wjtest::ChildHasEnded(avahi.daemon))
    {
      avahi.daemon = -1;
      return "avahi-daemon ended";
    }
    usleep(100 * 1000);
  }
  return "avahi-daemon does not answer on the private bus";
}

// One service as avahi-browse -rp resolves it.
struct FoundService
{
  std::string name, address;
  int port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
  std::string Txt(const std::string &key, bool *present = nullptr) const
  {
    for (const auto &entry : txt)
      if (entry.first == key)
      {
        if (present)
          *present = true;
        return entry.second;
      }
    if (present)
      *present = false;
    return "";
  }
};

std::vector<FoundService> Browse(const PrivateAvahi &avahi, const std::string &ns, const std::string &type)
{
  std::vector<FoundService> found;
  wjtest::ProgramResult result = RunWithBus(avahi, ns, {"avahi-browse", "-rpt", type});
  std::string text(result.out.begin(), result.out.end());
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 2, "=;"))
      continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (int i = 0; i < 9; ++i)
    {
      std::size_t semicolon = line.find(';', from);
      if (semicolon == std::string::npos)
        break;
      fields.push_back(line.substr(from, semicolon - from));
      from = semicolon + 1;
    }
    if (fields.size() < 9)
      continue;
    FoundService service;
    service.name = fields[3];
    service.address = fields[7];
    service.port = std::atoi(fields[8].c_str());
    std::string txt = line.substr(from);
    for (std::size_t q = txt.find('"'); q != std::string::npos; q = txt.find('"', q))
    {
      std::size_t close = txt.find('"', q + 1);
      if (close == std::string::npos)
        break;
      std::string entry = txt.substr(q + 1, close - q - 1);
      std::size_t eq = entry.find('=');
      service.txt.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
      q = close + 1;
    }
    found.push_back(service);
  }
  return found;
}

const FoundService *FindService(const std::vector<FoundService> &services, const std::string &name)
{
  for (const FoundService &service : services)
    if (service.name == name)
      return &service;
  return nullptr;
}

// A second printer, "after", on the same device, whose default pulses
// drawer 2 after each job; "" or what failed.
std::string AddPrinterThatPulsesAfter(AppWithPrinter &app)
{
  std::string added = AddPrinter(app.server, "after", "wj5300pos_80mm", wjtest::FakePrinterUri(app.device));
  if (!added.empty())
    return added;
  ipp_t *set = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, PrinterUri(app.server, "after"));
  ippAddString(set, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "wj-drawer-2-default", nullptr, "after");
  IppPtr response = DoRequest(PrinterUri(app.server, "after"), set);
  if (!response || ippGetStatusCode(response.get()) != IPP_STATUS_OK)
    return "wj-drawer-2-default not set:\n" + app.server.Log();
  return "";
}

// The shop network, and the programs a test needs beyond it; the reason
// to skip, or "".
std::string MakeShopNetworkWith(ShopNetwork &net, std::initializer_list<const char *> programs)
{
  for (const char *program : programs)
    if (FindProgram(program).empty())
      return std::string("no ") + program;
  return MakeShopNetwork(net);
}

// The shop server's and the phone's own avahi-daemon, each in its
// namespace; empty on success.
std::string StartShopAvahi(const ShopNetwork &net, const std::string &dir, PrivateAvahi &serverAvahi,
                           PrivateAvahi &phoneAvahi)
{
  std::string error = StartAvahi(serverAvahi, net.server, net.serverEnd, "shop-server", dir);
  if (error.empty())
    error = StartAvahi(phoneAvahi, net.phone, net.phoneEnd, "phone", dir);
  return error;
}

// The printer application shared on the shop's network and on localhost,
// announced through the server's private avahi-daemon.
std::string StartAnnouncedApp(AppWithPrinter &app, const PrivateAvahi &serverAvahi)
{
  app.server.options = {std::string("listen-hostname=") + ServerAddress + ",localhost"};
  app.server.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + serverAvahi.busAddress};
  return StartAppWithPrinter(app, "wj5300pos_80mm");
}

// The phone's browse for IPP printers, repeated for up to 30 s until it
// lists the named one (announcing takes a few seconds); the last list.
std::vector<FoundService> BrowseUntilFound(const PrivateAvahi &phoneAvahi, const std::string &phone,
                                           const std::string &name)
{
  std::vector<FoundService> ipp;
  for (int i = 0; i < 150 && !FindService(ipp, name); ++i)
  {
    usleep(200 * 1000);
    ipp = Browse(phoneAvahi, phone, "_ipp._tcp");
  }
  return ipp;
}

} // namespace

// From the phone, a job that asks for a drawer pulse, a job to a printer
// whose default pulses a drawer, and a command stream with a pulse in it
// all print their receipt with no pulse, and the log says why; the same
// from the server's own loopback pulse the drawer.
TEST(SharedNetwork, PhoneJobsPulseNoDrawer)
{
  ShopNetwork net;
  std::string skip = MakeShopNetwork(net);
  if (!skip.empty())
    GTEST_SKIP() << skip;

  AppWithPrinter app;
  app.server.options = {std::string("listen-hostname=") + ServerAddress + ",localhost"};
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  ASSERT_EQ(AddPrinterThatPulsesAfter(app), "");

  std::string dir = PrivateDir("shop");
  std::string raster = dir + "/receipt.ras";
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  ASSERT_EQ(error, "");
  Picture page = Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight);
  ASSERT_TRUE(WriteBytes(raster, AppRaster({page}, geometry)));
  std::string stream = dir + "/receipt.wj";
  std::vector<Bytes> receiptRows;

  for (const DrawerCase &c : DrawerCases)
  {
    SCOPED_TRACE(c.what);
    std::string test =
        PrintJobTest(dir, "print", c.commandStream ? CommandFormat : "image/pwg-raster", c.jobAttributes);
    const std::string document = c.commandStream ? stream : raster;
    const std::string path = std::string(":") + std::to_string(app.server.port) + "/ipp/print/" + c.printer;

    Bytes local;
    ASSERT_EQ(PrintFrom(net.server, "ipp://127.0.0.1" + path, test, document, app.device, &local), "")
        << app.server.Log();
    Paper localPaper = DecodeStream(local);
    ASSERT_TRUE(localPaper.ok) << localPaper.error;
    EXPECT_EQ(localPaper.drawerPulses[c.drawer], 1) << "from the server's loopback";
    EXPECT_EQ(localPaper.drawerPulses[1 - c.drawer], 0);
    if (receiptRows.empty())
    {
      // The first local job's stream, pulse and all, is the command stream
      // the phone sends later.
      receiptRows = InkRows(localPaper);
      ASSERT_FALSE(receiptRows.empty());
      ASSERT_TRUE(WriteBytes(stream, local));
    }

    Bytes phone;
    ASSERT_EQ(
        PrintFrom(net.phone, std::string("ipp://") + ServerAddress + path, test, document, app.device, &phone), "")
        << app.server.Log();
    Paper phonePaper = DecodeStream(phone);
    ASSERT_TRUE(phonePaper.ok) << phonePaper.error;
    EXPECT_EQ(phonePaper.drawerPulses[0] + phonePaper.drawerPulses[1], 0) << "from the phone";
    EXPECT_TRUE(InkRows(phonePaper) == receiptRows) << "the receipt does not print as it does locally";
    EXPECT_EQ(phonePaper.partialCuts, localPaper.partialCuts);
  }

  std::string log = app.server.Log();
  EXPECT_NE(log.find(std::string("held back: the job came from '") + PhoneAddress + "' (user 'cashier')"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(in the command stream) held back"), std::string::npos);
  EXPECT_NE(log.find("pulse (before, 100 ms) sent for 'localhost' (user 'cashier')"), std::string::npos);
  EXPECT_NE(log.find("pulse (after, 100 ms) sent for 'localhost' (user 'cashier')"), std::string::npos);
}

// Without a login the phone may print but not administer: printers are
// neither made, deleted nor changed, and the settings and drawers pages
// take no form.  A job may not choose the drawer rule either.
TEST(SharedNetwork, PhoneWithoutLoginCannotAdminister)
{
  ShopNetwork net;
  std::string skip = MakeShopNetwork(net);
  if (!skip.empty())
    GTEST_SKIP() << skip;

  AppWithPrinter app;
  app.server.options = {std::string("listen-hostname=") + ServerAddress + ",localhost"};
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string dir = PrivateDir("shop");
  std::string hostPort = std::string(ServerAddress) + ":" + std::to_string(app.server.port);
  std::string printerUri = "ipp://" + hostPort + "/ipp/print/" + app.name;
  std::string systemUri = "ipp://" + hostPort + "/ipp/system";

  struct AdminRequest
  {
    const char *what;
    std::string uri;
    std::string body;
  };
  const AdminRequest requests[] = {
      {"Set-Printer-Attributes", printerUri,
       "  OPERATION Set-Printer-Attributes\n  ATTR uri printer-uri $uri\n  GROUP printer-attributes-tag\n"
       "  ATTR keyword wj-drawer-network-rule-default any-client\n"},
      {"Create-Printer", systemUri,
       "  OPERATION Create-Printer\n  ATTR uri system-uri $uri\n  ATTR keyword printer-service-type print\n"
       "  ATTR keyword smi55357-driver wj5300pos_80mm\n  ATTR uri smi55357-device-uri " +
           wjtest::FakePrinterUri(app.device) +
           "\n  GROUP printer-attributes-tag\n  ATTR name printer-name intruder\n"},
      {"Delete-Printer", systemUri,
       "  OPERATION Delete-Printer\n  ATTR uri system-uri $uri\n  ATTR integer printer-id 1\n"},
  };
  for (const AdminRequest &request : requests)
  {
    SCOPED_TRACE(request.what);
    // An HTTP 401, which ipptool reports as this status.
    std::string test = WriteIpptoolTest(dir, "admin", request.body + "  STATUS successful-ok\n");
    wjtest::ProgramResult result = RunIn(net.phone, {"ipptool", "-t", request.uri, test});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(Text(result).find("status-code = client-error-not-authenticated"), std::string::npos)
        << Text(result);
  }
  // Nothing changed: the printer is there, alone, with its safe rule.
  EXPECT_EQ(PrinterStrings(app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{"local-or-login"});
  EXPECT_TRUE(PrinterStrings(PrinterUri(app.server, "intruder"), "printer-name").empty());

  // A job may not set the rule for itself.
  std::string job = WriteIpptoolTest(dir, "rule",
                                     "  OPERATION Validate-Job\n  ATTR uri printer-uri $uri\n"
                                     "  GROUP job-attributes-tag\n"
                                     "  ATTR keyword wj-drawer-network-rule any-client\n"
                                     "  STATUS client-error-attributes-or-values-not-supported\n");
  wjtest::ProgramResult validated = RunIn(net.phone, {"ipptool", "-t", printerUri, job});
  EXPECT_EQ(validated.status, 0) << Text(validated);

  // The web forms: a login is asked for (over TLS; plain HTTP is sent there).
  for (const char *page :
       {"/config", "/addprinter", "/receipt/config", "/receipt/printing", "/receipt/delete", "/receipt/drawers"})
  {
    SCOPED_TRACE(page);
    wjtest::ProgramResult posted =
        RunIn(net.phone, {"curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "-X", "POST",
                          "-d", "wj-drawer-network-rule=any-client", "https://" + hostPort + page});
    EXPECT_EQ(Text(posted), "401");
    wjtest::ProgramResult plain =
        RunIn(net.phone, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "-X", "POST",
                          "-d", "wj-drawer-network-rule=any-client", "http://" + hostPort + page});
    EXPECT_EQ(Text(plain), "426");
  }
  EXPECT_EQ(PrinterStrings(app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{"local-or-login"});
}

// Listening on localhost only, the server does not answer on the veth
// address, while it does on its loopback.
TEST(SharedNetwork, LocalhostOnlyDoesNotAnswerTheNetwork)
{
  ShopNetwork net;
  std::string skip = MakeShopNetwork(net);
  if (!skip.empty())
    GTEST_SKIP() << skip;

  AppServer server;
  ASSERT_EQ(StartAppServer(server), "");
  std::string path = ":" + std::to_string(server.port) + "/ipp/system";
  // curl's exit 7: the connection was refused.
  wjtest::ProgramResult phone = RunIn(net.phone, {"curl", "-s", "-o", "/dev/null", "--max-time", "10",
                                                  std::string("http://") + ServerAddress + path});
  EXPECT_EQ(phone.status, 7) << Text(phone);
  wjtest::ProgramResult serverSide = RunIn(net.server, {"curl", "-s", "-o", "/dev/null", "--max-time", "10",
                                                        std::string("http://") + ServerAddress + path});
  EXPECT_EQ(serverSide.status, 7) << "the server listens on its veth address: " << Text(serverSide);
  wjtest::ProgramResult loopback =
      RunIn(net.server, {"curl", "-s", "-o", "/dev/null", "--max-time", "10", "http://127.0.0.1" + path});
  EXPECT_EQ(loopback.status, 0) << Text(loopback);
}

// Logins from the phone, checked by PAM (pam_wrapper's pam_matrix, so
// that no account of the machine is touched): a user of the admin group
// pulses the drawer and may change the drawer rule; another user prints
// without a pulse and may not; a wrong password prints nothing.
TEST(SharedNetwork, LoggedInUsersOfTheAdminGroupPulse)
{
  ShopNetwork net;
  std::string skip = MakeShopNetwork(net);
  if (!skip.empty())
    GTEST_SKIP() << skip;
  std::string wrapper = FindFile("/usr/lib/*/libpam_wrapper.so");
  std::string matrix = FindFile("/usr/lib/*/pam_wrapper/pam_matrix.so");
  if (wrapper.empty() || matrix.empty())
    GTEST_SKIP() << "no pam_wrapper (libpam-wrapper)";
  const passwd *admin = getpwuid(ServerUser().uid);
  const group *adminGroup = getgrgid(ServerUser().gid);
  ASSERT_TRUE(admin && adminGroup);
  const std::string adminName = admin->pw_name, groupName = adminGroup->gr_name;
  // Another user of the machine, outside the admin group.
  std::string otherName;
  for (const char *name : {"daemon", "bin", "sys", "games"})
  {
    const passwd *other = getpwnam(name);
    gid_t groups[64];
    int count = 64;
    if (other && other->pw_uid != ServerUser().uid && getgrouplist(name, other->pw_gid, groups, &count) >= 0 &&
        std::find(groups, groups + count, ServerUser().gid) == groups + count)
    {
      otherName = name;
      break;
    }
  }
  if (otherName.empty())
    GTEST_SKIP() << "no user outside the group " << groupName;

  std::string dir = PrivateDir("login");
  const std::string service = "wj5300pos-test";
  std::string passdb = dir + "/passdb";
  std::string users = adminName + ":till-secret:" + service + "\n" + otherName + ":other-secret:" + service + "\n";
  ASSERT_TRUE(WriteBytes(passdb, Bytes(users.begin(), users.end())));
  mkdir((dir + "/pam.d").c_str(), 0755);
  std::string rules = "auth required " + matrix + " passdb=" + passdb + "\naccount required " + matrix +
                      " passdb=" + passdb + "\n";
  ASSERT_TRUE(WriteBytes(dir + "/pam.d/" + service, Bytes(rules.begin(), rules.end())));

  AppWithPrinter app;
  app.server.options = {std::string("listen-hostname=") + ServerAddress + ",localhost", "auth-service=" + service,
                        "admin-group=" + groupName};
  // pam_wrapper loads libpam without RTLD_DEEPBIND, which AddressSanitizer
  // cannot take, when told so: 1.1.4 (Debian 12) reads the variable under
  // uid_wrapper's name, 1.1.7 (Debian 13) under its own.
  app.server.env = {"LD_PRELOAD=" + wrapper, "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + dir + "/pam.d",
                    "UID_WRAPPER_DISABLE_DEEPBIND=1", "PAM_WRAPPER_DISABLE_DEEPBIND=1"};
  if (const char *asan = std::getenv("ASAN_OPTIONS"))
    app.server.env.push_back(std::string("ASAN_OPTIONS=") + asan +
                             ":fast_unwind_on_malloc=0:verify_asan_link_order=0");
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");

  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  ASSERT_EQ(error, "");
  Bytes raster = AppRaster({Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight)}, geometry);
  const std::string hostPort = std::string(ServerAddress) + ":" + std::to_string(app.server.port);
  const std::string printerUri = "ipp://" + hostPort + "/ipp/print/" + app.name;
  const std::string url = "https://" + hostPort + "/ipp/print/" + app.name;

  struct LoginCase
  {
    const char *what;
    std::string login;
    const char *httpCode;
    int pulses;
  };
  const LoginCase cases[] = {
      {"a user of the admin group", adminName + ":till-secret", "200", 1},
      {"a user outside the admin group", otherName + ":other-secret", "200", 0},
      {"a wrong password", adminName + ":guess", "401", 0},
  };
  // Posts request to path from the phone with the login; what the printer
  // got for it (nothing when it is refused, with httpCode) and its paper.
  auto postAndCollect = [&](ipp_t *request, const std::string &path, const std::string &login,
                            const Bytes &document, const std::string &httpCode, Paper *paper) {
    std::size_t before = FakePrinterConnections(app.device).size();
    PostedRequest posted = PostWithLogin(net.phone, dir, "https://" + hostPort + path, login, request, document);
    EXPECT_EQ(posted.httpCode, httpCode) << app.server.Log();
    Bytes printed;
    if (posted.httpCode != "200")
      return printed;
    EXPECT_EQ(posted.status, IPP_STATUS_OK);
    EXPECT_TRUE(CollectConnections(app.device, before, 60000, &printed)) << app.server.Log();
    *paper = DecodeStream(printed);
    EXPECT_TRUE(paper->ok) << paper->error;
    EXPECT_FALSE(InkRows(*paper).empty());
    return printed;
  };

  Bytes pulsedStream; // what the admin group's job sent: a command stream with a pulse
  for (const LoginCase &c : cases)
  {
    SCOPED_TRACE(c.what);
    ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "image/pwg-raster");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-drawer-1", nullptr, "before");
    Paper paper;
    Bytes printed = postAndCollect(request, "/ipp/print/" + app.name, c.login, raster, c.httpCode, &paper);
    if (printed.empty())
      continue;
    EXPECT_EQ(paper.drawerPulses[0], c.pulses);
    if (c.pulses)
      pulsedStream = printed;
  }

  // A printer whose default pulses drawer 2, and a command stream with a
  // drawer 1 pulse: with the admin group's login they pulse, with another
  // user's they do not.
  ASSERT_FALSE(pulsedStream.empty());
  ASSERT_EQ(AddPrinterThatPulsesAfter(app), "");
  struct DocumentCase
  {
    const char *what, *printer, *format;
    const Bytes *document;
    int drawer;
  };
  const DocumentCase documents[] = {
      {"the printer's drawer default", "after", "image/pwg-raster", &raster, 1},
      {"a command stream with a pulse", app.name.c_str(), CommandFormat, &pulsedStream, 0},
  };
  for (const DocumentCase &d : documents)
    for (const LoginCase &c : {cases[0], cases[1]})
    {
      SCOPED_TRACE(std::string(d.what) + ", " + c.what);
      const std::string path = "/ipp/print/" + std::string(d.printer);
      ipp_t *request = NewRequest(IPP_OP_PRINT_JOB, "ipp://" + hostPort + path);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, d.format);
      Paper paper;
      if (postAndCollect(request, path, c.login, *d.document, "200", &paper).empty())
        continue;
      EXPECT_EQ(paper.drawerPulses[d.drawer], c.pulses);
      EXPECT_EQ(paper.drawerPulses[1 - d.drawer], 0);
    }
  std::string log = app.server.Log();
  EXPECT_NE(
      log.find("pulse (before, 100 ms) sent for '" + std::string(PhoneAddress) + "' (user '" + adminName + "')"),
      std::string::npos)
      << log;
  EXPECT_NE(
      log.find("held back: the job came from '" + std::string(PhoneAddress) + "' (user '" + otherName + "')"),
      std::string::npos);

  // The drawer rule: the admin group's to change, no one else's; by the
  // settings page neither (the form is refused before it is read).
  wjtest::ProgramResult form = RunIn(
      net.phone, {"curl", "-sk", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", "-u",
                  otherName + ":other-secret", "-d", "wj-drawer-network-rule=any-client",
                  "https://" + hostPort + "/" + app.name + "/printing"});
  EXPECT_EQ(Text(form), "403");
  EXPECT_EQ(PrinterStrings(app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{"local-or-login"});
  for (const LoginCase &c : {LoginCase{"outside the group", otherName + ":other-secret", "403", 0},
                             LoginCase{"the admin group", adminName + ":till-secret", "200", 0}})
  {
    SCOPED_TRACE(c.what);
    ipp_t *request = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, printerUri);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "wj-drawer-network-rule-default", nullptr,
                 "any-client");
    PostedRequest posted = PostWithLogin(net.phone, dir, url, c.login, request, {});
    EXPECT_EQ(posted.httpCode, c.httpCode);
    const char *rule = posted.httpCode == "200" ? "any-client" : "local-or-login";
    EXPECT_EQ(PrinterStrings(app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{rule});
  }
}

// The phone finds the shared printer by DNS-SD, with the TXT keys and the
// subtypes IPP Everywhere, AirPrint and Mopria clients look for, and prints
// a PDF and a JPEG through the URI it found, with no login.  A second
// server on localhost alone is not announced at all.
TEST(SharedNetwork, PhoneFindsThePrinterAndPrints)
{
  ShopNetwork net;
  std::string skip = MakeShopNetworkWith(net, {"dbus-daemon", "avahi-daemon", "avahi-browse", "unshare", "gs"});
  if (!skip.empty())
    GTEST_SKIP() << skip;

  std::string dir = PrivateDir("mdns");
  PrivateAvahi serverAvahi, phoneAvahi;
  ASSERT_EQ(StartShopAvahi(net, dir, serverAvahi, phoneAvahi), "");

  // First the server on localhost alone, so that it had longer to be
  // announced than the shared one, which must be.
  AppWithPrinter counter;
  counter.server.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + serverAvahi.busAddress};
  ASSERT_EQ(StartAppWithPrinter(counter, "wj5300pos_80mm", "counter"), "");
  AppWithPrinter app;
  ASSERT_EQ(StartAnnouncedApp(app, serverAvahi), "");

  std::vector<FoundService> ipp = BrowseUntilFound(phoneAvahi, net.phone, app.name);
  const FoundService *found = FindService(ipp, app.name);
  ASSERT_NE(found, nullptr) << "not found by the phone:\n" << app.server.Log();
  // Every announcement the phone sees is at the address the server listens
  // on: not at the link's IPv6 address too, where nothing answers.
  for (const FoundService &service : ipp)
    if (service.name == app.name)
    {
      EXPECT_EQ(service.address, ServerAddress);
      EXPECT_EQ(service.port, app.server.port);
    }

  const struct
  {
    const char *key;
    const char *contains; // "" : present with any value
  } keys[] = {
      {"rp", "ipp/print/receipt"},
      {"ty", "WJ-5300 POS"},
      {"pdl", "image/pwg-raster"},
      {"pdl", "image/urf"},
      {"pdl", "application/pdf"},
      {"pdl", "image/jpeg"},
      {"pdl", "image/png"},
      {"URF", "W8"},
      {"kind", "receipt"},
      {"UUID", ""},
      {"TLS", ""},
      {"Color", "F"},
      {"Duplex", "F"},
      {"note", ""},
      {"adminurl", "/receipt"},
  };
  for (const auto &key : keys)
  {
    bool present = false;
    std::string value = found->Txt(key.key, &present);
    EXPECT_TRUE(present) << key.key;
    EXPECT_NE(value.find(key.contains), std::string::npos) << key.key << "=" << value;
  }
  for (const char *type : {"_universal._sub._ipp._tcp", "_print._sub._ipp._tcp", "_ipps._tcp"})
  {
    std::vector<FoundService> services = Browse(phoneAvahi, net.phone, type);
    EXPECT_NE(FindService(services, app.name), nullptr) << type;
    EXPECT_EQ(FindService(services, "counter"), nullptr) << type << ": the localhost server is announced";
  }
  EXPECT_EQ(FindService(ipp, "counter"), nullptr) << "the localhost server is announced";

  // A PDF and a JPEG through the advertised URI, without a login.
  std::string pdf = SourcePath("samples/receipt.pdf"), jpeg = dir + "/receipt.jpg";
  wjtest::ProgramRun gs(
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeggray", "-r203", "-sOutputFile=" + jpeg, pdf},
      {}, "", 60);
  gs.program = FindProgram("gs");
  ASSERT_EQ(wjtest::RunProgram(gs).status, 0);
  std::string uri = "ipp://" + found->address + ":" + std::to_string(found->port) + "/" + found->Txt("rp");
  for (const auto &document : {std::make_pair(pdf, "application/pdf"), std::make_pair(jpeg, "image/jpeg")})
  {
    SCOPED_TRACE(document.second);
    Bytes printed;
    ASSERT_EQ(PrintFrom(net.phone, uri, PrintJobTest(dir, "found", document.second, ""), document.first,
                        app.device, &printed),
              "")
        << app.server.Log();
    Paper paper = DecodeStream(printed);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_FALSE(InkRows(paper).empty());
  }
}

// With avahi-daemon running the device listing is PAPPL's as before: a
// socket printer announced on the shop's network is listed by DNS-SD, by
// the `devices` subcommand (which lists in its own process) and on the
// server's "Add Printer" page, with no word of missing discovery.
TEST(SharedNetwork, DeviceListingFindsNetworkPrintersWithAvahi)
{
  ShopNetwork net;
  std::string skip =
      MakeShopNetworkWith(net, {"dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish", "unshare"});
  if (!skip.empty())
    GTEST_SKIP() << skip;

  std::string dir = PrivateDir("listing");
  PrivateAvahi serverAvahi, phoneAvahi;
  ASSERT_EQ(StartShopAvahi(net, dir, serverAvahi, phoneAvahi), "");
  // A network receipt printer, announced from the phone's side of the link.
  wjtest::ChildSetup publish;
  publish.program = FindProgram("ip");
  publish.setEnv = {"DBUS_SYSTEM_BUS_ADDRESS=" + phoneAvahi.busAddress};
  publish.argv = {"ip", "netns", "exec", net.phone, "avahi-publish", "-s", "Kitchen Printer", "_pdl-datastream._tcp",
                  "9100"};
  struct Publisher
  {
    pid_t pid;
    ~Publisher()
    {
      if (pid > 0)
        wjtest::StopChild(pid, 10);
    }
  } publisher{wjtest::StartChild(publish)};
  ASSERT_GT(publisher.pid, 0);

  AppWithPrinter app;
  ASSERT_EQ(StartAnnouncedApp(app, serverAvahi), "");
  const std::string bus = "DBUS_SYSTEM_BUS_ADDRESS=" + serverAvahi.busAddress;
  // The announcement takes a moment to reach the server's daemon.
  RunResult devices;
  for (int i = 0; i < 30 && devices.output.find("Kitchen") == std::string::npos; ++i)
  {
    if (i)
      usleep(500 * 1000);
    devices = RunAppCommand(app.server, {"devices"}, {bus});
    ASSERT_EQ(devices.status, 0) << devices.output;
  }
  EXPECT_NE(devices.output.find("dnssd://Kitchen"), std::string::npos) << devices.output;
  EXPECT_EQ(devices.output.find("network discovery needs avahi-daemon"), std::string::npos) << devices.output;

  const std::string page = "https://127.0.0.1:" + std::to_string(app.server.port) + "/addprinter";
  wjtest::ProgramRun get({"curl", "-sk", "--max-time", "30", page}, {}, "", 60);
  get.program = FindProgram("curl");
  std::string shown = Text(wjtest::RunProgram(get));
  EXPECT_NE(shown.find("dnssd://Kitchen"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("network discovery needs avahi-daemon"), std::string::npos) << shown;
  EXPECT_TRUE(GetPrinterAttributes(app.uri) != nullptr) << app.server.Log();
}

// CUPS 2.4 on the phone (a private cupsd in its namespace, its clients on
// the phone's private bus) lists the shared printer as a driverless one
// and prints the sample PDF to it through an IPP Everywhere queue on the
// URI it found.
TEST(SharedNetwork, CupsOnThePhonePrintsDriverless)
{
  ShopNetwork net;
  std::string skip = MakeShopNetworkWith(
      net, {"dbus-daemon", "avahi-daemon", "avahi-browse", "unshare", "cupsd", "lpstat", "lp"});
  if (!skip.empty())
    GTEST_SKIP() << skip;

  std::string dir = PrivateDir("cups");
  PrivateAvahi serverAvahi, phoneAvahi;
  ASSERT_EQ(StartShopAvahi(net, dir, serverAvahi, phoneAvahi), "");
  AppWithPrinter app;
  ASSERT_EQ(StartAnnouncedApp(app, serverAvahi), "");
  std::vector<FoundService> ipp = BrowseUntilFound(phoneAvahi, net.phone, app.name);
  const FoundService *found = FindService(ipp, app.name);
  ASSERT_NE(found, nullptr) << app.server.Log();
  // The address avahi resolved: the phone's processes have no mDNS host
  // name lookup (that would be the machine's avahi).
  std::string uri = "ipp://" + found->address + ":" + std::to_string(found->port) + "/" + found->Txt("rp");

  // The scheduler and its clients are started from the phone's namespace,
  // with the phone's bus.
  int phoneNs = open(("/run/netns/" + net.phone).c_str(), O_RDONLY | O_CLOEXEC);
  int serverNs = open(("/run/netns/" + net.server).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(phoneNs >= 0 && serverNs >= 0);
  ASSERT_EQ(setns(phoneNs, CLONE_NEWNET), 0);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", phoneAvahi.busAddress.c_str(), 1);
  PrivateCupsd cupsd;
  std::string started = StartCupsd(cupsd);
  RunResult listed, added, printed;
  if (started.empty())
  {
    listed = RunCupsClient(cupsd, {"lpstat", "-e"});
    // A driverless queue on the URI the phone found.
    added = RunCupsClient(cupsd, {"lpadmin", "-p", "shop", "-E", "-v", uri, "-m", "everywhere"});
    if (added.status == 0)
      printed = RunCupsClient(cupsd, {"lp", "-d", "shop", ReadableCopy(SourcePath("samples/receipt.pdf"))});
  }
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  setns(serverNs, CLONE_NEWNET);
  close(phoneNs);
  close(serverNs);
  ASSERT_EQ(started, "");

  EXPECT_NE(listed.output.find(app.name), std::string::npos) << listed.output;
  ASSERT_EQ(added.status, 0) << added.output << cupsd.Log();
  ASSERT_EQ(printed.status, 0) << printed.output << cupsd.Log();
  Bytes bytes;
  ASSERT_TRUE(CollectConnections(app.device, 0, 120000, &bytes)) << cupsd.Log() << app.server.Log();
  Paper paper = DecodeStream(bytes);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_FALSE(InkRows(paper).empty());
}
