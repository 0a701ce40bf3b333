# Build helpers shared by every folder of the project.
#
#   zur_oss_component(NAME SOURCES ... [GENERATED_DEPS target...])
#       Declares sources of the operating-system services.  Creates the object
#       libraries NAME (64-bit, PIC) and NAME_32 (-m32) and registers them for
#       libzurivorode.so and libzurivorode32.a.
#   zur_assemble_oss_libraries()
#       Builds zurivorode (shared, 64-bit) and zurivorode32 (static, 32-bit).
#   zur_add_gtest(NAME SOURCES ... [LIBS ...] [M32] [RUNS_32BIT])
#       A GoogleTest program registered with CTest test by test.  With M32 the
#       program is built 32-bit against a 32-bit build of GoogleTest and run
#       through the emulator where one is needed.  RUNS_32BIT marks a 64-bit
#       test that starts 32-bit programs itself (so does a dependency on a
#       target marked with zur_32bit_program); such tests, like the M32
#       ones, are registered only where 32-bit programs can run.
#   zur_32bit_program(TARGET)             (cmake/Zur32Bit.cmake)
#       Marks a 32-bit executable: CTest starts it through the emulator.
#   zur_install_program(TARGET), zur_install_library(TARGET)
#                                         (cmake/ZurInstall.cmake)
#       A program that ships goes to bin/ with the run path $ORIGIN/../lib,
#       a shared library that ships to lib/: call one next to the target.
#       Bind files in a component's bnd/ folder are installed by themselves.
#   ZUR_TEST_ENVIRONMENT
#       The environment every test gets (build and source folders, ZUR_RUN32:
#       the emulator for 32-bit programs, empty where they run natively).  A
#       test added with add_test() sets it as its ENVIRONMENT property.

option(ZUR_SANITIZE
  "Build the 64-bit parts with AddressSanitizer and UndefinedBehaviorSanitizer (undefined behaviour is fatal); the 32-bit parts are left out"
  OFF)
include(Zur32Bit)
include(ZurInstall)

# The build is free of warnings; .ci/run turns them into errors so that
# none come back.
option(ZUR_WERROR "Treat compiler warnings as errors" OFF)
set(ZUR_WARNINGS -Wall -Wextra)
if(ZUR_WERROR)
  list(APPEND ZUR_WARNINGS -Werror)
endif()
add_compile_options(-fno-omit-frame-pointer ${ZUR_WARNINGS})
# GCC's undefined-behaviour checker leaves out float-to-integer overflow;
# it is asked for by name where the compiler has it.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=float-cast-overflow")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=float-cast-overflow")
check_cxx_source_compiles("int main(int c, char**) { return static_cast<int>(c * 1.5); }"
                          ZUR_HAVE_FLOAT_CAST_CHECK)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
set(ZUR_UB_CHECKS undefined)
if(ZUR_HAVE_FLOAT_CAST_CHECK)
  set(ZUR_UB_CHECKS undefined,float-cast-overflow)
endif()
if(ZUR_SANITIZE)
  # Without the vptr check: it needs the type information of every class it
  # meets, and the statement manager's library uses the runtime's connection
  # class without linking the runtime.
  add_compile_options(-fsanitize=address,${ZUR_UB_CHECKS} -fno-sanitize=vptr
                      -fno-sanitize-recover=${ZUR_UB_CHECKS})
  add_link_options(-fsanitize=address,${ZUR_UB_CHECKS} -fno-sanitize=vptr
                   -fno-sanitize-recover=${ZUR_UB_CHECKS})
  # The instrumentation makes the compiler's flow analysis report values as
  # possibly uninitialised inside the standard library's regex and function
  # templates; the ordinary build keeps that warning and is free of it.
  add_compile_options(-Wno-maybe-uninitialized)
endif()

# Every include folder of subsystem 1; its parts include each other's headers.
set(ZUR_OSS_INCLUDE_DIRS
    ${PROJECT_SOURCE_DIR}/common/ecf/src
    ${PROJECT_SOURCE_DIR}/common/zide/core/src
    ${PROJECT_SOURCE_DIR}/common/zide/Linux/src
    ${PROJECT_SOURCE_DIR}/gtrace
    ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)

set_property(GLOBAL PROPERTY ZUR_OSS_COMPONENTS "")

