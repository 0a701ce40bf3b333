// kivutil.cpp - the SQLDA builder and the runtime's small services.
#include "kivutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtrace.h"
#include "kivtrcrec.h"
#include "ossRlimit.h"
#include "ossThread.h"
#include "sqlda.h"
#include "ossSafeOpen.h"

namespace {
constexpr char kQuickCellEye[16] = "KIVQUICKCELL:  ";

// A data record of up to two texts, written only when the trace asks for
// data records of the function.
void traceTexts(uint16_t function, const char* label, const char* a, const char* b = nullptr) {
    if ((trcEnabled(11, function) & 2u) == 0) return;
    if (b == nullptr)
        _trcData(11, function, label, 2, 1, 3, static_cast<int>(std::strlen(a)), a);
    else
        _trcData(11, function, label, 2, 2, 3, static_cast<int>(std::strlen(a)), a, 3,
                 static_cast<int>(std::strlen(b)), b);
}
}  // namespace

// ---------------------------------------------------------------- snapDA

snapDA::snapDA(unsigned count, ...) : da(nullptr) {
    unsigned* codes = count ? static_cast<unsigned*>(std::malloc(count * sizeof(unsigned))) : nullptr;
    va_list ap;
    va_start(ap, count);
    for (unsigned k = 0; k < count && codes; ++k) codes[k] = va_arg(ap, unsigned);
    va_end(ap);
    if (count && !codes) {
        std::printf("snapDA: malloc failed\n");
        return;
    }
    fill(count, codes);
    std::free(codes);
}

void snapDA::initialize(unsigned count, ...) {
    unsigned* codes = count ? static_cast<unsigned*>(std::malloc(count * sizeof(unsigned))) : nullptr;
    va_list ap;
    va_start(ap, count);
    for (unsigned k = 0; k < count && codes; ++k) codes[k] = va_arg(ap, unsigned);
    va_end(ap);
    std::free(da);
    da = nullptr;
    if (count && !codes) {
        std::printf("snapDA: malloc failed\n");
        return;
    }
    fill(count, codes);
    std::free(codes);
}

void snapDA::fill(unsigned count, const unsigned* codes) {
    if (setHeader(count) != 0) return;
    for (unsigned k = 0; k < count; ++k) {
        da->sqlvar[k].sqltype = static_cast<int16_t>(codes[k] >> 16);
        da->sqlvar[k].sqllen = static_cast<int16_t>(codes[k] & 0xFFFF);
        da->sqlvar[k].sqldata = nullptr;
        da->sqlvar[k].sqlind = nullptr;
    }
}

snapDA::~snapDA() { std::free(da); }

int snapDA::setHeader(unsigned count) {
    size_t size = 16 + 56 * static_cast<size_t>(count);
    void* area = count > 0x7FFF ? nullptr : std::calloc(1, size);
    if (area == nullptr) {
        std::printf("snapDA: malloc failed\n");
        return KIV_RC_NOSTORAGE;
    }
    std::free(da);
    da = static_cast<sqlda*>(area);
    std::memcpy(da->sqldaid, "SQLDA   ", 8);
    da->sqldabc = static_cast<int32_t>(size);
    da->sqln = static_cast<int16_t>(count);
    da->sqld = static_cast<int16_t>(count);
    return 0;
}

void snapDA::print() {
    if (da == nullptr) return;
    char eye[9];
    std::memcpy(eye, da->sqldaid, 8);
    eye[8] = 0;
    std::printf("SQLDA at %016lX: sqldaid='%8s'; ", reinterpret_cast<unsigned long>(da), eye);
    std::printf("sqldabc=%4d; sqln=%4d; sqld=%4d\n", da->sqldabc, da->sqln, da->sqld);
    for (int k = 0; k < da->sqln; ++k)
        std::printf("   [%2d] sqltype=%3d; sqllen=%3d; sqldata=%016lX; sqlind=%016lX\n", k,
                    da->sqlvar[k].sqltype, da->sqlvar[k].sqllen,
                    reinterpret_cast<unsigned long>(da->sqlvar[k].sqldata),
                    reinterpret_cast<unsigned long>(da->sqlvar[k].sqlind));
}

// ------------------------------------------------------------- quickCell

