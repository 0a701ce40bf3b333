// kivsample_msgtbl.cpp - the sample program's commands for the message
// table:
//
//   dbtable SCHEMA TABLE       setDBTblName
//   oldconn                    the main thread's older-model record connects
//                              to the DATABASE parameter's database
//   xmsg N DEST E1 E2 [v|...]  putKivMsg(N) with destinations DEST and the
//                              extra values E1 and E2 (-1: none)
//   tblthreads N K             N thread objects, each with its own
//                              connection to DATABASE, issue K messages
//                              9013 at once (extra values: thread, number)
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivthread.h"

std::vector<std::string> sampleValues(const std::string& s);

namespace {

// The rest of the line's "|"-separated values.
std::vector<std::string> values(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    size_t s = rest.find_first_not_of(' ');
    return sampleValues(s == std::string::npos ? "" : rest.substr(s));
}

struct TableJob {
    int index;
    int count;
    int rc;
};

// The writers connect before any of them writes and disconnect after all
// wrote, so that only their inserts run at the same time.
pthread_barrier_t connectedAll, writtenAll;

void* tableThread(void* arg) {
    auto* job = static_cast<TableJob*>(arg);
    kivThread t;
    t.init(nullptr, "tblwriter", pKivParm->getString(0), nullptr, nullptr, 0, 0);
    t.ctxHandle.shared = kivThread::oneCtx4Thread;
    kivBindThread(&t);
    if (kivThread::useOldConnections) {
        job->rc = t.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0);
    } else {
        // Each writer's own copy of the database name: a buffer that the
        // threads shared was written by one while another connected with
        // it, which then named no database.
        char db[33];
        std::snprintf(db, sizeof db, "%s", pKivParm->getString(0));
        dbConn* c = t.initConn('D', db, nullptr, 0, -1);
        job->rc = c ? t.connect(c, pKivEnv) : -1;
    }
    pthread_barrier_wait(&connectedAll);
    for (int k = 0; job->rc == 0 && k < job->count; ++k) {
        char a[16], b[16];
        std::snprintf(a, sizeof a, "%d", job->index);
        std::snprintf(b, sizeof b, "%d", k);
        mlExtraParms x;
        x.extra1 = job->index;
        x.extra2 = k;
        pML->putKivMsg(9013, MD_LOG | MD_DBTABLE, "kivsample::tblthread", "tblwriter", a, b,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &x);
    }
    pthread_barrier_wait(&writtenAll);
    if (!kivThread::useOldConnections) t.cleanupConns();
    kivBindThread(nullptr);
    return nullptr;
}

}  // namespace

bool runMsgTableCommand(const std::string& cmd, std::istringstream& in) {
    if (cmd == "dbtable") {
        std::string schema, table;
        in >> schema;
        std::getline(in, table);
        size_t s = table.find_first_not_of(' ');
        table = s == std::string::npos ? "" : table.substr(s);
        if (pML) pML->setDBTblName(schema.c_str(), table.c_str());
    } else if (cmd == "oldconn") {
        std::snprintf(mainThread.ctxRecord.dbName, sizeof mainThread.ctxRecord.dbName, "%s",
                      pKivParm->getString(0));
        std::printf("oldconn %d\n", mainThread.ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0));
    } else if (cmd == "xmsg") {
        int n = 0, dest = 0, e1 = -1, e2 = -1;
        in >> n >> dest >> e1 >> e2;
        auto v = values(in);
        const char* p[9];
        for (int k = 0; k < 9; ++k) p[k] = k < static_cast<int>(v.size()) ? v[k].c_str() : nullptr;
        mlExtraParms x;
        x.extra1 = e1;
        x.extra2 = e2;
        if (pML)
            pML->putKivMsg(n, static_cast<uint16_t>(dest), "kivsample::xmsg", " ", p[0], p[1],
                           p[2], p[3], p[4], p[5], p[6], p[7], p[8], &x);
    } else if (cmd == "tblthreads") {
        int n = 0, k = 0;
        in >> n >> k;
        std::vector<TableJob> jobs(static_cast<size_t>(n > 0 ? n : 0));
        std::vector<pthread_t> ids(jobs.size());
        if (jobs.empty()) {
            std::printf("tblthreads 0 failed\n");
            std::fflush(stdout);
            return true;
        }
        pthread_barrier_init(&connectedAll, nullptr, static_cast<unsigned>(jobs.size()));
        pthread_barrier_init(&writtenAll, nullptr, static_cast<unsigned>(jobs.size()));
        for (size_t i = 0; i < jobs.size(); ++i) {
            jobs[i] = TableJob{static_cast<int>(i), k, 0};
            pthread_create(&ids[i], nullptr, tableThread, &jobs[i]);
        }
        int failed = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            pthread_join(ids[i], nullptr);
            if (jobs[i].rc != 0) ++failed;
        }
        pthread_barrier_destroy(&connectedAll);
        pthread_barrier_destroy(&writtenAll);
        std::printf("tblthreads %d failed\n", failed);
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}
