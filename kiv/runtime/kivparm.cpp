// kivparm.cpp - the parameter table: construction, accessors, setters,
// validation, printing and the query-parameters payload.  The command-line
// operations are in kivcmdline.cpp.
#include "kivparm.h"
#include "kivheldlocks.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kivmsg.h"
#include "kivtrace.h"

kivParmClass* pKivParm = nullptr;
char kivParmEmptyText[1] = {0};

namespace {

constexpr uint16_t kComp = 2;

// Texts replaced while other threads may read them: kept for the process.
std::mutex retiredMutex;
std::vector<char*>* retired = nullptr;

// Disposes of a text that storeText has already replaced. The shared kivParmEmptyText is a static
// array and must not reach free, hence the early return. From PO_CHGPARMS upwards the old text
// goes on the retired list instead of being freed, because a reader may still hold the pointer
// that getString returned. Texts replaced under a lower origin are freed at once, so a pointer
// from getString must not be kept across such a set.
void releaseText(char* old, int origin) {
    if (old == nullptr || old == kivParmEmptyText) return;
    if (origin >= PO_CHGPARMS) {
        std::lock_guard<std::mutex> lock(retiredMutex);
        kivHeldLock held;
        // The list is created on first use and never deleted, so no static destructor takes it
        // away while late threads still run.
        if (retired == nullptr) retired = new std::vector<char*>;
        retired->push_back(old);
        return;
    }
    std::free(old);
}

// Pairs with the release store in publishText: a reader that sees a new pointer also sees the
// characters copied before it was published.
char* loadText(char* const* field) { return __atomic_load_n(field, __ATOMIC_ACQUIRE); }
void publishText(char** field, char* text) { __atomic_store_n(field, text, __ATOMIC_RELEASE); }

// Name field of a row as a terminated text (a 32-character name fills it).
std::string rowName(const parmStruct& r) {
    return std::string(r.name, strnlen(r.name, KIV_PARM_NAMELEN));
}

// Fills a row that stands for no parameter. The index of -1 is the mark that printParms, the query
// payload and isValidCP test to pass over it, and strValue points at the shared empty text so that
// it is not null.
void placeholder(parmStruct& r) {
    std::memset(&r, 0, sizeof r);
    r.index = -1;
    std::strcpy(r.name, "KIVPLACEHOLDER");
    r.minAbbrev = 8;
    r.type = PT_PLACEHOLDER;
    r.minValue = r.maxValue = r.intValue = -1;
    r.strValue = kivParmEmptyText;
}

}  // namespace

