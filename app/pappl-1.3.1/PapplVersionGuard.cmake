# The hooks copy PAPPL internals (README.md): on another PAPPL they may
# mend nothing, or break what they meant to mend.  Also run as a script
# (cmake -DFOUND=x -DWRITTEN_FOR=y -P PapplVersionGuard.cmake) by the test
# that the guard stops.
function(wj_check_pappl_version found writtenFor)
  if(NOT found VERSION_EQUAL writtenFor)
    message(FATAL_ERROR
      "PAPPL ${found} found; the hooks in app/pappl-1.3.1 were written for PAPPL ${writtenFor}. "
      "Recheck each entry of app/pappl-1.3.1/README.md against it: the settable printer attributes "
      "and their syntaxes (UnsafeRequests.cpp), the form reader's limits and _papplClientCreateTempFile "
      "(GetFormHook.cpp), whether libpappl still calls papplClientGetForm, ippRead, ippWrite, "
      "cupsRasterReadHeader2 and ippReadFile through its PLT, whether it still loads a queued job's saved "
      "attributes over the ones it made (IppReadFileHook.cpp), whether it still puts a printer's stored vendor "
      "defaults into its attributes with ippAddString (FinishingsDefaultHook.cpp), whether its DNS-SD browse still "
      "holds _papplDNSSDLock (DeviceListingHook.cpp), whether it still registers DNS-SD with AVAHI_IF_UNSPEC through "
      "avahi-client's PLT (AvahiPublishHook.cpp), whether it still copies a job request's job group into the job "
      "(JobOrigin.cpp), and which operations reach the operation callback; "
      "that only start_job sets processing_job, which formats are streamed, and that finish_job checks for pending "
      "jobs again while any is active (PrinterJobLock.h), and that "
      "_papplJobProcess, _papplJobProcessRaster and _papplJobCopyDocumentData are still reached through the GOT and PLT; "
      "which conversions its log writer knows and how it escapes %s values (LogFormat.h); "
      "whether it still calls papplClientGetLocString, _papplMainloopShowOptions, _papplJobHoldNoLock, "
      "_papplJobReleaseNoLock, ippLength, png_read_end and the four log functions through its PLT "
      "(ReasonTextsHook.cpp, OptionsListingHook.cpp, JobHoldHook.cpp, IppLengthHook.cpp, PngReadEndHook.cpp, "
      "LogHook.cpp); and, for the stop (PapplThreads.h), that papplMainloop deletes the system right after "
      "papplSystemRun returns, that a client thread ends in _papplClientDelete and that papplSystemRun starts "
      "the raw listeners with _papplPrinterRunRaw from the GOT (SystemDeleteHook.cpp, ThreadCountHook.cpp). "
      "Then configure with -DWJ_PAPPL_HOOKS=OFF and run ctest -L pappl-faults to see which faults remain.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  wj_check_pappl_version("${FOUND}" "${WRITTEN_FOR}")
endif()