quickCell::quickCell(int size, int perBlock)
    : cellSize(size < static_cast<int>(sizeof(void*)) ? static_cast<int>(sizeof(void*)) : size),
      blockSize(0), cellsPerBlock(perBlock < 1 ? 1 : perBlock), storagePool(nullptr),
      nextFree(nullptr), firstBlock(nullptr), numBlocks(0), numCellsUsed(0) {
    std::memcpy(eyeCatcher, kQuickCellEye, 16);
    // Cells keep the alignment of a link word.
    cellSize = (cellSize + static_cast<int>(sizeof(void*)) - 1) & ~static_cast<int>(sizeof(void*) - 1);
    blockSize = static_cast<int>(sizeof(void*)) + cellSize * cellsPerBlock;
}

quickCell::~quickCell() {
    while (firstBlock != nullptr) {
        if (storagePool != nullptr) {
            std::printf("quickCell::~quickCell- ERROR!! :storage pool support not implemented\n");
            std::fflush(nullptr);
            std::exit(-1);
        }
        void* previous = *static_cast<void**>(firstBlock);
        std::free(firstBlock);
        firstBlock = previous;
        --numBlocks;
    }
}

void* quickCell::getCell() {
    if (std::memcmp(eyeCatcher, kQuickCellEye, 15) != 0) damaged();
    if (nextFree == nullptr) return newBlock();
    void* cell = nextFree;
    nextFree = *static_cast<void**>(cell);
    ++numCellsUsed;
    return cell;
}

void quickCell::freeCell(void* cell) {
    if (cell == nullptr) return;
    *static_cast<void**>(cell) = nextFree;
    nextFree = cell;
    --numCellsUsed;
}

void quickCell::damaged() {
    std::printf("quickCell::releaseMem()- ERROR!! :BAD QUICKCELL - did not find expected "
                "eye-catcher \"%s\"\n",
                kQuickCellEye);
    int numCellsFree = numBlocks * cellsPerBlock - numCellsUsed;
    std::printf("PRINTCELLS (%s) : (threadId=%lu) [cellSize=%d, blockSize=%d, cellsPerBlock=%d, "
                "nextFree=%p, firstBlock=%p, numBlocks=%d, numCellsUsed=%d, numCellsFree=%d]\n",
                "quickCell::releaseMem():BAD numCellsUsed!!",
                static_cast<unsigned long>(ossThreadID()), cellSize, blockSize, cellsPerBlock,
                nextFree, firstBlock, numBlocks, numCellsUsed, numCellsFree);
    if (std::memcmp(eyeCatcher, kQuickCellEye, 16) != 0) {
        char found[17];
        std::memcpy(found, eyeCatcher, 16);
        found[16] = 0;
        std::printf("quickCell::printCells()- ERROR!! :BAD QUICKCELL - did not find expected "
                    "eye-catcher \"%s\" - Found \"%s\"\n",
                    kQuickCellEye, found);
    }
    // The walks stop one step past the expected count, so that a chain
    // that loops cannot hold the report up.
    int blocks = 0;
    for (void* b = firstBlock; b != nullptr && blocks <= numBlocks; b = *static_cast<void**>(b))
        ++blocks;
    if (blocks != numBlocks)
        std::printf(" quickCell::printCells()- ERROR!! :BAD QUICKCELL - found %d blocks chained "
                    "but numBlocks=%d.\n",
                    blocks, numBlocks);
    int cells = 0;
    int limit = numCellsFree < 0 ? 0 : numCellsFree;
    for (void* c = nextFree; c != nullptr && cells <= limit; c = *static_cast<void**>(c)) ++cells;
    if (cells != numCellsFree)
        std::printf("quickCell::printCells()- ERROR!! :BAD QUICKCELL - found %d cells chained in "
                    "free list but numCellsFree=%d as numCellsUsed=%d\n",
                    cells, numCellsFree, numCellsUsed);
    std::fflush(nullptr);
    std::exit(-1);
}

void* quickCell::newBlock() {
    if (std::memcmp(eyeCatcher, kQuickCellEye, 15) != 0) damaged();
    if (storagePool != nullptr) {
        std::printf("quickCell::newBlock- ERROR!! :storage pool not supported\n");
        return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(blockSize)));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<void**>(block) = firstBlock;
    firstBlock = block;
    ++numBlocks;
    ++numCellsUsed;
    char* first = block + sizeof(void*);
    void* next = nullptr;
    for (int k = cellsPerBlock - 1; k >= 1; --k) {
        char* cell = first + static_cast<size_t>(k) * cellSize;
        *reinterpret_cast<void**>(cell) = next;
        next = cell;
    }
    nextFree = next;
    return first;
}

