// The printer application shared on a shop's network: two network
// namespaces made by the test, the shop's server and a phone, on a veth
// pair with addresses of their own; nothing leaves them.  The test thread
// enters the server's namespace, so the app (as the server user) and the
// fake printer run there; the phone's requests come from ipptool and curl
// run in the phone's namespace.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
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
  int ownNamespace = -1; // the test thread's namespace before, to go back to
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
  std::string serverEnd = "wjs" + tag, phoneEnd = "wjp" + tag;
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "netns", "add", net.server},
      {"ip", "netns", "add", net.phone},
      {"ip", "link", "add", serverEnd, "netns", net.server, "type", "veth", "peer", "name", phoneEnd, "netns",
       net.phone},
      {"ip", "-n", net.server, "addr", "add", std::string(ServerAddress) + "/24", "dev", serverEnd},
      {"ip", "-n", net.phone, "addr", "add", std::string(PhoneAddress) + "/24", "dev", phoneEnd},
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
    if (result.status != 0)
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
  ASSERT_EQ(AddPrinter(app.server, "after", "wj5300pos_80mm", wjtest::FakePrinterUri(app.device)), "");
  ipp_t *set = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, PrinterUri(app.server, "after"));
  ippAddString(set, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "wj-drawer-2-default", nullptr, "after");
  IppPtr setResponse = DoRequest(PrinterUri(app.server, "after"), set);
  ASSERT_TRUE(setResponse && ippGetStatusCode(setResponse.get()) == IPP_STATUS_OK) << app.server.Log();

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
