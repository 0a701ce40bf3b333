// kivmsgtbl.cpp - the message table writer: one row per message into the
// program's message table through the calling thread's control connection
// (or, in the older connection model, its connection record) and the
// statement manager, committed at once.
//
// The insert statement and its descriptor are built once per process by the
// first message that gets that far and shared by every logger and thread.
// Building, filling and executing the insert and its commit or rollback run
// under one process-wide lock, so the descriptor points at one message's
// values at a time and the rows of two messages never mix.  Failures are
// reported to the log file only; the row is then lost.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "kivbind.h"
#include "kivheldlocks.h"
#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivmsgtbl.h"
#include "kivsqlstmt.h"
#include "kivthread.h"
#include "kivutil.h"
#include "ossTime.h"
#include "sqlda.h"

namespace {

long systemSeconds() { return ossTimeGetUTC(nullptr); }

std::atomic<kivMsgTblClock> clockFn{&systemSeconds};

// SQLDA codes of the columns: type << 16 | length.
constexpr unsigned kSeverityCol = 452u << 16 | 8;
constexpr unsigned kTimeCol = 392u << 16 | 26;
constexpr unsigned kTextCol = 448u << 16 | 1024;
constexpr unsigned kQualifierCol = 452u << 16 | 18;
constexpr unsigned kExtraCol = 497u << 16 | 4;

constexpr int kTextMax = 1024;
constexpr int kRetries = 10;

// The writer's process-wide state.
struct TableWriter {
    std::mutex lock;
    char statement[501] = {};
    snapDA da;
    int columns = 0;
    char qualifier[19] = {};
    int lastReportedRc = 0;
    bool insertFailReported = false;
    // One statement handle variable per statement manager (each thread's
    // connection has its own manager).
    std::map<sqlStmtMgr*, sqlStmtHandle*> handles;
};

TableWriter& writer() {
    static TableWriter w;
    return w;
}

// Set while this thread runs the writer: a message issued meanwhile (by a
// commit, rollback or reconnect that reports its failure) is not written
// to the table, since it would run inside the failing unit of work and
// repoint the shared descriptor under the row being written.
thread_local bool inWriter = false;

const char* severityWord(char severity) {
    switch (severity) {
        case 'I': return "INFO    ";
        case 'W': return "WARNING ";
        case 'E': return "ERROR   ";
        default: return "NULL    ";
    }
}

// The row values of one message, pointed at by the descriptor.
struct RowValues {
    char severity[8];
    char time[26];
    struct {
        uint16_t length;
        char data[kTextMax];
    } text;
    int32_t extra[2];
    int16_t indicator[2];
};

bool throttled(int32_t lostSqlcode, int32_t connected, long lastAttempt, long& now) {
    if (lostSqlcode != -968 && lostSqlcode != -289 && lostSqlcode != -904 && connected) return false;
    now = clockFn.load()();
    return now - lastAttempt < kMsgTblReconnectWait;
}

}  // namespace

void kivSetMsgTblClock(kivMsgTblClock clock) { clockFn.store(clock ? clock : &systemSeconds); }

bool kivMsgTblNamePartOk(const char* name) {
    if (name == nullptr || name[0] == 0) return false;
    if (name[0] == '"') {
        char copy[260];
        if (std::strlen(name) >= sizeof copy) return false;
        std::strcpy(copy, name);
        int length = 0;
        return quoteCheck(copy, &length) == 0 && length > 0;
    }
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
    return true;
}