// ---------------------------------------------------- checkResourceRlimit

int checkResourceRlimit(int parameter, char* function) {
    OSSResourceGetRlimitParam p{};
    p.version = 0x09070000;
    p.which = OSS_RLIMIT_ALL;
    p.flags = OSS_RLIMIT_QUIET;
    OSSRlimitInfo info{};
    info.version = 0x09070000;
    if (ossResourceGetRlimit(&p, &info) != 0) return 0;
    const long limit = static_cast<long>(info.data.soft);
    if (pKivParm != nullptr && pKivParm->isParm(1)) std::printf("ulimit -d = %ld\n", limit);
    if (info.data.soft == OSS_RLIMIT_UNLIMITED) return 0;
    long megabytes = static_cast<long>((static_cast<long>(info.data.soft >> 20) - 10) * 0.8);
    if (megabytes < 1) {
        std::printf("Insufficient memory. ulimit=%ld bytes\n", limit);
        ML_MsgToLog(-1, "kivCapture", 1, "Insufficient memory.", nullptr, 0);
        return KIV_RC_NOSTORAGE;
    }
    if (pKivParm != nullptr && megabytes < pKivParm->getInt(parameter)) {
        pKivParm->setParm(parameter, static_cast<int>(megabytes), PO_SYSTEM);
        char text[201];
        std::snprintf(text, sizeof text,
                      "MEMORY_LIMIT is set to %ldMB due to ulimit data size (%ld bytes)", megabytes,
                      limit);
        ML_MsgToLog(-1, function, 1, text, nullptr, 0);
    }
    return 0;
}

// ----------------------------------------------------- wildcard matching

int compareIgnTransCriteria(const char* pattern, const char* value) {
    kivTrcScope trc(6, 54);
    // Greedy matching with one back-up point: the newest '%' and the value
    // position its run started at.  Backing up there with the value moved
    // on by one covers every split, so a match is found wherever one exists.
    const char* p = pattern;
    const char* v = value;
    const char* starP = nullptr;
    const char* starV = nullptr;
    for (;;) {
        if (*p == '%') {
            while (*p == '%') ++p;
            if (*p == 0) return trc.result(1);
            starP = p;
            starV = v;
            continue;
        }
        if (*v == 0) break;
        const char* next = p;
        char c = *p;
        bool literal = false;
        if (c == '\\') {
            if (p[1] == 0) return trc.result(0);  // a lone backslash matches nothing
            c = p[1];
            literal = true;
        }
        if (c != 0 && c == *v) {
            next = p + (literal ? 2 : 1);
            p = next;
            ++v;
            continue;
        }
        if (starP == nullptr) return trc.result(0);
        p = starP;
        v = ++starV;
    }
    // The value is used up: only '%' may remain of the pattern.
    while (*p == '%') ++p;
    return trc.result(*p == 0 ? 1 : 0);
}

void preprocessWildCardPattern(ignTranElement* criterion) {
    char* s = criterion->pattern;
    if (s == nullptr || s[0] == 0) return;
    int kind = 0;
    bool escapes = false;
    size_t in = 0, out = 0;
    const size_t n = std::strlen(s);
    while (in < n) {
        char c = s[in];
        if (c == '%') {
            while (in < n && s[in] == '%') ++in;
            s[out++] = '%';
            if (in == n) {
                if (kind == 0) kind = 1;
            } else {
                kind = 2;
            }
            continue;
        }
        if (c == '\\') {
            escapes = true;
            s[out++] = s[in++];
            if (in < n) s[out++] = s[in++];
            continue;
        }
        s[out++] = s[in++];
    }
    s[out] = 0;
    if (kind == 1 && std::strcmp(s, "%") == 0) kind = 4;
    if (escapes && (kind == 0 || kind == 1)) {
        size_t r = 0, w = 0;
        while (s[r] != 0) {
            if (s[r] == '\\') {
                ++r;
                if (s[r] == 0) break;  // a backslash at the end is dropped
            }
            s[w++] = s[r++];
        }
        s[w] = 0;
    }
    criterion->kind = kind;
}

