/*
 * Runs the printer application, a private cupsd and client commands as child processes for tests,
 * talks to them over IPP on the loopback address, and turns what a fake printer received into
 * something a test can compare. The usual path starts a server, adds a printer, builds raster from
 * a Picture for a PageGeometry, submits it, waits for the job's end and collects the bytes of the
 * printer's connection. Those bytes are then decoded to paper rows or compared with the project
 * filter's output. Servers and commands go through StartProcess, each in its own process group and
 * as ServerUser, and a server's files live in a private folder. Functions that start or compare
 * something mostly return an error text, which is empty on success.
 */
#include "AppHarness.h"

#include "CommandStream.h"
#include "ProcessWatchdog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef WJ_APP_SOURCE_DIR
#error "WJ_APP_SOURCE_DIR must name the source tree"
#endif
#ifndef WJ_APP_PROGRAM
#error "WJ_APP_PROGRAM must name the printer application"
#endif

namespace wjapp
{

namespace
{

void Sleep(int milliseconds)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// What the child of StartProcess needs, all made before the fork: the test
// process has other threads, and one of them may hold the allocator's or
// the environment's lock at the fork, which a child that allocated would
// wait on for ever (a server that never starts, and no word in its log).
struct ChildPlan
{
  // The text that argv and envp are made from; it stays in the plan so that it lives until the
  // exec.
  std::vector<std::string> args, env;
  std::vector<char *> argv, envp;
  std::vector<int> moved; // launch.keepFds, moved above what dup2 clobbers
};

// The child side of StartProcess: descriptors, user, directory, exec; only
// async-signal-safe calls.
[[noreturn]] void ExecChild(const ProcessLaunch &launch, const RunAs &user, ChildPlan &plan)
{
  // Makes the child the leader of a group whose id is its own pid, which is what kill(-pid) in
  // StopProcess and RunAsServerUser addresses. Without it that kill would miss whatever the child
  // has started.
  setpgid(0, 0);
  // Descriptors to keep move to 3, 4, ... first, above anything dup2 below
  // may clobber.
  for (std::size_t i = 0; i < launch.keepFds.size(); ++i)
    plan.moved[i] = fcntl(launch.keepFds[i], F_DUPFD_CLOEXEC, 100);
  int in = open("/dev/null", O_RDONLY);
  // Opened before the user is dropped, so the log's folder need not be writable for that user.
  // O_APPEND keeps the output of a server started again in the same folder behind that of its
  // earlier run.
  int out = open(launch.logPath.empty() ? "/dev/null" : launch.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Each setup step has its own exit status: 126 for the descriptors, 125 for the user, 124 for
  // the directory and 127 for the exec. The status is how the parent can tell them apart, since
  // StartProcess has already returned true.
  if (in < 0 || out < 0)
    _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  // keepFds {12, 7} reach the program as 3 and 4, in the order of the list. dup2 clears
  // close-on-exec on its copy, so these survive the exec, while the copies at 100 and above are
  // closed below.
  for (std::size_t i = 0; i < plan.moved.size(); ++i)
    dup2(plan.moved[i], 3 + static_cast<int>(i));
  // Nothing else of the test process's (a fake printer's connection held
  // here would keep the printer from seeing the job's end).
  unsigned firstClosed = 3 + static_cast<unsigned>(plan.moved.size());
  // Where the kernel does not know close_range, the loop closes descriptors one by one up to 4095.
  // Closing one that is not open merely fails and does no harm.
  if (close_range(firstClosed, ~0U, 0) != 0)
    for (int fd = static_cast<int>(firstClosed); fd < 4096; ++fd)
      close(fd);
  if (user.drop)
  {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or its gid.
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
      _exit(125);
  }
  // Done after the user is dropped, so a folder that this user cannot enter fails here with 124.
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
    _exit(124);
  // An ignored signal stays ignored across exec, whereas a handler is reset. If the test process
  // ignores SIGPIPE, the program would otherwise inherit that and behave differently from one
  // started by a shell.
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  // execve does not search PATH, so argv[0] has to be a path; this is why callers go through
  // FindProgram or AppProgram.
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  // Reached when the exec failed. _exit skips the atexit handlers and the buffered output that the
  // child copied from the test process.
  _exit(127);
}

// Opens a blocking IPv4 connection to the URI's host with a 30 second limit, and puts the path
// that the HTTP request needs into *resource. Returns nullptr when the URI cannot be split,
// leaving *resource as it was, or when nothing listens there. The caller closes the connection.
http_t *ConnectTo(const std::string &uri, std::string *resource)
{
  char scheme[32], userpass[256], host[256], path[1024];
  int port = 0;
  // Statuses below OK are errors; those above it are mere warnings, such as a missing port or
  // resource, and are accepted.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host,
                      sizeof host, &port, path, sizeof path) < HTTP_URI_STATUS_OK)
    return nullptr;
  *resource = path;
  return httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
}

} // namespace

// `target` is the name of the attribute that carries the URI, such as printer-uri, not an address.
// The caller owns the request until it hands it to DoRequest or to libcups.
ipp_t *NewRequest(ipp_op_t op, const std::string &printerUri, const char *target)
{
  ipp_t *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, target, nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  return request;
}

// Takes over the request whatever happens: cupsDoRequest and cupsDoFileRequest free it, and the
// path without a connection deletes it here. `document` is a file's path, empty for none. A null
// result means that no response came; a response may still carry an error status, which the caller
// has to check.
IppPtr DoRequest(const std::string &uri, ipp_t *request, const std::string &document)
{
  std::string resource;
  http_t *http = ConnectTo(uri, &resource);
  if (!http)
  {
    ippDelete(request);
    return nullptr;
  }
  IppPtr response(document.empty() ? cupsDoRequest(http, request, resource.c_str())
                                   : cupsDoFileRequest(http, request, resource.c_str(), document.c_str()));
  httpClose(http);
  return response;
}

namespace
{

// Empty text and signs do not count as digits, so "-5" is refused here and AddJobAttribute sends
// it as a keyword.
bool AllDigits(const std::string &text)
{
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Vendor attributes and enums take the type of the printer's
// NAME-supported (libcups' encoder turns an enum keyword into 0); the other
// standard ones go through libcups' own encoder, which knows their types.
void AddJobAttribute(ipp_t *request, ipp_t *printer, const JobAttribute &attribute)
{
  // Without the printer's attributes `supported` stays null, and the value goes through libcups'
  // encoder, vendor names included.
  ipp_attribute_t *supported =
      printer ? ippFindAttribute(printer, (attribute.name + "-supported").c_str(), IPP_TAG_ZERO) : nullptr;
  bool vendor = attribute.name.rfind("wj-", 0) == 0;
  if (!supported || (!vendor && ippGetValueTag(supported) != IPP_TAG_ENUM))
  {
    cupsEncodeOption(request, IPP_TAG_JOB, attribute.name.c_str(), attribute.value.c_str());
    return;
  }
  const char *name = attribute.name.c_str();
  switch (ippGetValueTag(supported))
  {
  case IPP_TAG_INTEGER:
  case IPP_TAG_RANGE:
    if (AllDigits(attribute.value))
    {
      ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, name, std::atoi(attribute.value.c_str()));
      return;
    }
    break;
  case IPP_TAG_BOOLEAN:
    if (attribute.value == "true" || attribute.value == "false")
    {
      ippAddBoolean(request, IPP_TAG_JOB, name, attribute.value == "true");
      return;
    }
    break;
  case IPP_TAG_ENUM:
    // A number is sent as it stands and a keyword is looked up: print-quality "high" becomes 5.
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_ENUM, name,
                  AllDigits(attribute.value) ? std::atoi(attribute.value.c_str()) : ippEnumValue(name, attribute.value.c_str()));
    return;
  default:
    break;
  }
  // Reached by vendor keywords and by values that do not fit the supported type. "maybe" for a
  // boolean still goes out, as a keyword, so that a test can see how the server answers a value of
  // the wrong syntax.
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, attribute.value.c_str());
}

