// The sanitizer settings of the filter programs, linked into each of them.
#if defined(__SANITIZE_ADDRESS__)
#define WJ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WJ_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef WJ_ADDRESS_SANITIZER
// Sanitizer builds only.  Built in, because the scheduler passes no
// sanitizer settings to its filters.  Two leaks at exit are not the
// filter's: libcups 2.4 loses an option list inside cupsMarkOptions, and
// the paths that end before the clean-up leave the PPD open.  libcups has
// no frame pointers, so only full unwinding shows where they come from.
extern "C" const char *__asan_default_options()
{
  return "fast_unwind_on_malloc=0";
}

extern "C" const char *__lsan_default_options()
{
  return "print_suppressions=0";
}

extern "C" const char *__lsan_default_suppressions()
{
  return "leak:_ppdCacheCreateWithPPD\nleak:_ppdOpenFile\n";
}
#endif
