// kivprefix.cpp - the unique prefix from the client's instance name, and the
// log file names made from it.
#include "kivprefix.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kivdbreport.h"
#include "zurenv.h"

namespace {

constexpr uint16_t kTrcComponent = 10;
constexpr uint16_t kTrcFunction = 4;
constexpr int kMsgNoInstance = 536;

}  // namespace

int getUniquePrefix(char* out, const char* alias, const char* qualifier, const char* program) {
    const unsigned mask = kivDbTrcEntry(kTrcComponent, kTrcFunction);
    int result = 0;
    // The client writes the instance name blank-padded to its width of 8.
    char instance[9] = {};
    sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    sqlegins_api(instance, &ca);
    out[0] = '\0';
    if (ca.sqlcode != 0) {
        const std::string code = std::to_string(ca.sqlcode);
        kivDbMsgToLog(kMsgNoInstance, "getUniquePrefix", 1, {code.c_str()});
        result = 918;
    } else {
        instance[sizeof instance - 1] = '\0';
        if (char* blank = std::strchr(instance, ' ')) *blank = '\0';
        std::string q = qualifier;
        if (!q.empty() && q.back() == '.') q.pop_back();
        const std::string prefix = std::string(instance) + "." + alias + "." + q + "." + program;
        if (prefix.size() + 1 > kUniquePrefixArea) {
            // Alias and qualifier are operator input: a prefix that does not
            // fit is refused, never cut (a cut one could name another
            // program's queue).
            char text[1024];
            std::snprintf(text, sizeof text,
                          "The unique prefix of instance '%s', alias '%.200s', qualifier '%.200s' and program "
                          "'%.200s' is longer than %zu characters.",
                          instance, alias, qualifier, program, kUniquePrefixArea - 1);
            kivDbFreeText("getUniquePrefix", 1, text);
            result = 918;
        } else {
            std::memcpy(out, prefix.c_str(), prefix.size() + 1);
        }
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrcComponent, kTrcFunction, result);
    return result;
}

char* genLogFileName(char* out, const char* path, const char* prefix) {
    if (std::strncmp(path, "//", 2) != 0) {
        std::sprintf(out, "%s.log", prefix);
        return out;
    }
    out[0] = '\0';
    char work[kLogNameWorkArea];
    size_t n = 0;
    for (const char* p = prefix; *p; ++p) {
        if (*p == '_') continue;
        if (n + 1 >= sizeof work) return out;  // longer than the working area
        work[n++] = *p;
    }
    work[n] = '\0';
    char* firstDot = std::strchr(work, '.');
    if (!firstDot) return out;
    *firstDot = '\0';
    char* b = firstDot + 1;
    char* secondDot = std::strchr(b, '.');
    if (!secondDot) return out;
    *secondDot = '\0';
    std::sprintf(out, "%.8s.%.8s.%s.LOG", work, b, secondDot + 1);
    return out;
}