// Asks the printer for its attributes first, over a connection of its own, because AddJobAttribute
// picks the value types from them. The caller owns the result; libcups frees it when it is passed
// to a cupsDo... call, but not when it is passed to cupsSendRequest.
ipp_t *JobRequest(ipp_op_t op, const std::string &printerUri, const std::string &format,
                  const JobAttributes &attributes)
{
  IppPtr printer = GetPrinterAttributes(printerUri);
  ipp_t *request = NewRequest(op, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "receipt");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
  // An operation attribute, so it goes before the job group.
  for (const JobAttribute &attribute : attributes)
    if (attribute.name == "ipp-attribute-fidelity")
      ippAddBoolean(request, IPP_TAG_OPERATION, attribute.name.c_str(), attribute.value == "true");
  for (const JobAttribute &attribute : attributes)
    if (attribute.name != "ipp-attribute-fidelity")
      AddJobAttribute(request, printer.get(), attribute);
  return request;
}

// Has to run before the thread makes another libcups request, because cupsLastError and
// cupsLastErrorString describe the thread's latest one. Without a response that error is the
// status; with one, the response's own status replaces it. The response stays the caller's.
SubmitResult ReadSubmitResult(ipp_t *response)
{
  SubmitResult result;
  result.status = cupsLastError();
  result.message = cupsLastErrorString();
  if (!response)
    return result;
  result.status = ippGetStatusCode(response);
  if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
    result.jobId = ippGetInteger(id, 0);
  // Group separators are attributes without a name, hence the check before the name is copied.
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
    if (ippGetGroupTag(a) == IPP_TAG_UNSUPPORTED_GROUP && ippGetName(a))
      result.unsupported.push_back(ippGetName(a));
  return result;
}

std::string ServerEnvDir(const AppServer &server, const char *sub)
{
  return server.dir + "/" + sub;
}

// `leaks` names the LeakSanitizer suppressions for a sanitized build
// (tests/app/lsan-*.supp); a plain build ignores them.
std::vector<std::string> AppEnvironment(const AppServer &server, const std::string &leaks)
{
  // The control socket goes to $TMPDIR, anything PAPPL keeps per user to
  // $HOME: both private, so that parallel servers never meet.
  std::vector<std::string> env = {"HOME=" + ServerEnvDir(server, "home"),
                                  "XDG_CONFIG_HOME=" + ServerEnvDir(server, "home/.config"),
                                  "TMPDIR=" + ServerEnvDir(server, "tmp"),
                                  "LANG=C",
                                  "LC_ALL=C",
                                  "LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                      ReadableCopy(SourcePath("tests/app/lsan-" + leaks + ".supp"))};
  // The suppressions name PAPPL's frames, which only the slow unwinder
  // sees: the libraries have no frame pointers.
  if (const char *asan = std::getenv("ASAN_OPTIONS"))
    env.push_back(std::string("ASAN_OPTIONS=") + asan + ":fast_unwind_on_malloc=0");
  return env;
}

// The sample's header is kept beside its pixels because FilterRaster uses it as the template for
// the pages it writes.
struct SampleHeader
{
  cups_page_header2_t header{};
  Picture picture;
};

// Reads the first page of the sample file once and keeps it for the life of the process. No error
// is raised: if the file cannot be read, the header is zeroed or the picture has few or no rows,
// and a comparison made with it shows that.
const SampleHeader &Sample()
{
  static SampleHeader sample = [] {
    SampleHeader s;
    int fd = open(SourcePath("samples/receipt.ras").c_str(), O_RDONLY);
    cups_raster_t *ras = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
    if (ras && cupsRasterReadHeader2(ras, &s.header))
    {
      s.picture.bytesPerLine = static_cast<int>(s.header.cupsBytesPerLine);
      for (unsigned y = 0; y < s.header.cupsHeight; ++y)
      {
        Bytes line(s.header.cupsBytesPerLine);
        if (cupsRasterReadPixels(ras, line.data(), s.header.cupsBytesPerLine) == 0)
          break;
        s.picture.rows.push_back(line);
      }
    }
    if (ras)
      cupsRasterClose(ras);
    if (fd >= 0)
      close(fd);
    return s;
  }();
  return sample;
}

// The leftmost dot is the high bit of a byte: x = 10 looks at byte 1 with the mask 0x20. Dots
// beyond the row's end count as white, but x must not be negative, which ComparePictures checks
// before it calls.
bool Dot(const Bytes &row, int x)
{
  std::size_t byte = static_cast<std::size_t>(x / 8);
  return byte < row.size() && (row[byte] & (0x80 >> (x % 8))) != 0;
}

} // namespace

// ---------------------------------------------------------------- processes

const RunAs &ServerUser()
{
  // Worked out once. When the tests do not run as root, or there is no account named nobody, drop
  // stays false and the processes run as the test's own user.
  static RunAs user = [] {
    RunAs u{getuid(), getgid(), false};
    if (geteuid() == 0)
    {
      // nobody owns nothing on the system, so a server running as it can
      // write only to the private folders handed to it.
      if (const passwd *pw = getpwnam("nobody"))
      {
        u.uid = pw->pw_uid;
        u.gid = pw->pw_gid;
        u.drop = true;
      }
    }
    return u;
  }();
  return user;
}

// Makes a temporary folder and hands it to ServerUser's account, so that a process which has given
// up root can create files in it. Mode 0755 lets the test's own user and others read what is
// written there. Returns an empty string when the folder cannot be made or handed over.
std::string PrivateDir(const std::string &tag)
{
  std::string dir;
  try
  {
    dir = wjtest::MakeTempDir("app-" + tag, 0755);
  }
  catch (const std::runtime_error &)
  {
    return "";
  }
  const RunAs &user = ServerUser();
  if (user.drop && chown(dir.c_str(), user.uid, user.gid) != 0)
    return "";
  return dir;
}

// Prepares everything that allocates, forks, and registers the child with the watchdog. True means
// just that the fork worked: a missing program or folder shows up later as an early exit with one
// of ExecChild's statuses.
bool StartProcess(Process &process, const ProcessLaunch &launch)
{
  process.logPath = launch.logPath;
  const RunAs &user = ServerUser();
  ChildPlan plan;
  plan.args = launch.argv;
  plan.env = wjtest::EnvironmentWith(launch.env);
  plan.argv = wjtest::Pointers(plan.args);
  plan.envp = wjtest::Pointers(plan.env);
  // Sized here so that the child merely fills in the entries and does not allocate.
  plan.moved.resize(launch.keepFds.size());
  process.pid = fork();
  if (process.pid < 0)
    return false;
  // ExecChild does not return, so everything after this line runs in the parent.
  if (process.pid == 0)
    ExecChild(launch, user, plan);
  // The group is made on both sides, so that it exists before the watchdog
  // or a stop may have to kill it.
  setpgid(process.pid, process.pid);
  wjtest::WatchChild(process.pid);
  return true;
}

