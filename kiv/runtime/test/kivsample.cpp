// kivsample.cpp - a sample replication program for the runtime's tests (not
// shipped).  It starts as a replication program does: its own parameter
// rows, the positional database name, the command line, the message logger
// with its log path and extension strings; then it runs the script on its
// standard input, one command a line:
//
//   msg N W [v1|v2|...]        ML_MsgToLog(N, ..., W, count = values given)
//   msgc N W C [v1|v2|...]     the same with the count C given explicitly
//   free W text                ML_MsgToLog(-1, ..., W, text)
//   compose N [v1|...]         ML_MsgToLog compose-only; prints the text
//   trcback callee code [text] ML_TrcBackMsg
//   db ALIAS W                 CONNECT TO ALIAS, ML_DbMsg with its SQLCA
//   zq call reason object check ML_ZqMsg
//   threads N K                N threads issue K messages 8006 each
//   proc MS                    procOneFromMsgQ(MS); prints what is left
//   flush                      disableAndFlush
//   enable                     reEnable
//   stats                      the queue's statistics line
//   print                      printParms
//   hdr N [v1|...]             putKivMsg(N) for the message-header generator
//
// the message table commands (kivsample_msgtbl.cpp: dbtable, oldconn,
// xmsg, tblthreads)
//
// and the process skeleton (kivsample_threads.cpp):
//
//   startup                    main thread's prologue, instance path, name
//                              prefix, module list of three records
//   prefix PROGRAM             setEnvNamePrefix for another program name
//   v81                        the database part shows version 8 release 1
//   logcheck                   checkLogRetainSetting
//   queue                      setEnvIpcQRcvHdl; delqueue: delEnvIpcQRcvHdl
//   env                        kivEnv::print and the module list's size
//   worker KIND NAME [ARGS]    a worker thread (see kivsample_threads.cpp)
//   waitstate NAME STATE       waits until the thread shows the state
//   waittasks N                waits until the process has N threads
//   health                     chkThreadHealth of the worker list
//   stop NAME / stopall        kivThread::stop / stopAllThreads
//   faultmain                  a segmentation fault on the main thread
//   ownpgrp                    the program makes a process group of its own
//   blockglobal                the main thread blocks the global signal set
//   parm N                     prints text parameter N's origin, length and value
//   poll                       polls EHstop and the health check once a
//                              second; on stop ends all threads and exits
//   exit CODE                  threadExit on the main thread
//
// Exit status: 0, or the command line's result (416, 806, 2002, ...) & 255
// when it failed (the result is also printed on standard error).
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"
#include "sqlca.h"
#include "zursql.h"

bool runSkeletonCommand(const std::string& cmd, std::istringstream& in);
bool runMsgTableCommand(const std::string& cmd, std::istringstream& in);


