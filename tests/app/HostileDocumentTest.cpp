// Documents that hung a printer, through the real server on loopback: each
// job ends, not completed, within a bound of tens of seconds; the next
// receipt prints; no process the job started outlives it.  The documents
// are made here.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace wjapp;

namespace
{

constexpr const char *CommandFormat = "application/vnd.wj5300pos-command";

Bytes Text(const std::string &text)
{
  return Bytes(text.begin(), text.end());
}

std::uint32_t Crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0)
{
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i)
  {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put32(Bytes &bytes, std::uint32_t value)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG chunk with its length and CRC.
void PutChunk(Bytes &png, const char *type, const Bytes &data)
{
  Put32(png, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  Put32(png, Crc32(typed.data(), typed.size()));
}

// A 64 x 64 grey PNG whose image data stops after a few bytes of the
// 4,000 its chunk announces: the file was cut short.
Bytes TruncatedPng()
{
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, 64);
  Put32(header, 64);
  header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
  PutChunk(png, "IHDR", header);
  Put32(png, 4000);
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x62, 0x60});
  return png;
}

// A page whose one form draws the form below it three times, `depth` deep,
// and the last a filled square: 3^depth fills in a few kilobytes.  (Twice,
// 40 deep, Ghostscript renders in about ten seconds.)
Bytes NestedFormPdf(int depth)
{
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string resources = "/XObject << /F" + std::to_string(depth) + " " + std::to_string(depth + 4) + " 0 R >>";
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 226 283] /Contents 4 0 R /Resources << " +
                    resources + " >> >>");
  std::string page = "/F" + std::to_string(depth) + " Do";
  objects.push_back("<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream");
  // Form n is object n + 4; form 0 fills the square.
  for (int n = 0; n <= depth; ++n)
  {
    std::string lower = "/F" + std::to_string(n - 1) + " Do";
    std::string content = n == 0 ? "0 0 10 10 re f" : lower + " " + lower + " " + lower;
    std::string refs = n == 0 ? ""
                              : "/Resources << /XObject << /F" + std::to_string(n - 1) + " " +
                                    std::to_string(n + 3) + " 0 R >> >> ";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 226 283] " + refs + "/Length " +
                      std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i)
  {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets)
  {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return Text(pdf);
}

// A PWG raster page on the printer's 80 mm media whose header promises
// 0xFFFFFFFF lines, and a few of them.
Bytes EndlessRasterPage(const std::string &printerUri, unsigned bitsPerPixel)
{
  std::string error;
  PageGeometry geometry = FindMedia(printerUri, 8000, 15000, &error);
  cups_page_header2_t header = AppPageHeader(geometry);
  if (bitsPerPixel == 8)
  {
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 8;
    header.cupsColorSpace = CUPS_CSPACE_SW;
    header.cupsBytesPerLine = header.cupsWidth;
  }
  header.cupsHeight = 0xFFFFFFFFu;
  const std::string path = PrivateDir("raster") + "/endless.pwg";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t *ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  cupsRasterWriteHeader2(ras, &header);
  std::vector<unsigned char> line(header.cupsBytesPerLine, bitsPerPixel == 8 ? 0xFF : 0x00);
  for (int y = 0; y < 8; ++y)
    cupsRasterWritePixels(ras, line.data(), header.cupsBytesPerLine);
  cupsRasterClose(ras);
  close(fd);
  return ReadFileBytes(path);
}

// The processes of a process group (a job's renderer runs in one of its own).
std::vector<pid_t> GroupMembers(pid_t group)
{
  std::vector<pid_t> members;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr)
  {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0)
      continue;
    std::string stat = ReadFileText("/proc/" + std::string(entry->d_name) + "/stat");
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
      continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
        state != 'Z')
      members.push_back(pid);
  }
  if (proc)
    closedir(proc);
  return members;
}

// The renderer the server's log names for the job, from the log's byte
// `from` on (a restarted server goes on with the same log); 0 until it does.
pid_t RendererOf(const AppServer &server, int jobId, std::size_t from = 0)
{
  std::string log = server.Log();
  std::string mark = "[Job " + std::to_string(jobId) + "] Ghostscript (process ";
  std::size_t at = log.find(mark, from);
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(log.c_str() + at + mark.size()));
}