// Asks the process to end, then forces it after waitMs, and returns the raw wait status, to be
// read with WIFEXITED and the like. Returns -1 if nothing is running. Setting pid to -1 makes a
// second call, such as the one from a destructor after an explicit stop, do nothing.
int StopProcess(Process &process, int signal, int waitMs)
{
  if (process.pid <= 0)
    return -1;
  int status = 0;
  // The signal goes to the process alone, so that it can shut its own children down in order; the
  // whole group is killed if that takes too long.
  kill(process.pid, signal);
  for (int waited = 0; waited < waitMs; waited += 20)
  {
    // What the process started and left in its group (Ghostscript, a
    // private server) ends with it.
    if (wjtest::ReapWatchedChild(process.pid, &status, false, true))
    {
      process.pid = -1;
      return status;
    }
    Sleep(20);
  }
  kill(-process.pid, SIGKILL);
  wjtest::ReapWatchedChild(process.pid, &status, true, true);
  process.pid = -1;
  return status;
}

// Not a plain query: a process that has ended is reaped here, its exit status is dropped and pid
// becomes -1, so a later StopProcess returns -1.
bool ProcessRunning(Process &process)
{
  if (process.pid <= 0)
    return false;
  int status = 0;
  if (wjtest::ReapWatchedChild(process.pid, &status, false, true))
  {
    process.pid = -1;
    return false;
  }
  return true;
}

// Runs a command to its end and returns its exit status with stdout and stderr in one text. The
// status keeps its initial value when the command could not be started, ran out of time or was
// ended by a signal; after a timeout the output so far is still returned.
RunResult RunAsServerUser(const ProcessLaunch &launch, int timeoutSeconds)
{
  RunResult result;
  ProcessLaunch run = launch;
  std::string dir = PrivateDir("run");
  // Replaces any logPath of the caller with a file in a fresh folder, so that the output read back
  // is this run's alone.
  run.logPath = dir + "/output";
  Process process;
  if (!StartProcess(process, run))
    return result;
  int status = 0;
  // The steady clock, so that a change of the system time neither shortens nor stretches the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ended = false;
  // A subcommand that finds no server starts a private one, in the
  // command's process group, and leaves it running: the group goes with
  // the command.
  while (!ended && std::chrono::steady_clock::now() < deadline)
  {
    if (wjtest::ReapWatchedChild(process.pid, &status, false, true))
      ended = true;
    else
      Sleep(20);
  }
  if (!ended)
  {
    kill(-process.pid, SIGKILL);
    wjtest::ReapWatchedChild(process.pid, &status, true, true);
  }
  else if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  // Read after the command has been reaped or killed with its group, so that the output is no
  // longer growing.
  result.output = ReadFileText(run.logPath);
  return result;
}

bool WriteBytes(const std::string &path, const Bytes &bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string SourcePath(const std::string &relative)
{
  return std::string(WJ_APP_SOURCE_DIR) + "/" + relative;
}

// Copies a file to a folder that ServerUser can read, since a build or source tree under a private
// home may be closed to that account. A path is copied once per test process and the lock lets
// tests on several threads share the map. If the copy fails, the original path is returned and not
// remembered, so the next call tries again.
std::string ReadableCopy(const std::string &path)
{
  static std::mutex lock;
  static std::map<std::string, std::string> copies;
  std::lock_guard<std::mutex> guard(lock);
  auto found = copies.find(path);
  if (found != copies.end())
    return found->second;
  static const std::string dir = PrivateDir("files");
  // The number keeps files of the same name from different folders apart: with two copies already
  // made, a/receipt.ras becomes 2-receipt.ras.
  std::string copy = dir + "/" + std::to_string(copies.size()) + "-" + path.substr(path.find_last_of('/') + 1);
  std::error_code error;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
  // The source's mode is kept and read permission added for everyone: 0640 becomes 0644, and a
  // program's 0755 stays, so that AppProgram's copy can be executed.
  struct stat st;
  if (error || stat(path.c_str(), &st) != 0 || chmod(copy.c_str(), (st.st_mode & 0777) | 0444) != 0)
    return path; // the original then, which serves where the tree is readable
  copies.emplace(path, copy);
  return copy;
}

// ---------------------------------------------------------------- the app

ProcessLaunch AppServerLaunch(const AppServer &server)
{
  // Reads the port and the folder from `server`, so both must be set before; StartAppServer sees
  // to that.
  ProcessLaunch launch;
  launch.argv = {AppProgram(),
               "server",
               "-o",
               "server-port=" + std::to_string(server.port),
               "-o",
               "spool-directory=" + server.dir + "/spool",
               "-o",
               "state-file=" + server.dir + "/home/.config/wj5300pos-printer-app.state",
               "-o",
               "log-file=" + server.dir + "/log/app.log",
               "-o",
               "log-level=debug"};
  launch.env = AppEnvironment(server, "server");
  launch.env.insert(launch.env.end(), server.env.begin(), server.env.end());
  launch.cwd = server.dir + "/home";
  // What the process prints itself goes to a file beside its own log, and Log() joins the two. A
  // server that fails before it opens app.log leaves its message here.
  launch.logPath = server.dir + "/log/console";
  // An entry is the whole "name=value" text and becomes an -o pair of its own after the standard
  // ones.
  for (const std::string &option : server.options)
    launch.argv.insert(launch.argv.end(), {"-o", option});
  return launch;
}

namespace
{

// Starts the server on server.port and waits until it answers IPP.
std::string LaunchAppServer(AppServer &server)
{
  ProcessLaunch launch = AppServerLaunch(server);
  if (!StartProcess(server.process, launch))
    return "fork failed";
  // 600 tries with 100 ms between them make at least a minute, plus the time the requests
  // themselves take.
  for (int i = 0; i < 600; ++i)
  {
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, SystemUri(server).c_str());
    // Any IPP response will do, even one with an error status: the question is whether the server
    // listens and speaks IPP, not whether this request pleases it.
    if (DoRequest(SystemUri(server), request))
      return "";
    // Looked at after each failed request, so that a server which has died is reported at once
    // with its log instead of after the full wait.
    if (!ProcessRunning(server.process))
      return "the server exited:\n" + server.Log();
    Sleep(100);
  }
  return "the server does not answer IPP on port " + std::to_string(server.port) + ":\n" + server.Log();
}

} // namespace

std::string AppServer::Log() const
{
  return ReadFileText(dir + "/log/app.log") + ReadFileText(dir + "/log/console");
}

AppServer::~AppServer()
{
  StopAppServer(*this);
}

// The copy is made once and shared by servers and commands, so that an account without access to
// the build folder can run the program.
std::string AppProgram()
{
  static const std::string program = ReadableCopy(WJ_APP_PROGRAM);
  return program;
}

