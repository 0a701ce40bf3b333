// kivload_exec.cpp - EXECUTE IMMEDIATE, COMMIT and SET CURRENT PACKAGESET of
// kivload's package, and the quoting of names and values.
#include "kivload_exec.h"

#include <cstring>

#include "kivload_connect.h"

namespace kivload {

namespace {

const sqla_rtinfo kRuntimeInfo{};

}  // namespace

// The four runtime calls form one bracket: sqlastrt names the program and the area for the
// outcome, sqlastls hands over the text, sqlacall runs it, sqlastop closes. The length travels as
// a 16-bit count, so text must stay below 65,536 bytes.
int execImmediate(const char* text, struct sqlca& ca) {
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &ca);
    sqlastls(static_cast<uint16_t>(std::strlen(text)), text, nullptr);
    sqlacall(SQLA_EXECUTE_IMMEDIATE, 0, 0, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

int commitWork(struct sqlca& ca) {
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &ca);
    sqlacall(SQLA_COMMIT, 0, 0, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

int setPackageSet(const char* collection, struct sqlca& ca) {
    struct {
        uint16_t length;
        char data[30];
    } value{};
    const char* text = collection ? collection : "";
    // At most 30 bytes are taken, so a longer collection name is cut instead of overrunning value;
    // "KIV" gives length 3, a null collection length 0.
    value.length = static_cast<uint16_t>(strnlen(text, sizeof value.data));
    std::memcpy(value.data, text, value.length);
    sqla_setdata_list var{&value, nullptr, SQL_TYP_VARCHAR, sizeof value.data};
    sqlastrt(kivloadProgramId(), &kRuntimeInfo, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 20, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &var, nullptr, nullptr);
    sqlacall(SQLA_SET, 0, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    return ca.sqlcode;
}

bool appendQuoted(char* buffer, size_t capacity, const char* text, char quote) {
    size_t used = std::strlen(buffer);
    // Starts at 2 for the enclosing quotes. With a double quote as the quote, a"b needs 2+1+2+1 =
    // 6 bytes, and the check adds one for the terminator.
    size_t need = 2;
    for (const char* p = text; *p; ++p)
        need += *p == quote ? 2 : 1;
    // Tested before the first write, which is what keeps buffer unchanged on a false return.
    if (used + need + 1 > capacity)
        return false;
    char* out = buffer + used;
    *out++ = quote;
    for (const char* p = text; *p; ++p) {
        if (*p == quote)
            *out++ = quote;
        *out++ = *p;
    }
    *out++ = quote;
    *out = '\0';
    return true;
}

}  // namespace kivload