namespace {

char dfltPwd[] = "";
char dfltText[] = "sample text";

parmStruct sampleRows[] = {
    // index name          abbrev type          min max    int  str        bool origin print change
    // (the runtime reads 0 database, 1 debug, 2 qualifier, 4 standard
    // output, 5 connect-state message, 6 password file, 7 path and 8 the
    // server version tolerance)
    {0, "DATABASE", 2, PT_STRING, 0, 18, 0, nullptr, 0, 0, 1, 0},
    {1, "DEBUG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
    {2, "QUALIFIER", 1, PT_STRING, 0, 128, 0, nullptr, 0, 0, 1, 0},
    {3, "LOGDIR", 4, PT_STRING, 0, 4000, 0, nullptr, 0, 0, 1, 1},
    {4, "LOGSTDOUT", 4, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 1},
    {5, "CONNMSG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {6, "PWDFILE", 3, PT_STRING, 0, 256, 0, dfltPwd, 0, 0, 1, 0},
    {7, "PATH", 0, PT_STRING, 0, 4000, 0, nullptr, 0, 0, 1, 0},
    {8, "VERSIONTOL", 0, PT_INTEGER, 0, 99, 2, nullptr, 0, 0, 1, 1},
    {9, "RETRIES", 3, PT_INTEGER, -5, 100, 3, nullptr, 0, 0, 1, 1},
    {10, "SECRET", 0, PT_STRING, 0, 64, 0, dfltText, 0, 0, 0, 0},
    {11, "STOP", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {12, "STATUS", 0, PT_COMMAND, 0, 0, 0, nullptr, 0, 0, 0, 0},
    {13, "HIDDENFLAG", 6, PT_BOOLEAN, 0, 0, 1, nullptr, 1, 0, 0, 1},
    {14, "OLDCONN", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {15, "ONECTX", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 1, 0, 1, 0},
    {16, "QUEUEING", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 0, 0, 1, 0},
    {17, "APPID", 0, PT_INTEGER, 0, 17, 17, nullptr, 0, 0, 1, 0},
    {18, "NOTE", 0, PT_STRING, 0, 4096, 0, nullptr, 0, 0, 1, 1},
};

// Extension strings of the runtime's numbers from 8000 up, as a replication
// program registers them; they stay alive for the process.
const char* sampleExtensions[] = {
    "KIV8000E \"$1\" : \"$2\" : The list entry \"$3\" is not linked consistently in list \"$4\".",
    "KIV8006I \"$1\" : \"$2\" : Thread message \"$3\" number \"$4\".",
    "KIV8053E \"$1\" : \"$2\" : The thread received the signal \"$3\"; its stack is dumped into \"$4\".",
    "KIV8999I $1",
    "KIV9011W The value \"$1\" is not set: \"$2\".",
    "KIV9012I $1 $2 $3 $4 $5 $6 $7 $8 $9",
    "KIV9013I Table writer \"$1\" message \"$2\".",
    nullptr,
};

const char kUsage[] = "Usage: kivsample DATABASE=name QUALIFIER=name [parameters]\n";

std::vector<std::string> splitValues(const std::string& s) {
    std::vector<std::string> v;
    if (s.empty()) return v;
    size_t start = 0;
    for (;;) {
        size_t bar = s.find('|', start);
        v.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return v;
}

void msgWithValues(int number, int where, int count, const std::vector<std::string>& v) {
    const char* p[12];
    for (int k = 0; k < 12; ++k) p[k] = k < static_cast<int>(v.size()) ? v[k].c_str() : "";
    ML_MsgToLog(number, "kivsample::script", where, nullptr, nullptr, count, p[0], p[1], p[2],
                p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]);
}

struct ThreadJob {
    int index;
    int count;
};

void* threadBody(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    for (int k = 0; k < job->count; ++k) {
        char t[16], n[16];
        std::snprintf(t, sizeof t, "T%d", job->index);
        std::snprintf(n, sizeof n, "%d", k);
        ML_MsgToLog(8006, "kivsample::thread", 1, nullptr, nullptr, 2, t, n);
    }
    return nullptr;
}

void dbMessage(const std::string& alias, int where) {
    sqlca ca{};
    char name[32];
    std::snprintf(name, sizeof name, "%s", alias.c_str());
    sqla_setdata_list v{name, nullptr, SQL_TYP_CSTR, sizeof name};
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, 1, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, 1, &v, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    ML_DbMsg("kivsample::db", alias.c_str(), "CONNECT", &ca, "CONNECT TO", nullptr, where, 0,
             nullptr, nullptr);
}

// The next line of the script from standard input; false at its end.  The
// wait for input is a point safe to leave: a signal that comes while the
// program waits for its next line goes to the main thread's recovery from
// there, and one recorded during a command is taken there.  Lines read but
// not yet run stay for the script after a recovery.
bool nextLine(std::string& line) {
    static std::string unread;
    static bool ended = false;
    for (;;) {
        const size_t end = unread.find('\n');
        if (end != std::string::npos) {
            line = unread.substr(0, end);
            unread.erase(0, end + 1);
            return true;
        }
        if (ended) {
            if (unread.empty()) return false;
            line.swap(unread);
            unread.clear();
            return true;
        }
        // What the script has printed goes out before the wait, as a read
        // of the standard input stream would flush it.
        std::cout.flush();
        std::fflush(stdout);
        char buffer[4096];
        recoveryMgr* m = findRcvyMgr();
        if (m) m->erSafeBegin();
        const ssize_t n = read(0, buffer, sizeof buffer);
        const int error = errno;
        if (m) m->erSafeEnd();
        if (n < 0 && error == EINTR) continue;
        if (n <= 0) ended = true;
        else unread.append(buffer, static_cast<size_t>(n));
    }
}

void runScript(msgLogger* ml) {
    std::string line;
    while (nextLine(line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::string rest;
        auto tail = [&]() {
            std::getline(in, rest);
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            return rest;
        };
        if (cmd == "msg") {
            int n, w;
            in >> n >> w;
            auto v = splitValues(tail());
            msgWithValues(n, w, static_cast<int>(v.size()), v);
        } else if (cmd == "msgc") {
            int n, w, c;
            in >> n >> w >> c;
            msgWithValues(n, w, c, splitValues(tail()));
        } else if (cmd == "free") {
            int w;
            in >> w;
            ML_MsgToLog(-1, "kivsample::script", w, tail().c_str(), nullptr, 0);
        } else if (cmd == "compose") {
            int n;
            in >> n;
            auto v = splitValues(tail());
            char storage[sizeof(msgdesc_t) + 1024];
            auto* d = reinterpret_cast<msgdesc_t*>(storage);
            d->capacity = 1024;
            msgExtParms ext;
            ext.buffer = d;
            ext.composeOnly = 1;
            const char* p[9];
            for (int k = 0; k < 9; ++k) p[k] = k < static_cast<int>(v.size()) ? v[k].c_str() : "";
            ML_MsgToLog(n, "kivsample::compose", 1, nullptr, &ext, static_cast<int>(v.size()),
                        p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
            std::printf("composed: %s\n", d->text);
            std::fflush(stdout);
        } else if (cmd == "trcback") {
            std::string callee;
            int code;
            in >> callee >> code;
            std::string text = tail();
            ML_TrcBackMsg("kivsample::script", callee.c_str(), code,
                          text.empty() ? nullptr : text.c_str());
        } else if (cmd == "db") {
            std::string alias;
            int w;
            in >> alias >> w;
            dbMessage(alias, w);
        } else if (cmd == "zq") {
            std::string call, object;
            int reason, check;
            in >> call >> reason >> object >> check;
            ML_ZqMsg("kivsample::zq", call.c_str(), reason, object.c_str(), "ignored", check);
        } else if (cmd == "threads") {
            int n, k;
            in >> n >> k;
            std::vector<pthread_t> ids(static_cast<size_t>(n));
            std::vector<ThreadJob> jobs(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                jobs[static_cast<size_t>(i)] = {i, k};
                pthread_create(&ids[static_cast<size_t>(i)], nullptr, threadBody,
                               &jobs[static_cast<size_t>(i)]);
            }
            for (pthread_t id : ids) pthread_join(id, nullptr);
        } else if (cmd == "proc") {
            long ms;
            in >> ms;
            std::printf("proc: %d\n", ml->procOneFromMsgQ(ms));
            std::fflush(stdout);
        } else if (cmd == "flush") {
            ml->disableAndFlush();
        } else if (cmd == "enable") {
            ml->reEnable("kivsample::script");
        } else if (cmd == "stats") {
            ml->queue().printAverageLatency();
            std::fflush(stdout);
        } else if (cmd == "hdr") {
            int n;
            in >> n;
            auto v = splitValues(tail());
            const char* p[9];
            for (int k = 0; k < 9; ++k) p[k] = k < static_cast<int>(v.size()) ? v[k].c_str() : nullptr;
            ml->putKivMsg(n, MD_GENHDR, "kivsample::hdr", " ", p[0], p[1], p[2], p[3], p[4], p[5],
                          p[6], p[7], p[8], nullptr);
        } else if (cmd == "print") {
            pKivParm->printParms();
        } else if (!runSkeletonCommand(cmd, in) && !runMsgTableCommand(cmd, in)) {
            std::printf("unknown command %s\n", cmd.c_str());
            std::fflush(stdout);
        }
    }
}

}  // namespace

// The script's "|"-separated values, for the commands of the other files.
std::vector<std::string> sampleValues(const std::string& s) { return splitValues(s); }

int main(int argc, char** argv) {
    int rc = 0;
    pKivParm = new kivParmClass(sampleRows, sizeof sampleRows / sizeof sampleRows[0], &rc);
    if (rc != 0) return 1;
    pKivParm->usageText = kUsage;

    int positional = 0;
    // "?" first asks for the usage text alone.
    if (argc < 2 || std::strcmp(argv[1], "?") != 0)
        rc = pKivParm->getPositionalDBName(argc - 1, argv + 1, &positional);
    std::vector<char*> args(argv, argv + argc);
    if (positional) args.erase(args.begin() + 1);
    if (rc == 0) rc = pKivParm->processCommandLine(static_cast<long>(args.size()), args.data());

    msgLogger* ml = createMsgLogger(static_cast<mlAppID>(pKivParm->getInt(17)),
                                    pKivParm->getBool(16));
    if (ml == nullptr) return 2;
    pML = ml;
    ml->setStdoutFlag(static_cast<uint32_t>(pKivParm->getBool(4)));
    ml->setQualifier(pKivParm->getString(2));
    ml->setMsgOutLog(pKivParm->getString(3), "kivsample.log");
    ml->addMsgCatExtensions(sampleExtensions);
    if (rc != 0) {
        std::fprintf(stderr, "kivsample: command line result %d\n", rc);
        return rc & 255;
    }
    // The main thread's recovery point, in main's own frame.
    volatile int recovered = 0;
    KIV_RECOVERY_POINT(&mainThread, recovered);
    if (recovered) std::printf("main recovered %d\n", recovered);
    runScript(ml);
    ml->disableAndFlush();
    return 0;
}
