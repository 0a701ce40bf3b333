# Writes the trace formatters' symbol tables (kivtrcsym.cpp) from the
# checked-in list of trace ids.  cmake -DIN=<list> -DOUT=<cpp> -P kivtrcsym.cmake
file(STRINGS "${IN}" lines)
set(titles "")
set(counts "")
set(arrays "")
set(pointers "")
set(current -1)
set(body "")
macro(close_component)
  if(current GREATER -1)
    string(APPEND arrays "static const char* const trcFuncs${current}[] = {\n${body}};\n")
    string(APPEND pointers "    trcFuncs${current},\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^C ([0-9]+) ([A-Za-z0-9_]+) ([0-9]+)$")
    close_component()
    set(current ${CMAKE_MATCH_1})
    set(expected 0)
    set(body "")
    string(APPEND titles "    \"${CMAKE_MATCH_2}\",\n")
    string(APPEND counts "    ${CMAKE_MATCH_3},\n")
  elseif(line MATCHES "^F ([0-9]+) ([0-9]+) ([A-Za-z0-9_]+)$")
    if(NOT CMAKE_MATCH_1 EQUAL current OR NOT CMAKE_MATCH_2 EQUAL expected)
      message(FATAL_ERROR "trace id list: ${line} out of order")
    endif()
    math(EXPR expected "${expected} + 1")
    string(APPEND body "    \"${CMAKE_MATCH_3}\",\n")
  elseif(NOT line MATCHES "^#" AND NOT line STREQUAL "")
    message(FATAL_ERROR "trace id list: cannot read ${line}")
  endif()
endforeach()
close_component()
file(WRITE "${OUT}.tmp"
"// Generated from kivtrcids.list by kivtrcsym.cmake; do not edit.
#include \"kivtrcfmt.h\"

${arrays}
const char* const TRC_CA[TRC_COMPONENTS] = {
${titles}};
const char* const* const TRC_SA[TRC_COMPONENTS] = {
${pointers}};
const int32_t TRC_FUNCS_IN_COMPS[TRC_COMPONENTS] = {
${counts}};
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
