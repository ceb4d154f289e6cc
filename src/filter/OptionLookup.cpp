// Option lookup.
#include "OptionLookup.h"

#include <climits>
#include <cstdlib>

ppd_choice_t *FindCurrentChoice(ppd_file_t *ppd, const char *optionName)
{
  ppd_choice_t *choice = ppdFindMarkedChoice(ppd, optionName);
  if (choice)
    return choice;

  // With nothing marked, fall back on the PPD's default keyword; if that names no listed choice,
  // the result is null.
  ppd_option_t *option = ppdFindOption(ppd, optionName);
  if (!option)
    return nullptr;
  return ppdFindChoice(option, option->defchoice);
}

// strtol stops at the first non-digit, so "100ms" gives 100 and a keyword with no leading number
// gives 0, not -1.
int GetChoiceID(ppd_file_t *ppd, const char *optionName)
{
  const ppd_choice_t *choice = FindCurrentChoice(ppd, optionName);
  if (!choice)
    return -1;

  // long is wider than int here; keep keywords beyond the int range at the
  // nearest int instead of letting the conversion wrap.
  long value = std::strtol(choice->choice, nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

// Call after the job's options are marked, or the PPD defaults are read instead. An absent cut,
// buzzer or drawer option is -1, which matches no case in the job sequences.
JobOptions ReadJobOptions(ppd_file_t *ppd)
{
  JobOptions options;
  options.CutPosition = GetChoiceID(ppd, "zelCutPosition");
  // 1 and 2 cut as page 1 starts, 3 and 4 at job end.
  options.CutDoc = GetChoiceID(ppd, "zelCutDoc");
  options.CutPage = GetChoiceID(ppd, "zelCutPage");
  options.TopOfForm = GetChoiceID(ppd, "zelTopOfForm");
  options.Buzzer = GetChoiceID(ppd, "zelBuzzer");
  options.BuzPattern = GetChoiceID(ppd, "zelBuzPattern");
  options.BuzRepeat = GetChoiceID(ppd, "zelBuzRepeat");
  options.Drawer1 = GetChoiceID(ppd, "zelDrawer1");
  options.Drawer2 = GetChoiceID(ppd, "zelDrawer2");
  // Milliseconds, halved when sent: 100 goes out as 50.
  options.TimeOfPulseDrawer1 = GetChoiceID(ppd, "zelTimeOfPulseDrawer1");
  options.TimeOfPulseDrawer2 = GetChoiceID(ppd, "zelTimeOfPulseDrawer2");
  return options;
}
