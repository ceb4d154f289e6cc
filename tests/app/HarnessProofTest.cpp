// The harness's parts against a private cupsd, while the application
// itself is not there yet.
#include "AppHarness.h"

#include <gtest/gtest.h>

using namespace wjapp;

namespace
{

// A raw queue runs no filter, so the bytes the fake printer receives must equal the submitted
// raster exactly.
TEST(HarnessProof, RawQueueSendsTheJobToTheFakePrinter)
{
  wjtest::FakePrinter printer;
  ASSERT_TRUE(wjtest::StartFakePrinter(printer));
  PrivateCupsd cupsd;
  ASSERT_EQ(StartCupsd(cupsd), "");
  RunResult added = RunCupsClient(cupsd, {"lpadmin", "-p", "raw", "-E", "-v", wjtest::FakePrinterUri(printer), "-m", "raw"});
  ASSERT_EQ(added.status, 0) << added.output << cupsd.Log();
  std::string uri = CupsdQueueUri(cupsd, "raw");

  PageGeometry geometry;
  geometry.mediaName = "na_index-4x6_4x6in";
  Picture sample = SampleReceipt();
  Bytes raster = AppRaster({Fit(sample, sample.bytesPerLine, 400)}, geometry);
  SubmitResult submitted = SubmitJob(uri, raster, "application/vnd.cups-raw", {});
  // Successful IPP statuses run from 0 to 7, so a job taken with a warning such as 1, ignored or
  // substituted attributes, passes too.
  ASSERT_LE(submitted.status, IPP_STATUS_OK_EVENTS_COMPLETE) << submitted.message;
  EXPECT_EQ(WaitForJobEnd(uri, submitted.jobId), IPP_JSTATE_COMPLETED) << cupsd.Log();
  // A completed job does not show that the printer has read everything; waiting for the close
  // makes the bytes whole and index 0 valid.
  ASSERT_TRUE(wjtest::WaitForClosedConnections(printer, 1, 20000));
  EXPECT_EQ(wjtest::FakePrinterConnections(printer)[0].bytes, raster);

  IpptoolResult result = RunIpptool(uri, "validate-job.test", SourcePath("samples/receipt.pdf"));
  EXPECT_EQ(result.status, 0) << result.output;
  // Exactly one pass is required, since a run that tested nothing could also report no failure.
  EXPECT_EQ(result.passed, 1) << result.output;
}

} // namespace

#include "Browser.h"

namespace
{

TEST(HarnessProof, BrowserFillsAndPostsAForm)
{
  wjapp::Browser browser;
  ASSERT_EQ(StartBrowser(browser), "");
  ASSERT_TRUE(Navigate(browser, "data:text/html,<form action='data:text/html,<p id=x>done</p>'><select name=s><option>a<option>b</select><input type=submit></form>"));
  EXPECT_EQ(Evaluate(browser, "document.querySelector('[name=s]').value"), "a");
  // The callback runs after this call has returned, so the next Evaluate sees 1 only if the page's
  // event loop turns between calls.
  Evaluate(browser, "setTimeout(() => { window.x = 1; }, 0)");
  usleep(200000);
  EXPECT_EQ(Evaluate(browser, "window.x"), "1");
  ASSERT_TRUE(EvaluateAndWaitForLoad(browser, "location.reload()"));
  // An option without a value attribute reports its text, and the reloaded form selects its first
  // option, hence "a".
  EXPECT_EQ(Evaluate(browser, "document.querySelector('[name=s]').value"), "a");
}

} // namespace
