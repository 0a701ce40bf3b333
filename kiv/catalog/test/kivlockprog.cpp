// kivlockprog.cpp - a small replication-style program for the lock tests:
// it starts as such a program does (parameter table with 0 the database
// and 2 the control schema, environment, message logger, its thread
// records), calls lockPgmInstance on the table given (or "-" for none),
// prints "lock <rc>" and every message as "msg <number> | <values>", and
// when the lock is held runs until a termination signal, then stops its
// threads and prints "stopped".  With the table "=wait" it waits for
// the database instead and prints "wait <rc>".
//
//   kivlockprog DATABASE SCHEMA TABLE old|new
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TestParms.h"
#include "kivdbhooks.h"
#include "kivenv.h"
#include "kivlock.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivrecovery.h"
#include "kivthread.h"
#include "ordlist.h"
#include "ossTime.h"

namespace {

std::mutex outLock;

class PrintingLogger : public msgLoggerU {
public:
    PrintingLogger() : msgLoggerU(static_cast<mlAppID>(1), 0) {}
    void putMsgToStdout(kivMessage* m) override {
        m->doneBits |= MD_STDOUT | MD_STDOUT_VERBOSE;
        std::lock_guard<std::mutex> g(outLock);
        int n = m->number;
        std::printf("msg %d", n);
        for (int k = 0; k < m->valueCount; ++k) std::printf(" | %s", m->values[k]);
        std::printf("\n");
        std::fflush(stdout);
    }
    void setDestBits(kivMessage* m) override { m->destinations = MD_STDOUT; }
    void writeStderr(kivMessage*) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kivlockprog DATABASE SCHEMA TABLE old|new\n");
        return 2;
    }
    std::vector<parmStruct> rows = testParmRows(26);
    int rc = 0;
    pKivParm = new kivParmClass(rows.data(), 26, &rc);
    if (rc != 0) return 3;
    pKivParm->setParm(0, argv[1], PO_COMMANDLINE);
    pKivParm->setParm(2, argv[2], PO_COMMANDLINE);
    pML = new PrintingLogger;
    kivInstallDbReportHooks();
    rc = mainThread.prologue();
    if (rc != 0) {
        std::printf("prologue %d\n", rc);
        return 4;
    }
    std::memcpy(pKivEnv->rib.programName, "kivlockprog", 12);
    pKivEnv->rib.version = 9;
    pKivEnv->rib.release = 7;
    pKivEnv->rib.modification = 4;
    pKivEnv->setEnvInstPath();
    pKivEnv->setEnvNamePrefix("kivlockprog");
    kivThread::useOldConnections = std::strcmp(argv[4], "old") == 0 ? 1 : 0;
    kivThread::connectionTypeSet = 1;
    // The program's thread list lives until the process ends.
    static OrdList* const threads = new OrdList("threads");
    if (std::strcmp(argv[3], "=wait") == 0) {
        // The program has lost its database: wait for it or for a stop.
        // The engine asks through the main thread's connection.
        if (kivThread::useOldConnections) {
            std::snprintf(mainThread.ctxRecord.dbName, sizeof mainThread.ctxRecord.dbName, "%s", argv[1]);
            std::printf("connect %d\n", mainThread.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0));
        } else {
            dbConn* c = mainThread.initConn('D', argv[1], nullptr, 0, -1);
            std::printf("connect %d\n", c ? mainThread.connect(c, pKivEnv) : -1);
        }
        rc = waitForDBMSRecoveryOrProgramStop(&mainThread, nullptr);
        std::lock_guard<std::mutex> g(outLock);
        std::printf("wait %d\n", rc);
        std::fflush(stdout);
        mainThread.cleanupConns();
        return 0;
    }
    char table[200];
    std::snprintf(table, sizeof table, "%s", argv[3]);
    rc = lockPgmInstance(threads, std::strcmp(argv[3], "-") == 0 ? nullptr : table, nullptr);
    {
        std::lock_guard<std::mutex> g(outLock);
        std::printf("lock %d\n", rc);
        std::fflush(stdout);
    }
    if (rc != 0) return 1;
    // The lock thread takes the termination signals and sets the stop flag.
    while (EHstop == 0) ossSleep(50);
    stopAllThreads(threads);
    std::printf("stopped\n");
    std::fflush(stdout);
    return 0;
}
