# Builds Setup.exe and qpk.exe once more in a second build tree, at another path, from the same
# sources and with the same settings, and compares the programs byte for byte with the first
# tree's: neither the build's time nor its folder may reach the program files.
#
#   cmake -DSOURCE=... -DTOOLCHAIN=... -DBUILD_TYPE=... -DWERROR=... -DICON=... -DWORK=...
#         -DSETUP=first/Setup.exe -DQPK=first/qpk.exe -P second_tree.cmake
foreach(v SOURCE TOOLCHAIN BUILD_TYPE WERROR WORK SETUP QPK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "second_tree.cmake: ${v} is not set")
  endif()
endforeach()

# A path of another length than the first tree's, so that a folder name in the bytes would move
# everything after it.
set(tree ${WORK}/a-second-build-tree-elsewhere)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${tree} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
          -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DZORVA_WERROR=${WERROR} "-DZORVA_SETUP_ICON=${ICON}"
          -DZORVA_TESTS=OFF
  OUTPUT_FILE ${WORK}/configure.log ERROR_FILE ${WORK}/configure.log
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${WORK}/configure.log log)
  message(FATAL_ERROR "configuring the second tree failed:\n${log}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${tree} --target Setup qpk -j 4
  OUTPUT_FILE ${WORK}/build.log ERROR_FILE ${WORK}/build.log
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${WORK}/build.log log)
  message(FATAL_ERROR "building the second tree failed:\n${log}")
endif()

set(differ "")
foreach(program ${SETUP} ${QPK})
  get_filename_component(name ${program} NAME)
  set(second ${tree}/bin/${name})
  file(SHA256 ${program} first_sum)
  file(SHA256 ${second} second_sum)
  file(SIZE ${program} size)
  if(first_sum STREQUAL second_sum)
    message(STATUS "${name}: the same ${size} bytes from both trees (SHA-256 ${first_sum})")
  else()
    list(APPEND differ ${name})
    message(STATUS "${name}: ${program} and ${second} differ (SHA-256 ${first_sum}, ${second_sum})")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "the second tree built other bytes: ${differ}")
endif()
file(REMOVE_RECURSE ${tree})
