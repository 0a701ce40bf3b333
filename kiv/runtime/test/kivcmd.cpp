// kivcmd.cpp - a command program for the runtime's tests (not shipped).  It
// has its own COMMAND rows (a code is a row's index), the running sample
// program's rows as its change targets and its command rows as the names of
// the commands, and sends what its command line asks:
//
//   kivcmd LOGDIR PREFIX COMMAND [TEXT]       the COMMAND row (STOP, STATUS,
//                                             QRYPARMS, SIZE, WORK60, ...)
//                                             with its text, by KIVCmdFunc
//   kivcmd LOGDIR PREFIX CHGPARMS NAME=VALUE ...
//                                             change requests, by KIVCmdFunc
//   kivcmd LOGDIR PREFIX NONE                 no COMMAND row: code -1
//   kivcmd LOGDIR A.B mon [buffer]            KIVMonFunc(A, B), the messages
//                                             composed into a buffer when asked
//   kivcmd LOGDIR PREFIX code N [TEXT]        cmdAPIFunc with code N, replies
//                                             handled by the client
//   kivcmd LOGDIR PREFIX raw N [TEXT]         cmdAPIFunc with code N and the
//                                             raw result: "raw pid P length L"
//                                             and, for 60 to 62, whether every
//                                             byte has the worker's pattern;
//                                             for 17 the entries received
//   kivcmd LOGDIR PREFIX raw N TEXT FILE      the same, and the raw payload
//                                             written to FILE as received
//
// The environment variable KIVCMD_SLEEP_MS (test programs only) sets the
// client's sleep between reply polls.  Prints "rc N" last; the exit status
// is N & 255.
//
// A stop signal (SIGINT, SIGTERM, SIGUSR2) or a program error brings the
// main thread back to its recovery point: the request's clean-ups run there
// (its reply queue and reply key file go, its hold on the program's queue
// is given up), and the program prints "rc 2009" and ends as a thread body
// does, through threadExit: exit status 12.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivenv.h"
#include "kivipc.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivthread.h"

