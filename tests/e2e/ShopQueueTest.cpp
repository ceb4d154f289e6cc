// What a shop's admin meets through a private cupsd: queues made from the
// two models with their defaults, copies, long receipts, a 58 mm custom
// length, the web interface in German, a socket printer that is not asked
// for supply levels, and an upgrade of the package refreshing queues made
// from an older PPD.
#include "PrivateCupsd.h"

#include "CommandStream.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#ifndef WJ_E2E_PPD_UPDATER
#error "WJ_E2E_PPD_UPDATER must name the generated ppd-updaters file"
#endif
#ifndef WJ_E2E_POSTINST
#error "WJ_E2E_POSTINST must name the generated postinst"
#endif

using namespace wje2e;

namespace
{

constexpr const char *Model80 = "wj5300pos/wj5300pos.ppd";
constexpr const char *Model58 = "wj5300pos/wj5300pos-58mm.ppd";

// A started scheduler, or a skip or failure that says why not.
#define START_SCHEDULER(s)                                                                                        \
  do                                                                                                              \
  {                                                                                                               \
    std::string missing = MissingCupsProgram();                                                                   \
    if (!missing.empty())                                                                                         \
      GTEST_SKIP() << missing << " is not installed";                                                             \
    ASSERT_EQ(StartScheduler(s), "");                                                                             \
  } while (0)

// Printed rows of a paper: all but the feed at the end of the last page.
std::size_t PrintedRows(const Paper &paper)
{
  return paper.rows.size() >= 36 ? paper.rows.size() - 36 : 0;
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// ---------------------------------------------------------------- copies

// CUPS makes the copies (the PPD's cupsManualCopies), so the filter gets
// each copy as pages of its own, and the default zelCutPage cuts between
// every two of them; the default zelCutDoc cuts after the last.
TEST(ShopQueue, CopiesAndPagesAreCutApart)
{
  Scheduler s;
  START_SCHEDULER(s);
  struct Case
  {
    const char *name;
    std::string document;
    int copies;
  };
  const std::vector<Case> cases = {
      {"receipt PDF, two copies", SourcePath("samples/receipt.pdf"), 2},
      {"two-page text, one copy", WriteTwoOrdersText(s.dir), 1},
      {"two-page text, two copies", WriteTwoOrdersText(s.dir), 2},
  };
  int queueNumber = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Bytes stream = PrintToFile(s, "copies" + std::to_string(++queueNumber), Model80, c.document, {}, c.copies);
    ASSERT_FALSE(stream.empty());
    Paper paper = PlayStream(stream);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(StreamPaperDifference(stream, paper.rows), "");

    std::vector<RasterPage> pages = RenderRaster(s.dir, c.document, {});
    ASSERT_FALSE(pages.empty());
    // Uncollated, as CUPS makes copies unless the job asks for collate.
    std::vector<RasterPage> printed;
    for (const RasterPage &page : pages)
      printed.insert(printed.end(), std::size_t(c.copies), page);
    EXPECT_EQ(wjtest::PaperDifference(ExpectedPaper(printed, 2), paper.rows), "")
        << "the paper differs from the pages as rendered";

    std::vector<std::size_t> cuts;
    std::size_t row = 0;
    for (const RasterPage &page : printed)
      cuts.push_back(row += ExpectedPaper({page}, 2).size());
    EXPECT_EQ(paper.partialCuts, cuts) << "a partial cut after every page and copy";
    EXPECT_TRUE(paper.fullCuts.empty());
  }
}

// ---------------------------------------------------------------- paper

// An 80 x 400 mm PDF on the queue's default paper: at its own size, as
// wide as the print head, not shrunk to fit a page of A4's length.
TEST(ShopQueue, LongReceiptPrintsFullWidthAtTheDefaultSize)
{
  Scheduler s;
  START_SCHEDULER(s);
  Bytes stream = PrintToFile(s, "long", Model80, SourcePath("tests/e2e/data/long-frame.pdf"));
  ASSERT_FALSE(stream.empty());
  Paper paper = PlayStream(stream);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(paper.maxBandEnd, 72);
  // 400 mm at 203 dpi are 3197 rows; the frame's lines add a row or so.
  std::size_t rows = PrintedRows(paper);
  EXPECT_GE(rows, 3195u);
  EXPECT_LE(rows, 3200u);
  for (std::size_t r = 0; r < rows; ++r)
    ASSERT_TRUE(DotSet(paper.rows[r], 0) && DotSet(paper.rows[r], 575)) << "row " << r << " is not full width";
}

// A custom length on the 58 mm model prints the 58 mm head's 384 dots,
// placed as on the fixed 58 mm sizes.
TEST(ShopQueue, CustomLengthOn58mmPrintsTheHeadsWidth)
{
  Scheduler s;
  START_SCHEDULER(s);
  std::string frame = SourcePath("tests/e2e/data/frame.pdf");
  const std::vector<std::string> options = {"PageSize=Custom.58x120mm"};
  Bytes stream = PrintToFile(s, "custom58", Model58, frame, options);
  ASSERT_FALSE(stream.empty());
  Paper paper = PlayStream(stream);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(paper.maxBandEnd, 48);

  std::vector<RasterPage> pages = RenderRaster(s.dir, frame, options, "ppd/wj5300pos-58mm.ppd");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].header.cupsWidth, 384u);
  EXPECT_EQ(pages[0].header.cupsBytesPerLine, 48u);
  EXPECT_EQ(wjtest::PaperDifference(ExpectedPaper(pages, 2), paper.rows), "");
  // The frame, shrunk to the narrower head, touches its first and last dot.
  std::size_t rows = PrintedRows(paper);
  ASSERT_GT(rows, 400u);
  for (std::size_t r = 0; r < rows; ++r)
    ASSERT_TRUE(DotSet(paper.rows[r], 0) && DotSet(paper.rows[r], 383)) << "row " << r;
}