// ------------------------------------------------------ compatibility

KIVBOOL isCompatibilityV97OrLater() {
    static int kept = -1;
    if (kept >= 0) return kept;
    if (pKivEnv == nullptr || pKivParm == nullptr) return 1;
    const char* program = pKivEnv->rib.programName;
    bool zqpub = std::strncmp(program, "zqpub", 5) == 0 &&
                 (program[5] == 0 || program[5] == ' ');
    int answer = 1;
    if (zqpub) {
        const char* level = pKivParm->getString(33);
        if (level && (std::strcmp(level, "0905") == 0 || std::strcmp(level, "0901") == 0 ||
                      std::strcmp(level, "0802") == 0))
            answer = 0;
    }
    kept = answer;
    return answer;
}

// ------------------------------------------------------------- copies

int copyStringIntoBuffer(char* target, const char* source, int size) {
    size_t length = std::strlen(source);
    if (size < 1 || length > static_cast<size_t>(size - 1)) {
        ML_MsgToLog(569, "copyStringIntoBuffer", 0, nullptr, nullptr, 1,
                    "String size exeeds buffer size");
        return KIV_RC_BUFFER;
    }
    std::memcpy(target, source, length + 1);
    return 0;
}

// --------------------------------------------------------- work files

namespace {

// Opens a work file as the flags ask, through the safe open.  The folder
// may be shared (a TMPDIR of mode 1777) and the name foreseeable, so a new
// file is created exclusively, and a file already at the name is taken only
// when it is a regular file of this user (or of root, as for key files):
// another user's file is neither truncated nor written nor read.  The check
// comes before any truncation; the open does not block on a FIFO.  The
// descriptor, or -1 with errno set (ELOOP for a link, EACCES for another
// refused file).
int openWorkFile(const char* path, int flags) {
    // In its folder as vetted (walked, and the file opened inside the
    // descriptor the walk ended on).
    int fd = ossSafeOpenVetted(path, flags, 0666, OSS_SAFE_ROOT_OK | OSS_SAFE_OWN_ONLY, nullptr, 0);
    if (fd < 0 && errno == ENXIO) errno = EACCES;  // not a regular file
    return fd;
}

}  // namespace

int getFileHandle(FILE** file, unsigned flags, const char* name, const char*, unsigned, unsigned,
                  char* fileName, char* errorText) {
    kivTrcScope trc(11, 94);
    char mode[4] = {};
    int openFlags = O_NOFOLLOW;
    size_t m = 0;
    if ((flags & 3u) == 0) {
        mode[m++] = 'r';
        openFlags |= O_RDONLY;
    } else if (flags & 2u) {
        mode[m++] = 'a';
        openFlags |= O_RDWR | O_CREAT | O_APPEND;
    } else {
        mode[m++] = 'w';
        openFlags |= O_RDWR | O_CREAT | O_TRUNC;
    }
    mode[m++] = (flags & 4u) ? 'b' : 't';
    if (flags & 3u) mode[m++] = '+';

    char path[4096 * 2 + 512];
    if (flags & 0x1000000u) {
        kivEnv& env = *pKivEnv;
        if (env.tmpDir[0] == 0) {
            const char* t = std::getenv("TMPDIR");
            std::snprintf(env.tmpDir, sizeof env.tmpDir, "%s", t && *t ? t : "/tmp/");
            size_t l = std::strlen(env.tmpDir);
            if ((l == 0 || env.tmpDir[l - 1] != '/') && l + 1 < sizeof env.tmpDir) {
                env.tmpDir[l] = '/';
                env.tmpDir[l + 1] = 0;
            }
        }
        char job[sizeof env.rib.hostJob + 1];
        std::memcpy(job, env.rib.hostJob, sizeof env.rib.hostJob);
        job[sizeof job - 1] = 0;
        std::snprintf(path, sizeof path, "%s%s.%d.%s", env.tmpDir, job, static_cast<int>(getpid()),
                      name);
    } else {
        const char* dir = pKivParm ? pKivParm->getString(7) : nullptr;
        char unique[sizeof pKivEnv->rib.uniqueName + 1];
        std::memcpy(unique, pKivEnv->rib.uniqueName, sizeof pKivEnv->rib.uniqueName);
        unique[sizeof unique - 1] = 0;
        if (unique[0] == ' ') unique[0] = 0;
        std::snprintf(path, sizeof path, "%s%s.%s", dir ? dir : "", unique, name);
    }

    // The file is opened without following a symbolic link at its name; the
    // stream gets the mode the naming rule gives.
    int fd = openWorkFile(path, openFlags);
    FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (f == nullptr) {
        int e = errno;
        if (fd >= 0) close(fd);
        char number[16];
        std::snprintf(number, sizeof number, "%d", e);
        ML_MsgToLog(626, "getFileHandle", 1, nullptr, nullptr, 4, "fopen", path, mode, number);
        if (fileName) fileName[0] = 0;
        if (errorText) errorText[0] = 0;
        return trc.result(e);
    }
    traceTexts(94, "file opened", path, mode);
    *file = f;
    if (fileName) {
        std::strcpy(fileName, path);
        traceTexts(94, "returned file", fileName);
    }
    return trc.result(0);
}

