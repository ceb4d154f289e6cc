// CUPS 2.4 printing driverless to the app: a private cupsd with a
// `lpadmin -m everywhere` queue on the app's IPP URI prints the sample PDF,
// and the cut follows CutMedia and finishings, the only ways a driverless
// queue has to ask for one.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace wjapp;

namespace
{

struct CutCase
{
  const char *name;
  std::vector<std::string> lpOptions; // -o values; "CutMedia=TRIM" stands for the PPD's trimming choice
  int cuts;
  std::vector<std::string> queueOptions = {}; // lpadmin -o values, the queue's defaults, written as lpOptions
};

// The generated PPD's CutMedia choices other than None.
std::vector<std::string> TrimChoices(const std::string &ppd)
{
  std::vector<std::string> choices;
  std::istringstream lines(ppd);
  std::string line;
  while (std::getline(lines, line))
  {
    const std::string prefix = "*CutMedia ";
    if (line.rfind(prefix, 0) != 0)
      continue;
    std::string choice = line.substr(prefix.size());
    choice = choice.substr(0, choice.find_first_of("/:"));
    if (choice != "None")
      choices.push_back(choice);
  }
  return choices;
}

void PrintTo(const CutCase &c, std::ostream *out)
{
  *out << c.name;
}

class CupsQueue : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CupsQueue, PrintsTheSamplePdfAndCutsAsAsked)
{
  const CutCase &c = GetParam();
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  ASSERT_EQ(error, "");

  PrivateCupsd cupsd;
  ASSERT_EQ(StartCupsd(cupsd), "");
  RunResult added = RunCupsClient(cupsd, {"lpadmin", "-p", "receipt", "-E", "-v", app.uri, "-m", "everywhere"});
  ASSERT_EQ(added.status, 0) << added.output << cupsd.Log();
  // cupsd writes the generated PPD after lpadmin has returned.
  std::string ppd;
  for (int i = 0; i < 300; ++i)
  {
    std::string now = ReadFileText(cupsd.dir + "/etc/ppd/receipt.ppd");
    if (!now.empty() && now == ppd)
      break;
    ppd = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(ppd.empty()) << cupsd.Log();
  std::vector<std::string> trims = TrimChoices(ppd);

  auto choice = [&](const std::string &option) {
    return option == "CutMedia=TRIM" && !trims.empty() ? "CutMedia=" + trims.front() : option;
  };
  if (!c.queueOptions.empty())
  {
    ASSERT_FALSE(trims.empty()) << "the everywhere PPD offers no CutMedia choice that cuts:\n" << ppd;
    std::vector<std::string> admin = {"lpadmin", "-p", "receipt"};
    for (const std::string &option : c.queueOptions)
    {
      admin.push_back("-o");
      admin.push_back(choice(option));
    }
    RunResult set = RunCupsClient(cupsd, admin);
    ASSERT_EQ(set.status, 0) << set.output << cupsd.Log();
  }
  std::vector<std::string> argv = {"lp", "-d", "receipt", "-o", "media=" + geometry.mediaName};
  for (const std::string &option : c.lpOptions)
  {
    ASSERT_TRUE(option != "CutMedia=TRIM" || !trims.empty())
        << "the everywhere PPD offers no CutMedia choice that cuts:\n"
        << ppd;
    argv.push_back("-o");
    argv.push_back(choice(option));
  }
  // lp runs as the server user, who may not read the tree.
  argv.push_back(ReadableCopy(SourcePath("samples/receipt.pdf")));
  RunResult printed = RunCupsClient(cupsd, argv);
  ASSERT_EQ(printed.status, 0) << printed.output;

  Bytes stream;
  ASSERT_TRUE(CollectConnections(app.device, 0, 120000, &stream)) << cupsd.Log() << app.server.Log();
  Paper paper = DecodeStream(stream);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(ComparePictures(InkRows(paper), InkRows(SampleReceipt().rows), RendererRadius, RendererStrayShare),
            "");
  EXPECT_EQ(paper.partialCuts + paper.fullCuts, c.cuts);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CupsQueue,
                         ::testing::Values(CutCase{"CutMediaNone", {"CutMedia=None"}, 0},
                                           CutCase{"CutMediaTrim", {"CutMedia=TRIM"}, 1},
                                           CutCase{"FinishingsNone", {"finishings=3"}, 0},
                                           CutCase{"FinishingsTrim", {"finishings=11"}, 1},
                                           // CUPS's everywhere PPD defaults to CutMedia None whatever the
                                           // printer's finishings-default; the queue's default is set so.
                                           CutCase{"QueueDefaultCutMediaTrim", {}, 1, {"CutMedia=TRIM"}}),
                         [](const ::testing::TestParamInfo<CutCase> &row) { return std::string(row.param.name); });

} // namespace