// ---------------------------------------------------------------- web interface

// One HTTP/1.0 exchange with the scheduler; the whole response.
std::string HttpExchange(int port, const std::string &request)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == ssize_t(request.size()))
  {
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      response.append(buffer, std::size_t(n));
  }
  close(fd);
  return response;
}

// The "Set Default Options" page of a queue as a browser asking for
// `language` gets it: the session cookie first, then the form's POST.
std::string DefaultOptionsPage(const Scheduler &s, const std::string &queue, const std::string &language)
{
  std::string first = HttpExchange(s.port, "GET /admin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  std::size_t at = first.find("org.cups.sid=");
  if (at == std::string::npos)
    return "no session cookie in: " + first.substr(0, 400);
  std::string sid = first.substr(at + 13, first.find_first_of(";\r\n", at) - at - 13);
  std::string body = "org.cups.sid=" + sid + "&OP=set-printer-options&printer_name=" + queue;
  return HttpExchange(s.port, "POST /admin HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                              "Cookie: org.cups.sid=" +
                                  sid +
                                  "\r\n"
                                  "Accept-Language: " +
                                  language +
                                  "\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The web interface localizes the PPD with its translations for the
// browser's language; lpoptions -l does not localize PPDs at all.  Each
// group's heading too, "General" (the group libcups makes for the options
// outside any group) among them.  The row of tab links above the headings
// shows the PPD's own texts in every language: CUPS 2.4 fills it before it
// localizes the PPD.
TEST(ShopQueue, WebInterfaceShowsTheOptionsInTheBrowsersLanguage)
{
  Scheduler s;
  START_SCHEDULER(s);
  ASSERT_EQ(AddQueue(s, "receipt", "file:///dev/null", Model80), "");
  struct Case
  {
    const char *language;
    std::vector<std::string> texts;
    std::vector<std::string> groups; // General, Receipt, Buzzer, Cash drawers
  };
  const std::vector<Case> cases = {
      {"de-DE,de;q=0.9",
       {"Papiergröße", "Breite", "Schnitt zwischen Seiten und Kopien", "Teilschnitt nach dem Druck",
        "Summer aus (kein Summerbefehl)", "Stummes Muster", "Impulsdauer Kassenschublade 2"},
       {"Allgemein", "Beleg", "Summer", "Kassenschubladen"}},
      {"fr-FR,fr;q=0.9",
       {"Coupe entre les pages et les copies", "Motif muet"},
       {"Général", "Ticket", "Avertisseur sonore", "Tiroirs-caisses"}},
      {"es-ES,es;q=0.9",
       {"Corte entre páginas y copias", "Patrón mudo"},
       {"General", "Recibo", "Zumbador", "Cajones portamonedas"}},
      {"en-US,en;q=0.9",
       {"Cut between pages and copies", "Buzzer off (no buzzer command)", "Pattern silent"},
       {"General", "Receipt", "Buzzer", "Cash drawers"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.language);
    std::string page = DefaultOptionsPage(s, "receipt", c.language);
    ASSERT_EQ(page.compare(0, 12, "HTTP/1.0 200"), 0) << page.substr(0, 400);
    for (const std::string &text : c.texts)
      EXPECT_NE(page.find(text), std::string::npos) << text;
    for (const std::string &group : c.groups)
      EXPECT_NE(page.find("<H3 ALIGN=\"CENTER\">" + group + "</H3>"), std::string::npos) << group;
  }
}

// The id of the queue's first job, once the scheduler lists one; -1 if
// none comes within the bound.
int FirstJobId(const Scheduler &s, const std::string &queue)
{
  http_t *http = httpConnect2("127.0.0.1", s.port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
  if (!http)
    return -1;
  int id = -1;
  for (int i = 0; i < 400 && id < 0; ++i)
  {
    cups_job_t *jobs = nullptr;
    int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    if (count > 0)
      id = jobs[0].id;
    cupsFreeJobs(count, jobs);
    if (id < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  httpClose(http);
  return id;
}

// "Print Test Page" of the web interface: CUPS's test page file becomes a
// short receipt, the head's width across, cut off at its end; the
// renderer, which would frame the whole 1 m default page, never runs.
TEST(ShopQueue, WebInterfaceTestPageIsAShortReceipt)
{
  Scheduler s;
  START_SCHEDULER(s);
  struct Model
  {
    const char *queue;
    const char *model;
    int headBytes;
  };
  const Model models[] = {{"receipt80", Model80, 72}, {"receipt58", Model58, 48}};
  for (const Model &m : models)
  {
    SCOPED_TRACE(m.model);
    std::string output = s.dir + "/" + m.queue + ".bin";
    ASSERT_EQ(AddQueue(s, m.queue, "file://" + output, m.model), "");
    std::string resource = std::string("/printers/") + m.queue;
    std::string first = HttpExchange(s.port, "GET " + resource + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::size_t at = first.find("org.cups.sid=");
    ASSERT_NE(at, std::string::npos) << first.substr(0, 400);
    std::string sid = first.substr(at + 13, first.find_first_of(";\r\n", at) - at - 13);
    std::string body = "org.cups.sid=" + sid + "&OP=print-test-page";
    std::string sent = HttpExchange(s.port, "POST " + resource +
                                                " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                                "Cookie: org.cups.sid=" +
                                                sid +
                                                "\r\n"
                                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                                "Content-Length: " +
                                                std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(sent.compare(0, 12, "HTTP/1.0 200"), 0) << sent.substr(0, 400);
    int job = FirstJobId(s, m.queue);
    ASSERT_GT(job, 0) << sent;
    ASSERT_EQ(WaitForJob(s, m.queue, job), IPP_JSTATE_COMPLETED) << s.Log();

    Bytes stream = ReadFileBytes(output);
    StreamParse parse;
    ASSERT_TRUE(ParseCommandStream(stream.data(), stream.size(), &parse)) << parse.error;
    StreamSummary summary = SummariseStream(parse);
    double millimetres = summary.rowsAdvanced * 25.4 / 203.0;
    EXPECT_GT(millimetres, 20.0) << FormatSummary(summary);
    EXPECT_LE(millimetres, 150.0) << FormatSummary(summary);
    EXPECT_EQ(summary.partialCuts + summary.fullCuts, 1) << FormatSummary(summary);
    auto end = std::find_if(parse.commands.begin(), parse.commands.end(),
                            [](const StreamCommand &c) { return c.kind == CommandKind::DocumentEnd; });
    ASSERT_NE(end, parse.commands.begin());
    ASSERT_NE(end, parse.commands.end());
    EXPECT_EQ(std::prev(end)->kind, CommandKind::FeedCutPartial) << "the cut ends the receipt";
    EXPECT_EQ(summary.widestBandEnd, m.headBytes) << "the ruler spans the head";
    std::string jobTag = "[Job " + std::to_string(job) + "] ";
    EXPECT_NE(s.Log().find(jobTag + "Started filter " + s.dir + "/serverbin/filter/wj5300pos-testpage"),
              std::string::npos)
        << s.Log();
    EXPECT_EQ(s.Log().find(jobTag + "Started filter /usr/lib/cups/filter/gstoraster"), std::string::npos);
  }
}

// ---------------------------------------------------------------- socket printer

// The socket printer's host: a loopback address of its own (all of 127/8
// is this machine), so that the SNMP listener below hears only this test's
// backend and not another test's socket printer on 127.0.0.1.
constexpr const char *PrinterHost = "127.0.161.1";

in_addr_t PrinterAddress()
{
  return inet_addr(PrinterHost);
}

// A printer on a loopback port that takes one job's bytes.
struct FakePrinter
{
  int listener = -1;
  int port = -1;
  std::thread thread;
  Bytes received;
  std::atomic<bool> done{false};

  bool Listen()
  {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = PrinterAddress();
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return false;
    port = ntohs(address.sin_port);
    return true;
  }

  std::string Uri() const
  {
    return std::string("socket://") + PrinterHost + ":" + std::to_string(port);
  }

  void TakeOneJob()
  {
    done = false;
    received.clear();
    thread = std::thread([this] {
      int fd = accept(listener, nullptr, nullptr);
      char buffer[65536];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
        received.insert(received.end(), buffer, buffer + n);
      if (fd >= 0)
        close(fd);
      done = true;
    });
  }

  ~FakePrinter()
  {
    if (listener >= 0)
      shutdown(listener, SHUT_RDWR);
    if (thread.joinable())
      thread.join();
    if (listener >= 0)
      close(listener);
  }
};

// Where CUPS's socket backend asks a printer for its supply levels: SNMP
// on UDP port 161 of the device's host, before it sends the job (two
// requests, a 2 s wait for each when nothing answers).  Each request is
// sent back as it came, an answer the backend cannot use: it then takes
// the printer for one without supplies and goes on at once.
struct SnmpListener
{
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::vector<Bytes> requests;

  // Empty when bound, else why not.
  std::string Bind()
  {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = PrinterAddress();
    address.sin_port = htons(161);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    {
      int error = errno;
      if (error == EACCES)
        return "binding UDP port 161 needs root";
      if (error == EADDRINUSE)
        return std::string("UDP port 161 is taken on ") + PrinterHost + " (an SNMP agent on all addresses?)";
      return std::string("cannot bind UDP ") + PrinterHost + ":161: " + std::strerror(error);
    }
    return pipe(wake) == 0 ? "" : std::string("pipe: ") + std::strerror(errno);
  }

  void Start()
  {
    requests.clear();
    thread = std::thread([this] {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      sockaddr_in from{};
      while (poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN))
        if (Receive(0, &from))
          sendto(fd, requests.back().data(), requests.back().size(), 0, reinterpret_cast<sockaddr *>(&from),
                 sizeof from);
    });
  }

  // The requests since Start.  A backend that has ended has sent all of
  // its datagrams, and loopback queues them before sendto returns: what
  // the thread has not read yet is still in the socket.
  std::vector<Bytes> Stop()
  {
    if (thread.joinable())
    {
      char byte = 0;
      while (write(wake[1], &byte, 1) != 1)
        ;
      thread.join();
      while (read(wake[0], &byte, 1) != 1)
        ;
    }
    while (fd >= 0 && Receive(MSG_DONTWAIT, nullptr))
      ;
    return requests;
  }

  ~SnmpListener()
  {
    Stop();
    for (int f : {fd, wake[0], wake[1]})
      if (f >= 0)
        close(f);
  }

  bool Receive(int flags, sockaddr_in *from)
  {
    unsigned char buffer[65536];
    socklen_t length = sizeof(sockaddr_in);
    ssize_t n =
        recvfrom(fd, buffer, sizeof buffer, flags, reinterpret_cast<sockaddr *>(from), from ? &length : nullptr);
    if (n < 0)
      return false;
    requests.emplace_back(buffer, buffer + n);
    return true;
  }
};

// An SNMPv1 GetRequest with CUPS's default community: the community
// string, then the request's tag.
bool IsSnmpGetRequest(const Bytes &datagram)
{
  static const Bytes marker = {0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xa0};
  return !datagram.empty() && datagram[0] == 0x30 &&
         std::search(datagram.begin(), datagram.end(), marker.begin(), marker.end()) != datagram.end();
}

// With cupsSNMPSupplies False the socket backend sends the job without
// first asking the printer's supply levels by SNMP, which takes 4 s when
// nothing answers (docs/performance.md measures it, bench/run-lp-latency.sh
// how long a receipt takes).  The test listens where the backend would ask
// and expects no request; a copy of the PPD with True proves the listener.
TEST(ShopQueue, SocketQueueSendsTheReceiptWithoutAskingForSupplies)
{
  SnmpListener snmp;
  std::string unbound = snmp.Bind();
  if (!unbound.empty())
    GTEST_SKIP() << unbound << ": cannot tell whether the socket backend asks for supply levels";
  Scheduler s;
  START_SCHEDULER(s);
  FakePrinter printer;
  ASSERT_TRUE(printer.Listen());
  std::string ppd = ReadFileText(SourcePath("ppd/wj5300pos.ppd"));
  ASSERT_NE(ppd.find("\n*cupsSNMPSupplies: False\n"), std::string::npos);
  std::string asking = s.dir + "/snmp-supplies.ppd";
  std::ofstream(asking) << Replace(ppd, "\n*cupsSNMPSupplies: False\n", "\n*cupsSNMPSupplies: True\n");
  ASSERT_EQ(AddQueue(s, "socket", printer.Uri(), Model80), "");
  ASSERT_EQ(AddQueue(s, "asking", printer.Uri(), asking), "");
  std::string receipt = SourcePath("samples/receipt.pdf");
  std::vector<Bytes> expected = ExpectedPaper(RenderRaster(s.dir, receipt, {}), 2);

  struct Job
  {
    const char *queue;
    bool asks;
  };
  int number = 0;
  for (const Job &job : {Job{"socket", false}, Job{"socket", false}, Job{"socket", false}, Job{"asking", true}})
  {
    SCOPED_TRACE("job " + std::to_string(++number) + " on " + job.queue);
    printer.TakeOneJob();
    snmp.Start();
    int jobId = SubmitJob(s, job.queue, receipt);
    ASSERT_GT(jobId, 0);
    // A bound for a hung job only.
    for (int i = 0; i < 6000 && !printer.done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(printer.done) << "the printer got no complete job in 60 s\n" << s.Log();
    printer.thread.join();
    EXPECT_EQ(WaitForJob(s, job.queue, jobId), IPP_JSTATE_COMPLETED);
    std::vector<Bytes> requests = snmp.Stop();
    if (job.asks)
    {
      ASSERT_FALSE(requests.empty()) << "the listener heard no SNMP request from a PPD that asks for supplies";
      for (const Bytes &request : requests)
        EXPECT_TRUE(IsSnmpGetRequest(request)) << request.size() << " bytes";
    }
    else
      EXPECT_EQ(requests.size(), 0u) << "the backend asked for supply levels by SNMP";

    Paper paper = PlayStream(printer.received);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(wjtest::PaperDifference(expected, paper.rows), "") << "the printer got another receipt";
  }
}

// ---------------------------------------------------------------- upgrade

// Installing or upgrading the package touches its file in
// /usr/share/cups/ppd-updaters, and dpkg then triggers the cups package's
// postinst, which refreshes the queues of every driver listed there.  dpkg
// triggers need the system's dpkg database and CUPS, so this test runs
// the same steps against a private cupsd: the package's own postinst, then
// the trigger's ppd_updater function taken from the cups package's
// postinst, with the package's ppd-updaters file, both pointed at the
// private scheduler.  A private scheduler's driver listing names the
// PPDs wj5300pos/... where the system's names /usr/share/ppd's lsb/usr/...
std::string PointAtScheduler(std::string script, const Scheduler &s)
{
  script = Replace(script, "/run/cups/cups.sock", s.Server());
  script = Replace(script, "/etc/cups/ppd", s.PpdDir());
  return Replace(script, "lsb/usr/wj5300pos/", "wj5300pos/");
}

std::string PpdLine(const std::string &ppd, const std::string &keyword)
{
  std::size_t at = ppd.find("\n*" + keyword + ":");
  return at == std::string::npos ? "" : ppd.substr(at + 1, ppd.find('\n', at + 1) - at - 1);
}

TEST(ShopQueue, PackageUpgradeRefreshesExistingQueues)
{
  const std::string cupsPostinst = "/var/lib/dpkg/info/cups.postinst";
  std::string debian = ReadFileText(cupsPostinst);
  std::size_t from = debian.find("ppd_updater () {");
  std::size_t to = debian.find("\n}\n", from);
  if (from == std::string::npos || to == std::string::npos || FindProgram("perl").empty())
    GTEST_SKIP() << "no PPD updater of Debian's cups package in " << cupsPostinst
                 << " (or no perl): the upgrade path is Debian's";
  std::string updater = debian.substr(from, to + 3 - from);

  Scheduler s;
  START_SCHEDULER(s);
  // Queues as 1.0 made them (one PPD for both rolls), one made from the
  // 58 mm model, and one of another driver.
  std::string old = SourcePath("tests/e2e/data/wj5300pos-1.0.ppd");
  std::string otherPpd = s.dir + "/other.ppd";
  std::ofstream(otherPpd) << Replace(ReadFileText(old), "WJ-5300 POS receipt printer", "Other receipt printer");
  ASSERT_EQ(AddQueue(s, "old80", "file:///dev/null", old, {"zelCutDoc=4"}), "");
  ASSERT_EQ(AddQueue(s, "old58", "file:///dev/null", old, {"PageSize=58x210mm", "zelBuzzer=2"}), "");
  ASSERT_EQ(AddQueue(s, "new58", "file:///dev/null", Model58, {"PageSize=58x150mm"}), "");
  ASSERT_EQ(AddQueue(s, "other", "file:///dev/null", otherPpd), "");
  std::string otherBefore = ReadFileText(s.PpdDir() + "/other.ppd");
  ASSERT_NE(PpdLine(ReadFileText(s.PpdDir() + "/old80.ppd"), "NickName"), "") << "no copy of the queue's PPD";

  std::string postinst = s.dir + "/postinst";
  std::ofstream(postinst) << PointAtScheduler(ReadFileText(WJ_E2E_POSTINST), s);
  ProgramResult configured = RunProgram({{"/bin/sh", postinst, "configure"}, s.Client(), "", 120});
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_NE(configured.err.find("Queue old58 now uses the 58 mm model"), std::string::npos) << configured.err;

  std::string trigger = s.dir + "/trigger";
  std::ofstream(trigger) << "tempfiles=\ntmpfile0=" << s.dir << "/lpinfo-m\n"
                         << "lpinfo -h " << s.Server() << " -m > $tmpfile0\n"
                         << PointAtScheduler(updater, s) << ". " << s.dir << "/ppd-updater\n"
                         << "ppd_updater \"${DRIVER_REGEXP}\" \"${GENNICKNAME_REGEXP}\"\n";
  std::ofstream(s.dir + "/ppd-updater") << PointAtScheduler(ReadFileText(WJ_E2E_PPD_UPDATER), s);
  ProgramResult triggered = RunProgram({{"/bin/sh", trigger}, s.Client(), "", 120});
  ASSERT_EQ(triggered.status, 0) << triggered.err;
  for (const char *queue : {"old80", "old58", "new58"})
    EXPECT_NE(triggered.err.find(std::string("PPD for printer ") + queue + " updated"), std::string::npos)
        << triggered.err;

  // New choices reach the queues; their defaults stay where they exist.
  struct Expected
  {
    const char *queue;
    const char *nickName;
    std::vector<std::string> lines;
  };
  const std::vector<Expected> expected = {
      {"old80",
       "WJ-5300 POS receipt printer, 80 mm roll",
       {"*DefaultPageSize: 80x297mm", "*DefaultzelCutDoc: 4", "*DefaultzelCutPage: 0", "*cupsSNMPSupplies: False",
        "*PageSize 80x1000mm/", "*de.Translation zelCutPage/"}},
      {"old58",
       "WJ-5300 POS receipt printer, 58 mm roll",
       {"*DefaultPageSize: 58x210mm", "*DefaultzelBuzzer: 2", "*cupsSNMPSupplies: False", "*PageSize 58x1000mm/"}},
      {"new58", "WJ-5300 POS receipt printer, 58 mm roll", {"*DefaultPageSize: 58x150mm"}},
  };
  for (const Expected &e : expected)
  {
    SCOPED_TRACE(e.queue);
    std::string ppd = ReadFileText(s.PpdDir() + "/" + e.queue + ".ppd");
    EXPECT_EQ(PpdLine(ppd, "NickName"), std::string("*NickName: \"") + e.nickName + "\"");
    for (const std::string &line : e.lines)
      EXPECT_NE(ppd.find("\n" + line), std::string::npos) << line;
  }
  EXPECT_EQ(ReadFileText(s.PpdDir() + "/old80.ppd").find("58x210mm"), std::string::npos);
  EXPECT_EQ(ReadFileText(s.PpdDir() + "/other.ppd"), otherBefore) << "another driver's queue was changed";
}

} // namespace