// ------------------------------------------------------------ findSubStr

int findSubStr(int length, const char* text, int count, const lpdata* const* words) {
    if (count < 1 || words == nullptr) return 0;
    int word = 0, at = 0;
    auto skipEmpty = [&] {
        while (word < count && words[word]->length == 0) ++word;
    };
    skipEmpty();
    if (word >= count) return 1;
    for (int k = 0; k < length; ++k) {
        char c = text[k];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (at > 0) word = at = 0;
            continue;
        }
        const lpdata* w = words[word];
        if (std::toupper(static_cast<unsigned char>(c)) ==
            std::toupper(static_cast<unsigned char>(w->data[at]))) {
            if (++at == w->length) {
                ++word;
                at = 0;
                skipEmpty();
                if (word >= count) return 1;
            }
        } else {
            word = at = 0;
        }
    }
    return 0;
}

// ---------------------------------------------------- getBlankChDetails

int getBlankChDetails(int ccsid, char* blank) {
    switch (ccsid) {
    case 1208: case 1209: case 947: case 1252:
        blank[0] = 0x20;
        return 1;
    case 37: case 273: case 277: case 278: case 285: case 424: case 500:
        blank[0] = 0x40;
        return 1;
    case 941:
        blank[0] = static_cast<char>(0x81);
        blank[1] = 0x40;
        return 2;
    case 1200:
        blank[0] = 0x30;
        blank[1] = 0x00;
        return 2;
    default:
        return 430;
    }
}

// ---------------------------------------------------- getZurLogFileName

size_t kivFirstLine(const char* output, size_t size, char* line) {
    size_t n = 0;
    while (n < size && n < 1023 && output[n] != '\n') ++n;
    if (n > 0) std::memcpy(line, output, n);
    line[n] = 0;
    return n;
}