// Builds the table from count definitions, each stored at its own index rather than at its
// position in defs. A bad definition sets *rc to 2002 and is skipped, while the remaining ones are
// still loaded, so a table with a nonzero *rc may be partly filled.
kivParmClass::kivParmClass(parmStruct* defs, int count, int* rc)
    : tableName{}, rows{}, usageText(kivParmEmptyText) {
    kivTrcScope trc(kComp, 9);
    *rc = 0;
    std::strcpy(tableName, "PARAMETERS TABLE");
    pending = new Pending[KIV_PARM_ROWS];
    for (int k = 0; k < KIV_PARM_ROWS; ++k) {
        pending[k].index = -1;
        pending[k].text[0] = 0;
    }
    // Every row becomes a placeholder before any check, so a rejected count or definition leaves a
    // well-formed row behind instead of unset memory.
    for (auto& r : rows) placeholder(r);
    if (count < 0 || count > KIV_PARM_ROWS) {
        std::printf("kivParmClass: Error: parameter count (%d) is out of range (0-%d).\n", count,
                    KIV_PARM_ROWS);
        *rc = 2002;
        trc.result(*rc);
        return;
    }
    parmCount = count;
    for (int i = 0; i < count; ++i) {
        const parmStruct& d = defs[i];
        if (d.index < 0 || d.index >= count) {
            *rc = 2002;
            continue;
        }
        std::string name = rowName(d);
        if (name.size() > static_cast<size_t>(KIV_PARM_NAMELEN)) {
            std::printf("kivParmClass: Error: length of parameter name %s is greater than max (%d).\n",
                        name.c_str(), KIV_PARM_NAMELEN);
            *rc = 2002;
            continue;
        }
        // Both bounds belong to the range: with minValue 1 and maxValue 10, defaults 1 and 10 pass
        // and 11 is refused.
        if (d.type == PT_INTEGER && (d.intValue < d.minValue || d.intValue > d.maxValue)) {
            std::printf("kivParmClass: Error: default value (%d) for parameter %s is out of range (%d-%d)\n",
                        d.intValue, name.c_str(), d.minValue, d.maxValue);
            *rc = 2002;
            continue;
        }
        if ((d.type == PT_STRING || d.type == PT_COMMAND) && d.strValue &&
            std::strlen(d.strValue) > static_cast<size_t>(KIV_PARM_TEXTMAX)) {
            std::printf("kivParmClass: Error: length of parameter value %s for parameter %s is greater than max (%d)\n",
                        d.strValue, name.c_str(), KIV_PARM_TEXTMAX);
            *rc = 2002;  // the slot keeps its placeholder row
            continue;
        }
        parmStruct& r = rows[d.index];
        r = d;
        // A minimum below 1 becomes the full name length, which matchRow treats as no abbreviation
        // allowed: a 5-character name then needs exactly 5 characters.
        if (r.minAbbrev < 1) r.minAbbrev = static_cast<int32_t>(name.size());
        // The row needs its own heap copy, because releaseText later passes the replaced text to
        // free, which the caller's text may not allow. When there is no text, or the copy fails,
        // the row falls back to the shared empty text.
        if ((d.type == PT_STRING || d.type == PT_COMMAND) && d.strValue && d.strValue[0]) {
            r.strValue = strdup(d.strValue);
            if (r.strValue == nullptr) r.strValue = kivParmEmptyText;
        } else {
            r.strValue = kivParmEmptyText;
        }
    }
    trc.result(*rc);
}

// Accepts 0 to parmCount - 1. A slot in that range can still be a placeholder if its definition
// was rejected; the typed getters and setters then refuse it through their type check.
bool kivParmClass::validIndex(int index) const {
    if (index >= 0 && index < parmCount) return true;
    std::printf("Parameter index %d is out of range.\n", index);
    return false;
}

const char* kivParmClass::getName(int index) {
    return validIndex(index) ? rows[index].name : nullptr;
}
int kivParmClass::getType(int index) { return validIndex(index) ? rows[index].type : -1; }
int kivParmClass::getOrigin(int index) { return validIndex(index) ? rows[index].origin : -1; }

// Returns -1 for a bad index or type, which a caller can't tell from a stored -1 if the row's
// range allows one.
int kivParmClass::getInt(int index) {
    if (!validIndex(index)) return -1;
    if (rows[index].type != PT_INTEGER) {
        std::printf("Parameter index %d is not of type INTEGER.\n", index);
        return -1;
    }
    return __atomic_load_n(&rows[index].intValue, __ATOMIC_RELAXED);
}

const char* kivParmClass::getString(int index) {
    if (!validIndex(index)) return nullptr;
    if (rows[index].type != PT_STRING) {
        std::printf("Parameter index %d is not of type STRING.\n", index);
        return nullptr;
    }
    return loadText(&rows[index].strValue);
}

KIVBOOL kivParmClass::getBool(int index) {
    if (!validIndex(index)) return 0;
    if (rows[index].type != PT_BOOLEAN) {
        std::printf("Parameter index %d is not of type BOOLEAN.\n", index);
        return 0;
    }
    return __atomic_load_n(&rows[index].boolValue, __ATOMIC_RELAXED);
}

