// Job start and end sequences.  Options are read at the moment they act,
// in the order their commands go out.
#include "JobSequences.h"

#include <array>

#include "CommandSet.h"
#include "OptionLookup.h"

namespace
{

// zelBuzzer and zelDrawerN values that place a peripheral at the job start
// or at the job end.
constexpr int TriggerJobStart = 1;
constexpr int TriggerJobEnd = 2;

// t1 and t2 of buzzer patterns 1 to 5.
constexpr std::array<std::array<int, 2>, 5> BuzzerPatterns = {{
    {20, 60},
    {70, 70},
    {100, 100},
    {5, 25},
    {15, 25},
}};

void SendBuzzer(ppd_file_t *ppd, int trigger)
{
  if (GetChoiceID(ppd, "zelBuzzer") != trigger)
    return;

  int pattern = GetChoiceID(ppd, "zelBuzPattern");
  if (pattern == 0)
  {
    // The silent pattern carries no repeat count.
    CmdBuzzer(0, 0, 0);
    return;
  }
  if (pattern < 1 || pattern > static_cast<int>(BuzzerPatterns.size()))
    return;

  int repeat = GetChoiceID(ppd, "zelBuzRepeat");
  const auto &timing = BuzzerPatterns[static_cast<std::size_t>(pattern - 1)];
  CmdBuzzer(timing[0], timing[1], repeat);
}

void SendDrawerPulse(ppd_file_t *ppd, int drawer, int trigger)
{
  const char *drawerOption = drawer == 1 ? "zelDrawer1" : "zelDrawer2";
  const char *pulseOption = drawer == 1 ? "zelTimeOfPulseDrawer1" : "zelTimeOfPulseDrawer2";

  if (GetChoiceID(ppd, drawerOption) != trigger)
    return;

  // The option is in milliseconds, the command counts 2 ms units; C++
  // division truncates toward zero, so an absent option (-1) gives 0.
  int pulse = GetChoiceID(ppd, pulseOption) / 2;
  CmdDrawerPulse(drawer - 1, pulse, pulse);
}

} // namespace

void StartJob(ppd_file_t *ppd)
{
  CmdInitialize();
  CmdJobSetup();
  CmdMotionUnits();
  SendBuzzer(ppd, TriggerJobStart);
  SendDrawerPulse(ppd, 1, TriggerJobStart);
  SendDrawerPulse(ppd, 2, TriggerJobStart);
}

void EndJob(ppd_file_t *ppd)
{
  switch (GetChoiceID(ppd, "zelCutDoc"))
  {
  case 3:
    CmdFeedCutPartial();
    break;
  case 4:
    CmdFeedCutFull();
    break;
  default:
    break;
  }
  CmdDocumentEnd();
  CmdTopOfFormSwitch(0);
  SendDrawerPulse(ppd, 1, TriggerJobEnd);
  SendDrawerPulse(ppd, 2, TriggerJobEnd);
  SendBuzzer(ppd, TriggerJobEnd);
  CmdInitialize();
}
