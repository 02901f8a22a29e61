# Builds Setup.exe in a tree of its own with a publisher's icon (ZORVA_SETUP_ICON, a file of two
# images written by make_test_icon.py) and checks that icon group 128 holds that file's images.
#
#   cmake -DSOURCE=... -DTOOLCHAIN=... -DBUILD_TYPE=... -DWERROR=... -DPYTHON=... -DOBJDUMP=...
#         -DWORK=... -P own_icon.cmake
foreach(v SOURCE TOOLCHAIN BUILD_TYPE WERROR PYTHON OBJDUMP WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "own_icon.cmake: ${v} is not set")
  endif()
endforeach()
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_test_icon.py ${WORK}/app.ico
                COMMAND_ERROR_IS_FATAL ANY)
foreach(step configure build)
  if(step STREQUAL configure)
    set(command ${CMAKE_COMMAND} -S ${SOURCE} -B ${tree} -G Ninja
        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
        -DZORVA_WERROR=${WERROR} -DZORVA_SETUP_ICON=${WORK}/app.ico -DZORVA_TESTS=OFF)
  else()
    set(command ${CMAKE_COMMAND} --build ${tree} --target Setup -j 4)
  endif()
  execute_process(COMMAND ${command} OUTPUT_FILE ${WORK}/${step}.log ERROR_FILE ${WORK}/${step}.log
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${WORK}/${step}.log log)
    message(FATAL_ERROR "${step} with ZORVA_SETUP_ICON failed:\n${log}")
  endif()
endforeach()
execute_process(
  COMMAND ${PYTHON} ${SOURCE}/tests/e2e/check_setup_exe.py ${OBJDUMP} ${tree}/bin/Setup.exe
          --icon ${WORK}/app.ico
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Setup.exe built with ZORVA_SETUP_ICON does not hold that icon")
endif()
file(REMOVE_RECURSE ${tree})