const char* kivParmClass::originLabel(int origin) const {
    switch (origin) {
    case PO_DEFAULT: return "DEFAULT";
    case PO_TABLE: return tableName;
    case PO_COMMANDLINE: return "COMMANDLINE";
    case PO_CHGPARMS: return "CHGPARMS COMMAND";
    case PO_SYSTEM: return "SYSTEM OVERRIDE";
    case PO_MARL: return "MARL OVERRIDE";
    default: return "UNKNOWN";
    }
}

// Replaces a row's text in a fixed order: read the old pointer, publish the new one, then release
// the old, so that the row never points at freed memory. The length only decides between empty and
// not empty; the copy takes the whole of text, including any surrounding quotes.
void kivParmClass::storeText(parmStruct& r, const char* text, size_t length, int origin) {
    char* old = loadText(&r.strValue);
    if (text == nullptr || length == 0) {
        publishText(&r.strValue, kivParmEmptyText);
    } else {
        char* copy = strdup(text);
        // Out of memory, the row keeps its old text and origin, and the old text must not be
        // released.
        if (copy == nullptr) return;
        publishText(&r.strValue, copy);
        r.origin = origin;
    }
    releaseText(old, origin);
}

int kivParmClass::setParm(int index, int value, int origin) {
    kivTrcScope trc(kComp, 11);
    if (!validIndex(index)) return trc.result(2002);
    parmStruct& r = rows[index];
    char v[16];
    std::snprintf(v, sizeof v, "%d", value);
    if (r.type != PT_INTEGER) {
        ML_MsgToLog(501, "kivParmClass:setParm", 2, nullptr, nullptr, 2, v, r.name);
        return trc.result(2002);
    }
    // The range is checked before the origin, so a bad value is reported and refused even if a
    // higher origin already holds the row.
    if (value < r.minValue || value > r.maxValue) {
        if (origin == PO_TABLE)
            ML_MsgToLog(541, "kivParmClass:setParm", 2, nullptr, nullptr, 3, v, r.name, tableName);
        else
            ML_MsgToLog(503, "kivParmClass:setParm", 2, nullptr, nullptr, 2, v, r.name);
        return trc.result(2002);
    }
    // Origins are ranked by number: an equal or higher one replaces the value, a lower one changes
    // nothing and still returns 0. A value set with PO_COMMANDLINE therefore survives a later
    // PO_DEFAULT only if PO_COMMANDLINE is the greater number, so the order of these constants
    // matters.
    if (origin >= r.origin) {
        // Relaxed order is enough, since the integer stands alone and getInt needs no other data
        // to be visible with it.
        __atomic_store_n(&r.intValue, value, __ATOMIC_RELAXED);
        r.origin = origin;
    }
    return trc.result(0);
}

int kivParmClass::setParm(int index, const char* text, int origin) {
    kivTrcScope trc(kComp, 13);
    if (!validIndex(index)) return trc.result(2002);
    parmStruct& r = rows[index];
    if (text == nullptr) text = "";
    if (r.type != PT_STRING) {
        ML_MsgToLog(501, "kivParmClass::setParm", 1, nullptr, nullptr, 2, text, r.name);
        return trc.result(2002);
    }
    size_t len = std::strlen(text);
    // A surrounding pair of quotes does not count towards the length: "AB" with its quotes has len
    // 4 and eff 2, and a bare pair of quotes has eff 0, which storeText turns into the empty text.
    // A single quote character is no pair and counts as 1.
    size_t eff = len;
    if (len >= 2 && text[0] == '"' && text[len - 1] == '"') eff = len - 2;
    // For a STRING row maxValue is the greatest text length, not a numeric bound; a negative one
    // is taken as 0, which admits only empty texts.
    if (eff > static_cast<size_t>(r.maxValue < 0 ? 0 : r.maxValue)) {
        char l[24], m[16];
        std::snprintf(l, sizeof l, "%zu", eff);
        std::snprintf(m, sizeof m, "%d", r.maxValue);
        ML_MsgToLog(502, "kivParmClass::setParm", 1, nullptr, nullptr, 4, text, l, r.name, m);
        return trc.result(2002);
    }
    if (origin >= r.origin) storeText(r, text, eff, origin);
    return trc.result(0);
}

