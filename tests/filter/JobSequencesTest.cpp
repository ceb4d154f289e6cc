// Job start and end sequences: buzzer, cash drawers and the document cut,
// byte for byte through the real binary.
#include <gtest/gtest.h>

#include "FilterHarness.h"

using namespace wjtest;

namespace
{

using Options = std::map<std::string, std::string>;

const std::string Prologue = ToHex(JobStartPlain);
// Stops short of the closing 1B 40, because drawer and buzzer commands go between the two.
const std::string Epilogue = ToHex(DocumentEndPlain);

// A job without pages: the start sequence followed at once by the end one.
std::string JobWithoutPages(const Options &options)
{
  // With no page in the stream the output is nothing but the two sequences, so option bytes can be
  // compared without any page commands between them. The exit status is not looked at here.
  return ToHex(RunFilter(PpdText(OptionsPpd(options)), WriteRaster({})).out);
}

} // namespace

TEST(JobSequences, WorkedExamplesWithAndWithoutAPage)
{
  // Drawer 1 opens at the start with half its pulse time, 100 / 2 = 50 (32), sent twice. The
  // buzzer value 2 and the cut value 4 both act at the end: the cut comes before the epilogue, the
  // buzzer after it.
  const Options second = {{"zelBuzzer", "2"},       {"zelBuzPattern", "2"},
                          {"zelBuzRepeat", "3"},    {"zelDrawer1", "1"},
                          {"zelTimeOfPulseDrawer1", "100"}, {"zelCutDoc", "4"}};
  const struct
  {
    Options options;
    std::string start, end;
  } cases[] = {
      {{}, Prologue, Epilogue + " 1B 40"},
      {second, Prologue + " 1B 70 00 32 32", "1D 56 41 00 " + Epilogue + " 1B 70 03 46 46 03 1B 40"},
  };
  RasterPage page = BlankPage(72, 1);
  // Each case runs without a page and then with one, to show that the page's commands go in
  // between and leave both sequences unchanged.
  for (const auto &c : cases)
  {
    EXPECT_EQ(JobWithoutPages(c.options), c.start + " " + c.end);
    FilterResult withPage = RunFilter(PpdText(OptionsPpd(c.options)), WriteRaster({page}));
    EXPECT_EQ(ToHex(withPage.out), c.start + " " + ToHex(FirstPageStartPlain) + " 1B 4A 01 1B 4A 24 " + c.end);
  }
}

