/*
 * Merges saved attributes into a job, whose own values win.
 */
#include "SavedJobAttributes.h"

void AddSavedJobAttributes(ipp_t *job, ipp_t *saved)
{
  for (ipp_attribute_t *attr = ippFirstAttribute(saved); attr; attr = ippNextAttribute(saved))
  {
    const char *name = ippGetName(attr);
    // Earlier copies count too, so a name repeated in saved is added once.
    if (name && !ippFindAttribute(job, name, IPP_TAG_ZERO))
      ippCopyAttribute(job, attr, 0);
  }
}