pid_t WaitForRenderer(const AppServer &server, int jobId)
{
  pid_t pid = 0;
  for (int i = 0; i < 100 && !(pid = RendererOf(server, jobId)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return pid;
}

bool WaitForGroupToEnd(pid_t group, int seconds)
{
  for (int i = 0; i < seconds * 10; ++i)
  {
    if (GroupMembers(group).empty())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::vector<std::string> JobReasons(const std::string &printerUri, int jobId)
{
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, printerUri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  IppPtr response = DoRequest(printerUri, request);
  std::vector<std::string> reasons;
  ipp_attribute_t *attr =
      response ? ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD) : nullptr;
  for (int i = 0; attr && i < ippGetCount(attr); ++i)
    reasons.emplace_back(ippGetString(attr, i, nullptr));
  return reasons;
}

bool Has(const std::vector<std::string> &values, const std::string &value)
{
  return std::find(values.begin(), values.end(), value) != values.end();
}

struct DocumentCase
{
  const char *what;
  Bytes document;
  const char *format;
  int state;          // how the job ends
  const char *reason; // a job-state-reasons value it carries
};

// Sends the document from a thread of its own (a streamed raster job is
// answered only once it ends), then waits for the job's end.
void CheckDocumentEnds(AppWithPrinter &app, const DocumentCase &c)
{
  SCOPED_TRACE(c.what);
  SubmitResult submitted;
  std::atomic<bool> answered{false};
  std::thread client([&] {
    submitted = SubmitJob(app.uri, c.document, c.format, {});
    answered = true;
  });
  // The answer comes once the job has ended, within the bound; else the
  // server is stopped, which ends the client's wait.
  for (int i = 0; i < 300 && !answered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool inTime = answered;
  if (!inTime)
    StopAppServer(app.server);
  client.join();
  ASSERT_TRUE(inTime) << "no answer to Print-Job within 30 s";
  int jobId = submitted.jobId;
  ASSERT_NE(jobId, 0) << ippErrorString(submitted.status) << " " << submitted.message << app.server.Log();
  EXPECT_EQ(WaitForJobEnd(app.uri, jobId, 30), c.state) << app.server.Log();
  EXPECT_TRUE(Has(JobReasons(app.uri, jobId), c.reason));
  ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
  const Bytes mark = Text(std::string("after: ") + c.what + "\n");
  PrintedJob next = PrintAndCollect(app.uri, app.device, mark, CommandFormat, {}, 30);
  EXPECT_EQ(next.error, "") << app.server.Log();
}

} // namespace

// PAPPL's own readers: a damaged PNG looped its job thread for ever, a page
// header of 4 G lines kept the printer busy for tens of minutes and then
// said "completed".
TEST(HostileDocuments, PapplReadersEndTheirJobs)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  const DocumentCase cases[] = {
      {"truncated PNG", TruncatedPng(), "image/png", IPP_JSTATE_ABORTED, "document-format-error"},
      {"text sent as PNG", Text("This is no picture at all.\n"), "image/png", IPP_JSTATE_ABORTED,
       "document-format-error"},
      {"1-bit raster page of 4 G lines", EndlessRasterPage(app.uri, 1), "image/pwg-raster", IPP_JSTATE_ABORTED,
       "document-format-error"},
      {"8-bit raster page of 4 G lines", EndlessRasterPage(app.uri, 8), "image/pwg-raster", IPP_JSTATE_ABORTED,
       "document-format-error"},
  };
  for (const DocumentCase &c : cases)
    CheckDocumentEnds(app, c);
}

// A PDF that renders for ever: its renderer is ended by the time limit, by
// Cancel-Job and when the server stops, and is not started again when the
// server starts again.
TEST(HostileDocuments, EndlessPdfEndsWithItsRenderer)
{
  AppWithPrinter app;
  app.server.options = {"render-time-limit=3"};
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  const Bytes pdf = NestedFormPdf(40);
  ASSERT_LT(pdf.size(), 10000u);
  enum class End
  {
    TimeLimit,
    Cancel,
    ServerStop
  };
  struct Case
  {
    const char *what;
    End end;
    int state;
    const char *reason;
  };
  const Case cases[] = {
      {"time limit", End::TimeLimit, IPP_JSTATE_ABORTED, "document-unprintable-error"},
      {"Cancel-Job", End::Cancel, IPP_JSTATE_CANCELED, "job-canceled-by-user"},
      {"server stopped", End::ServerStop, IPP_JSTATE_ABORTED, "aborted-by-system"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.end == End::ServerStop)
    {
      // The stop, not the time limit, must end this render.
      int port = app.server.port;
      StopAppServer(app.server);
      app.server.options = {"render-time-limit=600"};
      ASSERT_EQ(StartAppServer(app.server, port), "");
    }
    SubmitResult submitted = SubmitJob(app.uri, pdf, "application/pdf", {});
    ASSERT_NE(submitted.jobId, 0) << submitted.message << app.server.Log();
    pid_t renderer = WaitForRenderer(app.server, submitted.jobId);
    ASSERT_NE(renderer, 0) << app.server.Log();
    EXPECT_FALSE(GroupMembers(renderer).empty());
    if (c.end == End::Cancel)
    {
      EXPECT_EQ(CancelJob(app.uri, submitted.jobId), IPP_STATUS_OK);
    }
    if (c.end == End::ServerStop)
    {
      // The server stops within the bound, its renderer with it.
      int port = app.server.port;
      StopAppServer(app.server);
      EXPECT_TRUE(WaitForGroupToEnd(renderer, 1)) << "renderer " << renderer << " outlived the server";
      std::size_t logBefore = app.server.Log().size();
      ASSERT_EQ(StartAppServer(app.server, port), "");
      // The job is not started again.
      EXPECT_EQ(WaitForJobEnd(app.uri, submitted.jobId, 10), c.state) << app.server.Log();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_EQ(RendererOf(app.server, submitted.jobId, logBefore), 0) << app.server.Log();
    }
    else
    {
      EXPECT_EQ(WaitForJobEnd(app.uri, submitted.jobId, 20), c.state) << app.server.Log();
      EXPECT_TRUE(WaitForGroupToEnd(renderer, 5)) << "renderer " << renderer << " outlived its job";
    }
    EXPECT_TRUE(Has(JobReasons(app.uri, submitted.jobId), c.reason));
    const Bytes mark = Text(std::string("after: ") + c.what + "\n");
    PrintedJob next = PrintAndCollect(app.uri, app.device, mark, CommandFormat, {}, 30);
    EXPECT_EQ(next.error, "") << app.server.Log();
  }
}