TEST(JobSequences, OptionValuesAndTheirBytes)
{
  // Pulse times are halved toward zero and cut to their low byte: 101 gives 50 (32), 600 gives 300
  // and so 2C, -3 gives -1 and so FF. An absent option reads as -1, which halves to 00. The repeat
  // count is not halved: 256 is sent as 00, 300 as 2C and an absent one as FF. Patterns outside 0
  // to 5 send no buzzer command at all.
  const struct
  {
    const char *name;
    Options options;
    std::string start, end; // beyond the fixed prologue / before the closing initialise
  } cases[] = {
      {"pattern 0 ignores the repeat count", {{"zelBuzzer", "1"}, {"zelBuzPattern", "0"}, {"zelBuzRepeat", "9"}},
       " 1B 70 03 00 00 00", Epilogue},
      {"pattern 6", {{"zelBuzzer", "1"}, {"zelBuzPattern", "6"}, {"zelBuzRepeat", "9"}}, "", Epilogue},
      {"pattern -2", {{"zelBuzzer", "1"}, {"zelBuzPattern", "-2"}}, "", Epilogue},
      {"pattern absent", {{"zelBuzzer", "1"}, {"zelBuzRepeat", "9"}}, "", Epilogue},
      {"repeat absent", {{"zelBuzzer", "2"}, {"zelBuzPattern", "1"}}, "", Epilogue + " 1B 70 03 14 3C FF"},
      {"repeat 256", {{"zelBuzzer", "1"}, {"zelBuzPattern", "3"}, {"zelBuzRepeat", "256"}},
       " 1B 70 03 64 64 00", Epilogue},
      {"repeat 300", {{"zelBuzzer", "1"}, {"zelBuzPattern", "4"}, {"zelBuzRepeat", "300"}},
       " 1B 70 03 05 19 2C", Epilogue},
      {"pattern 5", {{"zelBuzzer", "1"}, {"zelBuzPattern", "5"}, {"zelBuzRepeat", "1"}}, " 1B 70 03 0F 19 01",
       Epilogue},
      {"buzzer 3", {{"zelBuzzer", "3"}, {"zelBuzPattern", "1"}}, "", Epilogue},
      {"pulse 101", {{"zelDrawer1", "1"}, {"zelTimeOfPulseDrawer1", "101"}}, " 1B 70 00 32 32", Epilogue},
      {"pulse 600", {{"zelDrawer1", "1"}, {"zelTimeOfPulseDrawer1", "600"}}, " 1B 70 00 2C 2C", Epilogue},
      {"pulse -3", {{"zelDrawer1", "1"}, {"zelTimeOfPulseDrawer1", "-3"}}, " 1B 70 00 FF FF", Epilogue},
      {"drawer 2, pulse absent", {{"zelDrawer2", "1"}}, " 1B 70 01 00 00", Epilogue},
      {"drawer 1 reads only its own pulse", {{"zelDrawer1", "2"}, {"zelTimeOfPulseDrawer2", "100"}}, "",
       Epilogue + " 1B 70 00 00 00"},
      {"buzzer before the drawers at the start",
       {{"zelBuzzer", "1"}, {"zelBuzPattern", "2"}, {"zelBuzRepeat", "1"}, {"zelDrawer1", "1"},
        {"zelTimeOfPulseDrawer1", "40"}, {"zelDrawer2", "1"}, {"zelTimeOfPulseDrawer2", "60"}},
       " 1B 70 03 46 46 01 1B 70 00 14 14 1B 70 01 1E 1E", Epilogue},
      {"drawers before the buzzer at the end",
       {{"zelBuzzer", "2"}, {"zelBuzPattern", "2"}, {"zelBuzRepeat", "1"}, {"zelDrawer1", "2"},
        {"zelTimeOfPulseDrawer1", "40"}, {"zelDrawer2", "2"}, {"zelTimeOfPulseDrawer2", "60"}},
       "", Epilogue + " 1B 70 00 14 14 1B 70 01 1E 1E 1B 70 03 46 46 01"},
      {"document cut 3 at the end", {{"zelCutDoc", "3"}}, "", "1D 56 42 00 " + Epilogue},
      {"document cut 1 not at the end", {{"zelCutDoc", "1"}}, "", Epilogue},
      {"document cut 2 not at the end", {{"zelCutDoc", "2"}}, "", Epilogue},
      {"top of form is always switched off at the end", {{"zelTopOfForm", "45"}}, "", Epilogue},
  };
  // The order differs at the two ends, and the cases with every device pin it: buzzer, drawer 1,
  // drawer 2 at the start, but drawer 1, drawer 2, buzzer at the end.
  for (const auto &c : cases)
    EXPECT_EQ(JobWithoutPages(c.options), Prologue + c.start + " " + c.end + " 1B 40") << c.name;
}

TEST(JobSequences, CancelledJobStillEndsWithTheWholeSequence)
{
  const Options options = {{"zelCutDoc", "4"}, {"zelDrawer2", "2"}, {"zelTimeOfPulseDrawer2", "200"},
                           {"zelBuzzer", "2"}, {"zelBuzPattern", "0"}};
  // The signal comes after the 4 bytes of the sync word, before any page header, so no page is
  // counted and the status is 1. Cut, drawer and buzzer must still be sent. The pulse of 200 gives
  // 64, and pattern 0 sends zeros although the repeat count is absent.
  FilterResult result = RunWithSigterm(PpdText(OptionsPpd(options)), WriteRaster({BlankPage(72, 2)}), 4, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ToHex(result.out), Prologue + " 1D 56 41 00 " + Epilogue + " 1B 70 01 64 64 1B 70 03 00 00 00 1B 40");
}
