// kivtrcfmt.cpp - the trace formatters.
#include "kivtrcfmt.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <map>
#include <random>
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

// Where a cursor found a record, so that a cursor can begin there again.
struct Place {
    uint32_t offset, number, length;
    int wrapped;
};

// A thread of the flow listing.  The first read gives its first record,
// the smallest depth of a listed record, how many records are listed, the
// first one's number and their digest.  A read again counts what it takes
// into taken and takenDigest, and holds those records in the window from
// first to last.  depth is the nesting as the read now going sees it.
struct Context {
    uint32_t pid;
    uint64_t tid;
    Place start;
    int depth;
    int minimum;
    uint32_t listed;
    uint32_t firstListed;
    uint64_t digest;
    uint32_t taken;
    uint64_t takenDigest;
    size_t first, last;
    bool headed;         // its heading is out
    uint32_t lastShown;  // the number of its last record shown, 0 before
};

// A listed record in the window: where the cursor found it, its depth
// counted from its thread's first record, and the thread's next.  Its kind
// and level as read then, which the read for showing it must find again
// (with its thread's pid and tid).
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

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A thread's digest with one more listed record: where it lies, its
// length, depth, kind and level.  The digest starts from a value drawn for
// each listing, so that no change to the records can be made to keep it.
uint64_t foldListed(uint64_t digest, const trcIterator& it, int depth, const trcTraceRecord* r) {
    digest = mix(digest ^ ((static_cast<uint64_t>(it.offset) << 32) | it.number));
    digest = mix(digest ^ ((static_cast<uint64_t>(it.length) << 32) | static_cast<uint32_t>(depth)));
    return mix(digest ^ ((static_cast<uint64_t>(r->level) << 8) | r->kind));
}

