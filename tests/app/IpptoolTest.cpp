// CUPS's own conformance tests (cups-ipp-utils) against a printer of the
// app: every test in each file passes.  ipp-everywhere.test's print tests
// skip themselves where CUPS ships no sample files.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wjapp;

namespace
{

class CupsTestFiles : public ::testing::TestWithParam<const char *>
{
};

TEST_P(CupsTestFiles, EveryTestPasses)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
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