int msgLoggerU::writeDbRec(kivMessage* m) {
    if (inWriter) return 0;
    kivThread* t = findThread();
    if (t == nullptr) return 0;
    TableWriter& w = writer();
    inWriter = true;
    struct Leave {
        ~Leave() { inWriter = false; }
    } leave;

    const bool old = kivThread::useOldConnections != 0;
    dbConn* conn = nullptr;
    dbConnection* rec = nullptr;
    sqlStmtMgr* mgr = nullptr;
    char letter = 0;
    if (!old) {
        conn = t->getThrdCtlConn();
        if (conn == nullptr) return 0;
        mgr = conn->getSqlStmtMgr();
        long now = 0;
        if (throttled(conn->lastLostSqlcode, conn->connected, conn->lastReconnect, now)) return 0;
        if (!conn->connected && t->connect(conn, nullptr) != 0) {
            conn->lastReconnect = now;
            return 0;
        }
        letter = conn->rib.dbPlatform;
    } else {
        rec = &t->ctxRecord;
        if (rec->stmtMgr == nullptr) {
            rec->stmtMgr = new (std::nothrow) zurSqlStmtMgr(nullptr);
            if (rec->stmtMgr == nullptr) {
                char size[24];
                std::snprintf(size, sizeof size, "%lu",
                              static_cast<unsigned long>(sizeof(zurSqlStmtMgr)));
                ML_MsgToLog(543, "dbConnection::getSqlStmtMgr", 1, nullptr, nullptr, 2, size,
                            "zurSqlStmtMgr");
            }
            bindZurSqlStmt(rec->rib);
        }
        mgr = rec->stmtMgr;
        long now = 0;
        if (throttled(rec->lostSqlcode, rec->connected, rec->lastReconnect, now)) return 0;
        if (!rec->connected && rec->dbConnectCtx(nullptr, nullptr, 0) != 0) {
            rec->lastReconnect = now;
            return 0;
        }
        letter = rec->rib.dbPlatform;
    }
    if (mgr == nullptr || tableName[0] == 0) return 0;

    // The thread's own connection is settled; from here on the shared
    // statement, descriptor and report flags are used.
    std::lock_guard<std::mutex> guard(w.lock);
    kivHeldLock held;

    if (w.da.da == nullptr) {
        // Built once: later table names, qualifiers or servers change
        // nothing.  An application id without a table shape writes nothing.
        std::snprintf(w.qualifier, sizeof w.qualifier, "%-18.18s", qualifier);
        switch (appId) {
            case 1:
                w.da.initialize(3, kSeverityCol, kTimeCol, kTextCol);
                w.columns = 3;
                break;
            case 2:
            case 7:
                w.da.initialize(4, kQualifierCol, kTimeCol, kSeverityCol, kTextCol);
                w.columns = 4;
                break;
            case 5:
            case 6:
                w.da.initialize(5, kSeverityCol, kTimeCol, kTextCol, kExtraCol, kExtraCol);
                w.columns = 5;
                break;
            default:
                return 0;
        }
        if (w.da.da == nullptr) {
            w.columns = 0;
            return 0;
        }
        static const char* const marks[2][3] = {
            {"INSERT INTO %s VALUES (?, ?, ?) ", "INSERT INTO %s VALUES (?, ?, ?, ?) ",
             "INSERT INTO %s VALUES (?, ?, ?, ?, ?) "},
            {"INSERT INTO %s VALUES (:1, :2, :3) ", "INSERT INTO %s VALUES (:1, :2, :3, :4) ",
             "INSERT INTO %s VALUES (:1, :2, :3, :4, :5) "}};
        const int k = w.columns - 3;
        if (letter == 'D' || letter == 'Z')
            std::snprintf(w.statement, sizeof w.statement, marks[0][k], tableName);
        else if (!old && letter == 'O')
            std::snprintf(w.statement, sizeof w.statement, marks[1][k], tableName);
    }
    if (w.columns == 0) return 0;

    RowValues row;
    std::memcpy(row.severity, severityWord(m->severity), 8);
    std::memcpy(row.time, m->timeText, 26);
    const char* text = m->text ? m->text : "";
    size_t n = strnlen(text, kTextMax);
    if (n == 0 && letter == 'O') {
        text = " ";
        n = 1;
    }
    row.text.length = static_cast<uint16_t>(n);
    std::memcpy(row.text.data, text, n);
    for (int k = 0; k < 2; ++k) {
        row.extra[k] = m->extra[k];
        row.indicator[k] = m->extra[k] == -1 ? -1 : 0;
    }
    sqlvar* v = w.da.da->sqlvar;
    auto point = [](sqlvar& var, void* data, int16_t* ind) {
        var.sqldata = static_cast<char*>(data);
        var.sqlind = ind;
    };
    if (w.columns == 4) {
        point(v[0], w.qualifier, nullptr);
        point(v[1], row.time, nullptr);
        point(v[2], row.severity, nullptr);
        point(v[3], &row.text, nullptr);
    } else {
        point(v[0], row.severity, nullptr);
        point(v[1], row.time, nullptr);
        point(v[2], &row.text, nullptr);
        if (w.columns == 5) {
            point(v[3], &row.extra[0], &row.indicator[0]);
            point(v[4], &row.extra[1], &row.indicator[1]);
        }
    }

    auto rollback = [&] {
        if (old) dbRollback();
        else if (conn->connected) conn->dbRollback();
    };
    sqlStmtHandle*& handle = w.handles[mgr];
    sqlStmtInfoStruct info;
    info.reset();
    int rc = 0;
    for (int retries = 0;; ++retries) {
        // An unknown server letter has no statement text: every insert
        // fails as one that found no statement slot.
        if (w.statement[0] == 0) {
            rc = 6005;
            break;
        }
        rc = mgr->execDML(w.statement, &handle, info, w.da.da, 3);
        if (rc != 915 || retries >= kRetries) break;
        rollback();
    }
    if (rc == 0) {
        w.lastReportedRc = 0;
        w.insertFailReported = false;
        if (old) {
            dbCommit();
            rec->lostSqlcode = 0;
        } else {
            conn->dbCommit();
        }
        return 0;
    }
    if (rc != 6005 && rc != w.lastReportedRc) {
        char line[1200];
        std::snprintf(line, sizeof line,
                      "Return code %d occurred during execDML, SQL code is %d, error message is: %.1024s",
                      rc, info.sqlcode, info.tokens);
        putKivMsg(8999, MD_LOG, "writeDbRec", "", line, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr);
        w.lastReportedRc = rc;
    }
    if (!w.insertFailReported) {
        char line[300];
        std::snprintf(line, sizeof line, "Cannot insert messages to %.200s until a previous error clears",
                      tableName);
        putKivMsg(8999, MD_LOG, "writeDbRec", "", line, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr);
        w.insertFailReported = true;
    }
    if (rc != 801) rollback();
    // A lost connection, or a server out of a resource (-904, -968, -289),
    // marks the connection, so that the following messages reconnect under
    // the throttle instead of failing one by one.
    if (rc != 6005 && rc != 801) {
        const int code = info.sqlcode;
        const bool resource = code == -904 || code == -968 || code == -289;
        if (old) {
            if (!curDbConError(&info.sqlca) && resource) {
                rec->connected = 0;
                rec->lostSqlcode = code;
            }
        } else if (!conn->chkDbMsgConnErr(info) && resource) {
            conn->connected = 0;
            conn->lastLostSqlcode = code;
        }
    }
    return 0;
}
