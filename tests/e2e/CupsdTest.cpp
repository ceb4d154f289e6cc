// A private cupsd on loopback: its own configuration, spool, state and log
// folders under a temporary directory, a queue with this PPD on a file:
// device, jobs sent with lp and options.  A system CUPS is never touched.
#include "CupsChain.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace wje2e;
using wjtest::Concat;
using wjtest::Hex;

namespace
{

// A loopback port nobody listens on right now.
int FreeLoopbackPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool PortAnswers(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool answered = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

// The scheduler, started in the foreground as our child and stopped by its
// process id when the test ends, however it ends.
struct Scheduler
{
  std::string dir;
  int port = -1;
  pid_t pid = -1;
  std::string errorLog;
  std::string output; // the file: device

  ~Scheduler()
  {
    if (pid > 0)
      wjtest::StopChild(pid, 10);
  }

  std::string Server() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Log() const { return ReadFileText(errorLog); }
};

// A private DataDir: the system's, except that model/ holds only this PPD,
// installed the way a package installs it, for lpinfo -m to find.
std::string MakeDataDir(const std::string &dir)
{
  std::string data = dir + "/data";
  std::string systemData = "/usr/share/cups";
  mkdir(data.c_str(), 0755);
  if (DIR *entries = opendir(systemData.c_str()))
  {
    while (dirent *entry = readdir(entries))
    {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "model")
        symlink((systemData + "/" + name).c_str(), (data + "/" + name).c_str());
    }
    closedir(entries);
  }
  mkdir((data + "/model").c_str(), 0755);
  mkdir((data + "/model/wj5300pos").c_str(), 0755);
  std::filesystem::copy_file(SourcePath("ppd/wj5300pos.ppd"), data + "/model/wj5300pos/wj5300pos.ppd");
  return data;
}

// Writes the configuration and starts cupsd; empty error when it answers.
std::string StartScheduler(Scheduler &s)
{
  s.dir = MakeTempDir("cupsd", SchedulerCanEnter);
  for (const char *sub : {"etc", "spool", "tmp", "state", "cache", "log"})
    mkdir((s.dir + "/" + sub).c_str(), 0755);
  // Filters run as lp and write their temporary files here.
  chmod((s.dir + "/tmp").c_str(), 01777);
  std::string serverBin = MakeServerBin(s.dir);
  std::string dataDir = MakeDataDir(s.dir);
  s.port = FreeLoopbackPort();
  s.errorLog = s.dir + "/log/error_log";
  s.output = s.dir + "/printer-output.bin";

  std::ofstream(s.dir + "/cups-files.conf")
      << "ServerRoot " << s.dir << "/etc\n"
      << "RequestRoot " << s.dir << "/spool\n"
      << "TempDir " << s.dir << "/tmp\n"
      << "StateDir " << s.dir << "/state\n"
      << "CacheDir " << s.dir << "/cache\n"
      << "ServerBin " << serverBin << "\n"
      << "DataDir " << dataDir << "\n"
      << "ErrorLog " << s.errorLog << "\n"
      << "AccessLog " << s.dir << "/log/access_log\n"
      << "PageLog " << s.dir << "/log/page_log\n"
      << "FileDevice Yes\n"
      << "User lp\nGroup lp\nSystemGroup root\n";
  // Loopback only, no browsing or sharing, no authentication: nothing
  // leaves this machine and nothing else can reach it.
  std::ofstream(s.dir + "/cupsd.conf") << "Listen 127.0.0.1:" << s.port << "\n"
                                       << "LogLevel debug\n"
                                          "Browsing No\n"
                                          "BrowseLocalProtocols none\n"
                                          "DefaultShared No\n"
                                          "WebInterface No\n"
                                          "MaxJobTime 300\n"
                                          "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                          "</Policy>\n";

  std::string consoleLog = s.dir + "/log/console";
  wjtest::ChildSetup cupsd;
  cupsd.program = FindProgram("cupsd");
  cupsd.argv = {cupsd.program, "-f", "-c", s.dir + "/cupsd.conf", "-s", s.dir + "/cups-files.conf"};
  cupsd.stdoutFd = open(consoleLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cupsd.stderrFd = cupsd.stdoutFd;
  cupsd.ownProcessGroup = true;
  s.pid = wjtest::StartChild(cupsd);
  close(cupsd.stdoutFd);
  for (int i = 0; i < 300; ++i)
  {
    if (PortAnswers(s.port))
      return "";
    if (wjtest::ChildHasEnded(s.pid))
    {
      s.pid = -1;
      return "cupsd exited: " + ReadFileText(consoleLog) + ReadFileText(s.errorLog);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "cupsd does not answer on port " + std::to_string(s.port);
}

// Waits for the job to end: its final state, or 0 when the log reports an
// insecure filter (cupsd would then hold the job until MaxJobTime) or the
// bound passes.
int WaitForJob(const Scheduler &s, int jobId)
{
  http_t *http = httpConnect2("127.0.0.1", s.port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
  if (!http)
    return 0;
  int state = 0;
  for (int i = 0; i < 1200 && state == 0; ++i)
  {
    cups_job_t *jobs = nullptr;
    int count = cupsGetJobs2(http, &jobs, "wj5300pos", 0, CUPS_WHICHJOBS_ALL);
    for (int j = 0; j < count; ++j)
      if (jobs[j].id == jobId && jobs[j].state >= IPP_JSTATE_STOPPED)
        state = jobs[j].state;
    cupsFreeJobs(count, jobs);
    if (state == 0)
    {
      if (s.Log().find("insecure") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  httpClose(http);
  return state;
}

enum class Cut
{
  None,
  AtStart,
  AtEnd,
  BetweenPages,
};

struct Job
{
  const char *name;
  std::string document;
  std::vector<std::string> options; // -o values
  int cutPosition;
  Bytes start; // the stream's first bytes
  Bytes end;   // the stream's last bytes
  Cut fullCut;
  Cut partialCut;
};

TEST(PrivateCupsd, JobsPrintWithTheirOptions)
{
  for (const char *program : {"cupsd", "lpadmin", "lpinfo", "lp", "cupsfilter", "gs"})
    if (FindProgram(program).empty())
      GTEST_SKIP() << program << " is not installed";

  Scheduler scheduler;
  std::string started = StartScheduler(scheduler);
  ASSERT_EQ(started, "");
  std::vector<std::string> client = {"CUPS_SERVER=" + scheduler.Server()};

  // The driver listing finds the PPD and reads its model name.
  ProgramResult models = RunProgram({{FindProgram("lpinfo"), "-m"}, client, "", 60});
  ASSERT_EQ(models.status, 0) << models.err;
  std::string listing(models.out.begin(), models.out.end());
  EXPECT_NE(listing.find("wj5300pos/wj5300pos.ppd WJ-5300 POS receipt printer\n"), std::string::npos) << listing;

  // -E after -p: before it, -E would ask for an encrypted connection.
  ProgramResult added = RunProgram({{FindProgram("lpadmin"), "-p", "wj5300pos", "-E", "-v",
                                     "file://" + scheduler.output, "-m", "wj5300pos/wj5300pos.ppd"},
                                    client,
                                    "",
                                    60});
  ASSERT_EQ(added.status, 0) << added.err << scheduler.Log();

  const Bytes pageStart = wjtest::FirstPageStartPlain;
  const std::vector<Job> jobs = {
      {"receipt PDF, drawers, buzzer and full cut",
       SourcePath("samples/receipt.pdf"),
       {"PageSize=80x150mm", "zelCutDoc=4", "zelDrawer1=1", "zelTimeOfPulseDrawer1=200", "zelDrawer2=2",
        "zelTimeOfPulseDrawer2=50", "zelBuzzer=2", "zelBuzPattern=3", "zelBuzRepeat=2"},
       2,
       Concat({wjtest::JobStartPlain, Hex("1B 70 00 64 64"), pageStart}),
       Concat({Hex("1D 56 41 00"), wjtest::DocumentEndPlain, Hex("1B 70 01 19 19 1B 70 03 64 64 02 1B 40")}),
       Cut::AtEnd,
       Cut::None},
      {"plain text, top of form, cut before, buzzer first",
       WriteOrderText(scheduler.dir),
       {"PageSize=80x100mm", "zelTopOfForm=45", "zelCutDoc=2", "zelCutPosition=3", "zelBuzzer=1",
        "zelBuzPattern=0"},
       3,
       Concat({wjtest::JobStartPlain, Hex("1B 70 03 00 00 00"), wjtest::FirstPageStartTopOfForm, Hex("1D 56 41 00")}),
       wjtest::JobEndPlain,
       Cut::AtStart,
       Cut::None},
      {"PNG image, partial cut before",
       SourcePath("tests/e2e/data/badge.png"),
       {"PageSize=80x150mm", "zelCutDoc=1"},
       2,
       Concat({wjtest::JobStartPlain, pageStart, Hex("1D 56 42 00")}),
       Concat({Hex("1B 4A 24"), wjtest::JobEndPlain}),
       Cut::None,
       Cut::AtStart},
      {"two-page text, full cut between the pages",
       WriteTwoOrdersText(scheduler.dir),
       {"PageSize=80x100mm", "zelCutPage=2", "zelCutDoc=0"},
       2,
       Concat({wjtest::JobStartPlain, pageStart}),
       Concat({Hex("1B 4A 24"), wjtest::JobEndPlain}),
       Cut::BetweenPages,
       Cut::None},
  };

  for (const Job &job : jobs)
  {
    SCOPED_TRACE(job.name);
    unlink(scheduler.output.c_str());
    ProgramRun print{{FindProgram("lp"), "-d", "wj5300pos"}, client, "", 60};
    for (const std::string &option : job.options)
      print.argv.insert(print.argv.end(), {"-o", option});
    print.argv.push_back(job.document);
    ProgramResult submitted = RunProgram(print);
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    std::string reply(submitted.out.begin(), submitted.out.end());
    std::size_t idAt = reply.find("wj5300pos-");
    ASSERT_NE(idAt, std::string::npos) << reply;
    int jobId = std::atoi(reply.c_str() + idAt + 10);

    int state = WaitForJob(scheduler, jobId);
    std::string log = scheduler.Log();
    ASSERT_EQ(log.find("insecure"), std::string::npos) << log;
    ASSERT_EQ(state, IPP_JSTATE_COMPLETED) << log;

    std::string jobTag = "[Job " + std::to_string(jobId) + "] ";
    EXPECT_NE(log.find(jobTag + "Started filter " + scheduler.dir + "/serverbin/filter/rastertowj5300pos"),
              std::string::npos);
    EXPECT_NE(log.find(jobTag + "zeltopos StartPage"), std::string::npos) << "filter messages missing from the log";

    Bytes stream = ReadFileBytes(scheduler.output);
    EXPECT_TRUE(StartsWith(stream, job.start))
        << wjtest::ToHex(Bytes(stream.begin(), stream.begin() + long(std::min<std::size_t>(stream.size(), 40))));
    EXPECT_TRUE(EndsWith(stream, job.end))
        << wjtest::ToHex(Bytes(stream.end() - long(std::min<std::size_t>(stream.size(), 40)), stream.end()));

    Paper paper = PlayStream(stream);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(StreamPaperDifference(stream, paper.rows), "");
    EXPECT_LE(paper.maxBandEnd, 72);
    std::vector<RasterPage> rendered = RenderRaster(scheduler.dir, job.document, job.options);
    ASSERT_FALSE(rendered.empty());
    std::vector<Bytes> expected = ExpectedPaper(rendered, job.cutPosition);
    EXPECT_EQ(paper.rows.size(), expected.size());
    EXPECT_EQ(wjtest::PaperDifference(expected, paper.rows), "") << "the paper differs from the document as rendered";

    // Where the paper was cut, in rows of paper above the cut.
    auto cutRows = [&](Cut cut) -> std::vector<std::size_t> {
      switch (cut)
      {
      case Cut::AtStart:
        return {0};
      case Cut::AtEnd:
        return {paper.rows.size()};
      case Cut::BetweenPages:
        return {ExpectedPaper({rendered.front()}, job.cutPosition).size()};
      case Cut::None:
        break;
      }
      return {};
    };
    if (job.fullCut == Cut::BetweenPages)
    {
      EXPECT_EQ(rendered.size(), 2u);
    }
    EXPECT_EQ(paper.fullCuts, cutRows(job.fullCut));
    EXPECT_EQ(paper.partialCuts, cutRows(job.partialCut));
  }
}

} // namespace