function(zur_oss_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;GENERATED_DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZUR_OSS_INCLUDE_DIRS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${name}_32 OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_32 PUBLIC ${ZUR_OSS_INCLUDE_DIRS})
  target_compile_options(${name}_32 PRIVATE -m32)
  target_compile_definitions(${name}_32 PRIVATE ZUR_BUILD_32=1)
  set_target_properties(${name}_32 PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(NOT ZUR_32BIT_BUILDS)
    set_target_properties(${name}_32 PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(ARG_GENERATED_DEPS)
    add_dependencies(${name} ${ARG_GENERATED_DEPS})
    add_dependencies(${name}_32 ${ARG_GENERATED_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUR_OSS_COMPONENTS ${name})
endfunction()

function(zur_assemble_oss_libraries)
  get_property(components GLOBAL PROPERTY ZUR_OSS_COMPONENTS)
  if(NOT components)
    message(STATUS "no operating-system service sources yet")
    return()
  endif()
  set(objs64 "")
  set(objs32 "")
  foreach(c IN LISTS components)
    list(APPEND objs64 $<TARGET_OBJECTS:${c}>)
    list(APPEND objs32 $<TARGET_OBJECTS:${c}_32>)
  endforeach()
  add_library(zurivorode SHARED ${objs64})
  set_target_properties(zurivorode PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(zurivorode PUBLIC ${ZUR_OSS_INCLUDE_DIRS})
  target_link_libraries(zurivorode PUBLIC pthread dl)
  if(NOT ZUR_32BIT_BUILDS)
    return()
  endif()
  add_library(zurivorode32 STATIC ${objs32})
  set_target_properties(zurivorode32 PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(zurivorode32 PUBLIC ${ZUR_OSS_INCLUDE_DIRS})
  target_compile_definitions(zurivorode32 INTERFACE ZUR_BUILD_32=1)
  target_compile_options(zurivorode32 INTERFACE -m32)
  target_link_options(zurivorode32 INTERFACE -m32)
  target_link_libraries(zurivorode32 INTERFACE pthread dl)
endfunction()

# GoogleTest built 32-bit from Debian's sources, for tests of the 32-bit build.
set(ZUR_GTEST_SRC /usr/src/googletest/googletest)
function(zur_ensure_gtest32)
  if(TARGET zur_gtest32)
    return()
  endif()
  add_library(zur_gtest32 STATIC
      ${ZUR_GTEST_SRC}/src/gtest-all.cc ${ZUR_GTEST_SRC}/src/gtest_main.cc)
  target_include_directories(zur_gtest32 SYSTEM PUBLIC ${ZUR_GTEST_SRC}/include
      PRIVATE ${ZUR_GTEST_SRC})
  target_compile_options(zur_gtest32 PUBLIC -m32 PRIVATE -w)
  target_link_options(zur_gtest32 PUBLIC -m32)
  target_link_libraries(zur_gtest32 PUBLIC pthread)
  if(NOT ZUR_32BIT_BUILDS)
    set_target_properties(zur_gtest32 PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

set(ZUR_TEST_ENVIRONMENT
    "ZUR_BUILD_DIR=${PROJECT_BINARY_DIR}"
    "ZUR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ZUR_RUN32=${ZUR_32BIT_EMULATOR}")

function(zur_add_gtest name)
  cmake_parse_arguments(ARG "M32;RUNS_32BIT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # A test program, whatever product sources it compiles besides its own
  # (cmake/ZurProductObjects.cmake leaves it out of the product objects).
  set_target_properties(${name} PROPERTIES ZUR_TEST_PROGRAM ON)
  if(ARG_M32)
    zur_ensure_gtest32()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zur_gtest32)
    target_compile_definitions(${name} PRIVATE ZUR_BUILD_32=1
                               ZUR_DEFAULT_RUN32="${ZUR_32BIT_EMULATOR}")
    # The header-only test helpers (ZurEmulation.h) without the rest.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing)
    zur_32bit_program(${name})
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zur_testing GTest::gtest GTest::gtest_main)
  endif()
  if(ARG_RUNS_32BIT)
    set_target_properties(${name} PROPERTIES ZUR_RUNS_32BIT ON)
  endif()
  # Registered at the end of the folder, once its add_dependencies() calls
  # have shown whether the test starts 32-bit programs.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL zur_register_gtest [[${name}]])")
endfunction()

function(zur_register_gtest name)
  get_target_property(is32 ${name} ZUR_32BIT)
  get_target_property(runs32 ${name} ZUR_RUNS_32BIT)
  get_target_property(deps ${name} MANUALLY_ADDED_DEPENDENCIES)
  if(deps)
    foreach(dep IN LISTS deps)
      if(TARGET ${dep})
        get_target_property(dep32 ${dep} ZUR_32BIT)
        if(dep32)
          set(runs32 ON)
        endif()
      endif()
    endforeach()
  endif()
  if((is32 OR runs32) AND NOT ZUR_32BIT_RUNS)
    set_property(GLOBAL APPEND PROPERTY ZUR_UNREGISTERED_TESTS ${name})
    return()
  endif()
  # CTest lists each program's tests when it starts; the listing of a
  # 32-bit program under the emulator on a loaded machine can take far
  # longer than the 5 s the listing is given by default.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TEST_LIST ${name}_TESTS)
  # The environment is set by a file that CTest reads after the discovered
  # tests: handed to gtest_discover_tests, a list-valued property would
  # reach the tests cut after its first element.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${ZUR_TEST_ENVIRONMENT}]==])\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Says, at the end of the configure, which test programs were left
# unregistered because 32-bit programs cannot run here.
function(zur_report_unregistered_tests)
  get_property(left GLOBAL PROPERTY ZUR_UNREGISTERED_TESTS)
  if(left)
    list(JOIN left " " names)
    if(ZUR_SANITIZE)
      message(STATUS "32-bit test programs left out of the sanitizer build: ${names}")
    else()
      message(WARNING "32-bit programs cannot run on this machine: these test programs are "
                      "not registered with CTest: ${names}")
    endif()
  endif()
endfunction()

#   zur_add_fuzzer(NAME SOURCES ... [LIBS ...] CORPUS dir)
#       A fuzz target (a source with LLVMFuzzerTestOneInput) built as a
#       libFuzzer program with the address and undefined-behaviour checkers,
#       only when the project is configured with clang (scripts/fuzz.sh does
#       that in a build folder of its own).  The normal suite replays the
#       seed corpus in CORPUS through its own replay test.  Every fuzzer is
#       listed, with its corpus, in fuzzers.txt of the build folder.
function(zur_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,${ZUR_UB_CHECKS}
                         -fno-sanitize-recover=${ZUR_UB_CHECKS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,${ZUR_UB_CHECKS}
                      -fno-sanitize-recover=${ZUR_UB_CHECKS})
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${ARG_CORPUS}\n")
endfunction()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers.txt "")
endif()
