// CUPS's own conformance tests (cups-ipp-utils) against a printer of the
// app: every test in each file passes.  ipp-everywhere.test's print tests
// skip themselves where CUPS ships no sample files.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

using namespace wjapp;

namespace
{

// PAPPL counts up-times in whole seconds of the wall clock from the
// printer's (or the system's) creation; created just after a second begins,
// every request that follows at once falls within its first second.
void WaitForSecondStart()
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - now.tv_nsec) + std::chrono::milliseconds(5));
}

// As StartAppWithPrinter, the printer added just after a second begins,
// when CUPS's tests (and CUPS after lpadmin) ask at once.
std::string StartAppWithNewPrinter(AppWithPrinter &app)
{
  if (!wjtest::StartFakePrinter(app.device))
    return "the fake printer cannot listen";
  std::string error = StartAppServer(app.server);
  if (!error.empty())
    return error;
  app.name = "receipt";
  app.uri = PrinterUri(app.server, app.name);
  WaitForSecondStart();
  return AddPrinter(app.server, app.name, "wj5300pos_80mm", wjtest::FakePrinterUri(app.device));
}

int UpTime(const IppPtr &response, const char *name)
{
  ipp_attribute_t *found = response ? ippFindAttribute(response.get(), name, IPP_TAG_INTEGER) : nullptr;
  return found ? ippGetInteger(found, 0) : -1;
}

// IPP's up-times range from 1; each is asked for within the first second.
TEST(UpTime, AtLeastOneInTheFirstSecond)
{
  AppWithPrinter app;
  ASSERT_TRUE(wjtest::StartFakePrinter(app.device));
  WaitForSecondStart();
  ASSERT_EQ(StartAppServer(app.server), "");
  std::string system = SystemUri(app.server);
  EXPECT_GE(UpTime(SendRequest(system, IPP_OP_GET_SYSTEM_ATTRIBUTES, system), "system-up-time"), 1);

  std::string uri = PrinterUri(app.server, "receipt");
  WaitForSecondStart();
  ASSERT_EQ(AddPrinter(app.server, "receipt", "wj5300pos_80mm", wjtest::FakePrinterUri(app.device)), "");
  EXPECT_GE(UpTime(GetPrinterAttributes(uri), "printer-up-time"), 1);
  IppPtr created = SendRequest(uri, IPP_OP_CREATE_JOB, uri);
  ipp_attribute_t *id = created ? ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
  ASSERT_NE(id, nullptr) << app.server.Log();
  IppPtr job = SendRequest(uri, IPP_OP_GET_JOB_ATTRIBUTES, uri, ippGetInteger(id, 0));
  EXPECT_GE(UpTime(job, "job-printer-up-time"), 1);
  CancelJob(uri, ippGetInteger(id, 0));
}

class CupsTestFiles : public ::testing::TestWithParam<const char *>
{
};

TEST_P(CupsTestFiles, EveryTestPasses)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithNewPrinter(app), "");
  IpptoolResult result = RunIpptool(app.uri, GetParam(), SourcePath("samples/receipt.pdf"));
  std::string failed;
  for (const std::string &name : result.failed)
    failed += "  " + name + "\n";
  EXPECT_TRUE(result.failed.empty()) << "failed:\n" << failed << "\n" << result.output;
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_GT(result.passed, 0) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Ipptool, CupsTestFiles,
                         ::testing::Values("ipp-everywhere.test", "validate-job.test", "identify-printer.test"),
                         [](const ::testing::TestParamInfo<const char *> &row) {
                           std::string name = row.param;
                           name = name.substr(0, name.find('.'));
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

} // namespace
