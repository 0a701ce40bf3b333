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

function(zur_install_program target)
  get_target_property(done ${target} ZUR_INSTALLED)
  if(done)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ZUR_INSTALLED ON
      INSTALL_RPATH "$ORIGIN/${ZUR_BIN_TO_LIB}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

function(zur_install_library target)
  get_target_property(done ${target} ZUR_INSTALLED)
  get_target_property(type ${target} TYPE)
  if(done OR NOT type STREQUAL "SHARED_LIBRARY")
    return()
  endif()
  set_target_properties(${target} PROPERTIES ZUR_INSTALLED ON INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