int kivParmClass::setParmBool(int index, KIVBOOL value, int origin) {
    kivTrcScope trc(kComp, 12);
    if (!validIndex(index)) return trc.result(2002);
    parmStruct& r = rows[index];
    if (r.type != PT_BOOLEAN) {
        ML_MsgToLog(501, "kivParmClass:setParm", 2, nullptr, nullptr, 2, value ? "Y" : "N", r.name);
        return trc.result(2002);
    }
    if (origin >= r.origin) {
        __atomic_store_n(&r.boolValue, value ? 1 : 0, __ATOMIC_RELAXED);
        r.origin = origin;
        // Row 4 is mirrored in the message logger, so its flag has to be updated together with the
        // row. The update sits inside the origin test, so an outranked set leaves the logger alone
        // too; setBool does the same.
        if (index == 4 && pML) pML->setStdoutFlag(value ? 1 : 0);
    }
    return trc.result(0);
}

int kivParmClass::setBool(int index, char yn, int origin) {
    kivTrcScope trc(kComp, 10);
    if (!validIndex(index)) return trc.result(2002);
    parmStruct& r = rows[index];
    char c[2] = {yn, 0};
    if (r.type != PT_BOOLEAN) {
        ML_MsgToLog(501, "kivParmClass:setBool", 2, nullptr, nullptr, 2, c, r.name);
        return trc.result(2002);
    }
    // Takes one letter in either case; any other character is logged and refused before the row is
    // touched.
    int value;
    if (yn == 'Y' || yn == 'y') value = 1;
    else if (yn == 'N' || yn == 'n') value = 0;
    else {
        if (origin == PO_TABLE)
            ML_MsgToLog(541, "kivParmClass:setBool", 2, nullptr, nullptr, 3, c, r.name, tableName);
        else
            ML_MsgToLog(500, "kivParmClass:setBool", 2, nullptr, nullptr, 2, c, r.name);
        return trc.result(2002);
    }
    if (origin >= r.origin) {
        __atomic_store_n(&r.boolValue, value, __ATOMIC_RELAXED);
        r.origin = origin;
        if (index == 4 && pML) pML->setStdoutFlag(static_cast<uint32_t>(value));
    }
    return trc.result(0);
}

// Sets a COMMAND row, which keeps two things: its text in strValue and the given flag in
// boolValue. Unlike the other setters it does not compare origins, so the latest call wins. A null
// text is stored as the empty text.
int kivParmClass::setParm(int index, KIVBOOL given, const char* text, int origin) {
    kivTrcScope trc(kComp, 23);
    if (!validIndex(index)) return trc.result(2002);
    parmStruct& r = rows[index];
    if (r.type != PT_COMMAND) {
        ML_MsgToLog(501, "kivParmClass:setParm", 2, nullptr, nullptr, 2, text ? text : "", r.name);
        return trc.result(2002);
    }
    size_t len = text ? std::strlen(text) : 0;
    if (len > static_cast<size_t>(KIV_PARM_TEXTMAX)) {
        char l[24];
        std::snprintf(l, sizeof l, "%zu", len);
        ML_MsgToLog(502, "kivParmClass:setParm", 2, nullptr, nullptr, 4, text, l, r.name, "4096");
        return trc.result(2002);
    }
    storeText(r, text, len, origin);
    r.boolValue = given;
    return trc.result(0);
}

