# Configures the project in a fresh folder as on a machine where 32-bit
# programs cannot be used, and checks that configure says so and that CTest
# then knows the 64-bit tests but none of the 32-bit ones.
#
#   cmake -DSOURCE_DIR=<tree> -DMODE=no-emulator|no-multilib -P Without32Bit.cmake
#
# no-emulator: the kernel is taken not to run 32-bit programs
#   (ZUR_FORCE_EMULATOR) and the emulator named does not exist.
# no-multilib: the compilers refuse -m32, as without g++-multilib.
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(work ${tmp}/zur32check.${tag})
file(MAKE_DIRECTORY ${work})

set(options -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if(MODE STREQUAL "no-emulator")
  list(APPEND options -DZUR_FORCE_EMULATOR=ON -DZUR_I386_EMULATOR=${work}/missing/qemu-i386)
  set(expected "-- 32-bit programs: cannot run (forced by ZUR_FORCE_EMULATOR, and no emulator was found: install qemu-user); the 32-bit tests are not registered")
elseif(MODE STREQUAL "no-multilib")
  foreach(pair "cc;gcc" "c++;g++")
    list(GET pair 0 wrapper)
    list(GET pair 1 real)
    file(WRITE ${work}/${wrapper}
         "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = -m32 ]; then echo 'no 32-bit tool chain' >&2; exit 1; fi\ndone\nexec ${real} \"$@\"\n")
    file(CHMOD ${work}/${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
  list(APPEND options -DCMAKE_C_COMPILER=${work}/cc -DCMAKE_CXX_COMPILER=${work}/c++)
  set(expected "-- 32-bit programs: cannot be built (no -m32 tool chain: install g++-multilib); zurvend and the 32-bit tests are left out")
else()
  message(FATAL_ERROR "MODE must be no-emulator or no-multilib")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work}/build ${options}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(failures "")
if(NOT rc EQUAL 0)
  string(APPEND failures "configure failed (${rc}):\n${out}\n${err}\n")
else()
  string(FIND "${out}" "${expected}\n" at)
  if(at EQUAL -1)
    string(APPEND failures "configure did not print the line\n  ${expected}\nit printed:\n${out}\n")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${work}/build
                  RESULT_VARIABLE rc OUTPUT_VARIABLE tests ERROR_VARIABLE err)
  # Without a build, CTest knows each test program by its placeholder.
  foreach(program ecf_test ossRlimitTest ossStringTest type1ScanTest)
    if(NOT tests MATCHES ": ${program}_NOT_BUILT\n")
      string(APPEND failures "the 64-bit test program ${program} is not registered\n")
    endif()
  endforeach()
  foreach(program ecf_test32 ossRlimitTest32 ossStringTest32 zurvendEngineTest VendorProcessTest)
    if(tests MATCHES ": ${program}_NOT_BUILT\n")
      string(APPEND failures "the 32-bit test program ${program} is registered\n")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE ${work})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${MODE}: configure says so; only the 64-bit tests are registered")