uint64_t drawSeed(const void* where) {
    uint64_t seed = reinterpret_cast<uintptr_t>(where);
    try {
        std::random_device device;
        seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No source of randomness: the clock stands in.
    }
    return mix(seed ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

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
    // Loaded only while no thread of this process has named itself, under
    // the claim that keeps a first naming out until the load is done.
    const trcTablesHold hold = trcLockThreadTables();
    if (hold == TRC_TABLES_CLAIM) {
        std::memcpy(static_cast<void*>(memThreadInfoHash), cb->threads, sizeof memThreadInfoHash);
        std::memcpy(static_cast<void*>(memCollThreadInfoHash), cb->collisions,
                    sizeof memCollThreadInfoHash);
    }
    trcUnlockThreadTables(hold);
}

void _getThrInfo(const trcTraceCB*, uint64_t tid, TrcThreadInfo* info) {
    uint32_t key = static_cast<uint32_t>(tid);
    const trcTablesHold hold = trcLockThreadTables();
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
    trcUnlockThreadTables(hold);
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

namespace {
uint64_t flowRecordReads = 0;
}  // namespace

uint64_t _trcFlowRecordReads() { return flowRecordReads; }

void (*_trcFlowBetweenPasses)() = nullptr;

size_t _trcFlowWindowRecords = TRC_FLOW_WINDOW;

size_t _trcFlowMemoryFilePlaces = TRC_FLOW_MEMORY_FILE_PLACES;

namespace {

// The steps of the flow listing's cursors, each counted in flowRecordReads.
int flowStep(trcIterator* it) {
    ++flowRecordReads;
    return _trcIterate(it);
}
int flowStepAt(trcIterator* it, uint32_t offset, uint32_t number, uint32_t length) {
    ++flowRecordReads;
    return trcIterateAt(it, offset, number, length);
}

// An unnamed work file (O_TMPFILE) in the temporary folder ($TMPDIR, else
// /tmp) as its walk vetted it: it has no name that another user could
// plant, open or swap, and it goes with its descriptor however the program
// ends.  -1 where none can be made (a folder refused or missing, a file
// system without unnamed files).
int unnamedWorkFile() {
    const char* t = std::getenv("TMPDIR");
    const int folder = ossSafeFolderOpen(t && *t ? t : "/tmp", nullptr, 0);
    if (folder < 0) return -1;
    const int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    close(folder);
    return fd;
}

// The work file where the temporary folder gives none: an unnamed file in
// memory (memfd), which no other process can name either.  Its pages are
// the kernel's, not the listing's address space, and it holds at most
// _trcFlowMemoryFilePlaces places at a time.  -1 where none can be made.
int unnamedMemoryFile() {
    return memfd_create("kivtrc flow", MFD_CLOEXEC);
}

// A listed record's place as the work file holds it: offset, number,
// length, depth (4 bytes each), level (2), kind (1), one byte unused.
constexpr size_t kPlaceBytes = 20;

void putPlace(unsigned char* at, uint32_t offset, uint32_t number, uint32_t length, int depth,
              uint16_t level, uint8_t kind) {
    std::memcpy(at, &offset, 4);
    std::memcpy(at + 4, &number, 4);
    std::memcpy(at + 8, &length, 4);
    std::memcpy(at + 12, &depth, 4);
    std::memcpy(at + 16, &level, 2);
    at[18] = kind;
    at[19] = 0;
}

bool writeAllAt(int fd, const unsigned char* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

bool readAllAt(int fd, unsigned char* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = pread(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

// The flow listing of one block or file (see kivtrcfmt.h).  Its memory is
// the threads' contexts, their lookup tree and the window of held records.
class FlowListing {
public:
    FlowListing(trcTraceCB* cb, int fromFile, FILE* file)
        : cb_(cb), fromFile_(fromFile), file_(file),
          fromDisk_(fromFile && cb->fileName[0] != '\0'),
          window_(_trcFlowWindowRecords == 0             ? 1
                  : _trcFlowWindowRecords > TRC_FLOW_WINDOW ? TRC_FLOW_WINDOW
                                                            : _trcFlowWindowRecords),
          seed_(drawSeed(this)),
          again_(trcIteratorOver(cb, fromFile, file)) {}
    ~FlowListing() { trcIteratorClose(&again_); }
    FlowListing(const FlowListing&) = delete;
    FlowListing& operator=(const FlowListing&) = delete;

    // True when every record was listed; false when the listing ended on a
    // record that could not be read or was found damaged, or on its work
    // file, each said where it happened.
    bool list() {
        const bool inWindow = firstRead();
        _trcLoadThrInfo(cb_, fromFile_);
        if (_trcFlowBetweenPasses) _trcFlowBetweenPasses();
        if (more_)
            std::fprintf(out_,
                         "The flow listing tells at most %u threads apart: the records of "
                         "further threads are not listed.\n",
                         static_cast<unsigned>(TRC_FLOW_THREADS));
        if (inWindow) {
            // Every listed record is in the window: each is read once more.
            for (Context& c : contexts_) {
                if (c.listed == 0) continue;
                heading(c);
                if (!show(c)) return false;
                std::fputs("\n", out_);
            }
            return whole_;
        }
        // More listed records than the window holds: their places go to a
        // work file, each thread's together, and are read back a window at
        // a time.  The work file is an unnamed one in the temporary folder,
        // all threads at once; where none can be made there (or it cannot
        // take them all), an unnamed one in memory, for batches of threads
        // whose listed records it holds at once, each batch read again from
        // its first thread's first record.  Only where neither takes a batch
        // are its threads listed in groups that fit the window, each group
        // read again.
        const int work = unnamedWorkFile();
        if (work >= 0) {
            const Outcome o = listThroughWorkFile(work, 0, contexts_.size());
            close(work);
            if (o != Outcome::notWritten) return whole_ && o == Outcome::shown;
        }
        const int memory = unnamedMemoryFile();
        const size_t capacity = _trcFlowMemoryFilePlaces == 0 ? 1 : _trcFlowMemoryFilePlaces;
        for (size_t from = 0; from < contexts_.size();) {
            if (contexts_[from].listed == 0) {
                ++from;
                continue;
            }
            size_t to = from + 1, sum = contexts_[from].listed;
            while (to < contexts_.size() && sum + contexts_[to].listed <= capacity)
                sum += contexts_[to++].listed;
            Outcome o = Outcome::notWritten;
            if (memory >= 0 && sum <= capacity) {
                o = listThroughWorkFile(memory, from, to);
                // Its pages go back before the next batch; a file that
                // cannot be cut is written over by it.
                const int cut = ftruncate(memory, 0);
                (void)cut;
            }
            if (o == Outcome::ended || (o == Outcome::notWritten && !listInGroups(from, to))) {
                whole_ = false;
                break;
            }
            from = to;
        }
        if (memory >= 0) close(memory);
        return whole_;
    }

private:
    // The first read: every thread's context and, while they fit, the
    // listed records in the window.  True when the window holds them all.
    bool firstRead() {
        bool all = true;
        trcIterator it = trcIteratorOver(cb_, fromFile_, file_);
        while (flowStep(&it)) {
            const trcTraceRecord* r = it.current;
            const ContextKey key{r->pid, r->tid};
            auto found = byThread_.find(key);
            if (found == byThread_.end()) {
                if (contexts_.size() >= TRC_FLOW_THREADS) {
                    more_ = true;
                    continue;
                }
                found = byThread_.emplace(key, contexts_.size()).first;
                Context c{};
                c.pid = r->pid;
                c.tid = r->tid;
                c.start = Place{it.offset, it.number, it.length, it.wrapped};
                c.minimum = INT_MAX;
                c.digest = seed_;
                c.first = c.last = kNone;
                contexts_.push_back(c);
            }
            Context& c = contexts_[found->second];
            if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) c.depth -= 1;
            if (passes(cb_, r)) {
                if (c.depth < c.minimum) c.minimum = c.depth;
                if (c.listed == 0) c.firstListed = it.number;
                c.listed += 1;
                c.digest = foldListed(c.digest, it, c.depth, r);
                if (all && held_.size() < window_) {
                    hold(c, it, r);
                } else if (all) {
                    // More than the window holds: the threads are listed in
                    // groups, each read again.
                    all = false;
                    std::vector<Listed>().swap(held_);
                }
            }
            if (r->kind == TRC_KIND_ENTRY) c.depth += 1;
        }
        // A first read that ended on a record it could not read lists the
        // records before it, and the listing is not whole.
        if (it.reported) whole_ = false;
        trcIteratorClose(&it);
        return all;
    }

    // How a listing through a work file went: every thread shown; the
    // listing ended (damage, or the work file could not be read back); or
    // nothing shown, as the work file could not take the places (a full
    // folder, a quota, a file-size limit, memory refused).
    enum class Outcome { shown, ended, notWritten };

    // One more read of the records, from the first record of thread from
    // (the threads are in the order of their first records) until the
    // threads from to to have taken their listed records, writes each
    // listed record's place into the work file fd at its thread's next
    // slot (slot[k] is thread k's first).  *reported tells whether the
    // cursor reported damage.  False when a place could not be written.
    bool writePlaces(int fd, size_t from, size_t to, const std::vector<uint64_t>& slot,
                     bool* reported) {
        size_t pending = 0;
        for (size_t k = from; k < to; ++k) {
            Context& c = contexts_[k];
            c.depth = 0;
            c.taken = 0;
            c.takenDigest = seed_;
            if (c.listed > 0) ++pending;
        }
        trcIterator walk = trcIteratorOver(cb_, fromFile_, file_);
        const Place& s = contexts_[from].start;
        bool atRecord = flowStepAt(&walk, s.offset, s.number, s.length) != 0;
        walk.wrapped = s.wrapped;
        bool written = true;
        while (written && pending > 0 && (atRecord || flowStep(&walk))) {
            atRecord = false;
            const trcTraceRecord* r = walk.current;
            auto found = byThread_.find(ContextKey{r->pid, r->tid});
            if (found == byThread_.end() || found->second < from || found->second >= to) continue;
            Context& c = contexts_[found->second];
            if (c.taken == c.listed) continue;
            if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) c.depth -= 1;
            if (passes(cb_, r)) {
                unsigned char place[kPlaceBytes];
                putPlace(place, walk.offset, walk.number, walk.length, c.depth, r->level, r->kind);
                written = writeAllAt(fd, place, sizeof place,
                                     (slot[found->second] + c.taken) * kPlaceBytes);
                c.taken += 1;
                c.takenDigest = foldListed(c.takenDigest, walk, c.depth, r);
                if (c.taken == c.listed) --pending;
            }
            if (r->kind == TRC_KIND_ENTRY) c.depth += 1;
        }
        *reported = walk.reported != 0;
        trcIteratorClose(&walk);
        return written;
    }

    // Lists the threads from to to through the work file fd: their places
    // are written (writePlaces; the threads' slots follow one another in
    // their order), then each thread's places are read back a window at a
    // time and its records shown.  Every record from the first thread's
    // first is read once more, and each listed record once again to be
    // shown: the work is bounded per record whatever the threads' layout.
    Outcome listThroughWorkFile(int fd, size_t from, size_t to) {
        std::vector<uint64_t> slot(contexts_.size());
        uint64_t total = 0;
        for (size_t k = from; k < to; ++k) {
            slot[k] = total;
            total += contexts_[k].listed;
        }
        bool reported = false;
        if (!writePlaces(fd, from, to, slot, &reported)) return Outcome::notWritten;
        std::vector<unsigned char> chunk(window_ * kPlaceBytes);
        for (size_t k = from; k < to; ++k) {
            Context& c = contexts_[k];
            if (c.listed == 0) continue;
            if (c.taken != c.listed || c.takenDigest != c.digest) {
                // The records are not those of the first read: damage, said
                // once (the cursor that ended on it said it).
                if (!reported) {
                    heading(c);
                    damaged(c.firstListed);
                }
                return Outcome::ended;
            }
            heading(c);
            for (uint32_t done = 0; done < c.listed;) {
                const size_t n = std::min<size_t>(window_, c.listed - done);
                if (!readAllAt(fd, chunk.data(), n * kPlaceBytes, (slot[k] + done) * kPlaceBytes)) {
                    std::fputs("The flow listing could not read its work file: the listing ends "
                               "here.\n",
                               out_);
                    return Outcome::ended;
                }
                held_.clear();
                c.first = c.last = kNone;
                for (size_t j = 0; j < n; ++j) {
                    const unsigned char* at = &chunk[j * kPlaceBytes];
                    Listed l{};
                    std::memcpy(&l.offset, at, 4);
                    std::memcpy(&l.number, at + 4, 4);
                    std::memcpy(&l.length, at + 8, 4);
                    std::memcpy(&l.depth, at + 12, 4);
                    std::memcpy(&l.level, at + 16, 2);
                    l.kind = at[18];
                    l.next = kNone;
                    if (c.first == kNone)
                        c.first = held_.size();
                    else
                        held_[c.last].next = held_.size();
                    c.last = held_.size();
                    held_.push_back(l);
                }
                if (!show(c)) return Outcome::ended;
                done += static_cast<uint32_t>(n);
            }
            std::fputs("\n", out_);
        }
        return Outcome::shown;
    }

    // Lists the threads from to to in groups whose listed records fit the
    // window together (a thread with more is a group alone, listed a
    // window at a time), each group read again.  False when the listing
    // ended on damage.
    bool listInGroups(size_t from, size_t to) {
        while (from < to) {
            if (contexts_[from].listed == 0) {
                ++from;
                continue;
            }
            size_t end = from + 1, sum = contexts_[from].listed;
            while (end < to && sum + contexts_[end].listed <= window_) sum += contexts_[end++].listed;
            if (!listGroup(from, end)) return false;
            from = end;
        }
        return true;
    }

    // Holds a listed record of c in the window.  An entry is shown at the
    // depth before it, an exit at the depth after it, a data record at its
    // own.
    void hold(Context& c, const trcIterator& it, const trcTraceRecord* r) {
        const size_t at = held_.size();
        held_.push_back(Listed{it.offset, it.number, it.length, c.depth, r->level, r->kind, kNone});
        if (c.first == kNone)
            c.first = at;
        else
            held_[c.last].next = at;
        c.last = at;
    }

    // Lists the threads from to to, whose listed records fit the window
    // together, or the thread from alone, a window at a time.  The records
    // are read again from the first record of thread from (the group's
    // first, as the threads are in the order of their first records).
    // False when the listing ended on damage.
    bool listGroup(size_t from, size_t to) {
        size_t pending = 0;
        for (size_t k = from; k < to; ++k) {
            Context& c = contexts_[k];
            c.depth = 0;
            c.taken = 0;
            c.takenDigest = seed_;
            if (c.listed > 0) ++pending;
        }
        trcIterator walk = trcIteratorOver(cb_, fromFile_, file_);
        const Place& s = contexts_[from].start;
        bool ended = !flowStepAt(&walk, s.offset, s.number, s.length);
        walk.wrapped = s.wrapped;
        bool atRecord = !ended;  // walk.current is a record not yet taken
        bool whole = true;
        while (whole) {
            held_.clear();
            for (size_t k = from; k < to; ++k) contexts_[k].first = contexts_[k].last = kNone;
            while (!ended && pending > 0 && held_.size() < window_) {
                if (!atRecord && !flowStep(&walk)) {
                    ended = true;
                    break;
                }
                atRecord = false;
                const trcTraceRecord* r = walk.current;
                auto found = byThread_.find(ContextKey{r->pid, r->tid});
                if (found == byThread_.end() || found->second < from || found->second >= to) continue;
                Context& c = contexts_[found->second];
                if (c.taken == c.listed) continue;
                if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) c.depth -= 1;
                if (passes(cb_, r)) {
                    c.taken += 1;
                    c.takenDigest = foldListed(c.takenDigest, walk, c.depth, r);
                    hold(c, walk, r);
                    if (c.taken == c.listed) --pending;
                }
                if (r->kind == TRC_KIND_ENTRY) c.depth += 1;
            }
            // The group is done when every thread has taken its listed
            // records or the records end; until then the window holds a
            // part of the one thread of the group.
            const bool done = ended || pending == 0;
            for (size_t k = from; whole && k < to; ++k) {
                Context& c = contexts_[k];
                if (c.listed == 0) continue;
                if (done && (c.taken != c.listed || c.takenDigest != c.digest)) {
                    // The records are not those of the first read: damage,
                    // said once (the cursor that ended on it said it).
                    if (!walk.reported) {
                        heading(c);
                        damaged(c.lastShown == 0  ? c.firstListed
                                : c.first != kNone ? held_[c.first].number
                                                   : c.lastShown + 1);
                    }
                    whole = false;
                    break;
                }
                heading(c);
                if (!show(c)) {
                    whole = false;
                } else if (done) {
                    std::fputs("\n", out_);
                }
            }
            if (done) break;
        }
        trcIteratorClose(&walk);
        return whole;
    }

    void heading(Context& c) {
        if (c.headed) return;
        c.headed = true;
        TrcThreadInfo info;
        _getThrInfo(cb_, c.tid, &info);
        char tidText[64] = "";
        _trcTidToString(c.tid, tidText);
        std::fprintf(out_, "pid = %d, %s thr = %.64s\n", static_cast<int>(c.pid), tidText, info.name);
    }

    void damaged(uint32_t number) {
        if (fromDisk_)
            std::fprintf(out_, "Error reading record %d.\n", static_cast<int>(number));
        else
            std::fprintf(out_, "Record %d is damaged, the listing ends here.\n",
                         static_cast<int>(number));
    }

    // Shows the held records of c, each read again by its place and found
    // to be the one taken.  False when the listing ended on damage.
    bool show(Context& c) {
        for (size_t k = c.first; k != kNone; k = held_[k].next) {
            const Listed& l = held_[k];
            if (!flowStepAt(&again_, l.offset, l.number, l.length)) return false;
            const trcTraceRecord* r = again_.current;
            if (r->pid != c.pid || !_trcTidsEqual(r->tid, c.tid) || r->kind != l.kind ||
                r->level != l.level) {
                damaged(l.number);
                return false;
            }
            _printRecordNumber(static_cast<int>(again_.number));
            std::fputc(' ', out_);
            printIndent(out_, l.depth - c.minimum, "| ");
            std::fprintf(out_, "%s ", trcFunctionName(r->component, r->function));
            if (!printEntryExit(r, again_.length, "fnc_exit  at time ")) {
                std::fprintf(out_, "fnc_data \"%s\" %s", label(r).c_str(), levelText(r->level));
                unsigned type = 0, length = 0;
                const unsigned char* d = firstObject(r, again_.length, &type, &length);
                if ((r->level & 8u) && d && type == 19 && length >= 16)
                    std::fprintf(out_, " at time %d.%06d", static_cast<int>(readAs<uint32_t>(d)),
                                 static_cast<int>(readAs<uint32_t>(d + 12)));
                std::fputs("\n", out_);
            }
            c.lastShown = l.number;
        }
        return true;
    }

    trcTraceCB* cb_;
    int fromFile_;
    FILE* file_;
    bool fromDisk_;
    size_t window_;
    uint64_t seed_;
    FILE* out_ = trcOut();
    std::vector<Context> contexts_;
    std::map<ContextKey, size_t, ContextKeyLess> byThread_;
    std::vector<Listed> held_;  // the window
    bool more_ = false;         // threads past TRC_FLOW_THREADS were met
    bool whole_ = true;         // no read ended on a record it could not read
    trcIterator again_;         // reads a held record again to show it
};

}  // namespace

int _trcPrintFlow(trcTraceCB* cb, int fromFile, FILE* file) {
    // A file is opened once for every read, so that each reads the file the
    // first read did whatever is renamed over its name meanwhile.
    FILE* own = nullptr;
    if (file == nullptr && fromFile && cb->fileName[0] != '\0') {
        own = ossSafeFopenReadVetted(cb->fileName, nullptr, 0);
        if (own == nullptr) {
            std::fprintf(trcOut(), "Error reading record %d.\n", 1);
            return 0;
        }
        file = own;
    }
    bool whole = false;
    {
        FlowListing listing(cb, fromFile, file);
        whole = listing.list();
    }
    if (own) std::fclose(own);
    return whole ? 1 : 0;
}

int _trcPrintFormat(trcTraceCB* cb, int fromFile, int hex, FILE* file) {
    FILE* out = trcOut();
    _trcLoadThrInfo(cb, fromFile);
    trcIterator it = trcIteratorOver(cb, fromFile, file);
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
    return it.reported ? 0 : 1;
}

int _trcPrintV7Fmt(trcTraceCB* cb, int fromFile, FILE* file) {
    FILE* out = trcOut();
    int depth = 0, minimum = INT_MAX;
    uint32_t read = 0;  // records of the first pass
    trcIterator it = trcIteratorOver(cb, fromFile, file);
    while (_trcIterate(&it)) {
        const trcTraceRecord* r = it.current;
        ++read;
        if (r->kind == TRC_KIND_EXIT || r->kind == TRC_KIND_EXITVALUE) depth -= 1;
        if (depth < minimum && passes(cb, r)) minimum = depth;
        if (r->kind == TRC_KIND_ENTRY) depth += 1;
    }
    const bool firstWhole = it.reported == 0;
    depth = minimum == INT_MAX ? 0 : -minimum;
    it = trcIteratorOver(cb, fromFile, file);
    // A first pass that ended on a record it could not read said so: the
    // second lists the records before it and stops there.
    uint32_t listed = 0;
    while ((firstWhole || listed++ < read) && _trcIterate(&it)) {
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
    const bool secondWhole = it.reported == 0;
    trcIteratorClose(&it);
    return firstWhole && secondWhole ? 1 : 0;
}