// Tests a text against the row's type without storing it. The index is not checked here, so it
// must already be a valid row number, such as a nonnegative result of isValidCP.
KIVBOOL kivParmClass::isValidParmValue(int index, const char* text) {
    if (text == nullptr || std::strlen(text) > static_cast<size_t>(KIV_PARM_TEXTMAX)) return 0;
    const parmStruct& r = rows[index];
    switch (r.type) {
    case PT_BOOLEAN: {
        std::string u(text);
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u == "Y" || u == "YES" || u == "N" || u == "NO";
    }
    case PT_INTEGER: {
        // strtol would read an empty text as 0 with nothing left over, so it has to be refused
        // beforehand.
        if (!*text) return 0;
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        // Refuses leftover characters, as in "12a", and numbers too large for a long, which strtol
        // reports through errno. The range test then runs on the long, before any narrowing to
        // int.
        if (*end || errno) return 0;
        return v >= r.minValue && v <= r.maxValue;
    }
    // Only the general KIV_PARM_TEXTMAX limit applies here; the row's own maximum length is
    // enforced by setParm.
    case PT_STRING: return 1;
    default: return 0;
    }
}

// Returns the first row in table order that given selects, or -1. With bareOnly, INTEGER and
// STRING rows are passed over. Only the first minAbbrev characters are compared: for a 5-character
// name with minimum 2, any given text of 2 or more characters matches if its first 2 agree.
// Overlapping abbreviations are thus settled by row order.
int kivParmClass::matchRow(const char* given, bool bareOnly) const {
    size_t n = std::strlen(given);
    for (int k = 0; k < KIV_PARM_ROWS; ++k) {
        const parmStruct& r = rows[k];
        if (bareOnly && r.type != PT_BOOLEAN && r.type != PT_COMMAND && r.type != PT_PLACEHOLDER)
            continue;
        size_t m = static_cast<size_t>(r.minAbbrev < 0 ? 0 : r.minAbbrev);
        size_t nameLen = strnlen(r.name, KIV_PARM_NAMELEN);
        if (m > n) continue;
        // When the minimum is the whole name, the given text must have exactly that length; a
        // 6-character text does not match a 5-character name.
        if (!(m < nameLen || n == m)) continue;
        if (m > KIV_PARM_NAMELEN || std::strncmp(given, r.name, m) != 0) continue;
        if (m > nameLen) continue;
        return k;
    }
    return -1;
}

// Turns a name or abbreviation into the index of a changeable parameter, or -1. Abbreviations of
// the placeholder name shorter than 14 characters pass the first test and are caught by the row's
// index of -1. The search stops at the first match, so an unchangeable row hides a later one that
// would also match.
int kivParmClass::isValidCP(char* name) {
    if (name == nullptr || std::strncmp(name, "KIVPLACEHOLDER", 14) == 0) return -1;
    int k = matchRow(name, false);
    if (k < 0 || rows[k].index == -1 || !rows[k].changeable) return -1;
    return rows[k].index;
}

namespace {

// Value text of a row for printing and the query payload.
std::string valueText(const parmStruct& r) {
    switch (r.type) {
    case PT_INTEGER: return std::to_string(r.intValue);
    case PT_BOOLEAN: return r.boolValue ? "Y" : "N";
    case PT_STRING: return r.strValue ? r.strValue : "";
    default: return "";  // COMMAND rows show no value
    }
}

}  // namespace

void kivParmClass::printParms() {
    for (int k = 0; k < KIV_PARM_ROWS; ++k) {
        const parmStruct& r = rows[k];
        if (r.index == -1 || !r.printable) continue;
        std::string name = rowName(r);
        std::string v = valueText(r);
        ML_MsgToLog(529, "kivParmClass::printParms", 1, nullptr, nullptr, 3, name.c_str(),
                    v.c_str(), originLabel(r.origin));
    }
}

// Must select rows and count bytes exactly as setQueryMsg does, since its result is the room that
// method fills; both use valueText for this reason.
int kivParmClass::getQueryMsgSize() {
    kivTrcScope trc(kComp, 16);
    size_t size = KIV_QRY_HEADER;
    for (const parmStruct& r : rows)
        if (r.index != -1 && r.printable) size += KIV_QRY_ENTRY_FIXED + valueText(r).size();
    return trc.result(static_cast<int>(size));
}

