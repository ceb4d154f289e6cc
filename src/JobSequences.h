// Job start and end sequences: printer set-up, buzzer, cash drawers and
// the end-of-document cut.
#pragma once

#include <cups/ppd.h>

void StartJob(ppd_file_t *ppd);
void EndJob(ppd_file_t *ppd);
