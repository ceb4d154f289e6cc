// The app against the filter: the sample receipt as 1-bit PWG raster sent
// to the app gives, byte for byte, what the filter sends for the same
// receipt with the matching PPD options.  One row per option set; between
// them the rows use every vendor attribute and finishings.
#include "AppHarness.h"

#include <gtest/gtest.h>

using namespace wjapp;

namespace
{

// Each row of the table becomes one test that prints the same page pictures by two routes and
// compares the resulting bytes. One route sends them as a job, with the row's attributes, to an
// app started for that row and collects what reaches its device; the other runs the project's
// filter on them with the row's PPD options. Both routes start from one vector of pages, so a
// difference comes from the settings or the code, not from the picture. A row therefore has to
// state the same settings twice, once in each vocabulary.
struct OptionCase
{
  // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
  // underscores.
  const char *name;
  const char *driver;
  // 8000 by 15000 is 80 x 150 mm. The pair looks up the app's media and must agree with the
  // PageSize in ppdOptions; the width also picks the row bytes in the test.
  int widthHundredthsMm, lengthHundredthsMm;
  int pages;                // copies of the sample, one a page (cut-page acts between pages)
  JobAttributes attributes; // sent with the job
  const char *ppdOptions;   // the filter's matching options
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase; without it a failure would show the struct as raw bytes.
void PrintTo(const OptionCase &c, std::ostream *out)
{
  *out << c.name;
}

// An option that a row leaves out on both sides also checks that the two defaults agree. The
// custom size is in points: 226.77 / 72 * 25.4 is 80 mm, and 708.66 gives 250 mm.
const OptionCase Cases[] = {
    {"Defaults", "wj5300pos_80mm", 8000, 15000, 1, {}, "PageSize=80x150mm"},
    // Three tickets: the defaults cut between pages, as the PPDs' do.
    {"DefaultsThreePages", "wj5300pos_80mm", 8000, 15000, 3, {}, "PageSize=80x150mm"},
    {"Roll58DefaultsThreePages", "wj5300pos_58mm", 5800, 15000, 3, {}, "PageSize=58x150mm"},
    {"PrintAllNoCutPartialPageCutTopOfForm", "wj5300pos_80mm", 8000, 15000, 2,
     {{"wj-blank-lines", "print-all"}, {"wj-cut-document", "none"}, {"wj-cut-page", "partial"}, {"wj-top-of-form", "true"}},
     "PageSize=80x150mm zelCutPosition=3 zelCutDoc=0 zelCutPage=1 zelTopOfForm=45"},
    {"SkipTopPartialBeforeFullPageCutBuzzerBefore", "wj5300pos_80mm", 8000, 15000, 2,
     {{"wj-blank-lines", "skip-top"}, {"wj-cut-document", "partial-before"}, {"wj-cut-page", "full"},
      {"wj-buzzer", "before"}, {"wj-buzzer-pattern", "2"}, {"wj-buzzer-repeat", "3"}},
     "PageSize=80x150mm zelCutPosition=1 zelCutDoc=1 zelCutPage=2 zelBuzzer=1 zelBuzPattern=2 zelBuzRepeat=3"},
    {"SkipBottomFullBeforeSilentBuzzerDrawers", "wj5300pos_80mm", 8000, 15000, 1,
     {{"wj-blank-lines", "skip-bottom"}, {"wj-cut-document", "full-before"}, {"wj-buzzer", "after"},
      {"wj-buzzer-pattern", "0"}, {"wj-drawer-1", "before"}, {"wj-drawer-1-pulse", "50"}, {"wj-drawer-2", "after"},
      {"wj-drawer-2-pulse", "500"}},
     "PageSize=80x150mm zelCutPosition=0 zelCutDoc=2 zelBuzzer=2 zelBuzPattern=0 zelDrawer1=1 "
     "zelTimeOfPulseDrawer1=50 zelDrawer2=2 zelTimeOfPulseDrawer2=500"},
    {"FullAfterBuzzerAfterDrawersSwapped", "wj5300pos_80mm", 8000, 15000, 1,
     {{"wj-blank-lines", "skip-both"}, {"wj-cut-document", "full-after"}, {"wj-cut-page", "none"},
      {"wj-top-of-form", "false"}, {"wj-buzzer", "after"}, {"wj-buzzer-pattern", "5"}, {"wj-buzzer-repeat", "10"},
      {"wj-drawer-1", "after"}, {"wj-drawer-1-pulse", "200"}, {"wj-drawer-2", "before"}, {"wj-drawer-2-pulse", "300"}},
     "PageSize=80x150mm zelCutPosition=2 zelCutDoc=4 zelCutPage=0 zelTopOfForm=0 zelBuzzer=2 zelBuzPattern=5 "
     "zelBuzRepeat=10 zelDrawer1=2 zelTimeOfPulseDrawer1=200 zelDrawer2=1 zelTimeOfPulseDrawer2=300"},
    {"OtherBuzzerPatternsAndPulses", "wj5300pos_80mm", 8000, 15000, 1,
     {{"wj-buzzer", "before"}, {"wj-buzzer-pattern", "4"}, {"wj-buzzer-repeat", "5"}, {"wj-drawer-1", "before"},
      {"wj-drawer-1-pulse", "400"}, {"wj-drawer-2", "before"}, {"wj-drawer-2-pulse", "150"}},
     "PageSize=80x150mm zelBuzzer=1 zelBuzPattern=4 zelBuzRepeat=5 zelDrawer1=1 zelTimeOfPulseDrawer1=400 "
     "zelDrawer2=1 zelTimeOfPulseDrawer2=150"},
    {"FinishingsNoneDoesNotCut", "wj5300pos_80mm", 8000, 15000, 1, {{"finishings", "none"}},
     "PageSize=80x150mm zelCutDoc=0"},
    {"FinishingsTrimCutsAfter", "wj5300pos_80mm", 8000, 15000, 1, {{"finishings", "trim"}},
     "PageSize=80x150mm zelCutDoc=3"},
    {"CutDocumentWinsOverFinishings", "wj5300pos_80mm", 8000, 15000, 1,
     {{"finishings", "trim"}, {"wj-cut-document", "full-before"}}, "PageSize=80x150mm zelCutDoc=2"},
    {"Roll58Defaults", "wj5300pos_58mm", 5800, 15000, 1, {}, "PageSize=58x150mm"},
    {"Roll58PrintAllDrawer", "wj5300pos_58mm", 5800, 15000, 2,
     {{"wj-blank-lines", "print-all"}, {"wj-cut-page", "partial"}, {"wj-drawer-1", "after"}},
     "PageSize=58x150mm zelCutPosition=3 zelCutPage=1 zelDrawer1=2"},
    {"CustomLength250mmPrintAll", "wj5300pos_80mm", 8000, 25000, 1, {{"wj-blank-lines", "print-all"}},
     "PageSize=Custom.226.77x708.66 zelCutPosition=3"},
};

class OutputEquality : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(OutputEquality, AppSendsWhatTheFilterSends)
{
  const OptionCase &c = GetParam();
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, c.driver), "");

