// Job start and end sequences: printer set-up, buzzer, cash drawers and
// the end-of-document cut; and the commands that open each page.
#pragma once

#include "EncoderState.h"

void StartJob(EncoderState &state);
// Written whole also for a cancelled job.  Does not flush.
void EndJob(EncoderState &state);
// The commands at the start of page state.Page: on the first page the
// document begin, the top-of-form mode and the document cut; on later pages
// the page cut.
void SendPageStartCommands(EncoderState &state);