namespace {

struct CommandRow {
    int code;
    const char* name;
};
const CommandRow kCommands[] = {{10, "TRCATTACH"}, {14, "STOP"},     {15, "STATUS"},
                                {17, "QRYPARMS"},  {20, "CHGPARMS"}, {59, "SIZE"},
                                {60, "WORK60"},    {61, "WORK61"},   {62, "WORK62"}};
constexpr int kRows = 63;

// The target program's rows: the sample program's names, types and
// changeable flags.
parmStruct targetRows[] = {
    {0, "DATABASE", 2, PT_STRING, 0, 18, 0, nullptr, 0, 0, 1, 0},
    {1, "DEBUG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
    {2, "QUALIFIER", 1, PT_STRING, 0, 128, 0, nullptr, 0, 0, 1, 0},
    {3, "LOGDIR", 4, PT_STRING, 0, 4000, 0, nullptr, 0, 0, 1, 1},
    {4, "LOGSTDOUT", 4, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
    {5, "APPID", 0, PT_INTEGER, 0, 17, 17, nullptr, 0, 0, 1, 0},
    {6, "PWDFILE", 3, PT_STRING, 0, 256, 0, nullptr, 0, 0, 1, 0},
    {7, "PATH", 0, PT_STRING, 0, 4000, 0, nullptr, 0, 0, 1, 0},
    {8, "QUEUEING", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {9, "RETRIES", 3, PT_INTEGER, -5, 100, 3, nullptr, 0, 0, 1, 1},
    {10, "SECRET", 0, PT_STRING, 0, 64, 0, nullptr, 0, 0, 0, 0},
    {11, "STOP", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {12, "STATUS", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 0, 0},
    {13, "HIDDENFLAG", 6, PT_BOOLEAN, 0, 0, 1, nullptr, 1, 0, 0, 1},
    {14, "OLDCONN", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {15, "ONECTX", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 1, 0, 1, 0},
};

char replyByte(int code, size_t k) { return static_cast<char>((k * 7 + code) % 251); }

// The entries of a query payload as received, byte for byte: "entry NAME
// origin O length L VALUE" each, or "entries bad" when one runs past the
// payload.
void printQueryEntries(const char* data, uint32_t length) {
    if (length < KIV_QRY_HEADER || std::memcmp(data + 2, "KIVQRYMG", 8) != 0) {
        std::printf("entries bad\n");
        return;
    }
    int16_t count;
    std::memcpy(&count, data, 2);
    size_t at = KIV_QRY_HEADER;
    for (int i = 0; i < count; ++i) {
        int16_t entryLen, origin, nameLen, valueLen;
        if (length - at < KIV_QRY_ENTRY_FIXED) break;
        std::memcpy(&entryLen, data + at, 2);
        std::memcpy(&origin, data + at + 2, 2);
        std::memcpy(&nameLen, data + at + 4, 2);
        std::memcpy(&valueLen, data + at + 38, 2);
        if (nameLen < 0 || nameLen > KIV_PARM_NAMELEN || valueLen < 0 ||
            static_cast<size_t>(valueLen) > length - at - KIV_QRY_ENTRY_FIXED ||
            entryLen < static_cast<int16_t>(KIV_QRY_ENTRY_FIXED + valueLen))
            break;
        std::printf("entry %.*s origin %d length %d %.*s\n", nameLen, data + at + 6, origin,
                    valueLen, valueLen, data + at + KIV_QRY_ENTRY_FIXED);
        if (i + 1 == count) return;
        if (static_cast<size_t>(entryLen) > length - at) break;
        at += static_cast<size_t>(entryLen);
    }
    if (count != 0) std::printf("entries bad\n");
}

// Prints the result and ends: 1 when the output could not be written
// whole (a full disk, a quota, a closed pipe), said on the standard error,
// else the result's low byte.
int finish(int rc) {
    // Output into a pipe whose reader is gone fails the write only.
    kivOwnWriteScope ownWrite;
    std::printf("rc %d\n", rc);
    const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (pML) pML->disableAndFlush();
    if (lost) {
        std::fputs("The output of kivcmd could not be written whole.\n", stderr);
        return 1;
    }
    return rc & 255;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kivcmd LOGDIR PREFIX COMMAND ...\n");
        return 2;
    }
    if (const char* s = std::getenv("KIVCMD_SLEEP_MS")) kivIpcWaits.clientSleepMs = std::atoi(s);
    std::vector<parmStruct> rows(kRows);
    std::vector<std::string> names(kRows);
    for (int k = 0; k < kRows; ++k) {
        names[k] = "UNUSED" + std::to_string(k);
        rows[k] = parmStruct{k, "", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 0, 0};
        for (const CommandRow& c : kCommands)
            if (c.code == k) {
                names[k] = c.name;
                rows[k].type = PT_COMMAND;
                rows[k].printable = 1;
            }
        std::snprintf(rows[k].name, sizeof rows[k].name, "%s", names[k].c_str());
    }
    int rc = 0;
    pKivParm = new kivParmClass(rows.data(), kRows, &rc);
    kivParmClass* target =
        new kivParmClass(targetRows, sizeof targetRows / sizeof targetRows[0], &rc);
    if (rc != 0) return 3;
    pKivParm->targetParms = target;
    pKivParm->commandNames = pKivParm;
    msgLogger* ml = createMsgLogger(0, 0);
    if (ml == nullptr) return 4;
    pML = ml;
    ml->setStdoutFlag(1);
    ml->setMsgOutLog(argv[1], "kivcmd.log");
    // The main thread's recovery point, in main's own frame.  It is set
    // before the prologue arms the thread: a signal that comes as soon as
    // the prologue lets it in finds it set.
    volatile int recovered = 0;
    KIV_RECOVERY_POINT(&mainThread, recovered);
    if (recovered != 0) {
        finish(recovered);
        mainThread.threadExit(recovered);
    }
    mainThread.prologue();

    std::string prefix = argv[2];
    std::string what = argv[3];
    std::memset(pKivEnv->rib.uniqueName, 0, sizeof pKivEnv->rib.uniqueName);
    std::snprintf(pKivEnv->rib.uniqueName, sizeof pKivEnv->rib.uniqueName, "%s", prefix.c_str());

    if (what == "mon") {
        size_t dot = prefix.rfind('.');
        std::string a = dot == std::string::npos ? prefix : prefix.substr(0, dot);
        std::string b = dot == std::string::npos ? "" : prefix.substr(dot + 1);
        bool buffered = argc > 4 && std::string(argv[4]) == "buffer";
        std::vector<char> storage(sizeof(msgdesc_t) + 1024);
        auto* d = reinterpret_cast<msgdesc_t*>(storage.data());
        d->capacity = 1024;
        d->text[0] = 0;
        rc = KIVMonFunc(a.data(), b.data(), buffered ? d : nullptr);
        if (buffered) std::printf("buffer: %s\n", d->text);
        return finish(rc);
    }
    if (what == "code" || what == "raw") {
        if (argc < 5) return 2;
        int code = std::atoi(argv[4]);
        char* text = argc > 5 ? argv[5] : nullptr;
        if (what == "code")
            return finish(cmdAPIFunc(prefix.data(), static_cast<unsigned>(code), text, nullptr,
                                     nullptr));
        kivIpcRecvMsg* raw = nullptr;
        rc = cmdAPIFunc(prefix.data(), static_cast<unsigned>(code), text, &raw, nullptr);
        kivOwnWriteScope ownWrite;
        if (raw) {
            std::printf("raw pid %s length %u\n",
                        raw->pid == 0 ? "0" : raw->pid == static_cast<uint32_t>(getpid()) ? "self"
                                                                                          : "other",
                        raw->length);
            if (code >= 60 && code <= 62) {
                size_t bad = 0;
                for (size_t k = 0; k < raw->length; ++k)
                    if (raw->data[k] != replyByte(code, k)) ++bad;
                std::printf("pattern %s\n", bad == 0 ? "ok" : "bad");
            }
            if (code == 17) printQueryEntries(raw->data, raw->length);
            if (argc > 6) {
                FILE* f = std::fopen(argv[6], "wb");
                bool written = f && std::fwrite(raw->data, 1, raw->length, f) == raw->length;
                if (f && std::fclose(f) != 0) written = false;
                std::printf("file %s\n", written ? "written" : "not written");
            }
            if (code == 59 && raw->length == sizeof(kivSISize)) {
                kivSISize s;
                std::memcpy(&s, raw->data, sizeof s);
                std::printf("size %s %u\n", s.eyeCatcher, s.threads);
            }
            std::free(raw);
        }
        return finish(rc);
    }
    if (what == "CHGPARMS") {
        for (int k = 4; k < argc; ++k) {
            std::string arg = argv[k];
            size_t eq = arg.find('=');
            std::string name = arg.substr(0, eq);
            int index = -1;
            for (int r = 0; r < target->parmCount; ++r)
                if (name == target->getName(r)) index = r;
            if (index < 0 && name.rfind("#", 0) == 0) index = std::atoi(name.c_str() + 1);
            if (index < 0 || eq == std::string::npos) {
                std::printf("no target %s\n", name.c_str());
                return finish(2002);
            }
            auto& p = pKivParm->pending[pKivParm->pendingCount];
            p.index = index;
            std::string value = arg.substr(eq + 1);
            if (value.size() >= sizeof p.text) value.resize(sizeof p.text - 1);
            std::memcpy(p.text, value.c_str(), value.size() + 1);
            ++pKivParm->pendingCount;
        }
    }
    if (what != "NONE") {
        int row = -1;
        for (int k = 0; k < kRows; ++k)
            if (pKivParm->rows[k].type == PT_COMMAND && what == pKivParm->rows[k].name) row = k;
        if (row < 0) {
            std::printf("no command %s\n", what.c_str());
            return finish(2002);
        }
        if (what != "CHGPARMS" && argc > 4)
            pKivParm->setParm(row, 1, argv[4], PO_COMMANDLINE);
        else
            pKivParm->setParm(row, 1, nullptr, PO_COMMANDLINE);
    }
    return finish(KIVCmdFunc());
}
