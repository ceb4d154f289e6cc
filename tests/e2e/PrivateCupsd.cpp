/*
 * Runs a cupsd of its own for end-to-end tests and prints through it with the CUPS client
 * programs. StartScheduler comes first: it fills the Scheduler with the folder, port, log path and
 * child pid that the other steps read. AddQueue and SubmitJob then run lpadmin and lp against that
 * port, while WaitForJob polls the scheduler over libcups. PrintToFile chains these three on a
 * file: queue and reads back what was written, turning their error text, -1 or 0 into a recorded
 * test failure.
 */
#include "PrivateCupsd.h"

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

namespace wje2e
{

namespace
{

// Connects and hangs up without sending anything: a completed TCP handshake is enough to show that
// something listens on the port.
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

// A private DataDir: the system's, except that model/ holds only this
// driver's PPDs, installed the way a package installs them, for lpinfo -m.
std::string MakeDataDir(const std::string &dir)
{
  std::string data = dir + "/data";
  std::string systemData = "/usr/share/cups";
  mkdir(data.c_str(), 0755);
  if (DIR *entries = opendir(systemData.c_str()))
  {
    while (dirent *entry = readdir(entries))
    {
      // model must not be linked: the mkdir below would then find it there, and the PPDs would be
      // copied through the link into the system's own folder.
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "model")
        symlink((systemData + "/" + name).c_str(), (data + "/" + name).c_str());
    }
    closedir(entries);
  }
  mkdir((data + "/model").c_str(), 0755);
  // This subfolder is the first part of the listing names, as in wj5300pos/wj5300pos.ppd.
  mkdir((data + "/model/wj5300pos").c_str(), 0755);
  for (const char *ppd : {"wj5300pos.ppd", "wj5300pos-58mm.ppd"})
    std::filesystem::copy_file(SourcePath(std::string("ppd/") + ppd), data + "/model/wj5300pos/" + ppd);
  return data;
}

} // namespace

Scheduler::~Scheduler()
{
  // pid is -1 before the start and again once cupsd was seen to exit. A cupsd that runs but never
  // answered keeps its pid and is still stopped here.
  if (pid > 0)
    wjtest::StopChild(pid, 10);
}

std::string MissingCupsProgram()
{
  for (const char *program : {"cupsd", "lpadmin", "lpinfo", "lp", "cupsfilter", "gs"})
    if (FindProgram(program).empty())
      return program;
  return "";
}