namespace {

// Why getZurLogFileName does not run the tool, for the message file.
void reportToolRefused(const char* callee, const std::string& why) {
    ML_TrcBackMsg("getZurLogFileName", callee, 827, ("zurflsn is not run: " + why).c_str());
}

// Opens the log-lookup tool bin/zurflsn of the instance folder instance
// ("" or ending in "/") for running it by its descriptor, so that the file
// checked is the file run.  The program runs with this process's rights
// (root's, for a root program), so only the instance's own administrators
// may have put it there:
//   - bin/ is vetted by the services' folder walk (every folder and link on
//     the way from "/" the user's or root's, none that others may rename
//     entries of) and, besides, must belong to root or to the owner of the
//     folder that holds it (the instance folder), and nobody but its owner
//     may write it (not its group, not every user, sticky bit or not);
//   - zurflsn is opened inside that folder's descriptor with the safe
//     read-open (no symbolic link, no FIFO or device, never blocking) and
//     must be a regular file of root or of the instance folder's owner that
//     nobody but its owner may write.
// The descriptor (close-on-exec), or -1 with error set: ENOENT when the
// folder or the tool is missing (nothing said), any other value after the
// refusal was reported.
int openLogTool(const char* instance, int& error) {
    const std::string folderName = std::string(instance) + "bin";
    char message[4096 + 256];
    const int folder = ossSafeFolderOpen(folderName.c_str(), message, sizeof message);
    if (folder < 0) {
        error = errno;
        if (error != ENOENT) reportToolRefused("ossSafeFolderOpen", message);
        return -1;
    }
    struct stat binStat {}, instanceStat {};
    auto refuseFolder = [&](int e, const std::string& why) {
        ::close(folder);
        error = e;
        reportToolRefused("ossSafeFolderOpen", "the folder " + folderName + " is refused: " + why);
        return -1;
    };
    if (fstat(folder, &binStat) != 0 || fstatat(folder, "..", &instanceStat, 0) != 0)
        return refuseFolder(errno, std::strerror(errno));
    char text[160];
    if (binStat.st_uid != 0 && binStat.st_uid != instanceStat.st_uid) {
        std::snprintf(text, sizeof text, "it belongs to neither root nor the instance's owner (uid %u)",
                      static_cast<unsigned>(binStat.st_uid));
        return refuseFolder(EPERM, text);
    }
    if ((binStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::snprintf(text, sizeof text, "%s may write it (mode %04o)",
                      (binStat.st_mode & S_IWOTH) != 0 ? "every user" : "its group",
                      static_cast<unsigned>(binStat.st_mode & 07777));
        return refuseFolder(EACCES, text);
    }
    const std::string toolName = folderName + "/zurflsn";
    const int fd = ossSafeOpenReadAt(folder, "zurflsn");
    error = errno;
    ::close(folder);
    if (fd < 0) {
        if (const char* refused = ossSafeOpenReason(error))
            reportToolRefused("ossSafeOpenReadAt", "the program " + toolName + " is refused: " + refused);
        return -1;
    }
    struct stat toolStat {};
    std::string why;
    if (fstat(fd, &toolStat) != 0) {
        error = errno;
        why = std::strerror(error);
    } else if (toolStat.st_uid != 0 && toolStat.st_uid != instanceStat.st_uid) {
        error = EPERM;
        std::snprintf(text, sizeof text, "it belongs to neither root nor the instance's owner (uid %u)",
                      static_cast<unsigned>(toolStat.st_uid));
        why = text;
    } else if ((toolStat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = EACCES;
        std::snprintf(text, sizeof text, "%s may write it (mode %04o)",
                      (toolStat.st_mode & S_IWOTH) != 0 ? "every user" : "its group",
                      static_cast<unsigned>(toolStat.st_mode & 07777));
        why = text;
    }
    if (!why.empty()) {
        ::close(fd);
        reportToolRefused("ossSafeOpenReadAt", "the program " + toolName + " is refused: " + why);
        return -1;
    }
    return fd;
}

}  // namespace

int getZurLogFileName(char* position, char* fileName) {
    kivTrcScope trc(11, 92);
    char instance[4096] = {};
    if (pKivEnv->instPath[0] == 0 && pKivEnv->setEnvInstPath() != 0) pKivEnv->instPath[0] = 0;
    std::snprintf(instance, sizeof instance, "%s", pKivEnv->instPath);
    const char* database = pKivParm ? pKivParm->getString(0) : nullptr;
    if (database == nullptr) database = "";
    if (position == nullptr) position = const_cast<char*>("");

    char tool[4096 + 16];
    std::snprintf(tool, sizeof tool, "%s%s%s", instance, "bin/", "zurflsn");
    if (trcEnabled(11, 92) & 2u) {
        char command[4096 + 16 + 1024 + 2048];
        std::snprintf(command, sizeof command, "%s%s%s -q -db %s %s", instance, "bin/", "zurflsn",
                      database, position);
        traceTexts(92, "zurflsn command ", command);
    }

    // The tool is opened (its folder vetted, the file checked on its
    // descriptor) and run by that descriptor: what was checked is what runs.
    int toolError = 0;
    const int toolFd = openLogTool(instance, toolError);
    if (toolFd < 0) {
        std::snprintf(fileName, 1024, "*ERROR* (popen errno=%d)", toolError);
        return trc.result(827);
    }
    int out[2];
    int report[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        std::snprintf(fileName, 1024, "*ERROR* (popen errno=%d)", errno);
        close(toolFd);
        return trc.result(827);
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        close(out[0]);
        close(out[1]);
        close(toolFd);
        std::snprintf(fileName, 1024, "*ERROR* (popen errno=%d)", e);
        return trc.result(827);
    }
    char* argv[] = {tool, const_cast<char*>("-q"), const_cast<char*>("-db"),
                    const_cast<char*>(database), position, nullptr};
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (out[1] != STDOUT_FILENO) dup2(out[1], STDOUT_FILENO);
        else fcntl(out[1], F_SETFD, 0);
        // Kept open across the exec: a script's interpreter reads the
        // program through /dev/fd/N.
        fcntl(toolFd, F_SETFD, 0);
        execveat(toolFd, "", argv, environ, AT_EMPTY_PATH);
        int e = errno;
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    int forkErrno = errno;
    close(toolFd);
    close(out[1]);
    close(report[1]);
    if (child < 0) {
        close(out[0]);
        close(report[0]);
        std::snprintf(fileName, 1024, "*ERROR* (popen errno=%d)", forkErrno);
        return trc.result(827);
    }
    int execErrno = 0;
    ssize_t got;
    do got = read(report[0], &execErrno, sizeof execErrno);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    // All of the output is read before the wait, so that a talkative tool
    // cannot block on a full pipe; the first line is kept.
    char line[1024];
    size_t lineLength = 0;
    bool lineDone = false;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!lineDone) {
            size_t room = 1023 - lineLength;
            size_t take = kivFirstLine(chunk, static_cast<size_t>(n) < room ? n : room, line + lineLength);
            lineLength += take;
            if (take < static_cast<size_t>(n) || lineLength == 1023) lineDone = true;
        }
    }
    close(out[0]);
    line[lineLength] = 0;

