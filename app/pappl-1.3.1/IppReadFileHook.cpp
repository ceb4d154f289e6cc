// libcups' ippReadFile, which PAPPL 1.3.1 calls only to load a queued
// job's saved attributes from the spool at start, into the job's
// attributes: those already hold the job-id, job-uri, job-uuid and
// job-printer-uri PAPPL has just made for it, so after each restart the
// job carries them once more and Get-Jobs lists it once per restart.  The
// saved attributes are read aside and only those the job lacks are added.
#include <cups/cups.h>

#include "NextSymbol.h"

extern "C" ipp_state_t ippReadFile(int fd, ipp_t *ipp)
{
  static const auto readFile = FindNextFunction<ipp_state_t (*)(int, ipp_t *)>("ippReadFile");
  if (!readFile)
    return IPP_STATE_ERROR;
  if (!ipp)
    return readFile(fd, ipp);
  ipp_t *saved = ippNew();
  if (!saved)
    return IPP_STATE_ERROR;
  ipp_state_t state = readFile(fd, saved);
  for (ipp_attribute_t *attr = ippFirstAttribute(saved); attr; attr = ippNextAttribute(saved))
  {
    const char *name = ippGetName(attr);
    if (name && !ippFindAttribute(ipp, name, IPP_TAG_ZERO))
      ippCopyAttribute(ipp, attr, 0);
  }
  ippDelete(saved);
  return state;
}
