// End-to-end harness for the printer application: servers started as an
// unprivileged user with private state, spool and temporary folders on a
// free loopback port, stopped by their pid; IPP requests through libcups;
// the paper a command stream prints, through the preview tool's reader.
#pragma once

#include "ProcessRunner.h"
#include "FakePrinter.h"
#include "FilterHarness.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wjapp
{

using wjtest::Bytes;

// ---------------------------------------------------------------- processes

// Servers, the browser and the app's own subcommands run as this user:
// nobody when the tests run as root, else the tests' own user.
struct RunAs
{
  uid_t uid;
  gid_t gid;
  bool drop; // whether the child must change user
};
const RunAs &ServerUser();

// A fresh folder under /tmp owned by the server user, removed at exit.
std::string PrivateDir(const std::string &tag);

struct ProcessLaunch
{
  std::vector<std::string> argv;
  std::vector<std::string> env; // NAME=value, set over the inherited environment
  std::string cwd;
  std::string logPath;          // standard output and error; empty: /dev/null
  std::vector<int> keepFds;     // descriptors the child keeps as 3, 4, ... in order
};

struct Process
{
  pid_t pid = -1;
  std::string logPath;
};

// Forks and execs as the server user in its own process group.
bool StartProcess(Process &process, const ProcessLaunch &launch);
// SIGTERM (or `signal`), then SIGKILL after waitMs; returns the wait status.
int StopProcess(Process &process, int signal = SIGTERM, int waitMs = 15000);
bool ProcessRunning(Process &process);

struct RunResult
{
  int status = -1; // exit status; -1 when killed or timed out
  std::string output; // standard output and error together
};
// Runs to the end as the server user, killed after timeoutSeconds.
RunResult RunAsServerUser(const ProcessLaunch &launch, int timeoutSeconds = 120);

using wjtest::FreeLoopbackPort;
using wjtest::ReadFileBytes;
using wjtest::ReadFileText;
bool WriteBytes(const std::string &path, const Bytes &bytes);
using wjtest::FindProgram;
std::string SourcePath(const std::string &relative);
// A copy of a file of the source or build tree that the server user can
// read, in a folder of the test run's own: the tree may lie in a home that
// only its owner may enter.  The mode is kept, so programs stay runnable.
std::string ReadableCopy(const std::string &path);

// ---------------------------------------------------------------- the app

struct AppServer
{
  std::string dir;     // state (HOME), spool, tmp and log live under it
  int port = 0;
  std::vector<std::string> options; // more `-o name=value` for the server
  std::vector<std::string> env;     // more environment, NAME=value each
  Process process;
  std::string Log() const;
  ~AppServer();
};

// The program under test; empty when the build has none.
std::string AppProgram();

// Starts `wj5300pos-printer-app server` on a free port (or `port`, for a
// restart on the same folders) and waits until it answers IPP.  Empty on
// success, else what went wrong with the log.
std::string StartAppServer(AppServer &server, int port = 0);
// The `server` command line for the server's folders and port (and a
// second server on the same state).
ProcessLaunch AppServerLaunch(const AppServer &server);
// SIGTERM by pid; the state stays for a restart.
void StopAppServer(AppServer &server);

// `wj5300pos-printer-app add` against the running server.
std::string AddPrinter(AppServer &server, const std::string &name, const std::string &driver,
                       const std::string &deviceUri);
// Runs another subcommand of the app against the running server; env:
// NAME=value set for it alone.
RunResult RunAppCommand(AppServer &server, const std::vector<std::string> &args,
                        const std::vector<std::string> &env = {});

std::string PrinterUri(const AppServer &server, const std::string &name);
std::string SystemUri(const AppServer &server);
std::string WebUrl(const AppServer &server, const std::string &path);

// A fake printer, the app serving, and one printer of `driver` on it.
struct AppWithPrinter
{
  wjtest::FakePrinter device;
  AppServer server;
  std::string name;
  std::string uri; // the printer's IPP URI
};
std::string StartAppWithPrinter(AppWithPrinter &app, const std::string &driver, const std::string &name = "receipt");

// ---------------------------------------------------------------- cupsd

// A private scheduler on loopback, run as the server user: its own
// configuration, spool, state, cache and log folders; no sharing, no
// browsing, no web interface.
struct PrivateCupsd
{
  std::string dir;
  int port = 0;
  Process process;
  std::string Log() const;
  ~PrivateCupsd();
};
std::string StartCupsd(PrivateCupsd &cupsd);
// A CUPS client program (lpadmin, lp, lpstat, ...) against it.
RunResult RunCupsClient(const PrivateCupsd &cupsd, const std::vector<std::string> &argv);
std::string CupsdQueueUri(const PrivateCupsd &cupsd, const std::string &queue);

// ---------------------------------------------------------------- IPP

struct IppDeleter
{
  void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// One attribute to send with a job, as text; its IPP type is taken from
// the printer's NAME-supported (keyword, integer, boolean, enum).
struct JobAttribute
{
  std::string name;
  std::string value;
};
using JobAttributes = std::vector<JobAttribute>;

// A request to printerUri as the operation attribute target (printer-uri,
// or job-uri, which PAPPL also takes for a printer's URI) and the user's
// name; the caller adds the rest.
ipp_t *NewRequest(ipp_op_t op, const std::string &printerUri, const char *target = "printer-uri");
// Sends request (consumed) to the server of uri, at uri's path, with the
// file at document as its data when not empty; null when there is no answer.
IppPtr DoRequest(const std::string &uri, ipp_t *request, const std::string &document = "");
IppPtr GetPrinterAttributes(const std::string &printerUri);
// A request of only its target (printer-uri, or system-uri for the
// system's URI, and job-id when not 0) and the user's name; null when there
// is no answer.
IppPtr SendRequest(const std::string &uri, ipp_op_t op, const std::string &targetUri, int jobId = 0);
std::vector<std::string> PrinterStrings(const std::string &printerUri, const std::string &attribute);

struct SubmitResult
{
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  std::string message;
  int jobId = 0;
  std::vector<std::string> unsupported; // names in the unsupported group
};

// Print-Job (or Validate-Job when validateOnly) of a whole document.
SubmitResult SubmitJob(const std::string &printerUri, const Bytes &document, const std::string &format,
                       const JobAttributes &attributes, bool validateOnly = false);

// A Print-Job whose document goes out in parts, for cancelling mid-job.
struct StreamingJob
{
  http_t *http = nullptr;
  std::string printerUri;
  ~StreamingJob();
};
bool StartStreamingJob(StreamingJob &job, const std::string &printerUri, const std::string &format,
                       const JobAttributes &attributes);
bool SendJobData(StreamingJob &job, const std::uint8_t *data, std::size_t size);
SubmitResult FinishStreamingJob(StreamingJob &job);

// The job's state (ipp_jstate_t), 0 when it cannot be read.
int JobState(const std::string &printerUri, int jobId);
// Waits for a completed, cancelled or aborted state; 0 on timeout.
int WaitForJobEnd(const std::string &printerUri, int jobId, int timeoutSeconds = 60);
// Cancels the printer's processing job (Cancel-Job with the job's id).
ipp_status_t CancelJob(const std::string &printerUri, int jobId);
// The id of the job the printer is processing now (first of Get-Jobs not-completed).
int ProcessingJobId(const std::string &printerUri);

// ipptool -t with one of CUPS's own test files (/usr/share/cups/ipptool).
struct IpptoolResult
{
  int status = -1;
  std::string output;
  std::vector<std::string> failed; // the test names marked FAIL
  int passed = 0;
};
IpptoolResult RunIpptool(const std::string &printerUri, const std::string &testFile,
                         const std::string &documentPath = "");

// A job submitted to the app and what the fake printer received for it:
// the bytes of every connection the job opened, once each is closed.
struct PrintedJob
{
  SubmitResult submitted;
  int state = 0;
  Bytes bytes;
  std::string error; // empty when the job completed and its connection closed
};
PrintedJob PrintAndCollect(const std::string &printerUri, wjtest::FakePrinter &printer, const Bytes &document,
                           const std::string &format, const JobAttributes &attributes, int timeoutSeconds = 90);
// The bytes of the connections opened after the first `from`, once closed.
bool CollectConnections(wjtest::FakePrinter &printer, std::size_t from, int timeoutMs, Bytes *bytes);

// ---------------------------------------------------------------- raster

// The page the app expects for a medium: PAPPL's own header for it (full
// media width, image box from the printer's margins), 1-bit black.
struct PageGeometry
{
  std::string mediaName;   // PWG name, as media-supported lists it
  int widthHundredthsMm = 0;
  int lengthHundredthsMm = 0;
  int leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0; // hundredths of mm
  bool custom = false;     // sent as media-col with a media-size, not as media
};

// The geometry for the printer's medium of this size (custom when the
// printer lists no fixed size of it); error text in *error.
PageGeometry FindMedia(const std::string &printerUri, int widthHundredthsMm, int lengthHundredthsMm,
                       std::string *error);

// The media attributes of a job on that geometry.
JobAttributes MediaAttributes(const PageGeometry &geometry);

cups_page_header2_t AppPageHeader(const PageGeometry &geometry);
int ImageBoxLeft(const PageGeometry &geometry);

// A picture of the printable area: rows of bytesPerLine bytes, bit 7
// leftmost, set bit black.
struct Picture
{
  int bytesPerLine = 0;
  std::vector<Bytes> rows;
};

// The sample receipt (samples/receipt.ras), its first page.
Picture SampleReceipt();
// The picture cut or padded to widthBytes and rows rows.
Picture Fit(const Picture &picture, int widthBytes, std::size_t rows);

// PWG raster for the app: each picture placed at the image box's left edge
// of a full-width page of the geometry; written with libcups' PWG writer.
Bytes AppRaster(const std::vector<Picture> &pages, const PageGeometry &geometry);
// The same pages as 8-bit grey (sgray_8: black 0, white 255), as PDF and
// image renderers send them; page i `widerBy[i]` dots wider than the media.
Bytes AppGreyRaster(const std::vector<Picture> &pages, const PageGeometry &geometry,
                    const std::vector<unsigned> &widerBy = {});
// CUPS raster for the filter: the same pictures as the printable area, as
// Ghostscript gives them to the filter.
Bytes FilterRaster(const std::vector<Picture> &pages);

// Runs the real filter with the project's PPD and the PPD option string.
wjtest::FilterResult RunProjectFilter(const Bytes &raster, const std::string &ppdOptions);
// Prints the sample receipt on 80 x 150 mm as 1-bit PWG raster with the
// printer's defaults; "" when the printer got the filter's bytes for the
// same page with ppdOptions (beside PageSize), else what went wrong.
std::string SampleReceiptPrintsAsTheFilter(AppWithPrinter &app, const std::string &ppdOptions);

// ---------------------------------------------------------------- paper

struct Paper
{
  bool ok = false;
  std::string error;
  int widthBytes = 0;
  std::vector<Bytes> rows;
  int partialCuts = 0, fullCuts = 0, buzzers = 0;
  int drawerPulses[2] = {0, 0};
};

// The paper a command stream prints, decoded by the preview tool's reader.
Paper DecodeStream(const Bytes &stream);

// Rows between the first and the last row with ink.
std::vector<Bytes> InkRows(const Paper &paper);
std::vector<Bytes> InkRows(const std::vector<Bytes> &rows);

// Compares two 1-bit pictures the way two renderers of the same page may
// differ: a black dot of one that has no black dot of the other within
// `radius` dots is a stray; the pictures match when strays are at most
// `strayShare` of the black dots of each.  Empty when they match, else the
// figures.
std::string ComparePictures(const std::vector<Bytes> &actual, const std::vector<Bytes> &expected, int radius,
                            double strayShare);

// The tolerance between two renderings of one page.  Renderers disagree
// only at edges, by one dot (0.125 mm): the sample PDF rendered by the app
// and through CUPS's chain for the filter starts 0.7 dot apart (the image
// box against the imageable area) and differs in 12 % of its black dots at
// radius 0, in none at radius 1.  JPEG's 8 x 8 blocks ring beside edges
// and that grey is dithered: the test card leaves 0.16 % of its dots
// unmatched at radius 1.  Half a per cent leaves room for that and nothing
// else: a wrong scale, a head shifted by two dots or a lost line moves
// thousands of dots.
constexpr int RendererRadius = 1;
constexpr double RendererStrayShare = 0.005;

// Command stream helpers.
std::string DescribeDifference(const Bytes &actual, const Bytes &expected);
// The commands after the last band or feed of the stream: the job end.
Bytes JobEndOf(const Bytes &stream);

} // namespace wjapp