  std::string error;
  PageGeometry geometry = FindMedia(app.uri, c.widthHundredthsMm, c.lengthHundredthsMm, &error);
  ASSERT_EQ(error, "");
  cups_page_header2_t header = AppPageHeader(geometry);
  // Bytes per row at 8 dots each: 72 is 576 dots, 48 is 384. Any width other than 8000 gets 48, so
  // a third roll width needs its own case here.
  int headBytes = c.widthHundredthsMm == 8000 ? 72 : 48;
  // The height comes from the app's page header, so the picture fills exactly the page that the
  // app's media describes.
  Picture page = Fit(SampleReceipt(), headBytes, header.cupsHeight);
  std::vector<Picture> pages(static_cast<std::size_t>(c.pages), page);

  JobAttributes attributes = MediaAttributes(geometry);
  // The row's attributes are added to the media ones, not put in their place, so a row needs no
  // media attribute of its own.
  attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
  PrintedJob job = PrintAndCollect(app.uri, app.device, AppRaster(pages, geometry), "image/pwg-raster", attributes);
  ASSERT_EQ(job.error, "") << app.server.Log();

  wjtest::FilterResult filter = RunProjectFilter(FilterRaster(pages), c.ppdOptions);
  ASSERT_EQ(filter.status, 0) << filter.err;
  // A plain comparison inside EXPECT_TRUE keeps GoogleTest from printing both byte streams;
  // DescribeDifference supplies the message instead.
  EXPECT_TRUE(job.bytes == filter.out) << DescribeDifference(job.bytes, filter.out);
}

INSTANTIATE_TEST_SUITE_P(Options, OutputEquality, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<OptionCase> &row) { return std::string(row.param.name); });

} // namespace