// Starts the application on `port`, or on a free port of its own choice when that is 0, and
// returns once it answers. After a successful return server.port holds the port that the URI
// functions below rely on.
std::string StartAppServer(AppServer &server, int port)
{
  if (AppProgram().empty())
    return "the build has no printer application";
  // The folder is made on the first start alone. Starting again after StopAppServer finds the same
  // spool and state file, which is how a test checks that printers and queued jobs survive a
  // restart.
  if (server.dir.empty())
  {
    server.dir = PrivateDir("server");
    const RunAs &user = ServerUser();
    // Parents come before their subfolders, since mkdir makes a single level.
    for (const char *sub : {"home", "home/.config", "spool", "tmp", "log"})
    {
      std::string path = server.dir + "/" + sub;
      mkdir(path.c_str(), 0700);
      if (user.drop && chown(path.c_str(), user.uid, user.gid) != 0)
        return "cannot hand " + path + " to the server user";
    }
  }
  // A free port may be taken by someone else before the server binds it;
  // then the server exits at once and another port is tried.
  std::string error;
  // A port that the caller asked for gets one try, because another port would not be what was
  // wanted.
  for (int attempt = 0; attempt < (port ? 1 : 3); ++attempt)
  {
    server.port = port ? port : FreeLoopbackPort();
    error = LaunchAppServer(server);
    // A server that still runs but does not answer is no port clash, so trying another port would
    // not help; the loop goes on just for one that has exited.
    if (error.empty() || ProcessRunning(server.process))
      break;
  }
  return error;
}

void StopAppServer(AppServer &server)
{
  StopProcess(server.process);
}

// Gives the command the server's own HOME and TMPDIR. Sharing TMPDIR lets it find this server's
// control socket; with another one it would start a private server instead. The command gets 60
// seconds.
RunResult RunAppCommand(AppServer &server, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
  ProcessLaunch launch;
  launch.argv = {AppProgram()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = AppEnvironment(server, "cli");
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  launch.cwd = server.dir + "/home";
  return RunAsServerUser(launch, 60);
}

// Adds the printer with the application's own `add` command, then asks over IPP for up to 100
// rounds of 100 ms until the printer answers. On return with an empty string the printer can be
// used at once.
std::string AddPrinter(AppServer &server, const std::string &name, const std::string &driver,
                       const std::string &deviceUri)
{
  RunResult run = RunAppCommand(server, {"add", "-d", name, "-m", driver, "-v", deviceUri});
  if (run.status != 0)
    return "add exited " + std::to_string(run.status) + ": " + run.output + "\n" + server.Log();
  for (int i = 0; i < 100; ++i)
  {
    if (GetPrinterAttributes(PrinterUri(server, name)))
      return "";
    Sleep(100);
  }
  return "the printer does not answer after add:\n" + server.Log();
}

std::string PrinterUri(const AppServer &server, const std::string &name)
{
  return "ipp://127.0.0.1:" + std::to_string(server.port) + "/ipp/print/" + name;
}

std::string SystemUri(const AppServer &server)
{
  return "ipp://127.0.0.1:" + std::to_string(server.port) + "/ipp/system";
}

std::string WebUrl(const AppServer &server, const std::string &path)
{
  return "http://127.0.0.1:" + std::to_string(server.port) + path;
}

// The fake printer comes first, because its URI is part of the `add` command. The name and the URI
// are filled in even when an error is returned, so the returned text is what tells whether the
// printer exists.
std::string StartAppWithPrinter(AppWithPrinter &app, const std::string &driver, const std::string &name)
{
  if (!wjtest::StartFakePrinter(app.device))
    return "the fake printer cannot listen";
  std::string error = StartAppServer(app.server);
  if (error.empty())
    error = AddPrinter(app.server, name, driver, wjtest::FakePrinterUri(app.device));
  app.name = name;
  app.uri = PrinterUri(app.server, name);
  return error;
}

// ---------------------------------------------------------------- cupsd

std::string PrivateCupsd::Log() const
{
  return ReadFileText(dir + "/log/error_log") + ReadFileText(dir + "/log/console");
}

PrivateCupsd::~PrivateCupsd()
{
  StopProcess(process);
}

// Writes a complete configuration into a private folder, starts cupsd on a free loopback port and
// waits until it accepts a connection. Nothing of the system's own CUPS configuration or spool is
// used.
std::string StartCupsd(PrivateCupsd &cupsd)
{
  std::string program = FindProgram("cupsd");
  if (program.empty())
    return "no cupsd";
  cupsd.dir = PrivateDir("cupsd");
  const RunAs &user = ServerUser();
  for (const char *sub : {"etc", "etc/ppd", "etc/ssl", "spool", "spool/tmp", "state", "state/certs", "cache", "log"})
  {
    std::string path = cupsd.dir + "/" + sub;
    mkdir(path.c_str(), 0755);
    if (user.drop && chown(path.c_str(), user.uid, user.gid) != 0)
      return "cannot hand " + path + " to the server user";
  }
  cupsd.port = FreeLoopbackPort();
  // The configuration takes names, not numbers, so the ids are looked up again; the fallbacks
  // serve ids that have no entry.
  const passwd *pw = getpwuid(user.uid);
  const group *gr = getgrgid(user.gid);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before cupsd starts and reads it. The same holds for cupsd.conf below.
  std::ofstream(cupsd.dir + "/cups-files.conf")
      << "ServerRoot " << cupsd.dir << "/etc\n"
      << "RequestRoot " << cupsd.dir << "/spool\n"
      << "TempDir " << cupsd.dir << "/spool/tmp\n"
      << "StateDir " << cupsd.dir << "/state\n"
      << "CacheDir " << cupsd.dir << "/cache\n"
      << "ServerKeychain " << cupsd.dir << "/etc/ssl\n"
      << "ErrorLog " << cupsd.dir << "/log/error_log\n"
      << "AccessLog " << cupsd.dir << "/log/access_log\n"
      << "PageLog " << cupsd.dir << "/log/page_log\n"
      << "User " << (pw ? pw->pw_name : "nobody") << "\nGroup " << (gr ? gr->gr_name : "nogroup") << "\n"
      << "SystemGroup " << (gr ? gr->gr_name : "nogroup") << "\n";
  // Loopback only, no browsing or sharing, no authentication: nothing
  // leaves this machine and nothing else can reach it.
  std::ofstream(cupsd.dir + "/cupsd.conf")
      << "Listen 127.0.0.1:" << cupsd.port << "\n"
      << "LogLevel debug\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
         "MaxJobTime 300\n"
         "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  ProcessLaunch launch;
  // -f keeps cupsd in the foreground. If it went to the background, the pid held here would end at
  // once and ProcessRunning would report a failure.
  launch.argv = {program, "-f", "-c", cupsd.dir + "/cupsd.conf", "-s", cupsd.dir + "/cups-files.conf"};
  launch.env = {"HOME=" + cupsd.dir + "/state", "TMPDIR=" + cupsd.dir + "/spool/tmp", "LANG=C"};
  launch.cwd = cupsd.dir;
  launch.logPath = cupsd.dir + "/log/console";
  if (!StartProcess(cupsd.process, launch))
    return "fork failed";
  for (int i = 0; i < 300; ++i)
  {
    std::string resource;
    // An accepted connection is enough here, unlike in LaunchAppServer, which waits for an IPP
    // response.
    if (http_t *http = ConnectTo(CupsdQueueUri(cupsd, ""), &resource))
    {
      httpClose(http);
      return "";
    }
    if (!ProcessRunning(cupsd.process))
      return "cupsd exited:\n" + cupsd.Log();
    Sleep(100);
  }
  return "cupsd does not answer:\n" + cupsd.Log();
}

// argv[0] is a bare program name and is replaced by its path, since the exec does not search PATH.
// CUPS_SERVER points the client at the private cupsd instead of the machine's own, and the client
// gets 120 seconds.
RunResult RunCupsClient(const PrivateCupsd &cupsd, const std::vector<std::string> &argv)
{
  ProcessLaunch launch;
  launch.argv = argv;
  launch.argv[0] = FindProgram(argv[0]);
  launch.env = {"CUPS_SERVER=127.0.0.1:" + std::to_string(cupsd.port), "HOME=" + cupsd.dir + "/state", "LANG=C"};
  launch.cwd = cupsd.dir;
  return RunAsServerUser(launch, 120);
}

std::string CupsdQueueUri(const PrivateCupsd &cupsd, const std::string &queue)
{
  return "ipp://127.0.0.1:" + std::to_string(cupsd.port) + "/printers/" + queue;
}

// ---------------------------------------------------------------- IPP

IppPtr SendRequest(const std::string &uri, ipp_op_t op, const std::string &targetUri, int jobId)
{
  // `uri` is where the connection goes and `targetUri` is what the request names, so the two may
  // differ. A target with /ipp/system in it is sent as system-uri, anything else as printer-uri,
  // and a jobId of 0 leaves job-id out.
  ipp_t *request = ippNewRequest(op);
  bool system = targetUri.find("/ipp/system") != std::string::npos;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, system ? "system-uri" : "printer-uri", nullptr,
               targetUri.c_str());
  if (jobId)
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  return DoRequest(uri, request);
}

