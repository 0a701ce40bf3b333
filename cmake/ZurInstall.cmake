# Installation: `cmake --install BUILD --prefix PREFIX` lays out what ships.
#
#   PREFIX/bin               kivload, zurvend (32-bit, as built), zurupdv97,
#                            zurIdentifyType1, kivtrc, zuradm
#   PREFIX/lib               libzurivorode.so, libzur.so and libzuro.so (the
#                            name it is loaded by as an ODBC driver),
#                            libzurcrypt.so, the replication runtime library
#                            where it is built shared
#   PREFIX/share/zur/msg     message catalogues (zursql.mo, zurkiv.mo), where
#                            libzur.so looks for them beside itself
#   PREFIX/share/zur/bnd     bind files of the programs and the utilities'
#                            bind list, to copy into an instance's bnd/
#
# Programs find their libraries through the run path $ORIGIN/../lib, so the
# tree can be moved; no path of the build or source folder is left in an
# installed file (the debug information names the build folder as "." and
# the source folder as "zur").  Test
# programs, test peers and benchmarks are not installed.
#
# For a new program or library, call next to its target:
#   zur_install_program(TARGET)   installs it into bin/ with the run path
#   zur_install_library(TARGET)   installs a shared library into lib/
# and put its bind files in a bnd/ folder of its component (they are found
# by the pattern below).  zur_install_shipped() at the end of the top-level
# file installs the programs and libraries named there that exist, so that
# a target added later under one of those names follows the same rule.

include(GNUInstallDirs)

# Installed libraries find each other beside themselves, programs one folder
# up; the relative form is computed so that another LIBDIR still works.
file(RELATIVE_PATH ZUR_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
set(ZUR_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zur)

# The debug information of every object names the build folder as "." and
# nothing else of it, so that installed files keep no build path.
# The source folder is named "zur" in the same way (the build folder may lie
# inside it: the later option wins for its files).  A compiler launcher
# (ccache with a base folder) already hands the compiler relative source
# paths, and the option would only make its cache miss.
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=zur)
  # __FILE__ of the source folder's files (assertion and trace texts) alike.
  add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}=zur)
endif()
add_compile_options(-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.)

# Installs the built file of TARGET (install KIND: PROGRAMS or FILES) into
# DESTINATION and sets the installed copy's run path to RUNPATH.
# The target is not installed with install(TARGETS): for such a target CMake
# pads the build tree's run path with empty entries (':'), to leave room for
# the install run path it writes over it, and the loader reads an empty entry
# as the current folder, so that a program of the build tree started in a
# folder that others may write would load their libraries.  Instead the
# build tree's run path holds absolute folders only: the build's own library
# folders, with the target's own folder first so that every installed file
# has a run path long enough to take the install one in place (padded with
# "/." where that folder's name is shorter than the install run path).
function(zur_install_with_run_path target kind destination runpath)
  get_target_property(folder ${target} BINARY_DIR)
  string(LENGTH "${runpath}" want)
  string(LENGTH "${folder}" have)
  while(have LESS want)
    string(APPEND folder "/.")
    string(LENGTH "${folder}" have)
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${folder}" INSTALL_RPATH "${runpath}")
  if(kind STREQUAL "PROGRAMS")
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination})
  else()
    install(FILES $<TARGET_FILE:${target}> DESTINATION ${destination}
            PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  endif()
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                     NEW_RPATH \"${runpath}\")")
endfunction()

function(zur_install_program target)
  get_target_property(done ${target} ZUR_INSTALLED)
  if(done)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ZUR_INSTALLED ON)
  zur_install_with_run_path(${target} PROGRAMS ${CMAKE_INSTALL_BINDIR} "$ORIGIN/${ZUR_BIN_TO_LIB}")
endfunction()

function(zur_install_library target)
  get_target_property(done ${target} ZUR_INSTALLED)
  get_target_property(type ${target} TYPE)
  if(done OR NOT type STREQUAL "SHARED_LIBRARY")
    return()
  endif()
  set_target_properties(${target} PROPERTIES ZUR_INSTALLED ON)
  zur_install_with_run_path(${target} FILES ${CMAKE_INSTALL_LIBDIR} "$ORIGIN")
endfunction()

function(zur_install_shipped)
  foreach(program kivload zurvend zurupdv97 zurIdentifyType1 kivtrc zuradm)
    if(TARGET ${program})
      zur_install_program(${program})
    endif()
  endforeach()
  # The replication runtime is installed only where it is a shared library
  # (a static one is linked into the programs).
  foreach(library zurivorode zur zurcrypt kiv_runtime)
    if(TARGET ${library})
      zur_install_library(${library})
    endif()
  endforeach()
  # The client library finds the installed catalogues from its own folder
  # (platform/libzur/CMakeLists.txt), and is also installed under its ODBC
  # driver name.
  if(TARGET zur)
    install(CODE "file(CREATE_LINK libzur.so
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libzuro.so\" SYMBOLIC)")
  endif()

  install(FILES ${PROJECT_SOURCE_DIR}/platform/libzur/msg/zursql.mo
                ${PROJECT_SOURCE_DIR}/platform/libzur/msg/zurkiv.mo
          DESTINATION ${ZUR_INSTALL_DATADIR}/msg)
  file(GLOB bindFiles CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/kiv/*/bnd/*.bnd
       ${PROJECT_SOURCE_DIR}/engn/*/bnd/*.bnd
       ${PROJECT_SOURCE_DIR}/catupdate/bnd/*.bnd
       ${PROJECT_SOURCE_DIR}/scripts/demo/bnd/*.bnd
       ${PROJECT_SOURCE_DIR}/scripts/demo/bnd/*.lst)
  install(FILES ${bindFiles} DESTINATION ${ZUR_INSTALL_DATADIR}/bnd)
endfunction()