// Writes the header and one entry per printable row. The payload must have room for
// getQueryMsgSize() bytes, and no value may grow between the two calls. In an entry the lengths
// and origin are at offsets 0, 2 and 4, the zero-padded name at 6, the value length at 38 and the
// value at 40.
int kivParmClass::setQueryMsg(void* payload) {
    kivTrcScope trc(kComp, 15);
    unsigned char* base = static_cast<unsigned char*>(payload);
    unsigned char* p = base + KIV_QRY_HEADER;
    int16_t count = 0;
    for (const parmStruct& r : rows) {
        if (r.index == -1 || !r.printable) continue;
        std::string v = valueText(r);
        std::string name = rowName(r);
        int16_t entryLen = static_cast<int16_t>(KIV_QRY_ENTRY_FIXED + v.size());
        int16_t origin = static_cast<int16_t>(r.origin);
        int16_t nameLen = static_cast<int16_t>(name.size());
        int16_t valueLen = static_cast<int16_t>(v.size());
        // Numbers go in by memcpy because values have any length, so an entry can start at an odd
        // address. They are in the machine's own byte order.
        std::memcpy(p, &entryLen, 2);
        std::memcpy(p + 2, &origin, 2);
        std::memcpy(p + 4, &nameLen, 2);
        std::memset(p + 6, 0, 32);
        std::memcpy(p + 6, name.data(), name.size());
        std::memcpy(p + 38, &valueLen, 2);
        std::memcpy(p + 40, v.data(), v.size());
        p += entryLen;
        ++count;
    }
    // The header comes last because the number of entries is known only after the loop.
    std::memcpy(base, &count, 2);
    std::memcpy(base + 2, "KIVQRYMG", 8);
    return trc.result(0);
}

// Logs each entry of a payload in the layout of setQueryMsg. Each entry is checked before it is
// logged, so a bad one returns 2002 after the entries before it have already been reported.
int kivParmClass::getQueryMsg(const void* payload, size_t size) {
    kivTrcScope trc(kComp, 17);
    const unsigned char* base = static_cast<const unsigned char*>(payload);
    if (payload == nullptr || size < KIV_QRY_HEADER) return trc.result(2002);
    int16_t count;
    std::memcpy(&count, base, 2);
    size_t at = KIV_QRY_HEADER;
    for (int i = 0; i < count; ++i) {
        // at never exceeds size, so the subtraction can't wrap, and the fixed part of the entry is
        // known to be present before its fields are read.
        if (size - at < KIV_QRY_ENTRY_FIXED) return trc.result(2002);
        const unsigned char* e = base + at;
        int16_t entryLen, origin, nameLen, valueLen;
        std::memcpy(&entryLen, e, 2);
        std::memcpy(&origin, e + 2, 2);
        std::memcpy(&nameLen, e + 4, 2);
        std::memcpy(&valueLen, e + 38, 2);
        if (nameLen < 0 || nameLen > KIV_PARM_NAMELEN || valueLen < 0 ||
            valueLen > KIV_PARM_TEXTMAX ||
            static_cast<size_t>(valueLen) > size - at - KIV_QRY_ENTRY_FIXED ||
            entryLen < static_cast<int16_t>(KIV_QRY_ENTRY_FIXED + valueLen))
            return trc.result(2002);
        std::string name(reinterpret_cast<const char*>(e + 6), static_cast<size_t>(nameLen));
        std::string value(reinterpret_cast<const char*>(e + 40), static_cast<size_t>(valueLen));
        ML_MsgToLog(521, "kivParmClass:getQueryMsg", 2, nullptr, nullptr, 3, name.c_str(),
                    value.c_str(), originLabel(origin));
        // An entry length that runs past the payload is accepted for the last entry only, whose
        // name and value have already been checked to fit; with more entries due, there is no
        // place to continue from.
        if (static_cast<size_t>(entryLen) > size - at) {
            at = size;
            if (i + 1 < count) return trc.result(2002);
            break;
        }
        at += static_cast<size_t>(entryLen);
    }
    return trc.result(0);
}
