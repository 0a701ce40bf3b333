# How the 32-bit programs of the project (zurvend, the 32-bit tests and their
# helpers) run on this machine, decided once per configure:
#
#   native    the kernel runs them: they are started directly.
#   emulator  the kernel cannot run them (or ZUR_FORCE_EMULATOR is on): every
#             one runs through the user-mode emulator qemu-i386.
#   none      they cannot be built (no -m32 tool chain) or cannot be run
#             (no emulator): the 32-bit tests are not registered; the 64-bit
#             build and its tests are unaffected.
#
# Sets, for the rest of the configure:
#   ZUR_32BIT_BUILDS    TRUE when -m32 programs can be compiled and linked.
#   ZUR_32BIT_RUNS      TRUE when they can also be run (natively or emulated).
#   ZUR_32BIT_EMULATOR  the emulator to run them with; empty when native.
# and prints one line saying which way they run.

option(ZUR_FORCE_EMULATOR
  "Run every 32-bit program through qemu-i386 even where the kernel runs it (to try a machine without 32-bit support)"
  OFF)

function(zur_detect_32bit)
  set(dir ${PROJECT_BINARY_DIR}/CMakeFiles/zur32check)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/check32.c
       "int main(void) { return sizeof(void *) == 4 ? 0 : 1; }\n")
  file(REMOVE ${dir}/check32)
  try_compile(builds ${dir}/build ${dir}/check32.c
      COMPILE_DEFINITIONS -m32
      LINK_OPTIONS -m32
      OUTPUT_VARIABLE buildLog
      COPY_FILE ${dir}/check32)

  set(runs FALSE)
  set(emulator "")
  if(ZUR_SANITIZE)
    # The sanitizer build checks the 64-bit parts only.
    set(builds FALSE)
    set(line "are left out of the sanitizer build (ZUR_SANITIZE)")
  elseif(NOT builds)
    set(line "cannot be built (no -m32 tool chain: install g++-multilib); zurvend and the 32-bit tests are left out")
    file(WRITE ${dir}/build.log "${buildLog}")
  else()
    set(native FALSE)
    if(NOT ZUR_FORCE_EMULATOR)
      execute_process(COMMAND ${dir}/check32 RESULT_VARIABLE rc
                      OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
      if(rc STREQUAL "0")
        set(native TRUE)
      endif()
    endif()
    if(native)
      set(runs TRUE)
      set(line "run natively")
    else()
      # Searched for only where needed; -DZUR_I386_EMULATOR=<path> chooses one.
      find_program(ZUR_I386_EMULATOR qemu-i386
                   DOC "The user-mode emulator that runs 32-bit programs")
      set(candidate "${ZUR_I386_EMULATOR}")
      set(rc 1)
      if(candidate AND EXISTS "${candidate}")
        # A check that does not end (as one built with the fuzz build's
        # checkers can under the emulator) counts as failed.
        execute_process(COMMAND ${candidate} ${dir}/check32 RESULT_VARIABLE rc
                        OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
      endif()
      if(ZUR_FORCE_EMULATOR)
        set(why "forced by ZUR_FORCE_EMULATOR")
      else()
        set(why "this kernel cannot run them")
      endif()
      if(rc STREQUAL "0")
        set(runs TRUE)
        set(emulator ${candidate})
        set(line "run through ${candidate} (${why})")
      elseif(candidate AND EXISTS "${candidate}")
        set(line "cannot run (${why}, and ${candidate} failed to run a 32-bit program); the 32-bit tests are not registered")
      else()
        set(line "cannot run (${why}, and no emulator was found: install qemu-user); the 32-bit tests are not registered")
      endif()
    endif()
  endif()

  message(STATUS "32-bit programs: ${line}")
  set(ZUR_32BIT_BUILDS ${builds} PARENT_SCOPE)
  set(ZUR_32BIT_RUNS ${runs} PARENT_SCOPE)
  set(ZUR_32BIT_EMULATOR "${emulator}" PARENT_SCOPE)
endfunction()

zur_detect_32bit()

# Marks a target as a 32-bit program (or library): CTest (add_test with the
# target's name, gtest_discover_tests) then starts it through the emulator
# where one is needed, and a test that depends on it is registered only
# where 32-bit programs can run.
function(zur_32bit_program target)
  set_target_properties(${target} PROPERTIES ZUR_32BIT ON)
  if(ZUR_32BIT_EMULATOR)
    set_target_properties(${target} PROPERTIES
        CROSSCOMPILING_EMULATOR "${ZUR_32BIT_EMULATOR}")
  endif()
  if(NOT ZUR_32BIT_BUILDS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
