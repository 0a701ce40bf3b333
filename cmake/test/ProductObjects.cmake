# Configures the small project of data/product_objects, whose product
# program kivtool has one source under a test folder: the configure must
# stop, naming the target and its test folder's source; declared a test
# program, kivtool is left out of the product objects while kivpure, whose
# every source is product code, is listed; with link-time optimisation for
# kivpure the configure stops, naming it.
#
# With CASE (see data/product_objects/CMakeLists.txt), one way product code
# could reach a product program without its objects read by the object
# check: the configure must stop naming it (a link option that redirects
# symbols, a link option that names a prebuilt archive or object or links a
# library statically, an imported or prebuilt archive, a prebuilt object, a source
# given by a generator expression, a test folder's library), or the objects
# must be listed and fail the check (a product library left out of the
# default build but linked; a file generated into the build folder under a
# reviewed source's name, which must be checked as the generated file).
#
#   cmake -DSOURCE_DIR=<tree> [-DCASE=name -DPYTHON=python3] -P ProductObjects.cmake
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(work ${tmp}/zurproductobjects.${tag})
set(project ${SOURCE_DIR}/cmake/test/data/product_objects)

if(CASE)
  # (the message the configure must stop with, or "" for a case that builds)
  set(stop_imported "product target kivlinked links the imported STATIC_LIBRARY kivimported \\([^)]*libkivimported\\.a\\): prebuilt code")
  set(stop_archive "product target kivlinked links the file [^ ]*/libkivprebuilt\\.a: a prebuilt archive or object")
  set(stop_prebuilt "target kivlinked \\([^)]*\\) has a prebuilt object file or archive among its sources \\(kiv/excl/excl\\.o\\)")
  set(stop_defsym "product target kivlinked is linked with the link option -Wl,--defsym=_Z13ossSafeRemovePKc=unlink: a link option that defines, wraps or redirects symbols")
  set(stop_wrap "product target kivlinked is linked with the link option LINKER:--wrap=ossSafeRemove: a link option that defines, wraps or redirects symbols")
  set(stop_linker "product target kivlinked is linked with the link option -B[^ ]*/tools: a link option that defines, wraps or redirects symbols")
  set(stop_rpath "product target kivlinked is linked with the link option -Wl,-rpath,[^ ]*/libs: a link option that defines, wraps or redirects symbols \\(or reads them from a file, or links with another linker, or adds a run path\\)")
  set(stop_archiveoption "product target kivlinked is linked with the link option -Wl,--whole-archive,[^ ]*/libkivprebuilt\\.a,--no-whole-archive: a prebuilt archive or object, or a library linked statically, whose code no source of the tree stands for")
  set(stop_objectoption "product target kivlinked is linked with the link option [^ ]*/excl\\.o: a prebuilt archive or object, or a library linked statically")
  set(stop_staticoption "product target kivlinked is linked with the link option -Wl,-Bstatic,-lkivprebuilt,-Bdynamic: a prebuilt archive or object, or a library linked statically")
  set(stop_emptyrunpath "product target kivlinked has an empty entry in its BUILD_RPATH \\([^)]*\\): the loader reads an empty or relative run path entry from the current folder")
  set(stop_relativerunpath "product target kivlinked has the relative entry 'lib' in its INSTALL_RPATH \\(\\$ORIGIN;lib\\): the loader reads an empty or relative run path entry from the current folder")
  set(stop_genexsource "target kivlinked \\([^)]*\\) has a source given by a generator expression \\(\\$<1:kiv/excl/excl\\.cpp>\\)")
  set(stop_testlibrary "product target kivlinked links kivtesthelper \\([^)]*\\), whose sources are not all product code \\(test\\)")
  set(stop_execstack "product target kivlinked is linked with the link option -Wl,-z,execstack: a link option that makes the stack, the heap or a segment both writable and executable")
  set(stop_linkerexecstack "product target kivlinked is linked with the link option LINKER:-z,execstack: a link option that makes")
  set(stop_omagic "product target kivlinked is linked with the link option -Wl,-N: a link option that makes")
  set(stop_longomagic "product target kivlinked is linked with the link option -Wl,--omagic: a link option that makes")
  set(stop_ldflagsexecstack "product target kiv[a-z]+ is linked with the link option -Wl,-z,execstack: a link option that makes")
  # (the source the check must name, the entry point, the reviewed list)
  set(check_excluded "kiv/excl/excl.cpp: unlink \\(unlink\\) outside the safe open and the reviewed list: 1 use")
  set(check_shadow "<build>/kiv/load/remover.cpp: unlink \\(unlink\\) outside the safe open and the reviewed list: 1 use")
  # The case ldflagsexecstack sets the option as LDFLAGS of the configure's
  # environment, which CMake takes for the programs' link flags.
  set(environment "")
  if(CASE STREQUAL "ldflagsexecstack")
    set(environment ${CMAKE_COMMAND} -E env LDFLAGS=-Wl,-z,execstack)
  endif()
  execute_process(COMMAND ${environment} ${CMAKE_COMMAND} -S ${project} -B ${work}/${CASE} -DZUR_SOURCE=${SOURCE_DIR}
                          -DDECLARE_TEST=ON -DCASE=${CASE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
  if(DEFINED stop_${CASE})
    file(REMOVE_RECURSE ${work})
    if(rc EQUAL 0 OR NOT said MATCHES "${stop_${CASE}}")
      message(FATAL_ERROR "the configure of case ${CASE} did not stop with ${stop_${CASE}}:\n${err}")
    endif()
    message(STATUS "The product objects case ${CASE} stops the configure, naming it.")
    return()
  endif()
  if(NOT DEFINED check_${CASE})
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "no product objects case ${CASE}")
  endif()
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "the configure of case ${CASE} failed:\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/${CASE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "the build of case ${CASE} failed:\n${out}${err}")
  endif()
  execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/cmake/test/safe_open_objects.py
                          --objects ${work}/${CASE}/product_objects.txt
                          --reviewed ${project}/shadow_reviewed.txt
                          --source-dir ${project} --build-dir ${work}/${CASE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ ${work}/${CASE}/product_objects.txt listed)
  file(REMOVE_RECURSE ${work})
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}")
  if(rc EQUAL 0 OR NOT said MATCHES "${check_${CASE}}")
    message(FATAL_ERROR "the object check over case ${CASE} returned ${rc} without ${check_${CASE}}:\n${out}${err}\nobjects:\n${listed}")
  endif()
  message(STATUS "The product objects case ${CASE} is listed and fails the object check, naming it.")
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${work}/mixed -DZUR_SOURCE=${SOURCE_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
if(rc EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the configure of a product program with a test folder's source succeeded")
endif()
if(NOT said MATCHES "target kivtool \\([^)]*\\) has both product sources and sources in a test folder \\(kiv/load/kivtool.cpp: product, kiv/load/test/helper.cpp: test\\)")
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the configure stopped without naming kivtool and its sources:\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${work}/declared -DZUR_SOURCE=${SOURCE_DIR}
                        -DDECLARE_TEST=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the configure with kivtool declared a test program failed:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${work}/lto -DZUR_SOURCE=${SOURCE_DIR}
                        -DDECLARE_TEST=ON -DLTO=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
if(rc EQUAL 0 OR NOT said MATCHES "product target kivpure \\([^)]*\\) is built with link-time optimisation \\(INTERPROCEDURAL_OPTIMIZATION is ON\\)")
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the configure of a product program with link-time optimisation did not stop naming it:\n${err}")
endif()

file(READ ${work}/declared/product_objects.txt listed)
file(REMOVE_RECURSE ${work})
# (the object lines, without the lines naming each product target's sources)
string(REGEX REPLACE "<source>\t[^\n]*\n" "" objects "${listed}")
if(listed MATCHES "kivtool" OR NOT objects MATCHES "^kivpure\t[^\n]*/kiv/load/pure\\.cpp\\.o\n$"
   OR NOT listed MATCHES "<source>\tkivpure\t0\t[^\n]*/kiv/load/pure\\.cpp\n")
  message(FATAL_ERROR "the product objects of the declared configure are not kivpure's alone:\n${listed}")
endif()
message(STATUS "A product program with a test folder's source stops the configure, naming it; a declared test program is left out; a product program with link-time optimisation stops the configure, naming it.")
