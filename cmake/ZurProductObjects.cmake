# The list of product object files, for the check of the files they open.
#
#   zur_write_product_objects(OUTPUT file)
#       Writes FILE (at generate time) with one line per object file that the
#       build makes for the system's libraries and programs and for the
#       platform stand-ins' libraries and tools:
#           target <TAB> target source folder <TAB> target build folder <TAB> object
#       and one line per source of each such target, with its full path as
#       the build resolves it and whether the build generates it:
#           <source> <TAB> target <TAB> generated (1 or 0) <TAB> source
#       so that the check ties each object to the file it was compiled from
#       (a file generated into the build folder under the name of a source
#       of the source folder is reviewed as the generated file it is).
#       Call it once every folder has been added.
#
# Which targets are product code is decided from their own sources and
# those of the targets whose objects they take ($<TARGET_OBJECTS:...>):
#   - a source under common/, gtrace/, kiv/, engn/, catupdate/ or platform/,
#     or generated into the build folder, is product code;
#   - a source with a folder test, fuzz, bench, convtest or convbench on its
#     path, or under testing/, cmake/ or scripts/, is test code: the tests, the
#     test peers and programs beside them (kivsample, kivcmd, the vendor
#     stand-ins, the driver stand-ins), the fuzz targets and the benchmarks.
#     They write only in private folders that the tests make with mkdtemp.
# A target is a product target when every source of it is product code;
# a target that mixes product code with other sources stops the configure,
# naming it, so that no product object hides in a test target or the other
# way round: a product program with one source under a test folder is no
# test program.  A test program that compiles product sources beside its own
# says so with the target property ZUR_TEST_PROGRAM (zur_add_gtest sets it)
# and is left out.  A source given by a generator expression other than
# $<TARGET_OBJECTS:...> stops the configure (no source list that only the
# generator resolves), and so does a prebuilt object file or archive among
# a product target's sources.
# What a product target links is walked, through every library it links:
# a linked target that is not product code (a test folder's library), an
# imported archive or object library, a prebuilt archive or object file, a
# link item given by a generator expression, and a link option that defines,
# wraps or redirects symbols (--defsym, --wrap, a linker script, symbols
# from a file, a response file) or adds a run path (-rpath), a link option
# that names a prebuilt archive or object or links a library statically
# (-Wl,--whole-archive,libz.a, -l:libz.a, -Bstatic, -static), a link option
# that makes memory writable and executable (-z execstack, -N), and a run path
# entry (BUILD_RPATH, INSTALL_RPATH) that is empty or relative, stop the
# configure, naming the target.
# Targets that the default build leaves out (EXCLUDE_FROM_ALL: the fuzz
# targets, the 32-bit parts where 32-bit programs cannot be built) have no
# objects to check, unless a product target that is built links them (they
# are built with it and listed); the sources of such a product target are
# listed as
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

