# Configures the small project of data/product_objects, whose product
# program kivtool has one source under a test folder: the configure must
# stop, naming the target and its test folder's source; declared a test
# program, kivtool is left out of the product objects while kivpure, whose
# every source is product code, is listed; with link-time optimisation for
# kivpure the configure stops, naming it.
#
#   cmake -DSOURCE_DIR=<tree> -P ProductObjects.cmake
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(work ${tmp}/zurproductobjects.${tag})
set(project ${SOURCE_DIR}/cmake/test/data/product_objects)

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
if(listed MATCHES "kivtool" OR NOT listed MATCHES "^kivpure\t[^\n]*/kiv/load/pure\\.cpp\\.o\n$")
  message(FATAL_ERROR "the product objects of the declared configure are not kivpure's alone:\n${listed}")
endif()
message(STATUS "A product program with a test folder's source stops the configure, naming it; a declared test program is left out; a product program with link-time optimisation stops the configure, naming it.")
