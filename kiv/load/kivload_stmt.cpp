// kivload_stmt.cpp - dynamic cursor statements of kivload's package.
#include "kivload_stmt.h"

#include <cstring>
#include <vector>

#include "kivload_connect.h"
#include "kivload_state.h"

namespace kivload {

namespace {

// Turns host variable lists and a statement text into the client library's call sequence. The four
// public cursor methods only choose a call type and hand their lists to call(), which does the
// work between sqlastrt and sqlastop. The builders such as textVar store pointers, not copies, so
// a buffer must stay alive until the call that uses it returns. The result code is read from the
// shared sqlca, so the next call replaces the details of the one before.
const sqla_rtinfo kRuntimeInfo{};

// Hands a list of host variables to the run time as descriptor id.
void describe(uint16_t id, std::initializer_list<hostVar> vars) {
    // An empty list allocates no descriptor; call() then passes 0 in its place.
    if (vars.size() == 0)
        return;
    std::vector<sqla_setdata_list> list;
    list.reserve(vars.size());
    for (const hostVar& v : vars)
        list.push_back({v.data, v.ind, v.type, v.len});
    sqlaaloc(id, static_cast<uint16_t>(list.size()), 1, nullptr);
    sqlasetdata(id, 0, static_cast<uint16_t>(list.size()), list.data(), nullptr, nullptr);
}

}  // namespace

hostVar textVar(char* buffer, size_t size, int16_t* ind) {
    return {buffer, ind, static_cast<int16_t>(ind ? SQL_TYP_NULLABLE(SQL_TYP_CSTR) : SQL_TYP_CSTR),
            static_cast<uint32_t>(size)};
}

// The length includes the terminator, so "SET1" is described with 5 bytes.
hostVar inputText(const char* text) {
    // The run time only reads input variables.
    return {const_cast<char*>(text), nullptr, SQL_TYP_CSTR, static_cast<uint32_t>(std::strlen(text) + 1)};
}

hostVar varcharVar(void* varText, uint32_t capacity, int16_t* ind) {
    return {varText, ind, static_cast<int16_t>(ind ? SQL_TYP_NULLABLE(SQL_TYP_VARCHAR) : SQL_TYP_VARCHAR),
            capacity};
}

hostVar smallVar(int16_t* value) { return {value, nullptr, SQL_TYP_SMALL, sizeof *value}; }

hostVar intVar(int32_t* value) { return {value, nullptr, SQL_TYP_INTEGER, sizeof *value}; }

int dynCursor::call(uint16_t callType, std::initializer_list<hostVar> inputs,
                    std::initializer_list<hostVar> outputs, const char* text) {
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &sqlca);
    describe(SQLA_INPUT_DA, inputs);
    describe(SQLA_OUTPUT_DA, outputs);
    // Only PREPARE brings a text; the later calls reach the statement through section_ alone.
    if (text)
        sqlastls(static_cast<uint16_t>(std::strlen(text)), text, nullptr);
    sqlacall(callType, section_, inputs.size() ? SQLA_INPUT_DA : 0, outputs.size() ? SQLA_OUTPUT_DA : 0,
             nullptr);
    sqlastop(nullptr);
    return sqlca.sqlcode;
}

int dynCursor::prepare(const char* text) { return call(SQLA_PREPARE, {}, {}, text); }

int dynCursor::open(std::initializer_list<hostVar> inputs) { return call(SQLA_OPEN, inputs, {}, nullptr); }

int dynCursor::fetch(std::initializer_list<hostVar> outputs) { return call(SQLA_FETCH, {}, outputs, nullptr); }

int dynCursor::close() { return call(SQLA_CLOSE, {}, {}, nullptr); }

}  // namespace kivload
