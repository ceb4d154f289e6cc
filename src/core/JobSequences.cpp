// Job start and end sequences, and the commands that open each page.  The
// options are the job's, resolved once; the commands go out in the order
// the printer expects them.
#include "JobSequences.h"

#include <array>
#include <cstddef>

#include "CommandSet.h"

namespace
{

// Buzzer and drawer values that place a peripheral at the job start or at
// the job end.
constexpr int TriggerJobStart = 1;
constexpr int TriggerJobEnd = 2;

// The top-of-form option's value that turns the mode on.
constexpr int TopOfFormOn = 45;

// t1 and t2 of buzzer patterns 1 to 5.
constexpr std::array<std::array<int, 2>, 5> BuzzerPatterns = {{
    {20, 60},
    {70, 70},
    {100, 100},
    {5, 25},
    {15, 25},
}};

void SendBuzzer(EncoderState &state, int trigger)
{
  const JobOptions &options = state.Options;
  if (options.Buzzer != trigger)
    return;

  int pattern = options.BuzPattern;
  if (pattern == 0)
  {
    // The silent pattern carries no repeat count.
    CmdBuzzer(*state.Sink, 0, 0, 0);
    return;
  }
  if (pattern < 1 || pattern > static_cast<int>(BuzzerPatterns.size()))
    return;

  const auto &timing = BuzzerPatterns[static_cast<std::size_t>(pattern - 1)];
  CmdBuzzer(*state.Sink, timing[0], timing[1], options.BuzRepeat);
}

void SendDrawerPulse(EncoderState &state, int drawer, int trigger)
{
  const JobOptions &options = state.Options;
  int when = drawer == 1 ? options.Drawer1 : options.Drawer2;
  if (when != trigger)
    return;

  // The option is in milliseconds, the command counts 2 ms units; C++
  // division truncates toward zero, so an absent option (-1) gives 0.
  int pulse = (drawer == 1 ? options.TimeOfPulseDrawer1 : options.TimeOfPulseDrawer2) / 2;
  CmdDrawerPulse(*state.Sink, drawer - 1, pulse, pulse);
}

void SendCut(OutputSink &sink, int value)
{
  if (value == 1)
    CmdFeedCutPartial(sink);
  else if (value == 2)
    CmdFeedCutFull(sink);
}

} // namespace

void StartJob(EncoderState &state)
{
  OutputSink &sink = *state.Sink;
  CmdInitialize(sink);
  CmdJobSetup(sink);
  CmdMotionUnits(sink);
  SendBuzzer(state, TriggerJobStart);
  SendDrawerPulse(state, 1, TriggerJobStart);
  SendDrawerPulse(state, 2, TriggerJobStart);
}

void EndJob(EncoderState &state)
{
  OutputSink &sink = *state.Sink;
  switch (state.Options.CutDoc)
  {
  case 3:
    CmdFeedCutPartial(sink);
    break;
  case 4:
    CmdFeedCutFull(sink);
    break;
  default:
    break;
  }
  CmdDocumentEnd(sink);
  CmdTopOfFormSwitch(sink, 0);
  SendDrawerPulse(state, 1, TriggerJobEnd);
  SendDrawerPulse(state, 2, TriggerJobEnd);
  SendBuzzer(state, TriggerJobEnd);
  CmdInitialize(sink);
}

void SendPageStartCommands(EncoderState &state)
{
  OutputSink &sink = *state.Sink;
  if (state.Page == 1)
  {
    CmdDocumentBegin(sink);
    if (state.Options.TopOfForm == TopOfFormOn)
    {
      CmdTopOfFormSetup(sink);
      CmdTopOfFormSwitch(sink, 1);
    }
    else
      CmdTopOfFormSwitch(sink, 0);
    SendCut(sink, state.Options.CutDoc);
  }
  else
    SendCut(sink, state.Options.CutPage);
}