# Sets ${out} to the kinds (zur_source_kind) of target T's sources: its own,
# and those of each target whose objects it takes ($<TARGET_OBJECTS:x>),
# unless its own are test code (a test program may link product objects;
# those are read as their own target's).
# Stops the configure on a source that the build can neither classify nor
# tie to a file: any other generator expression (a source list that only the
# generator resolves could hide a test folder's source or a product
# source), and, in a target with product sources, a prebuilt object file or
# archive (no source of the tree stands for its code, so no review can).
function(zur_target_kinds t out)
  get_target_property(srcdir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  set(kinds "")
  set(taken "")
  set(prebuilt "")
  if(NOT sources)
    set(sources "")
  endif()
  foreach(s IN LISTS sources)
    if(s MATCHES "^\\$<TARGET_OBJECTS:([^<>$]+)>$")
      set(x ${CMAKE_MATCH_1})
      get_target_property(xsources ${x} SOURCES)
      get_target_property(xsrcdir ${x} SOURCE_DIR)
      foreach(xs IN LISTS xsources)
        if(xs MATCHES "\\$<")
          message(FATAL_ERROR "target ${x} (${xsrcdir}) has a source given by a generator expression "
                              "(${xs}): cmake/ZurProductObjects.cmake classifies a target by its "
                              "sources and ties each product object to its source; name the file")
        endif()
        cmake_path(ABSOLUTE_PATH xs BASE_DIRECTORY ${xsrcdir} NORMALIZE OUTPUT_VARIABLE abs)
        zur_source_kind(${abs} kind)
        list(APPEND taken ${kind})
      endforeach()
      continue()
    elseif(s MATCHES "\\$<")
      message(FATAL_ERROR "target ${t} (${srcdir}) has a source given by a generator expression "
                          "(${s}): cmake/ZurProductObjects.cmake classifies a target by its sources "
                          "and ties each product object to its source; name the file")
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
    get_source_file_property(external ${abs} TARGET_DIRECTORY ${t} EXTERNAL_OBJECT)
    if(external OR s MATCHES "\\.(o|obj|a|lo)$")
      list(APPEND prebuilt ${s})
    endif()
    zur_source_kind(${abs} kind)
    list(APPEND kinds ${kind})
  endforeach()
  if(NOT "test" IN_LIST kinds)
    list(APPEND kinds ${taken})
  endif()
  list(REMOVE_DUPLICATES kinds)
  if(prebuilt AND "product" IN_LIST kinds)
    message(FATAL_ERROR "target ${t} (${srcdir}) has a prebuilt object file or archive among its "
                        "sources (${prebuilt}): no source of the tree stands for its code, so the "
                        "safe-open object check cannot review it; build it from its source")
  endif()
  set(${out} ${kinds} PARENT_SCOPE)
endfunction()

# Link options that change which function a call reaches, or hand the linker
# symbols or commands from a file: a symbol defined as another
# (--defsym=ossSafeRemove=unlink), a wrapped symbol (--wrap), symbols taken
# from a file (--just-symbols, -R), a linker script (-T, --script,
# --default-script, -dT), a response file (@file), and another linker or
# driver setup than the build's (the compiler driver's -B folder, --ld-path,
# a specs file); and a run path added by hand (-rpath), which makes the
# program load libraries by name from a folder that no review sees (the run
# paths are the build's: zur_refuse_run_paths).
set(ZUR_REFUSED_LINK_OPTIONS
    "(^|[ ,;=:])(--?(defsym|wrap|just-symbols|script|default-script|ld-path|specs|rpath)|-(T|dT|R)|@)|(^|[ ;])-B")

# Link options that link code no source of the tree stands for: a prebuilt
# archive or object named in an option (-Wl,--whole-archive,libz.a,...,
# LINKER:x.o, -l:libz.a), and a library linked statically (-Bstatic, -dn,
# -non_shared, -static, -static-pie, --whole-archive), whose functions would
# be in the program with no shared library to read them from.  The runtimes'
# own static forms (-static-libgcc, -static-libstdc++) are not refused: the
# check holds the runtimes' functions to its lists by name.
set(ZUR_STATIC_LINK_TOKEN "\\.(a|o|obj|lo)$|^-l:|^-(Bstatic|dn|non_shared|static|static-pie)$|^--?whole-archive$")

# Link options that make memory both writable and executable, so that bytes
# a program writes at run time run with no call for the object check to
# read: an executable stack (-z execstack), an executable heap (-z
# execheap), and text and data in one writable and executable segment (-N,
# --omagic).  The object check reads the linked files' program headers too.
set(ZUR_EXEC_MEMORY_LINK_TOKEN "^(-z)?exec(stack|heap)$|^-N$|^--?omagic$")

# Stops the configure when TEXT (link options or link libraries WHAT of
# product target T) holds a refused link option.
function(zur_refuse_link_options t what text)
  foreach(option IN LISTS text)
    if(option MATCHES "${ZUR_REFUSED_LINK_OPTIONS}")
      message(FATAL_ERROR "product target ${t} is linked with ${what} ${option}: a link option that "
                          "defines, wraps or redirects symbols (or reads them from a file, or links "
                          "with another linker, or adds a run path) changes which function a product "
                          "call reaches, unseen by the safe-open object check; remove it")
    endif()
    # The option's parts as the compiler driver and the linker split them.
    string(REGEX REPLACE "[ ,=:]" ";" parts "${option}")
    foreach(part IN LISTS parts)
      if(part MATCHES "${ZUR_EXEC_MEMORY_LINK_TOKEN}")
        message(FATAL_ERROR "product target ${t} is linked with ${what} ${option}: a link option that "
                            "makes the stack, the heap or a segment both writable and executable, so "
                            "that bytes written at run time run with no call the safe-open object check "
                            "can read; remove it")
      endif()
      if(part MATCHES "${ZUR_STATIC_LINK_TOKEN}")
        message(FATAL_ERROR "product target ${t} is linked with ${what} ${option}: a prebuilt archive "
                            "or object, or a library linked statically, whose code no source of the tree "
                            "stands for, so the safe-open object check cannot review it; link the "
                            "library as a shared library (its functions then reviewed on the list of "
                            "library imports) or build it from its sources as a product library")
      endif()
    endforeach()
  endforeach()
endfunction()

# Stops the configure when product target T has a run path entry (its
# BUILD_RPATH or INSTALL_RPATH) that is empty or relative: the loader reads
# an empty entry as the current folder and a relative one from it, so a
# program started in a folder that others may write would load their
# libraries.  An entry is an absolute folder, $ORIGIN or $ORIGIN/...
function(zur_refuse_run_paths t)
  foreach(property BUILD_RPATH INSTALL_RPATH)
    get_target_property(value ${t} ${property})
    if(NOT value)
      continue()
    endif()
    # A list of entries, each of which may itself hold several joined by ':'.
    string(REPLACE ":" ";" entries "${value}")
    if(value MATCHES "(^|:|;)(:|;|$)")
      set(bad "an empty entry")
    else()
      set(bad "")
      foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
          set(bad "the relative entry '${entry}'")
          break()
        endif()
      endforeach()
    endif()
    if(bad)
      message(FATAL_ERROR "product target ${t} has ${bad} in its ${property} (${value}): the loader "
                          "reads an empty or relative run path entry from the current folder, so a "
                          "product program started in a folder that others may write would load "
                          "their libraries; give absolute folders, $ORIGIN or $ORIGIN/...")
    endif()
  endforeach()
endfunction()

# Appends to the variables named by linked_var the targets that product
# target T links, through every target it links (their interface link
# libraries included), and to sources_var the interface sources they hand
# to T.  Stops the configure on what the object check cannot read: an
# imported archive or object library, a prebuilt archive or object file, a
# target that is not product code (a test folder's library), a link item
# given by a generator expression other than $<LINK_ONLY:...>, and a refused
# link option (zur_refuse_link_options) anywhere on the way.
function(zur_walk_links t item linked_var sources_var)
  set(linked ${${linked_var}})
  set(isources ${${sources_var}})
  if(item MATCHES "^\\$<LINK_ONLY:([^<>$]+)>$")
    set(item ${CMAKE_MATCH_1})
  endif()
  if(item MATCHES "\\$<")
    message(FATAL_ERROR "product target ${t} links ${item}, a generator expression: the safe-open "
                        "object check cannot tell what it links; name the library")
  endif()
  if(NOT TARGET ${item})
    if(item MATCHES "^-")
      zur_refuse_link_options(${t} "the link item" "${item}")
    elseif(item MATCHES "\\.(a|o|obj|lo)$")
      message(FATAL_ERROR "product target ${t} links the file ${item}: a prebuilt archive or object "
                          "whose code no source of the tree stands for, so the safe-open object check "
                          "cannot review it; build it from its sources as a product library")
    endif()
    # A system library by name or path (a shared object): not product code.
    return()
  endif()
  get_target_property(aliased ${item} ALIASED_TARGET)
  if(aliased)
    set(item ${aliased})
  endif()
  if(item IN_LIST linked)
    return()
  endif()
  list(APPEND linked ${item})
  get_target_property(type ${item} TYPE)
  get_target_property(imported ${item} IMPORTED)
  get_target_property(ilinks ${item} INTERFACE_LINK_LIBRARIES)
  get_target_property(ioptions ${item} INTERFACE_LINK_OPTIONS)
  if(ioptions)
    zur_refuse_link_options(${t} "interface link options of ${item}:" "${ioptions}")
  endif()
  if(imported)
    set(location "")
    foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_RELEASE
                              IMPORTED_LOCATION_DEBUG IMPORTED_OBJECTS)
      get_target_property(value ${item} ${property})
      if(value)
        list(APPEND location ${value})
      endif()
    endforeach()
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$" OR location MATCHES "\\.(a|o|obj|lo)(;|$)")
      message(FATAL_ERROR "product target ${t} links the imported ${type} ${item} (${location}): "
                          "prebuilt code that no source of the tree stands for, so the safe-open "
                          "object check cannot review it; build it from its sources as a product "
                          "library")
    endif()
    # An imported shared library or interface: what it hands on is walked
    # below; its own code is a system library's, not product code.
  elseif(NOT type STREQUAL "INTERFACE_LIBRARY")
    zur_target_kinds(${item} kinds)
    if(NOT kinds STREQUAL "product")
      get_target_property(srcdir ${item} SOURCE_DIR)
      message(FATAL_ERROR "product target ${t} links ${item} (${srcdir}), whose sources are not all "
                          "product code (${kinds}): the safe-open object check reads the objects of "
                          "product targets only; make ${item} a product library or do not link it")
    endif()
    get_target_property(links ${item} LINK_LIBRARIES)
    if(type STREQUAL "OBJECT_LIBRARY" AND links)
      list(APPEND ilinks ${links})
    endif()
  else()
    get_target_property(isrc ${item} INTERFACE_SOURCES)
    get_target_property(isrcdir ${item} SOURCE_DIR)
    foreach(s IN LISTS isrc)
      if(s MATCHES "\\$<")
        message(FATAL_ERROR "interface library ${item} (${isrcdir}), linked by product target ${t}, "
                            "hands on a source given by a generator expression (${s}): name the file")
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${isrcdir} NORMALIZE OUTPUT_VARIABLE abs)
      list(APPEND isources ${abs})
    endforeach()
  endif()
  foreach(next IN LISTS ilinks)
    if(next AND NOT imported)
      zur_walk_links(${t} ${next} linked isources)
    elseif(next AND NOT next MATCHES "\\$<")
      zur_walk_links(${t} ${next} linked isources)
    endif()
  endforeach()
  set(${linked_var} ${linked} PARENT_SCOPE)
  set(${sources_var} ${isources} PARENT_SCOPE)
