// libcups' ippReadFile, which PAPPL 1.3.1 calls only to load a queued
// job's saved attributes at start (SavedJobAttributes.h).
#include <cups/cups.h>

#include "NextSymbol.h"
#include "SavedJobAttributes.h"

extern "C" ipp_state_t ippReadFile(int fd, ipp_t *ipp)
{
  static const auto readFile = FindNextFunction<ipp_state_t (*)(int, ipp_t *)>("ippReadFile");
  if (!readFile)
    return IPP_STATE_ERROR;
  ipp_t *saved = ipp ? ippNew() : nullptr;
  if (!saved)
    return readFile(fd, ipp);
  ipp_state_t state = readFile(fd, saved);
  AddSavedJobAttributes(ipp, saved);
  ippDelete(saved);
  return state;
}
