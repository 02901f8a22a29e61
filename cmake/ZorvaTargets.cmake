# Helpers shared by the subsystem folders.

# The launcher's own code is built without exceptions and RTTI: it throws nothing and
# reports through flags and handles.
function(zorva_no_exceptions target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

set(ZORVA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Runs a GoogleTest program: natively on the host, one CTest test per test case; under Wine
# in the win32 build (CMake puts the emulator in front of the program), one CTest test per
# program, since every Wine start costs a second or so.
function(zorva_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME win32.${target} COMMAND ${target})
    set_tests_properties(win32.${target} PROPERTIES FIXTURES_REQUIRED wineprefix TIMEOUT 900
                         ENVIRONMENT "WINEPREFIX=${ZORVA_WINEPREFIX}")
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
  endif()
endfunction()
