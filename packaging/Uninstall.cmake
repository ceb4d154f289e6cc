# Removes every file named in an install manifest, but nothing at all when
# a Debian package owns one of them: that file is the package's (installed
# over by cmake --install, or installed by the package since), and taking
# it away would break the package behind dpkg's back.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at ${MANIFEST}: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" installed)

# Below a DESTDIR the files are nobody's package.
find_program(DPKG_QUERY dpkg-query)
if("$ENV{DESTDIR}" STREQUAL "" AND DPKG_QUERY)
  set(owned "")
  foreach(path IN LISTS installed)
    execute_process(COMMAND ${DPKG_QUERY} -S "${path}"
      RESULT_VARIABLE status OUTPUT_VARIABLE owner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      string(REGEX REPLACE ":.*" "" package "${owner}")
      string(APPEND owned "\n  ${path} (package ${package})")
      set(owner_package ${package})
    endif()
  endforeach()
  if(owned)
    message(FATAL_ERROR "Not removing anything: Debian packages own these files:${owned}\n"
      "Remove the package instead (sudo apt remove ${owner_package}), "
      "after deleting its queues with lpadmin -x.")
  endif()
endif()

foreach(path IN LISTS installed)
  set(target "$ENV{DESTDIR}${path}")
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    message(STATUS "Removing ${target}")
    file(REMOVE "${target}")
  endif()
endforeach()