IppPtr GetPrinterAttributes(const std::string &printerUri)
{
  IppPtr response = DoRequest(printerUri, NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri));
  // Statuses up to this one are the successful ones. An error status gives null just as a failed
  // connection does, so callers such as AddPrinter need a single check.
  if (response && ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return nullptr;
  return response;
}

// An unknown attribute and a printer that does not answer both give an empty list. Values that are
// not strings are skipped, because ippGetString returns null for them.
std::vector<std::string> PrinterStrings(const std::string &printerUri, const std::string &attribute)
{
  std::vector<std::string> values;
  IppPtr printer = GetPrinterAttributes(printerUri);
  ipp_attribute_t *found = printer ? ippFindAttribute(printer.get(), attribute.c_str(), IPP_TAG_ZERO) : nullptr;
  for (int i = 0; found && i < ippGetCount(found); ++i)
  {
    const char *text = ippGetString(found, i, nullptr);
    if (text)
      values.emplace_back(text);
  }
  return values;
}

// Sends the job in one go and returns when the server has answered, which is not yet when it has
// printed; WaitForJobEnd is for that. With validateOnly the operation is Validate-Job and the
// document is not sent. Without a connection the result is a default one.
SubmitResult SubmitJob(const std::string &printerUri, const Bytes &document, const std::string &format,
                       const JobAttributes &attributes, bool validateOnly)
{
  ipp_t *request =
      JobRequest(validateOnly ? IPP_OP_VALIDATE_JOB : IPP_OP_PRINT_JOB, printerUri, format, attributes);
  std::string resource;
  http_t *http = ConnectTo(printerUri, &resource);
  if (!http)
  {
    ippDelete(request);
    return {};
  }
  ipp_t *response = nullptr;
  if (validateOnly)
    response = cupsDoRequest(http, request, resource.c_str());
  else
  {
    // cupsDoIORequest reads the document from a descriptor, so the bytes go through a file; the -1
    // says that no response data is to be written to one.
    std::string path = PrivateDir("document") + "/document";
    WriteBytes(path, document);
    int fd = open(path.c_str(), O_RDONLY);
    response = cupsDoIORequest(http, request, resource.c_str(), fd, -1);
    close(fd);
  }
  // Taken before anything else can replace libcups' last error, and before the response it reads
  // is deleted.
  SubmitResult result = ReadSubmitResult(response);
  ippDelete(response);
  httpClose(http);
  return result;
}

// A job that was not finished has its connection cut here, in the middle of the document.
// FinishStreamingJob sets http to null, so a finished one is not closed twice.
StreamingJob::~StreamingJob()
{
  if (http)
    httpClose(http);
}

// Opens a Print-Job whose document is sent piece by piece. After true, call SendJobData as often
// as needed and then FinishStreamingJob once. After false the connection may still be open, and
// the destructor closes it.
bool StartStreamingJob(StreamingJob &job, const std::string &printerUri, const std::string &format,
                       const JobAttributes &attributes)
{
  job.printerUri = printerUri;
  ipp_t *request = JobRequest(IPP_OP_PRINT_JOB, printerUri, format, attributes);
  std::string resource;
  job.http = ConnectTo(printerUri, &resource);
  if (!job.http)
  {
    ippDelete(request);
    return false;
  }
  // The length is not known in advance, so the body goes out chunked. Unlike cupsDoRequest,
  // cupsSendRequest leaves the request to the caller, hence the delete that follows.
  http_status_t status = cupsSendRequest(job.http, request, resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(request);
  return status == HTTP_STATUS_CONTINUE;
}

// False means that the write failed or that the server has already answered with something other
// than "go on", as it may when it gives up on the job early.
bool SendJobData(StreamingJob &job, const std::uint8_t *data, std::size_t size)
{
  return cupsWriteRequestData(job.http, reinterpret_cast<const char *>(data), size) == HTTP_STATUS_CONTINUE;
}

// Ends the chunked document and waits for the response, so it can take as long as the server needs
// to accept the whole job. The connection is closed afterwards and the job cannot be written to
// any more.
SubmitResult FinishStreamingJob(StreamingJob &job)
{
  std::string resource;
  char scheme[32], userpass[256], host[256], path[1024];
  int port = 0;
  // Splits the URI again for its path, because StartStreamingJob keeps the URI and not the
  // resource it used.
  httpSeparateURI(HTTP_URI_CODING_ALL, job.printerUri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass,
                  host, sizeof host, &port, path, sizeof path);
  ipp_t *response = cupsGetResponse(job.http, path);
  SubmitResult result = ReadSubmitResult(response);
  ippDelete(response);
  httpClose(job.http);
  job.http = nullptr;
  return result;
}

// Returns 0 when the server or the job does not answer; real job states begin at 3, so the two
// cannot be confused.
int JobState(const std::string &printerUri, int jobId)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  IppPtr response = DoRequest(printerUri, request);
  ipp_attribute_t *state = response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
  return state ? ippGetInteger(state, 0) : 0;
}

// Canceled (7), aborted (8) and completed (9) are the final states, hence the comparison with the
// first of them. An unanswered request counts as still waiting. 30 seconds make 300 rounds of 100
// ms plus the requests' own time, and 0 means that the time ran out.
int WaitForJobEnd(const std::string &printerUri, int jobId, int timeoutSeconds)
{
  for (int waited = 0; waited < timeoutSeconds * 10; ++waited)
  {
    int state = JobState(printerUri, jobId);
    if (state >= IPP_JSTATE_CANCELED)
      return state;
    Sleep(100);
  }
  return 0;
}

