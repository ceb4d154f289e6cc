// Option lookup on PPD files opened and marked by libcups, as the job loop
// prepares them.
#include <gtest/gtest.h>

#include <climits>

#include "FilterHarness.h"
#include "OptionLookup.h"

using namespace wjtest;

namespace
{

// zelCutDoc's value in a PPD with that option, after the defaults and then
// the job options are marked.
int CutDocValue(const PpdOption &option, const std::string &jobOptions = "")
{
  PpdFixture fixture;
  fixture.options["zelCutDoc"] = option;
  std::string path = WriteFile("lookup.ppd", PpdText(fixture));
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  EXPECT_NE(ppd, nullptr);
  if (!ppd)
    return INT_MIN;
  ppdMarkDefaults(ppd);
  cups_option_t *options = nullptr;
  int count = cupsParseOptions(jobOptions.c_str(), 0, &options);
  cupsMarkOptions(ppd, count, options);
  cupsFreeOptions(count, options);
  int value = GetChoiceID(ppd, "zelCutDoc");
  EXPECT_EQ(GetChoiceID(ppd, "zelNoSuchOption"), -1);
  ppdClose(ppd);
  return value;
}

} // namespace

TEST(OptionLookup, ChoiceKeywordsReadAsDecimalNumbers)
{
  const struct
  {
    const char *name;
    PpdOption option;
    std::string jobOptions;
    int value;
  } cases[] = {
      {"default", {"3", {"1", "3"}}, "", 3},
      {"job option over the default", {"3", {"1", "3"}}, "zelCutDoc=1", 1},
      {"job option naming no choice", {"3", {"1", "3"}}, "zelCutDoc=7", 3},
      {"default that is no choice", {"9", {"1", "2"}}, "", -1},
      {"digits then letters", {"3abc", {"3abc"}}, "", 3},
      {"letters", {"abc", {"abc"}}, "", 0},
      {"negative", {"-2", {"-2"}}, "", -2},
      {"plus sign", {"+4", {"+4"}}, "", 4},
      {"leading zeros", {"007", {"007"}}, "", 7},
      // Beyond the int range the value is held at its limit.
      {"above int range", {"99999999999", {"99999999999"}}, "", INT_MAX},
      {"below int range", {"-99999999999", {"-99999999999"}}, "", INT_MIN},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CutDocValue(c.option, c.jobOptions), c.value) << c.name;
}