    int status = 0;
    pid_t w;
    do w = waitpid(child, &status, 0);
    while (w < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof execErrno)) {
        std::snprintf(fileName, 1024, "*ERROR* (popen errno=%d)", execErrno);
        return trc.result(827);
    }
    if (w < 0) {
        std::snprintf(fileName, 1024, "*ERROR* (zurflsn rc=%d)", -1);
        return trc.result(826);
    }
    if (status == 0) {
        std::memcpy(fileName, line, lineLength + 1);
        return trc.result(0);
    }
    if (WIFSIGNALED(status)) {
        std::memcpy(fileName, line, lineLength + 1);
        return trc.result(826);
    }
    int code = status;
    while (code > 255) code >>= 8;
    if (code >= 100) code -= 256;
    std::snprintf(fileName, 1024, "*ERROR* (zurflsn rc=%d)", code);
    return trc.result(826);
}

// ------------------------------------------------------------ quoteCheck

int quoteCheck(char* name, int* length) {
    size_t n = std::strlen(name);
    if (n > 0 && name[0] == '"') {
        if (n < 2 || name[n - 1] != '"') return KIV_RC_BADVALUE;
        int count = 0;
        for (size_t k = 1; k < n - 1; ++k) {
            if (name[k] == '"') {
                // The pair must lie wholly before the closing quote.
                if (k + 1 >= n - 1 || name[k + 1] != '"') return KIV_RC_BADVALUE;
                ++k;
            }
            ++count;
        }
        *length = count;
        return 0;
    }
    if (n > 0 && name[n - 1] == '"') return KIV_RC_BADVALUE;
    for (size_t k = 0; k < n; ++k) name[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[k])));
    if (std::strchr(name, '"') != nullptr) return KIV_RC_BADVALUE;
    *length = static_cast<int>(n);
    return 0;
}

// --------------------------------------------------------------- hexDump

void hexDump(unsigned long length, void* data, FILE* stream, short withAddress) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (unsigned long line = 0; line < length; line += 20) {
        unsigned long n = length - line < 20 ? length - line : 20;
        if (withAddress)
            std::fprintf(stream, " %*.*lx ", 16, 16, reinterpret_cast<unsigned long>(bytes + line));
        for (unsigned long k = 0; k < 20; ++k) {
            if (k < n) std::fprintf(stream, "%2.2X", bytes[line + k]);
            else std::fputs("  ", stream);
            if (k % 4 == 3) std::fputc(' ', stream);
        }
        std::fputc(' ', stream);
        for (unsigned long k = 0; k < n; ++k) {
            unsigned char c = bytes[line + k];
            std::fputc(std::isprint(c) ? c : '.', stream);
        }
        std::fputc('\n', stream);
    }
}
