// Jobs with options through a private cupsd on loopback: a queue with the
// 80 mm PPD on a file: device, jobs sent with lp and options.
#include "PrivateCupsd.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include <unistd.h>

using namespace wje2e;
using wjtest::Concat;
using wjtest::Hex;

namespace
{

// Where a job's paper is expected to be cut; cutRows in the test turns each value into row numbers
// once the paper is known.
enum class Cut
{
  None,
  AtStart,
  AtEnd,
  BetweenPages,
};

// One print job and what must come out of it. cutPosition is handed to ExpectedPaper and has to
// agree with the options: 3 where zelCutPosition=3 is given, 2 where the option is absent.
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

// One scheduler and one queue serve all the jobs in turn. Each job's stream is checked by its
// first and last bytes, then played onto paper and compared with the same document rendered
// separately.
TEST(PrivateCupsd, JobsPrintWithTheirOptions)
{
  std::string missing = MissingCupsProgram();
  if (!missing.empty())
    GTEST_SKIP() << missing << " is not installed";

  Scheduler scheduler;
  std::string started = StartScheduler(scheduler);
  ASSERT_EQ(started, "");
  std::vector<std::string> client = scheduler.Client();

  // The driver listing finds both models and reads their names.
  ProgramResult models = RunProgram({{FindProgram("lpinfo"), "-m"}, client, "", 60});
  ASSERT_EQ(models.status, 0) << models.err;
  std::string listing(models.out.begin(), models.out.end());
  // The newline at the end of the text pins the whole model name, so a longer name would not
  // match.
  EXPECT_NE(listing.find("wj5300pos/wj5300pos.ppd WJ-5300 POS receipt printer, 80 mm roll\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("wj5300pos/wj5300pos-58mm.ppd WJ-5300 POS receipt printer, 58 mm roll\n"),
            std::string::npos)
      << listing;

  // The queue's device is a plain file, which is where each job's printer stream is read back
  // from.
  ASSERT_EQ(AddQueue(scheduler, "wj5300pos", "file://" + scheduler.output, "wj5300pos/wj5300pos.ppd"), "");

  const Bytes pageStart = wjtest::FirstPageStartPlain;
  // The expected bytes follow from the options. A pulse time of 200 appears as 64 64, which is 100
  // twice, and 50 as 19 19, which is 25 twice. zelDrawer1=1 puts its pulse before the page and
  // zelDrawer2=2 after the document end; zelBuzzer=1 and 2 differ in the same way.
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
    // Removes the previous job's output, so the bytes read below can only come from this job.
    unlink(scheduler.output.c_str());
    int jobId = SubmitJob(scheduler, "wj5300pos", job.document, job.options);
    ASSERT_GT(jobId, 0);

    // The log and the output file are read only after this wait, when the job's messages and bytes
    // should be in them.
    int state = WaitForJob(scheduler, "wj5300pos", jobId);
    std::string log = scheduler.Log();
    // Tested before the state, so that a complaint by cupsd about file permissions is reported as
    // such and not just as a job that did not complete.
    ASSERT_EQ(log.find("insecure"), std::string::npos) << log;
    ASSERT_EQ(state, IPP_JSTATE_COMPLETED) << log;

    std::string jobTag = "[Job " + std::to_string(jobId) + "] ";
    // The path under serverbin shows that the private copy of the filter ran, not an installed
    // one, and the tag ties the message to this job.
    EXPECT_NE(log.find(jobTag + "Started filter " + scheduler.dir + "/serverbin/filter/rastertowj5300pos"),
              std::string::npos);
    EXPECT_NE(log.find(jobTag + "zeltopos StartPage"), std::string::npos) << "filter messages missing from the log";

    Bytes stream = ReadFileBytes(scheduler.output);
    // On failure at most 40 bytes are shown; the min keeps the iterator inside a shorter stream.
    EXPECT_TRUE(StartsWith(stream, job.start))
        << wjtest::ToHex(Bytes(stream.begin(), stream.begin() + long(std::min<std::size_t>(stream.size(), 40))));
    EXPECT_TRUE(EndsWith(stream, job.end))
        << wjtest::ToHex(Bytes(stream.end() - long(std::min<std::size_t>(stream.size(), 40)), stream.end()));

    Paper paper = PlayStream(stream);
    // Stops here on a stream that did not parse, since its rows would be incomplete.
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(StreamPaperDifference(stream, paper.rows), "");
    // 72 bytes are 576 dots, a tighter limit than the 81 bytes PlayStream accepts.
    EXPECT_LE(paper.maxBandEnd, 72);
    // Uses the job's own options and the default PPD, the same 80 mm model as the queue, so page
    // size and scaling match.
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
        // The first page laid out alone gives the rows above the cut: if it came to 800 rows, the
        // cut must be recorded at 800.
        return {ExpectedPaper({rendered.front()}, job.cutPosition).size()};
      case Cut::None:
        break;
      }
      // An empty list is still compared, so a cut that was not asked for fails the test.
      return {};
    };
    if (job.fullCut == Cut::BetweenPages)
    {
      // With a single rendered page there would be no gap between pages to cut in.
      EXPECT_EQ(rendered.size(), 2u);
    }
    EXPECT_EQ(paper.fullCuts, cutRows(job.fullCut));
    EXPECT_EQ(paper.partialCuts, cutRows(job.partialCut));
  }
}

} // namespace
