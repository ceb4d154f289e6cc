// Reading the driver's PPD options as whole numbers.
#pragma once

#include <cups/ppd.h>

#include "EncoderState.h"

// Current choice of the option: the marked one, else the default choice.
// Null when the option or that choice does not exist.
ppd_choice_t *FindCurrentChoice(ppd_file_t *ppd, const char *optionName);

// The current choice keyword read as a decimal number; -1 when the option
// has no current choice.
int GetChoiceID(ppd_file_t *ppd, const char *optionName);

// The job's eleven options, read once: the PPD's marks do not change during
// a job.
JobOptions ReadJobOptions(ppd_file_t *ppd);