ipp_status_t CancelJob(const std::string &printerUri, int jobId)
{
  ipp_t *request = NewRequest(IPP_OP_CANCEL_JOB, printerUri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  IppPtr response = DoRequest(printerUri, request);
  return response ? ippGetStatusCode(response.get()) : cupsLastError();
}

// Takes the first job-id of the not-completed list, which can also be a job that is still pending,
// so a caller that needs the state has to ask JobState. Returns 0 when the list is empty or
// nothing answers.
int ProcessingJobId(const std::string &printerUri)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOBS, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  IppPtr response = DoRequest(printerUri, request);
  ipp_attribute_t *id = response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  return id ? ippGetInteger(id, 0) : 0;
}

// Runs one of the test files installed with CUPS against the printer and sorts the report's lines
// by their [PASS] and [FAIL] marks. The raw output comes back too, since a run that stops early
// may have neither mark.
IpptoolResult RunIpptool(const std::string &printerUri, const std::string &testFile,
                         const std::string &documentPath)
{
  IpptoolResult result;
  ProcessLaunch launch;
  launch.argv = {FindProgram("ipptool"), "-V", "2.0", "-t"};
  if (!documentPath.empty())
  {
    launch.argv.push_back("-f");
    // ipptool runs as ServerUser, which may not be able to read the original.
    launch.argv.push_back(ReadableCopy(documentPath));
  }
  launch.argv.push_back(printerUri);
  launch.argv.push_back("/usr/share/cups/ipptool/" + testFile);
  // A home of its own, so that no client.conf of the machine is read.
  std::string home = PrivateDir("ipptool");
  launch.env = {"HOME=" + home, "TMPDIR=" + home, "LANG=C", "LC_ALL=C"};
  launch.cwd = home;
  RunResult run = RunAsServerUser(launch, 240);
  result.status = run.status;
  result.output = run.output;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line))
  {
    // What stands before the mark is kept as the failed test's name, with its indentation and
    // padding.
    if (line.find("[FAIL]") != std::string::npos)
      result.failed.push_back(line.substr(0, line.find("[FAIL]")));
    else if (line.find("[PASS]") != std::string::npos)
      ++result.passed;
  }
  return result;
}

// `from` is the number of connections the printer had seen before the job. With from = 2 it waits
// for a third to close, then joins the bytes of the third and any later ones in order. True needs
// at least one new connection and all of the new ones closed; *bytes is filled in either way.
bool CollectConnections(wjtest::FakePrinter &printer, std::size_t from, int timeoutMs, Bytes *bytes)
{
  bool closed = wjtest::WaitForClosedConnections(printer, from + 1, timeoutMs);
  bytes->clear();
  std::vector<wjtest::FakeConnection> connections = wjtest::FakePrinterConnections(printer);
  for (std::size_t i = from; i < connections.size(); ++i)
  {
    bytes->insert(bytes->end(), connections[i].bytes.begin(), connections[i].bytes.end());
    // Checked again per connection, because another one may have been opened since the wait ended.
    closed = closed && connections[i].closed;
  }
  return closed && connections.size() > from;
}

PrintedJob PrintAndCollect(const std::string &printerUri, wjtest::FakePrinter &printer, const Bytes &document,
                           const std::string &format, const JobAttributes &attributes, int timeoutSeconds)
{
  PrintedJob job;
  // Counted before the job is sent; taken later, the job's own connection could already be among
  // them and its bytes would be missed.
  std::size_t before = wjtest::FakePrinterConnections(printer).size();
  job.submitted = SubmitJob(printerUri, document, format, attributes);
  if (job.submitted.status > IPP_STATUS_OK_EVENTS_COMPLETE || job.submitted.jobId == 0)
  {
    job.error = std::string("Print-Job: ") + ippErrorString(job.submitted.status) + " " + job.submitted.message;
    return job;
  }
  // The bytes are collected even if the job ended otherwise than completed, so that a test can
  // look at what a cancelled or aborted job sent. The first error found is the one reported.
  job.state = WaitForJobEnd(printerUri, job.submitted.jobId, timeoutSeconds);
  if (job.state != IPP_JSTATE_COMPLETED)
    job.error = "job ended in state " + std::to_string(job.state);
  if (!CollectConnections(printer, before, 20000, &job.bytes) && job.error.empty())
    job.error = "the job's connection to the printer was not closed";
  return job;
}

// ---------------------------------------------------------------- raster

PageGeometry FindMedia(const std::string &printerUri, int widthHundredthsMm, int lengthHundredthsMm,
                       std::string *error)
{
  // Sizes and margins are in hundredths of a millimetre, so 8000 is 80 mm. The geometry is
  // returned even when *error is set; *error is left alone on success, so the caller starts with
  // an empty one.
  PageGeometry geometry;
  geometry.widthHundredthsMm = widthHundredthsMm;
  geometry.lengthHundredthsMm = lengthHundredthsMm;
  IppPtr printer = GetPrinterAttributes(printerUri);
  if (!printer)
  {
    *error = "no printer attributes";
    return geometry;
  }
  // The margins are the driver's, one set for every size.
  ipp_attribute_t *col = ippFindAttribute(printer.get(), "media-col-default", IPP_TAG_BEGIN_COLLECTION);
  ipp_t *defaultCol = col ? ippGetCollection(col, 0) : nullptr;
  auto margin = [&](const char *name) {
    ipp_attribute_t *value = defaultCol ? ippFindAttribute(defaultCol, name, IPP_TAG_INTEGER) : nullptr;
    // A margin the printer does not report counts as 0.
    return value ? ippGetInteger(value, 0) : 0;
  };
  geometry.leftMargin = margin("media-left-margin");
  geometry.rightMargin = margin("media-right-margin");
  geometry.topMargin = margin("media-top-margin");
  geometry.bottomMargin = margin("media-bottom-margin");
  if (!defaultCol)
    *error = "no media-col-default";

  ipp_attribute_t *supported = ippFindAttribute(printer.get(), "media-supported", IPP_TAG_ZERO);
  for (int i = 0; supported && i < ippGetCount(supported); ++i)
  {
    const char *name = ippGetString(supported, i, nullptr);
    pwg_media_t *media = name ? pwgMediaForPWG(name) : nullptr;
    // Names beginning with roll_ or custom_m, such as the custom_min and custom_max ones, are the
    // bounds of a range and not a size on offer. A size that merely equals such a bound is
    // therefore treated as custom.
    if (media && std::strncmp(name, "roll_", 5) != 0 && std::strncmp(name, "custom_m", 8) != 0 &&
        media->width == widthHundredthsMm && media->length == lengthHundredthsMm)
    {
      geometry.mediaName = name;
      return geometry;
    }
  }
  // Not among the listed sizes: MediaAttributes will send the dimensions instead of a name.
  geometry.custom = true;
  if (pwg_media_t *media = pwgMediaForSize(widthHundredthsMm, lengthHundredthsMm))
    geometry.mediaName = media->pwg;
  return geometry;
}

// A listed size goes out by name. A custom one of 80 by 120 mm becomes
// {media-size={x-dimension=8000 y-dimension=12000}}, which libcups' encoder turns into a
// collection.
JobAttributes MediaAttributes(const PageGeometry &geometry)
{
  if (!geometry.custom)
    return {{"media", geometry.mediaName}};
  return {{"media-col", "{media-size={x-dimension=" + std::to_string(geometry.widthHundredthsMm) +
                            " y-dimension=" + std::to_string(geometry.lengthHundredthsMm) + "}}"}};
}

