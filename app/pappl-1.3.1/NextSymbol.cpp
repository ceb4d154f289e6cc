// Linked into the executable with the hooks: RTLD_NEXT searches the
// objects after the caller's, which for the executable are the libraries.
#include "NextSymbol.h"

#include <dlfcn.h>

void *FindNextSymbol(const char *name)
{
  return dlsym(RTLD_NEXT, name);
}
