// The library's own definition of a function that this executable defines
// over it (the hooks in this folder), found once through RTLD_NEXT.
#pragma once

// Null when no library after the executable defines name.
void *FindNextSymbol(const char *name);

template <typename Function>
Function FindNextFunction(const char *name)
{
  return reinterpret_cast<Function>(FindNextSymbol(name));
}
