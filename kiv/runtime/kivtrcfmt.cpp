// kivtrcfmt.cpp - the trace formatters.
#include "kivtrcfmt.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <map>
#include <vector>

#include "kivtrcfile.h"
#include "ossSafeOpen.h"
#include "ossTime.h"

const char* const TRC_DCA[23] = {
    "Raw binary data",
    "Signed Integer",
    "Null-terminated string (PLEASE CHANGE TO \"TRCString\"",
    "String",
    "SqlCa",
    "SqlDa",
    "SqlStatement",
    "Name of an object or structure",
    "Ordered List class instance",
    "Ordered List Element",
    "Ordered List Element Address",
    "External Message Queue Element",
    "kivThread class instance",
    "return code",
    "trans class instance",
    "NULL Pointer",
    "Unsigned Integer",
    "Boolean",
    "Pointer",
    "Timestamp",
    "GTran class instance",
    "SqlStatement type",
    "Sedge admin message type",
};

namespace {

const char* const kIndent = "\n         ";

template <typename T>
T readAs(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

long signedValue(unsigned length, const unsigned char* d) {
    if (length == 1) return static_cast<signed char>(d[0]);
    if (length == 2) return readAs<int16_t>(d);
    if (length < 4) return 0;
    return readAs<int32_t>(d);
}

unsigned long unsignedValue(unsigned length, const unsigned char* d) {
    if (length == 1) return d[0];
    if (length == 2) return readAs<uint16_t>(d);
    if (length < 4) return 0;
    return readAs<uint32_t>(d);
}

void printInteger(unsigned l, const unsigned char* d) {
    std::fprintf(trcOut(), "\n         %ld\n", signedValue(l, d));
}

void printUnsigned(unsigned l, const unsigned char* d) {
    std::fprintf(trcOut(), "\n         %d\n", static_cast<int>(unsignedValue(l, d)));
}

void printString(unsigned l, const unsigned char* d) {
    FILE* out = trcOut();
    std::string text(reinterpret_cast<const char*>(d), l);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    const char* quote = "\"";
    size_t at = 0;
    for (;;) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        std::fprintf(out, "\n         %s%.*s", quote, static_cast<int>(nl - at), text.c_str() + at);
        quote = "";
        at = nl + 1;
    }
    std::fprintf(out, "\n         %s%s\"\n", quote, text.c_str() + at);
}

void printSQLCA(unsigned l, const unsigned char* d) {
    _trcPrintHexDump(l, d);
    std::fprintf(trcOut(), "\n         sqlcode: %d\n", l >= 16 ? readAs<int32_t>(d + 12) : 0);
}

void printSQLDA(unsigned l, const unsigned char* d) {
    constexpr size_t kMax = 20000;
    std::string s;
    char line[512];
    int cols = l >= 16 ? readAs<int16_t>(d + 14) : 0;
    std::snprintf(line, sizeof line,
                  "\n         SQLDA: numCols= %d\n                type  length  colname\n"
                  "                ----  ------  -------\n",
                  cols);
    s += line;
    for (int k = 0; k < cols; ++k) {
        size_t at = 16 + 56u * k;
        if (at + 56 > l) break;
        const unsigned char* v = d + at;
        int type = readAs<int16_t>(v);
        int nameLen = readAs<uint16_t>(v + 24);
        if (nameLen > 30) nameLen = 30;
        if (type == 484 || type == 485)
            std::snprintf(line, sizeof line, "                %-4d  %-2d,%-2d   %.*s\n", type, v[2],
                          v[3], nameLen, reinterpret_cast<const char*>(v + 26));
        else
            std::snprintf(line, sizeof line, "                %-4d  %-6d  %.*s\n", type,
                          readAs<uint16_t>(v + 2), nameLen, reinterpret_cast<const char*>(v + 26));
        if (s.size() + std::strlen(line) >= kMax) {
            s += "         ...buffer full\n";
            break;
        }
        s += line;
    }
    std::fputs(s.c_str(), trcOut());
}

void printSQLstring(unsigned l, const unsigned char* d) {
    constexpr size_t kMax = 4000;
    std::string text(reinterpret_cast<const char*>(d), l);
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    std::vector<std::string> words;
    std::string w;
    for (char c : text) {
        w += c;
        if (c == ' ' || c == ',' || c == '(' || c == ')') {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty()) words.push_back(w);
    std::string out = "\n";
    std::string lineText;
    bool full = false;
    auto flush = [&](const std::string& t) {
        std::string add = "         " + t + "\n";
        if (out.size() + add.size() > kMax) {
            full = true;
            return;
        }
        out += add;
    };
    for (const std::string& word : words) {
        if (full) break;
        if (word.size() >= 70) {
            if (!lineText.empty()) flush(lineText);
            lineText.clear();
            if (!full) flush(word);
            continue;
        }
        if (lineText.size() + word.size() >= 70) {
            flush(lineText);
            lineText.clear();
        }
        lineText += word;
    }
    if (!full && !lineText.empty()) flush(lineText);
    if (full) out += "...buffer full\n";
    std::fputs(out.c_str(), trcOut());
}

void printNullPointer(unsigned l, const unsigned char* d) {
    unsigned type = l >= 2 ? readAs<uint16_t>(d) : 23;
    std::fprintf(trcOut(), "\n         NULL pointer for object of type \"%s\"\n",
                 type < TRC_DATA_TYPES ? TRC_DCA[type] : "UNKNOWN");
}

bool anySet(unsigned l, const unsigned char* d) {
    for (unsigned k = 0; k < l; ++k)
        if (d[k]) return true;
    return false;
}

void printBoolean(unsigned l, const unsigned char* d) {
    std::fprintf(trcOut(), "\n         %s", anySet(l, d) ? "TRUE\n" : "FALSE\n");
}

void printPointer(unsigned l, const unsigned char* d) {
    std::fputs("\n         0x", trcOut());
    _printHexAtom(l, d);
    std::fputs("\n", trcOut());
}

void printTimestamp(unsigned l, const unsigned char* d) {
    long seconds = l >= 8 ? static_cast<long>(readAs<int64_t>(d)) : 0;
    int micro = l >= 16 ? static_cast<int>(readAs<uint32_t>(d + 12)) : 0;
    struct tm t {};
    char text[65] = "";
    if (ossTimeLocalTime(seconds, &t)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.", &t);
    std::fprintf(trcOut(), "\n         %s%06d\n", text, micro);
}

void printSedgeAdminMsgType(unsigned l, const unsigned char* d) {
    long long v;
    if (l == 1)
        v = static_cast<signed char>(d[0]);
    else if (l == 2)
        v = readAs<int16_t>(d);
    else if (l == 4)
        v = readAs<int32_t>(d);
    else if (l >= 8)
        v = readAs<int64_t>(d);
    else
        v = -1;
    static const char* const names[] = {"KIVZQ_TODO_NOTHING",          "KIVZQ_TODO_INVALIDATE_SUB",
                                        "KIVZQ_TODO_INVALIDATE_QUEUE", "KIVZQ_TODO_LOADDONE",
                                        "KIVZQ_TODO_ACTIVATE_SUB",     "KIVZQ_TODO_INVALIDATE_P2P_SUB"};
    std::fprintf(trcOut(), "\n         \"%d\" equals %s\n", static_cast<int>(v),
                 v >= 0 && v <= 5 ? names[v] : "KIVZQ_TODO_UNKNOWN");
}

using Printer = void (*)(unsigned, const unsigned char*);
const Printer TRC_DCFA[23] = {
    _trcPrintHexDump, printInteger,     printString,     printString,     printSQLCA,
    printSQLDA,       printSQLstring,   _trcPrintHexDump, _trcPrintHexDump, _trcPrintHexDump,
    _trcPrintHexDump, _trcPrintHexDump, _trcPrintHexDump, printUnsigned,   _trcPrintHexDump,
    printNullPointer, printUnsigned,    printBoolean,    printPointer,    printTimestamp,
    _trcPrintHexDump, printInteger,     printSedgeAdminMsgType,
};

// The seconds and microseconds of an entry or exit record's time.
void printTime(const trcTraceRecord* r) {
    uint32_t seconds = readAs<uint32_t>(r->name);
    uint32_t micro = readAs<uint32_t>(r->name + 12);
    std::fprintf(trcOut(), "%d.%06d", static_cast<int>(seconds), static_cast<int>(micro));
}

const char* levelText(unsigned level) {
    static const char* const texts[] = {"lvl 2", "lvl 3", "lvl 4", "lvl 5", "lvl 6"};
    for (unsigned k = 0; k < 5; ++k)
        if (level & (2u << k)) return texts[k];
    return "UNKNOWN DIAG LEVEL";
}

std::string label(const trcTraceRecord* r) {
    return std::string(reinterpret_cast<const char*>(r->name), strnlen(reinterpret_cast<const char*>(r->name), 16));
}

bool passes(const trcTraceCB* cb, const trcTraceRecord* r) {
    return (trcFilterMask(cb, r->component, r->function) & r->level) != 0;
}

// The first object of r, a record of checked length n.
const unsigned char* firstObject(const trcTraceRecord* r, uint32_t n, unsigned* type,
                                 unsigned* length) {
    uint32_t offset = 0, index = 0;
    uint16_t t = 0, l = 0;
    const unsigned char* d = _trcRecordGetNextObject(r, n, &offset, &index, &t, &l);
    if (d == nullptr) return nullptr;
    *type = t;
    *length = l;
    return d;
}

void printExitValue(const trcTraceRecord* r, uint32_t n) {
    unsigned type = 0, length = 0;
    const unsigned char* d = firstObject(r, n, &type, &length);
    if (d)
        _printReturnValue(type, length, d);
    else
        std::fputs("UNSUPPORTED RETURN TYPE", trcOut());
}

// The line of an entry or exit record (plainExit: the text before the
// time of an exit without a value); false for a data record.
bool printEntryExit(const trcTraceRecord* r, uint32_t n, const char* plainExit) {
    FILE* out = trcOut();
    if (r->kind != TRC_KIND_ENTRY && r->kind != TRC_KIND_EXIT && r->kind != TRC_KIND_EXITVALUE)
        return false;
    std::fputs(r->kind == TRC_KIND_ENTRY  ? "fnc_entry at time "
               : r->kind == TRC_KIND_EXIT ? plainExit
                                          : "fnc_exit  at time ",
               out);
    printTime(r);
    if (r->kind == TRC_KIND_EXITVALUE) {
        std::fputs(" ", out);
        printExitValue(r, n);
    }
    std::fputs("\n", out);
    return true;
}

// The indentation of a line nested depth levels deep: unit once per level
// up to TRC_INDENT_LEVELS, then the true depth as a number.
void printIndent(FILE* out, int depth, const char* unit) {
    const int shown = depth < TRC_INDENT_LEVELS ? depth : TRC_INDENT_LEVELS;
    for (int k = 0; k < shown; ++k) std::fputs(unit, out);
    if (depth > TRC_INDENT_LEVELS) std::fprintf(out, "[depth %d] ", depth);
}

constexpr size_t kNone = SIZE_MAX;

// The flow listing's thread key comparisons since the program started.
uint64_t flowKeyComparisons = 0;

// A thread of the flow listing: its nesting as the records go, the
// smallest depth of a listed record, and the first and last of its listed
// records.
struct Context {
    uint32_t pid;
    uint64_t tid;
    int depth;
    int minimum;
    size_t first, last;
};

// A record that the flow listing shows: where the cursor found it, the
// depth counted from its thread's first record, and the thread's next.
// The record's kind and level as the first pass read them, which the
// second read must find again (with its thread's pid and tid).
struct Listed {
    uint32_t offset, number, length;
    int depth;
    uint16_t level;
    uint8_t kind;
    size_t next;
};

// A thread's key in the flow listing, ordered by pid and then tid.  The
// ids are the trace writer's to choose, so the lookup is an ordered tree:
// its worst case is the logarithm of the threads whatever the ids (a hash
// of ids the writer chooses can put every thread in one bucket).
struct ContextKey {
    uint32_t pid;
    uint64_t tid;
};
struct ContextKeyLess {
    bool operator()(const ContextKey& a, const ContextKey& b) const {
        ++flowKeyComparisons;
        if (a.pid != b.pid) return a.pid < b.pid;
        return a.tid < b.tid;
    }
};

}  // namespace

unsigned trcFilterMask(const trcTraceCB* cb, unsigned component, unsigned function) {
    if (component >= TRC_COMPONENTS || function >= TRC_FUNCTIONS) return 0;
    uint16_t f = cb->functionMasks[component][function];
    if (f & 0x8000u) return f & 0xFu;
    uint16_t c = cb->componentMasks[component];
    if (c & 0x8000u) return c & 0xFu;
    return cb->globalMask;
}

const char* trcFunctionName(unsigned component, unsigned function) {
    if (component < TRC_COMPONENTS && function < static_cast<unsigned>(TRC_FUNCS_IN_COMPS[component]))
        return TRC_SA[component][function];
    return "UNKNOWN FUNCTION";
}

void _printRecordNumber(int n) {
    int width = std::fprintf(trcOut(), "%d", n);
    int field = n == 0 ? 9 : 8;
    for (; width < field; ++width) std::fputc(' ', trcOut());
}

void _printHexAtom(unsigned length, const unsigned char* data) {
    unsigned long long v = 0;
    unsigned n = length < 8 ? length : 8;
    for (unsigned k = 0; k < n; ++k) v |= static_cast<unsigned long long>(data[k]) << (8 * k);
    std::fprintf(trcOut(), "%.*llx", static_cast<int>(2 * n), v);
}

void _printReturnValue(unsigned type, unsigned length, const unsigned char* data) {
    FILE* out = trcOut();
    if (type == 13) {
        long v = length == 1 ? data[0] : length == 2 ? readAs<uint16_t>(data) : signedValue(length, data);
        std::fprintf(out, "with return code %ld", v);
    } else if (type == 17) {
        std::fprintf(out, "returning %s", anySet(length, data) ? "TRUE" : "FALSE");
    } else if (type == 18) {
        std::fputs("returning ptr 0x", out);
        _printHexAtom(length, data);
    } else {
        std::fputs("UNSUPPORTED RETURN TYPE", out);
    }
}

void _trcPrintHexDump(unsigned length, const unsigned char* data) {
    FILE* out = trcOut();
    std::fputs("(hex dump)", out);
    if (length == 0) std::fputs("\n", out);
    for (unsigned row = 0; row < length; row += 16) {
        std::fputs(kIndent, out);
        for (unsigned k = 0; k < 16; ++k) {
            if (row + k < length)
                std::fprintf(out, "%02x", data[row + k]);
            else
                std::fputs("  ", out);
            if (k % 4 == 3) std::fputc(' ', out);
        }
        std::fputs(" |", out);
        for (unsigned k = 0; k < 16; ++k) {
            unsigned char c = row + k < length ? data[row + k] : ' ';
            std::fputc(row + k < length ? (c >= 0x20 && c < 0x7F ? c : '.') : ' ', out);
        }
        std::fputs("|", out);
    }
    std::fputs("\n", out);
}

void trcPrintObject(unsigned type, unsigned length, const unsigned char* data) {
    if (type < TRC_DATA_TYPES)
        TRC_DCFA[type](length, data);
    else
        _trcPrintHexDump(length, data);
}

void _trcLoadThrInfo(const trcTraceCB* cb, int) {
    if (trcHaveThreadInfo()) return;
    std::memcpy(static_cast<void*>(memThreadInfoHash), cb->threads, sizeof memThreadInfoHash);
    std::memcpy(static_cast<void*>(memCollThreadInfoHash), cb->collisions,
                sizeof memCollThreadInfoHash);
}

void _getThrInfo(const trcTraceCB*, uint64_t tid, TrcThreadInfo* info) {
    uint32_t key = static_cast<uint32_t>(tid);
    trcLockThreadTables();
    const TrcThreadInfo& home = memThreadInfoHash[key % TRC_THREAD_SLOTS];
    if (home.key == key) {
        *info = home;
    } else if (home.key != 0xFFFFFFFFu) {
        bool found = false;
        for (unsigned k = 0; k < TRC_THREAD_SLOTS && memCollThreadInfoHash[k].key != 0xFFFFFFFFu; ++k)
            if (memCollThreadInfoHash[k].key == key) {
                *info = memCollThreadInfoHash[k];
                found = true;
                break;
            }
        if (!found) info->setThreadName("UNKNOWN THREAD2");
    } else {
        info->setThreadName("UNKNOWN THREAD1");
    }
    trcUnlockThreadTables();
}

void _trcPrint_kivRIB(const unsigned char* rib) {
    FILE* out = trcOut();
    auto text = [&](size_t at, size_t max) {
        return std::string(reinterpret_cast<const char*>(rib + at),
                           strnlen(reinterpret_cast<const char*>(rib + at), max));
    };
    std::fprintf(out, "  %s %d.%d.%d\n", text(0, 10).c_str(), readAs<int16_t>(rib + 10),
                 readAs<int16_t>(rib + 12), readAs<int16_t>(rib + 14));
    std::fprintf(out, "  Unique Name:       %s\n", text(17, 161).c_str());
    std::fprintf(out, "  Arch Level:        %.4s\n", text(178, 4).c_str());
    std::fprintf(out, "  Job Name(Wub):     %s\n", text(182, 9).c_str());
    std::fprintf(out, "  Program Apar(Wub): %s\n", text(191, 8).c_str());
    std::fprintf(out, "  RBASE   Apar(Wub): %s\n", text(199, 33).c_str());
}

void _trcPrint_kivExtRIB(const unsigned char* rib) {
    FILE* out = trcOut();
    auto text = [&](size_t at, size_t max) {
        return std::string(reinterpret_cast<const char*>(rib + at),
                           strnlen(reinterpret_cast<const char*>(rib + at), max));
    };
    auto ch = [&](size_t at) { return rib[at] ? static_cast<char>(rib[at]) : ' '; };
    std::fputs("Replication version info:\n", out);
    _trcPrint_kivRIB(rib);
    std::fputs("Database version info:\n", out);
    std::fprintf(out, "  %s %d.%d.%d\n", text(289, 17).c_str(), readAs<int16_t>(rib + 232),
                 readAs<int16_t>(rib + 234), readAs<int16_t>(rib + 236));
    std::fprintf(out, "  mode:              %c\n", ch(238));
    std::fprintf(out, "  group attach name: %s\n", text(248, 5).c_str());
    std::fprintf(out, "  instance or group: %s\n", text(239, 9).c_str());
    std::fprintf(out, "  name:              %s\n", text(253, 17).c_str());
    std::fprintf(out, "  type:              %c\n", ch(270));
    std::fprintf(out, "  node name:         %s\n", text(271, 9).c_str());
    std::fprintf(out, "  auth id:           %s\n", text(280, 9).c_str());
    std::fprintf(out, "  server type:       %s\n", text(289, 17).c_str());
    std::fprintf(out, "  db platform:       %c\n", ch(306));
    std::fprintf(out, "  appl code page:    %d\n", readAs<int16_t>(rib + 308));
    std::fprintf(out, "  partition:         %d\n", readAs<int16_t>(rib + 310));
    std::fprintf(out, "  catalog partition: %d\n", readAs<int16_t>(rib + 312));
    std::fprintf(out, "  num partitions:    %d\n", readAs<int16_t>(rib + 314));
    std::fprintf(out, "  server code page:  %d\n", readAs<int16_t>(rib + 328));
}

void _trcPrintHeaderBlock(const trcTraceCB* cb) {
    FILE* out = trcOut();
    std::fprintf(out, "Trace Version: (platform: %.16s; format: %.8s; symbols: %.8s, %dx%d)\n",
                 cb->platform, cb->structVersion, cb->symbolVersion, cb->components, cb->functions);
    _trcPrint_kivRIB(cb->traceRib);
    std::fputs("Application Version:\n", out);
    _trcPrint_kivExtRIB(cb->rib);
    struct tm t {};
    char text[65] = "";
    if (ossTimeLocalTime(static_cast<long>(readAs<int64_t>(cb->startTime)), &t))
        std::strftime(text, sizeof text, "%a %b %d %Y %H:%M:%S %Z", &t);
    std::fprintf(out, "Application attached at: %s\n", text);
}

uint64_t _trcFlowKeyComparisons() { return flowKeyComparisons; }

void (*_trcFlowBetweenPasses)() = nullptr;

void _trcPrintFlow(trcTraceCB* cb, int fromFile) {
    FILE* out = trcOut();
    // One pass over the records finds each thread's records and their
    // nesting; the listing then reads again only the records it shows, by
    // their offsets, thread by thread.  The work is the records' once and
    // the listed records' once more, whatever the number of threads.
    std::vector<Context> contexts;
    std::vector<Listed> listed;
    std::map<ContextKey, size_t, ContextKeyLess> byThread;
    // A file is opened once for both passes, so that the second reads the
    // file the first read whatever is renamed over its name meanwhile.
    FILE* file = nullptr;
    if (fromFile && cb->fileName[0] != '\0') {
        file = ossSafeFopenRead(cb->fileName);
        if (file == nullptr) {
            std::fprintf(out, "Error reading record %d.\n", 1);
            return;
        }
    }
    trcIterator it = trcIteratorOver(cb, fromFile);
    it.given = file;
    while (_trcIterate(&it)) {
        const trcTraceRecord* r = it.current;
        const ContextKey key{r->pid, r->tid};
        auto found = byThread.find(key);
        if (found == byThread.end()) {
            found = byThread.emplace(key, contexts.size()).first;
            contexts.push_back(Context{r->pid, r->tid, 0, INT_MAX, kNone, kNone});
        }
        Context* c = &contexts[found->second];
        if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) c->depth -= 1;
        if (passes(cb, r)) {
            if (c->depth < c->minimum) c->minimum = c->depth;
            // An entry is shown at the depth before it, an exit at the
            // depth after it, a data record at its own.
            const size_t at = listed.size();
            listed.push_back(Listed{it.offset, it.number, it.length, c->depth, r->level, r->kind, kNone});
            if (c->first == kNone)
                c->first = at;
            else
                listed[c->last].next = at;
            c->last = at;
        }
        if (r->kind == TRC_KIND_ENTRY) c->depth += 1;
    }
    _trcLoadThrInfo(cb, fromFile);
    if (_trcFlowBetweenPasses) _trcFlowBetweenPasses();
    it = trcIteratorOver(cb, fromFile);
    it.given = file;
    bool whole = true;
    for (const Context& c : contexts) {
        if (!whole) break;
        if (c.first == kNone) continue;
        TrcThreadInfo info;
        _getThrInfo(cb, c.tid, &info);
        char tidText[64] = "";
        _trcTidToString(c.tid, tidText);
        std::fprintf(out, "pid = %d, %s thr = %.64s\n", static_cast<int>(c.pid), tidText, info.name);
        for (size_t k = c.first; k != kNone; k = listed[k].next) {
            const Listed& l = listed[k];
            if (!trcIterateAt(&it, l.offset, l.number, l.length)) {
                whole = false;
                break;
            }
            const trcTraceRecord* r = it.current;
            // The record read again must be the one the first pass took.
            if (r->pid != c.pid || !_trcTidsEqual(r->tid, c.tid) || r->kind != l.kind ||
                r->level != l.level) {
                if (file)
                    std::fprintf(out, "Error reading record %d.\n", static_cast<int>(l.number));
                else
                    std::fprintf(out, "Record %d is damaged, the listing ends here.\n",
                                 static_cast<int>(l.number));
                whole = false;
                break;
            }
            _printRecordNumber(static_cast<int>(it.number));
            std::fputc(' ', out);
            printIndent(out, l.depth - c.minimum, "| ");
            std::fprintf(out, "%s ", trcFunctionName(r->component, r->function));
            if (!printEntryExit(r, it.length, "fnc_exit  at time ")) {
                std::fprintf(out, "fnc_data \"%s\" %s", label(r).c_str(), levelText(r->level));
                unsigned type = 0, length = 0;
                const unsigned char* d = firstObject(r, it.length, &type, &length);
                if ((r->level & 8u) && d && type == 19 && length >= 16)
                    std::fprintf(out, " at time %d.%06d", static_cast<int>(readAs<uint32_t>(d)),
                                 static_cast<int>(readAs<uint32_t>(d + 12)));
                std::fputs("\n", out);
            }
        }
        if (whole) std::fputs("\n", out);
    }
    trcIteratorClose(&it);
    if (file) std::fclose(file);
}

void _trcPrintFormat(trcTraceCB* cb, int fromFile, int hex) {
    FILE* out = trcOut();
    _trcLoadThrInfo(cb, fromFile);
    trcIterator it = trcIteratorOver(cb, fromFile);
    while (_trcIterate(&it)) {
        const trcTraceRecord* r = it.current;
        if (!passes(cb, r)) continue;
        TrcThreadInfo info;
        _getThrInfo(cb, r->tid, &info);
        char tidText[64] = "";
        _trcTidToString(r->tid, tidText);
        _printRecordNumber(static_cast<int>(it.number));
        std::fprintf(out, " pid = %d, %s thr = %.64s\n", static_cast<int>(r->pid), tidText,
                     info.name);
        std::fprintf(out, "         %s ", trcFunctionName(r->component, r->function));
        if (!printEntryExit(r, it.length, "fnc_exit at time ")) {
            std::fprintf(out, "fnc_data \"%s\" %s\n", label(r).c_str(), levelText(r->level));
            uint32_t offset = 0, index = 0;
            int n = 0;
            uint16_t type = 0, length = 0;
            while (const unsigned char* d =
                       _trcRecordGetNextObject(r, it.length, &offset, &index, &type, &length)) {
                std::fprintf(out, "         Object %d of type \"%s\": ", ++n,
                             type < TRC_DATA_TYPES ? TRC_DCA[type] : "UNKNOWN");
                if (hex || type >= TRC_DATA_TYPES)
                    _trcPrintHexDump(length, d);
                else
                    trcPrintObject(type, length, d);
            }
        }
        std::fputs("\n", out);
    }
}

void _trcPrintV7Fmt(trcTraceCB* cb, int fromFile) {
    FILE* out = trcOut();
    int depth = 0, minimum = INT_MAX;
    trcIterator it = trcIteratorOver(cb, fromFile);
    while (_trcIterate(&it)) {
        const trcTraceRecord* r = it.current;
        if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) depth -= 1;
        if (depth < minimum && passes(cb, r)) minimum = depth;
        if (r->kind == TRC_KIND_ENTRY) depth += 1;
    }
    depth = minimum == INT_MAX ? 0 : -minimum;
    it = trcIteratorOver(cb, fromFile);
    while (_trcIterate(&it)) {
        const trcTraceRecord* r = it.current;
        if (r->kind == TRC_KIND_ENTRY) depth += 1;
        if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) depth -= 1;
        if (r->kind != TRC_KIND_DATA || !passes(cb, r)) continue;
        printIndent(out, depth, " ");
        unsigned type = 0, length = 0;
        const unsigned char* d = firstObject(r, it.length, &type, &length);
        if (d && (type == 2 || type == 3))
            std::fprintf(out, "%.*s\n", static_cast<int>(length), reinterpret_cast<const char*>(d));
        else
            std::fprintf(out, "%.*s\n", 16, reinterpret_cast<const char*>(r->name));
    }
}
