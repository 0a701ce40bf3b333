# The list of product object files, for the check of the files they open.
#
#   zur_write_product_objects(OUTPUT file)
#       Writes FILE (at generate time) with one line per object file that the
#       build makes for the system's libraries and programs and for the
#       platform stand-ins' libraries and tools:
#           target <TAB> target source folder <TAB> target build folder <TAB> object
#       Call it once every folder has been added.
#
# Which targets are product code is decided from their own sources (the
# $<TARGET_OBJECTS:...> entries of a target are the objects of another
# target, which is classified by itself):
#   - a source under common/, gtrace/, kiv/, engn/, catupdate/ or platform/,
#     or generated into the build folder, is product code;
#   - a source with a folder test, fuzz, bench, convtest or convbench on its
#     path, or under testing/, cmake/ or scripts/, is test code: the tests, the
#     test peers and programs beside them (kivsample, kivcmd, the vendor
#     stand-ins, the driver stand-ins), the fuzz targets and the benchmarks.
#     They write only in private folders that the tests make with mkdtemp.
# A target is a product target when every own source of it is product code;
# a target that mixes product code with other sources stops the configure,
# naming it, so that no product object hides in a test target or the other
# way round: a product program with one source under a test folder is no
# test program.  A test program that compiles product sources beside its own
# says so with the target property ZUR_TEST_PROGRAM (zur_add_gtest sets it)
# and is left out.  Targets that the
# default build leaves out (EXCLUDE_FROM_ALL: the fuzz targets, the 32-bit
# parts where 32-bit programs cannot be built) have no objects to check; the
# sources of such a product target are listed as
#           <unbuilt> <TAB> target source folder <TAB> - <TAB> source
# so that the checks' lists may keep their entries for them (an entry of any
# other file that matches no object fails the checks); so are the sources
# that a folder which defines no target in this configuration names in the
# global property ZUR_UNBUILT_PRODUCT_SOURCES (zurvend's, without the 32-bit
# services).

set(ZUR_TEST_FOLDER_NAMES test fuzz bench convtest convbench)
set(ZUR_PRODUCT_TOP_FOLDERS common gtrace kiv engn catupdate platform)

# Sets ${out} to "product", "test", "outside" (a source outside the project:
# GoogleTest's, built 32-bit for the 32-bit tests) or "other" for one source
# file.
function(zur_source_kind path out)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
  if(in_build)
    set(${out} product PARENT_SCOPE)
    return()
  endif()
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_source)
  if(NOT in_source)
    set(${out} outside PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
  string(REPLACE "/" ";" parts "${rel}")
  list(GET parts 0 top)
  foreach(part IN LISTS parts)
    if(part IN_LIST ZUR_TEST_FOLDER_NAMES)
      set(${out} test PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(top IN_LIST ZUR_PRODUCT_TOP_FOLDERS)
    set(${out} product PARENT_SCOPE)
  elseif(top STREQUAL "testing" OR top STREQUAL "cmake" OR top STREQUAL "scripts")
    set(${out} test PARENT_SCOPE)
  else()
    set(${out} other PARENT_SCOPE)
  endif()
endfunction()

function(zur_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zur_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Stops the configure when product target T (of folder SRCDIR) is built with
# link-time optimisation: its objects would hold intermediate code, whose
# calls leave no relocation for the object check to read (the check fails on
# such an object too, naming it).
function(zur_refuse_unreadable_objects t srcdir)
  set(why "")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  foreach(property INTERPROCEDURAL_OPTIMIZATION INTERPROCEDURAL_OPTIMIZATION_${config})
    get_target_property(ipo ${t} ${property})
    if(ipo)
      list(APPEND why "${property} is ${ipo}")
    endif()
  endforeach()
  get_target_property(options ${t} COMPILE_OPTIONS)
  foreach(option IN LISTS options)
    if(option MATCHES "-flto")
      list(APPEND why "compile option ${option}")
    endif()
  endforeach()
  if(why)
    list(JOIN why ", " why)
    message(FATAL_ERROR "product target ${t} (${srcdir}) is built with link-time optimisation "
                        "(${why}): its objects hold intermediate code whose calls the safe-open "
                        "object check cannot read; build product targets without it")
  endif()
endfunction()

function(zur_write_product_objects)
  cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
  zur_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    get_target_property(srcdir ${t} SOURCE_DIR)
    get_target_property(bindir ${t} BINARY_DIR)
    get_target_property(sources ${t} SOURCES)
    get_target_property(test_program ${t} ZUR_TEST_PROGRAM)
    set(kinds "")
    set(own "")
    foreach(s IN LISTS sources)
      if(s MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
      zur_source_kind(${abs} kind)
      list(APPEND kinds ${kind})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      list(APPEND own "${rel}: ${kind}")
    endforeach()
    list(JOIN own ", " own)
    list(REMOVE_DUPLICATES kinds)
    if(excluded)
      if(kinds STREQUAL "product")
        foreach(s IN LISTS sources)
          if(NOT s MATCHES "^\\$<")
            cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
            string(APPEND content "<unbuilt>\t${srcdir}\t-\t${abs}\n")
          endif()
        endforeach()
      endif()
      continue()
    endif()
    if(kinds STREQUAL "product")
      zur_refuse_unreadable_objects(${t} ${srcdir})
      set(prefix "${t}\t${srcdir}\t${bindir}\t")
      string(APPEND content "${prefix}$<JOIN:$<TARGET_OBJECTS:${t}>,\n${prefix}>\n")
    elseif("product" IN_LIST kinds AND "test" IN_LIST kinds AND NOT test_program)
      message(FATAL_ERROR "target ${t} (${srcdir}) has both product sources and sources in a test "
                          "folder (${own}): either it is a product program, whose every source is "
                          "product code (move the test folder's source out of it), or it is a "
                          "test program (set_target_properties(${t} PROPERTIES ZUR_TEST_PROGRAM ON), "
                          "as zur_add_gtest does); cmake/ZurProductObjects.cmake decides which "
                          "objects the safe-open object check reads")
    elseif("other" IN_LIST kinds OR ("product" IN_LIST kinds AND NOT "test" IN_LIST kinds))
      message(FATAL_ERROR "target ${t} (${srcdir}) has sources outside the known folders "
                          "(${kinds}); cmake/ZurProductObjects.cmake decides which objects the "
                          "safe-open object check reads")
    endif()
  endforeach()
  get_property(unbuilt GLOBAL PROPERTY ZUR_UNBUILT_PRODUCT_SOURCES)
  foreach(abs IN LISTS unbuilt)
    string(APPEND content "<unbuilt>\t-\t-\t${abs}\n")
  endforeach()
  file(GENERATE OUTPUT ${ARG_OUTPUT} CONTENT "${content}")
endfunction()
