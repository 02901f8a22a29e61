# cmake --install of the host tree and of the win32 tree into one prefix (or of the win32 tree
# alone, whose qpk.exe then runs under RUNNER), then a setup bundled by the installed qpk, which
# must find the installed Setup.exe without --launcher.
#   cmake [-DHOST_TREE=<host build>] -DWIN32_TREE=<win32 build> [-DRUNNER=<emulator>]
#         -DWORK=<folder> -P install.cmake
if(NOT EXISTS "${WIN32_TREE}/cmake_install.cmake" OR NOT EXISTS "${WIN32_TREE}/bin/Setup.exe")
  message("skipped: no win32 build at ${WIN32_TREE} to install Setup.exe from")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(expected bin/qpk.exe share/doc/ZorvaSetup/FORMAT.md share/doc/ZorvaSetup/README.md
             share/zorva-setup/Setup.exe)
if(HOST_TREE)
  set(trees "${HOST_TREE}" "${WIN32_TREE}")
  set(qpk "${prefix}/bin/qpk")
  list(PREPEND expected bin/qpk)
else()
  set(trees "${WIN32_TREE}")
  set(qpk ${RUNNER} "${prefix}/bin/qpk.exe")
endif()
foreach(tree IN LISTS trees)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${tree}" --prefix "${prefix}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${tree}: exit status ${status}\n${out}${err}")
  endif()
endforeach()

file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "the installation holds:\n${installed}\nnot:\n${expected}")
endif()

file(MAKE_DIRECTORY "${WORK}/app/docs")
# A 32-bit Windows program for the installer: qpk bundle refuses anything else.
file(COPY_FILE "${WIN32_TREE}/bin/Setup.exe" "${WORK}/app/Installer.exe")
file(WRITE "${WORK}/app/docs/readme.txt" "read me")
execute_process(COMMAND ${qpk} bundle app -o setup WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed qpk bundle: exit status ${status}\n${out}${err}")
endif()
if(NOT out MATCHES "share[/\\]zorva-setup[/\\]Setup.exe")
  message(FATAL_ERROR "the installed qpk bundle took another launcher:\n${out}")
endif()
file(SHA256 "${WORK}/setup/Setup.exe" shipped)
file(SHA256 "${WIN32_TREE}/bin/Setup.exe" built)
if(NOT shipped STREQUAL built)
  message(FATAL_ERROR "the bundled Setup.exe is not the win32 build's")
endif()
execute_process(COMMAND ${qpk} verify setup/Pack.qpk WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "sound: 1 directory, 2 files")
  message(FATAL_ERROR "qpk verify of the bundled package: exit status ${status}\n${out}${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