std::string StartScheduler(Scheduler &s)
{
  s.dir = MakeTempDir("cupsd", SchedulerCanEnter);
  // The umask can take bits from mkdir's mode, so tmp gets its sticky, world-writable mode from a
  // separate chmod.
  for (const char *sub : {"etc", "spool", "tmp", "state", "cache", "log"})
    mkdir((s.dir + "/" + sub).c_str(), 0755);
  // Filters run as lp and write their temporary files here.
  chmod((s.dir + "/tmp").c_str(), 01777);
  std::string serverBin = MakeServerBin(s.dir);
  std::string dataDir = MakeDataDir(s.dir);
  s.port = FreeLoopbackPort();
  s.errorLog = s.dir + "/log/error_log";
  s.output = s.dir + "/printer-output.bin";

  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // cupsd starts and reads it.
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
  // leaves this machine and nothing else can reach it.  The web interface
  // is on for the tests of its option pages.
  std::ofstream(s.dir + "/cupsd.conf") << "Listen 127.0.0.1:" << s.port << "\n"
                                       << "LogLevel debug\n"
                                          "Browsing No\n"
                                          "BrowseLocalProtocols none\n"
                                          "DefaultShared No\n"
                                          "WebInterface Yes\n"
                                          "MaxJobTime 300\n"
                                          "MaxLogSize 0\n"
                                          "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                          "</Policy>\n";

  std::string consoleLog = s.dir + "/log/console";
  wjtest::ChildSetup cupsd;
  cupsd.program = FindProgram("cupsd");
  cupsd.argv = {cupsd.program, "-f", "-c", s.dir + "/cupsd.conf", "-s", s.dir + "/cups-files.conf"};
  // Startup messages can come before cupsd opens its error log, so they go to a file that the
  // failure text below can quote.
  cupsd.stdoutFd = open(consoleLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cupsd.stderrFd = cupsd.stdoutFd;
  cupsd.ownProcessGroup = true;
  s.pid = wjtest::StartChild(cupsd);
  close(cupsd.stdoutFd);
  // Up to 300 tries 100 ms apart, so about 30 s before giving up.
  for (int i = 0; i < 300; ++i)
  {
    if (PortAnswers(s.port))
      return "";
    if (wjtest::ChildHasEnded(s.pid))
    {
      // Forget the ended child, so that the destructor does not try to stop it.
      s.pid = -1;
      return "cupsd exited: " + ReadFileText(consoleLog) + ReadFileText(s.errorLog);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "cupsd does not answer on port " + std::to_string(s.port);
}

std::string AddQueue(const Scheduler &s, const std::string &queue, const std::string &uri,
                     const std::string &model, const std::vector<std::string> &options)
{
  // -E after -p: before it, -E would ask for an encrypted connection.
  ProgramRun add{{FindProgram("lpadmin"), "-p", queue, "-E", "-v", uri}, s.Client(), "", 60};
  // Only a leading slash makes a path: /tmp/x.ppd goes to -P, while wj5300pos/wj5300pos.ppd has
  // its slash further on and goes to -m.
  add.argv.insert(add.argv.end(), {model.find('/') == 0 ? "-P" : "-m", model});
  for (const std::string &option : options)
    add.argv.insert(add.argv.end(), {"-o", option});
  ProgramResult added = RunProgram(add);
  if (added.status == 0)
    return "";
  return "lpadmin: " + added.err + s.Log();
}

int SubmitJob(const Scheduler &s, const std::string &queue, const std::string &document,
              const std::vector<std::string> &options, int copies)
{
  ProgramRun print{{FindProgram("lp"), "-d", queue}, s.Client(), "", 60};
  if (copies != 1)
    print.argv.insert(print.argv.end(), {"-n", std::to_string(copies)});
  for (const std::string &option : options)
    print.argv.insert(print.argv.end(), {"-o", option});
  print.argv.push_back(document);
  ProgramResult submitted = RunProgram(print);
  std::string reply(submitted.out.begin(), submitted.out.end());
  // For queue long, lp replies like "request id is long-7 (1 file(s))". The match is at "long-",
  // and skipping the name's 4 characters and the dash leaves atoi at 7, where it stops at the
  // space.
  std::size_t idAt = reply.find(queue + "-");
  if (submitted.status != 0 || idAt == std::string::npos)
    return -1;
  return std::atoi(reply.c_str() + idAt + queue.size() + 1);
}

int WaitForJob(const Scheduler &s, const std::string &queue, int jobId)
{
  http_t *http = httpConnect2("127.0.0.1", s.port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
  if (!http)
    return 0;
  int state = 0;
  // 1200 rounds with 50 ms pauses: at least 60 s, plus the time the requests and log reads take.
  for (int i = 0; i < 1200 && state == 0; ++i)
  {
    cups_job_t *jobs = nullptr;
    // All jobs, not just active ones, since a finished job leaves the active list. A failed
    // request gives a count of -1, which skips the loop, and the next round asks again.
    int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    // The IPP states from stopped upward are stopped, canceled, aborted and completed, so a
    // stopped job also ends the wait.
    for (int j = 0; j < count; ++j)
      if (jobs[j].id == jobId && jobs[j].state >= IPP_JSTATE_STOPPED)
        state = jobs[j].state;
    cupsFreeJobs(count, jobs);
    if (state == 0)
    {
      // Read only while the job has not ended, so a final state wins over the log. MaxLogSize 0
      // turns off log rotation, which keeps the whole log in this one file.
      if (s.Log().find("insecure") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  httpClose(http);
  return state;
}

Bytes PrintToFile(Scheduler &s, const std::string &queue, const std::string &model, const std::string &document,
                  const std::vector<std::string> &options, int copies)
{
  // The file is named after the queue, so each call on one scheduler needs a queue name of its own
  // to keep the outputs apart.
  std::string output = s.dir + "/" + queue + ".bin";
  std::string added = AddQueue(s, queue, "file://" + output, model);
  if (!added.empty())
  {
    ADD_FAILURE() << added;
    return {};
  }
  int jobId = SubmitJob(s, queue, document, options, copies);
  if (jobId < 0)
  {
    ADD_FAILURE() << "lp refused the job for " << queue;
    return {};
  }
  int state = WaitForJob(s, queue, jobId);
  // This also catches 0, when the wait gave up, so the file is read only after the job has
  // completed.
  if (state != IPP_JSTATE_COMPLETED)
  {
    ADD_FAILURE() << "job " << jobId << " on " << queue << " ended in state " << state << "\n" << s.Log();
    return {};
  }
  return ReadFileBytes(output);
}

} // namespace wje2e