// Builds the header of a one-bit black page at 203 dpi for this medium. AppRaster and
// AppGreyRaster start from it and set what differs, the page count among it, while other callers
// use it just to learn the page's height in dots.
cups_page_header2_t AppPageHeader(const PageGeometry &geometry)
{
  cups_page_header2_t header{};
  pwg_media_t *media = geometry.custom ? pwgMediaForSize(geometry.widthHundredthsMm, geometry.lengthHundredthsMm)
                                       : pwgMediaForPWG(geometry.mediaName.c_str());
  cupsRasterInitPWGHeader(&header, media, "black_1", 203, 203, "one-sided", nullptr);
  // As PAPPL fills in the image box of the pages it prints.
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 0;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = static_cast<unsigned>(ImageBoxLeft(geometry));
  // Top and bottom are both counted from the foot of the page, so the top edge is the height less
  // the margin. A margin of 300 is 300 * 203 / 2540 = 23 dots, rounded down.
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = header.cupsHeight - static_cast<unsigned>(geometry.topMargin) * 203 / 2540;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = header.cupsWidth - static_cast<unsigned>(geometry.rightMargin) * 203 / 2540;
  header.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = static_cast<unsigned>(geometry.bottomMargin) * 203 / 2540;
  return header;
}

int ImageBoxLeft(const PageGeometry &geometry)
{
  // An inch is 2540 hundredths of a millimetre. A left margin of 400 gives 81200 / 2540 = 31 dots,
  // rounded down, so the picture need not begin on a byte boundary.
  return geometry.leftMargin * 203 / 2540;
}

Picture SampleReceipt()
{
  return Sample().picture;
}

// Cuts or pads at the right and at the bottom, with white, so that the result has exactly `rows`
// rows of widthBytes. With 48 bytes asked for, a row of 72 keeps its first 48.
Picture Fit(const Picture &picture, int widthBytes, std::size_t rows)
{
  Picture fitted;
  fitted.bytesPerLine = widthBytes;
  for (std::size_t y = 0; y < rows; ++y)
  {
    Bytes row(static_cast<std::size_t>(widthBytes), 0);
    if (y < picture.rows.size())
      std::copy_n(picture.rows[y].begin(), std::min<std::size_t>(row.size(), picture.rows[y].size()), row.begin());
    fitted.rows.push_back(row);
  }
  return fitted;
}

// Puts each picture on a full-width page at the image box's left edge, the way an IPP client sends
// it. Picture row y becomes page line y, with no shift for the top margin; rows below the picture
// stay white, and rows or dots beyond the page are dropped.
Bytes AppRaster(const std::vector<Picture> &pages, const PageGeometry &geometry)
{
  cups_page_header2_t header = AppPageHeader(geometry);
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages.size());
  int left = ImageBoxLeft(geometry);
  std::vector<wjtest::RasterPage> written;
  for (const Picture &picture : pages)
  {
    std::vector<Bytes> lines;
    for (unsigned y = 0; y < header.cupsHeight; ++y)
    {
      Bytes line(header.cupsBytesPerLine, 0);
      if (y < picture.rows.size())
        for (int x = 0; x < picture.bytesPerLine * 8; ++x)
        {
          // With left = 31 the picture's first dot lands in byte 3 under the mask 0x01, so the
          // picture is moved bit by bit rather than copied by bytes.
          int at = left + x;
          if (Dot(picture.rows[y], x) && at < static_cast<int>(header.cupsWidth))
            line[static_cast<std::size_t>(at / 8)] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
        }
      lines.push_back(line);
    }
    written.push_back({header, lines});
  }
  return wjtest::WriteRaster(written, CUPS_RASTER_WRITE_PWG);
}

// The same pages as AppRaster's but with a byte per dot, where 255 is white and 0 is black.
// widerBy adds dots to the width of the page with the same index, and pages beyond its end get
// none.
Bytes AppGreyRaster(const std::vector<Picture> &pages, const PageGeometry &geometry,
                    const std::vector<unsigned> &widerBy)
{
  int left = ImageBoxLeft(geometry);
  std::vector<wjtest::RasterPage> written;
  for (std::size_t i = 0; i < pages.size(); ++i)
  {
    const Picture &picture = pages[i];
    cups_page_header2_t header = AppPageHeader(geometry);
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages.size());
    header.cupsWidth += i < widerBy.size() ? widerBy[i] : 0;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 8;
    // Set after the width has been changed, since a line is as many bytes as it has dots.
    header.cupsBytesPerLine = header.cupsWidth;
    header.cupsColorSpace = CUPS_CSPACE_SW;
    std::vector<Bytes> lines;
    for (unsigned y = 0; y < header.cupsHeight; ++y)
    {
      Bytes line(header.cupsBytesPerLine, 255);
      if (y < picture.rows.size())
        for (int x = 0; x < picture.bytesPerLine * 8 && left + x < static_cast<int>(header.cupsWidth); ++x)
          if (Dot(picture.rows[y], x))
            line[static_cast<std::size_t>(left + x)] = 0;
      lines.push_back(line);
    }
    written.push_back({header, lines});
  }
  return wjtest::WriteRaster(written, CUPS_RASTER_WRITE_PWG);
}

// The same pictures as the filter takes them: lines just as wide as the picture, with no margin
// around it, in the CUPS raster format rather than PWG. The other header fields are the sample's.
// Rows have to be bytesPerLine long, as Fit makes them.
Bytes FilterRaster(const std::vector<Picture> &pages)
{
  std::vector<wjtest::RasterPage> written;
  for (const Picture &picture : pages)
  {
    cups_page_header2_t header = Sample().header;
    header.cupsWidth = static_cast<unsigned>(picture.bytesPerLine) * 8;
    header.cupsBytesPerLine = static_cast<unsigned>(picture.bytesPerLine);
    header.cupsHeight = static_cast<unsigned>(picture.rows.size());
    written.push_back({header, picture.rows});
  }
  return wjtest::WriteRaster(written, CUPS_RASTER_WRITE);
}

wjtest::FilterResult RunProjectFilter(const Bytes &raster, const std::string &ppdOptions)
{
  wjtest::FilterRun run;
  // The arguments CUPS gives a filter after its name: job id, user, title, copies and options. The
  // raster arrives on stdin because no file is named.
  run.args = {"1", "tester", "receipt", "1", ppdOptions};
  run.ppdPath = SourcePath("ppd/wj5300pos.ppd");
  run.stdinBytes = raster;
  return wjtest::RunFilter(run);
}

// Prints the sample through the application and through the filter with matching options and
// compares the bytes. The server must have been started with default settings that match
// ppdOptions, since the job itself carries just the medium.
std::string SampleReceiptPrintsAsTheFilter(AppWithPrinter &app, const std::string &ppdOptions)
{
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  if (!error.empty())
    return error;
  // Both sides get the same picture, 72 bytes or 576 dots wide and as high as the application's
  // page, so that blank rows at the foot cannot cause a difference.
  std::vector<Picture> pages = {Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight)};
  PrintedJob job = PrintAndCollect(app.uri, app.device, AppRaster(pages, geometry), "image/pwg-raster",
                                   MediaAttributes(geometry));
  if (!job.error.empty())
    return job.error + "\n" + app.server.Log();
  wjtest::FilterResult filter = RunProjectFilter(FilterRaster(pages), "PageSize=80x150mm " + ppdOptions);
  if (filter.status != 0)
    return "the filter failed: " + filter.err;
  return job.bytes == filter.out ? "" : DescribeDifference(job.bytes, filter.out);
}