endfunction()

# The link closure of product target T (zur_walk_links over its own link
# libraries and link options) in ${out}, and its interface sources in
# ${sources_out}.
function(zur_product_links t out sources_out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(options "")
  foreach(property LINK_OPTIONS LINK_FLAGS LINK_FLAGS_${config} STATIC_LIBRARY_OPTIONS)
    get_target_property(value ${t} ${property})
    if(value)
      list(APPEND options ${value})
    endif()
  endforeach()
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    list(APPEND options ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}})
  elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    list(APPEND options ${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${config}}
                        ${CMAKE_MODULE_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS_${config}})
  endif()
  zur_refuse_link_options(${t} "the link option" "${options}")
  zur_refuse_run_paths(${t})
  get_target_property(links ${t} LINK_LIBRARIES)
  set(linked "")
  set(isources "")
  foreach(item IN LISTS links)
    if(item)
      zur_walk_links(${t} ${item} linked isources)
    endif()
  endforeach()
  set(${out} ${linked} PARENT_SCOPE)
  set(${sources_out} ${isources} PARENT_SCOPE)
endfunction()

# The lines of the objects list that name the sources of product target T:
# each source (and each interface source ISOURCES that a linked interface
# library hands it) with its full path as the build resolves it and
# whether the build generates it, so that the check ties each object to the
# file it was compiled from, not to a file of the same name elsewhere.
function(zur_source_lines t isources out)
  get_target_property(srcdir ${t} SOURCE_DIR)
  get_target_property(sources ${t} SOURCES)
  set(lines "")
  foreach(s IN LISTS sources isources)
    if(s MATCHES "\\$<")
      continue()
    endif()
    # A relative name is the target's source folder's file, or (where that
    # is neither there nor generated) its build folder's, as the build
    # resolves it.
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE location)
    get_source_file_property(generated ${location} TARGET_DIRECTORY ${t} GENERATED)
    if(NOT IS_ABSOLUTE "${s}" AND NOT EXISTS ${location} AND NOT generated)
      get_target_property(bindir ${t} BINARY_DIR)
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${bindir} NORMALIZE OUTPUT_VARIABLE location)
      get_source_file_property(generated ${location} TARGET_DIRECTORY ${t} GENERATED)
    endif()
    if(generated)
      set(generated 1)
    else()
      set(generated 0)
    endif()
    string(APPEND lines "<source>\t${t}\t${generated}\t${location}\n")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(zur_write_product_objects)
  cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
  zur_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  set(built_products "")
  set(excluded_products "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    get_target_property(srcdir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    get_target_property(test_program ${t} ZUR_TEST_PROGRAM)
    zur_target_kinds(${t} kinds)
    set(own "")
    foreach(s IN LISTS sources)
      if(NOT s MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
        zur_source_kind(${abs} kind)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
        list(APPEND own "${rel}: ${kind}")
      endif()
    endforeach()
    list(JOIN own ", " own)
    if(kinds STREQUAL "product")
      if(excluded)
        list(APPEND excluded_products ${t})
      else()
        list(APPEND built_products ${t})
      endif()
    elseif(NOT excluded AND "product" IN_LIST kinds AND "test" IN_LIST kinds AND NOT test_program)
      message(FATAL_ERROR "target ${t} (${srcdir}) has both product sources and sources in a test "
                          "folder (${own}): either it is a product program, whose every source is "
                          "product code (move the test folder's source out of it), or it is a "
                          "test program (set_target_properties(${t} PROPERTIES ZUR_TEST_PROGRAM ON), "
                          "as zur_add_gtest does); cmake/ZurProductObjects.cmake decides which "
                          "objects the safe-open object check reads")
    elseif(NOT excluded AND ("other" IN_LIST kinds OR ("product" IN_LIST kinds AND NOT "test" IN_LIST kinds)))
      message(FATAL_ERROR "target ${t} (${srcdir}) has sources outside the known folders "
                          "(${kinds}); cmake/ZurProductObjects.cmake decides which objects the "
                          "safe-open object check reads")
    endif()
  endforeach()
  # What the built product targets link is built with them, whether or not
  # the default build names it (EXCLUDE_FROM_ALL): such a product library is
  # read like the others.
  set(linked_all "")
  foreach(t IN LISTS built_products)
    zur_product_links(${t} linked isources)
    list(APPEND linked_all ${linked})
    set(isources_${t} ${isources})
  endforeach()
  foreach(t IN LISTS excluded_products)
    if(t IN_LIST linked_all)
      list(APPEND built_products ${t})
      zur_product_links(${t} linked isources)
      set(isources_${t} ${isources})
    else()
      get_target_property(srcdir ${t} SOURCE_DIR)
      get_target_property(sources ${t} SOURCES)
      foreach(s IN LISTS sources)
        if(NOT s MATCHES "^\\$<")
          cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
          string(APPEND content "<unbuilt>\t${srcdir}\t-\t${abs}\n")
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(t IN LISTS built_products)
    get_target_property(srcdir ${t} SOURCE_DIR)
    get_target_property(bindir ${t} BINARY_DIR)
    zur_refuse_unreadable_objects(${t} ${srcdir})
    zur_source_lines(${t} "${isources_${t}}" lines)
    string(APPEND content "${lines}")
    set(prefix "${t}\t${srcdir}\t${bindir}\t")
    string(APPEND content "${prefix}$<JOIN:$<TARGET_OBJECTS:${t}>,\n${prefix}>\n")
  endforeach()
  get_property(unbuilt GLOBAL PROPERTY ZUR_UNBUILT_PRODUCT_SOURCES)
  foreach(abs IN LISTS unbuilt)
    string(APPEND content "<unbuilt>\t-\t-\t${abs}\n")
  endforeach()
  file(GENERATE OUTPUT ${ARG_OUTPUT} CONTENT "${content}")
endfunction()

# Writes FILE (at generate time) with one line per program and shared
# library that the build makes, product and test alike:
#     target <TAB> built by default (1 or 0) <TAB> file
# for the test of the build tree's run paths (run_paths.py): every program
# of the tree may be run, as root too, from any folder.
function(zur_write_linked_files)
  cmake_parse_arguments(ARG "" "OUTPUT" "" ${ARGN})
  zur_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(excluded)
      set(built 0)
    else()
      set(built 1)
    endif()
    string(APPEND content "${t}\t${built}\t$<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${ARG_OUTPUT} CONTENT "${content}")
endfunction()
