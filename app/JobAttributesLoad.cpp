// PAPPL 1.3.1 loads a queued job's saved attributes from the spool with
// ippReadFile into the job's attributes, which already hold the job-id,
// job-uri, job-uuid and job-printer-uri it has just made: after each
// restart the job carries them once more, and Get-Jobs lists it once per
// restart.  The executable defines libcups' ippReadFile (PAPPL calls it
// only there) and adds only the saved attributes the job does not have.
#include <cups/ipp.h>
#include <dlfcn.h>

extern "C" ipp_state_t ippReadFile(int fd, ipp_t *ipp)
{
  using ReadFileFunction = ipp_state_t (*)(int, ipp_t *);
  static ReadFileFunction next = reinterpret_cast<ReadFileFunction>(dlsym(RTLD_NEXT, "ippReadFile"));
  if (!next)
    return IPP_STATE_ERROR;
  ipp_t *saved = ippNew();
  if (!saved)
    return IPP_STATE_ERROR;
  ipp_state_t state = next(fd, saved);
  for (ipp_attribute_t *attr = ippFirstAttribute(saved); attr; attr = ippNextAttribute(saved))
  {
    const char *name = ippGetName(attr);
    if (name && !ippFindAttribute(ipp, name, IPP_TAG_ZERO))
      ippCopyAttribute(ipp, attr, 0);
  }
  ippDelete(saved);
  return state;
}
