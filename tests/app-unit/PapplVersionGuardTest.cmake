# Configures the project against a PAPPL that claims another version (its
# own pkg-config file with the version changed): configuring stops with the
# message that names what to recheck, and goes on with -DWJ_PAPPL_HOOKS=OFF.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P PapplVersionGuardTest.cmake
set(claimed 1.4.0)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/pkgconfig")
execute_process(COMMAND pkg-config --variable=pcfiledir pappl
                OUTPUT_VARIABLE pcdir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(READ "${pcdir}/pappl.pc" pc)
string(REGEX REPLACE "\nVersion: [^\n]*" "\nVersion: ${claimed}" pc "${pc}")
file(WRITE "${WORK_DIR}/pkgconfig/pappl.pc" "${pc}")
set(ENV{PKG_CONFIG_PATH} "${WORK_DIR}/pkgconfig")

function(ConfigureProject name status output)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}" -DWJ_BUILD_TESTS=OFF ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status} "${rc}" PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

ConfigureProject(hooks status output)
if(status EQUAL 0)
  message(FATAL_ERROR "Configured with the hooks against PAPPL ${claimed}:\n${output}")
endif()
string(REGEX REPLACE "[ \n]+" " " output "${output}")
if(NOT output MATCHES "PAPPL ${claimed} found; the hooks in app/pappl-1.3.1 were written for PAPPL 1.3.1")
  message(FATAL_ERROR "Stopped, but not by the version guard:\n${output}")
endif()
foreach(recheck "settable printer attributes" "_papplClientCreateTempFile" "WJ_PAPPL_HOOKS=OFF")
  if(NOT output MATCHES "${recheck}")
    message(FATAL_ERROR "The guard's message names no '${recheck}':\n${output}")
  endif()
endforeach()

ConfigureProject(no-hooks status output -DWJ_PAPPL_HOOKS=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Without the hooks, configuring against PAPPL ${claimed} failed:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