// ---------------------------------------------------------------- paper

Paper DecodeStream(const Bytes &stream)
{
  // Parses the stream, draws it on a bitmap and cuts that into rows. On failure the error says
  // which of the two steps gave up, and ok and the rows keep their initial values, so check ok
  // first.
  Paper paper;
  StreamParse parse;
  if (!ParseCommandStream(stream.data(), stream.size(), &parse))
  {
    paper.error = parse.error;
    return paper;
  }
  PaperBitmap bitmap;
  if (!DecodePaper(parse, &bitmap))
  {
    paper.error = bitmap.error.empty() ? "paper too long" : bitmap.error;
    return paper;
  }
  StreamSummary summary = SummariseStream(parse);
  paper.ok = true;
  paper.widthBytes = bitmap.widthBytes;
  for (std::uint32_t y = 0; y < bitmap.rows; ++y)
  {
    // The bitmap is one run of bytes: at 72 bytes per row, row 2 is bytes 144 to 215.
    auto begin = bitmap.bits.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.widthBytes;
    paper.rows.emplace_back(begin, begin + bitmap.widthBytes);
  }
  paper.partialCuts = summary.partialCuts;
  paper.fullCuts = summary.fullCuts;
  paper.buzzers = summary.buzzers;
  paper.drawerPulses[0] = summary.drawerPulses[0];
  paper.drawerPulses[1] = summary.drawerPulses[1];
  return paper;
}

std::vector<Bytes> InkRows(const Paper &paper)
{
  return InkRows(paper.rows);
}

// Drops the blank rows above the first ink and below the last, and keeps those in between. This
// lets two prints be compared when they differ just in feed. Without any ink the result is empty.
std::vector<Bytes> InkRows(const std::vector<Bytes> &rows)
{
  auto inked = [](const Bytes &row) { return std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b; }); };
  auto first = std::find_if(rows.begin(), rows.end(), inked);
  auto last = std::find_if(rows.rbegin(), rows.rend(), inked);
  if (first == rows.end())
    return {};
  // base() of the reverse iterator points one past the last inked row: with ink in rows 1 and 3 of
  // 5, the result is rows 1 to 3.
  return std::vector<Bytes>(first, last.base());
}

// Allows for dots that moved by up to `radius` rows and columns, for documents that went through a
// different renderer. Dots with no partner are counted in both directions, since extra ink and
// missing ink would each go unseen in the other count. Returns an empty string on a match,
// otherwise a report with the counts.
std::string ComparePictures(const std::vector<Bytes> &actual, const std::vector<Bytes> &expected, int radius,
                            double strayShare)
{
  auto strays = [radius](const std::vector<Bytes> &from, const std::vector<Bytes> &to, std::size_t *black) {
    std::size_t count = 0;
    *black = 0;
    for (std::size_t y = 0; y < from.size(); ++y)
      for (int x = 0; x < static_cast<int>(from[y].size()) * 8; ++x)
      {
        if (!Dot(from[y], x))
          continue;
        ++*black;
        bool near = false;
        for (int dy = -radius; dy <= radius && !near; ++dy)
        {
          long ty = static_cast<long>(y) + dy;
          if (ty < 0 || ty >= static_cast<long>(to.size()))
            continue;
          // A column left of the row has to be ruled out here, while one beyond its right end is
          // white for Dot.
          for (int dx = -radius; dx <= radius && !near; ++dx)
            near = x + dx >= 0 && Dot(to[static_cast<std::size_t>(ty)], x + dx);
        }
        count += near ? 0 : 1;
      }
    return count;
  };
  std::size_t actualBlack = 0, expectedBlack = 0;
  std::size_t extra = strays(actual, expected, &actualBlack);
  std::size_t missing = strays(expected, actual, &expectedBlack);
  std::ostringstream report;
  report << "rows " << actual.size() << " (expected " << expected.size() << "), black dots " << actualBlack
         << " (expected " << expectedBlack << "), " << extra << " with no expected dot within " << radius << ", "
         << missing << " expected dots with none printed within " << radius;
  // The shares are taken of each side's own black dots: with strayShare 0.01 and 5000 dots, up to
  // 50 may stray. An expected picture without ink does not match anything, so a sample that failed
  // to load cannot pass as a match.
  bool match = expectedBlack > 0 && static_cast<double>(extra) <= strayShare * static_cast<double>(actualBlack) &&
               static_cast<double>(missing) <= strayShare * static_cast<double>(expectedBlack);
  return match ? "" : report.str();
}

// Names the first command at which the two streams part and lists four from there on. The parsers'
// return values are not looked at: whatever commands they found are compared, and an error in the
// application's stream is added at the end.
std::string DescribeDifference(const Bytes &actual, const Bytes &expected)
{
  StreamParse a, e;
  ParseCommandStream(actual.data(), actual.size(), &a);
  ParseCommandStream(expected.data(), expected.size(), &e);
  std::ostringstream text;
  text << "app sent " << actual.size() << " bytes, filter " << expected.size() << "\n";
  std::size_t i = 0;
  while (i < a.commands.size() && i < e.commands.size())
  {
    const StreamCommand &ca = a.commands[i], &ce = e.commands[i];
    // A command's bytes run up to the next one's offset, or to the end of the stream for the last.
    // Comparing them catches differences in raster data that two equal listing lines might not
    // show.
    std::size_t endA = i + 1 < a.commands.size() ? a.commands[i + 1].offset : actual.size();
    std::size_t endE = i + 1 < e.commands.size() ? e.commands[i + 1].offset : expected.size();
    if (!std::equal(actual.begin() + static_cast<std::ptrdiff_t>(ca.offset), actual.begin() + static_cast<std::ptrdiff_t>(endA),
                    expected.begin() + static_cast<std::ptrdiff_t>(ce.offset), expected.begin() + static_cast<std::ptrdiff_t>(endE)))
      break;
    ++i;
  }
  // If one stream is merely the beginning of the other, this is the shorter one's command count,
  // and its side of the listing says "(none)".
  text << "first different command #" << i << ":\n";
  for (std::size_t j = i; j < i + 4; ++j)
  {
    text << "  app:    " << (j < a.commands.size() ? FormatListingLine(a.commands[j]) : "(none)") << "\n";
    text << "  filter: " << (j < e.commands.size() ? FormatListingLine(e.commands[j]) : "(none)") << "\n";
  }
  if (!a.ok)
    text << "app stream: " << a.error << "\n";
  return text.str();
}

// Returns what follows the last raster band or feed, such as the cut, buzzer and drawer commands.
// With a band at offset 10, a feed at 90 and a cut at 93, the result starts at 93. It is empty
// when the stream ends with a feed, and the whole stream when it has neither bands nor feeds.
Bytes JobEndOf(const Bytes &stream)
{
  StreamParse parse;
  ParseCommandStream(stream.data(), stream.size(), &parse);
  std::size_t start = 0;
  for (std::size_t i = 0; i < parse.commands.size(); ++i)
  {
    CommandKind kind = parse.commands[i].kind;
    if (kind == CommandKind::RasterBand || kind == CommandKind::FeedDots)
      start = i + 1 < parse.commands.size() ? parse.commands[i + 1].offset : stream.size();
  }
  return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end());
}

} // namespace wjapp
