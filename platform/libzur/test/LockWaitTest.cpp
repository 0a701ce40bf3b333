// LockWaitTest.cpp - LOCKTIMEOUT as a statement meets a lock held by another
// connection: a value beyond what the engine's busy timeout can count in
// milliseconds waits the longest time it can, never fails at once; DDL, and
// a write after a read in a unit of work that has written nothing, wait for
// the lock on every road.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliCalls.h"
#include "EsqlCalls.h"
#include "ZurTest.h"
#include "zurenv.h"

namespace {

// Whether the task is asleep in a sleep call (the engine's wait for a lock
// sleeps between its tries): its /proc syscall line starts with the number
// of nanosleep or clock_nanosleep.
bool sleepingAt(const std::string& procSyscall) {
    std::ifstream f(procSyscall);
    long number = -1;
    if (!(f >> number)) return false;
#if defined(__x86_64__)
    return number == 35 || number == 230;
#elif defined(__aarch64__)
    return number == 101 || number == 115;
#else
    return number >= 0;
#endif
}

bool sleeping(pid_t pid) { return sleepingAt("/proc/" + std::to_string(pid) + "/syscall"); }

// A LOCKTIMEOUT per row; each must make a second connection wait for the
// lock rather than answer -911 at once.
TEST(LockWaitTest, LockTimeoutBeyondTheBusyTimeoutWaits) {
    const char* const kTimeouts[] = {"2147484", "99999999999999999", "-1"};
    for (const char* timeout : kTimeouts) {
        SCOPED_TRACE(std::string("LOCKTIMEOUT=") + timeout);
        zurtest::TempInstance inst;
        inst.createDatabase("TGT");
        zurtest::writeFile(inst.path() + "/databases/TGT/db.cfg", std::string("LOCKTIMEOUT=") + timeout + "\n");
        ASSERT_EQ(inst.run("TGT", "CREATE TABLE APP.T (K INTEGER)").exitCode, 0);
        esql::Module holder;
        ASSERT_EQ(holder.connect("TGT").sqlcode, 0);
        ASSERT_EQ(holder.immediate("LOCK TABLE APP.T IN EXCLUSIVE MODE").sqlcode, 0);
        zurtest::PipedProcessOptions o;
        o.env["ZUR_INSTANCE"] = inst.path();
        zurtest::PipedProcess writer({zurtest::buildPath("platform/libzur/zuradm"), "sql", "TGT", "-"}, o);
        ASSERT_TRUE(writer.writeOnce("INSERT INTO APP.T VALUES (1)"));
        writer.closeInput();
        // The writer either waits for the lock (asleep between its tries)
        // or has ended: a bounded number of looks, a millisecond apart.
        bool waits = false;
        for (int look = 0; look < 60000 && writer.running() && !(waits = sleeping(writer.pid())); ++look)
            usleep(1000);
        EXPECT_TRUE(waits) << "the writer ended without waiting for the lock";
        ASSERT_EQ(holder.commit().sqlcode, 0);
        const zurtest::ProcessResult r = writer.wait(60);
        EXPECT_EQ(r.exitCode, 0);
        holder.reset();
        const zurtest::ProcessResult rows = inst.run("TGT", "SELECT K FROM APP.T");
        EXPECT_EQ(rows.out, "1\n");
    }
}

// A second process that holds the database's write lock (LOCK TABLE ... IN
// EXCLUSIVE MODE in a unit of work it leaves open) until it is told to let
// go; it then commits and ends.
class WriteLockHolder {
public:
    WriteLockHolder(const std::string& alias, const std::string& table) {
        if (pipe(ready_) != 0 || pipe(go_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready_[0]);
            close(go_[1]);
            // A context of its own: nothing of the parent's connections is used.
            void* ctx = nullptr;
            sqlca ca;
            if (sqleBeginCtx(&ctx, ZUR_CTX_BEGIN_ALL, nullptr, &ca) != 0) _exit(1);
            esql::Module m;
            if (m.connect(alias).sqlcode != 0) _exit(2);
            if (m.immediate("LOCK TABLE " + table + " IN EXCLUSIVE MODE").sqlcode != 0) _exit(3);
            char b = 'h';
            if (write(ready_[1], &b, 1) != 1) _exit(4);
            (void)!read(go_[0], &b, 1);  // a byte, or the parent's end
            _exit(m.commit().sqlcode == 0 ? 0 : 5);
        }
        close(ready_[1]);
        close(go_[0]);
    }
    ~WriteLockHolder() { letGo(); }
    // Whether it holds the lock (it says so within a bounded time).
    bool holds() {
        if (pid_ <= 0) return false;
        pollfd p{ready_[0], POLLIN, 0};
        char b = 0;
        return poll(&p, 1, 60000) == 1 && read(ready_[0], &b, 1) == 1 && b == 'h';
    }
    // Lets go of the lock; its exit status (0: it committed).
    int letGo() {
        if (pid_ <= 0) return -1;
        const char b = 'g';
        (void)!write(go_[1], &b, 1);
        close(go_[1]);
        close(ready_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

enum class Road { CliUnitOfWork, CliAutocommit, EmbeddedImmediate, EmbeddedOnCliConnection, Zuradm };

const char* roadName(Road r) {
    switch (r) {
        case Road::EmbeddedOnCliConnection: return "embedded EXECUTE IMMEDIATE on a call-level connection";
        case Road::CliUnitOfWork: return "call-level, autocommit off";
        case Road::CliAutocommit: return "call-level, autocommit on";
        case Road::EmbeddedImmediate: return "embedded EXECUTE IMMEDIATE";
        case Road::Zuradm: return "zuradm sql";
    }
    return "";
}

// Each '%' of a text replaced by the number.
std::string numbered(const std::string& text, int n) {
    std::string out;
    for (char ch : text) out += ch == '%' ? std::to_string(n) : std::string(1, ch);
    return out;
}

// What a statement run in a thread did, while another process holds the lock.
struct Runner {
    std::atomic<pid_t> task{0};  // set just before the statement that meets the lock
    std::atomic<bool> returned{false};
    int sqlcode = 1;
};

enum class Seen { Waiting, Returned, Neither };

// Bounded look for either state: the statement is asleep waiting for the
// lock, or it has returned.
Seen watch(const std::function<bool()>& asleep, const std::function<bool()>& ended) {
    for (int look = 0; look < 60000; ++look) {
        if (ended()) return Seen::Returned;
        if (asleep()) return Seen::Waiting;
        usleep(1000);
    }
    return Seen::Neither;
}

// The statements before the one that meets the lock, in the same unit of
// work: "read:Q" runs query Q to its end and closes it, "open:Q" leaves
// Q's cursor open, unfetched; "iso:N" (call-level only) sets the
// connection's SQL_ATTR_TXN_ISOLATION to N; "bound:RR" (embedded only,
// first) runs every statement under a package bound with isolation RR;
// anything else is run as it is.
// With embedded, the statement is run by embedded SQL's EXECUTE IMMEDIATE
// on the call-level connection (the thread's current one).  A cursor left
// open before it is closed when it answers -911.
int runCli(const std::string& alias, bool autocommit, const std::vector<std::string>& before,
           const std::string& statement, Runner& r, bool embedded = false) {
    CliSession s(alias);
    if (!autocommit) {
        EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
    }
    SQLHSTMT reader = s.stmt(), cursor = s.stmt(), writer = s.stmt();
    auto exec = [](SQLHSTMT st, const std::string& text) {
        std::string t = text;
        return SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS);
    };
    bool opened = false;
    for (const std::string& b : before) {
        if (b.rfind("iso:", 0) == 0) {
            EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION,
                                        reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(std::stoi(b.substr(4)))), 0),
                      SQL_SUCCESS);
            continue;
        }
        const bool read = b.rfind("read:", 0) == 0, open = b.rfind("open:", 0) == 0;
        const std::string text = read || open ? b.substr(5) : b;
        EXPECT_EQ(exec(open ? cursor : reader, text), SQL_SUCCESS) << text;
        opened = opened || open;
        if (read) {
            SQLRETURN f;
            while ((f = SQLFetch(reader)) == SQL_SUCCESS) {
            }
            EXPECT_EQ(f, SQL_NO_DATA) << text;
            EXPECT_EQ(SQLCloseCursor(reader), SQL_SUCCESS);
        }
    }
    r.task = static_cast<pid_t>(syscall(SYS_gettid));
    int code = 0;
    if (embedded) {
        esql::Module m;
        code = m.immediate(statement).sqlcode;
    } else {
        const SQLRETURN ret = exec(writer, statement);
        code = ret == SQL_SUCCESS ? 0 : ret == SQL_NO_DATA ? 100 : diag(SQL_HANDLE_STMT, writer).native;
    }
    if (code == -911 && opened) {
        EXPECT_EQ(SQLFetch(cursor), SQL_ERROR) << "the cursor was not closed with the unit of work";
        EXPECT_EQ(diag(SQL_HANDLE_STMT, cursor).state, "24000");
    }
    if (!autocommit) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, code >= 0 ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS);
    }
    return code;
}

// The package every statement of a "bound:RR" case runs under, bound with
// isolation RR (on the thread's connection).
sqlca bindRepeatableReadPackage() {
    const char* instance = std::getenv("ZUR_INSTANCE");
    zurtest::writeFile(std::string(instance ? instance : ".") + "/bnd/lwrr.bnd",
                       "ZURBND 1\nPACKAGE NULLID LWRR TESTTOKN\n");
    struct {
        sqlopt_header h;
        sqlopt_option o[1];
    } opts{};
    opts.h.allocated = 1;
    opts.h.used = 1;
    opts.o[0] = {SQL_ISO_OPT, 0, 0};  // 0: RR
    sqlca ca;
    sqlabndx("lwrr.bnd", nullptr, reinterpret_cast<sqlopt*>(&opts), &ca);
    return ca;
}

int runEmbedded(const std::string& alias, const std::vector<std::string>& before, const std::string& statement,
                Runner& r) {
    const bool boundRR = !before.empty() && before.front() == "bound:RR";
    auto module = boundRR ? std::make_unique<esql::Module>("NULLID", "LWRR", "TESTTOKN") : std::make_unique<esql::Module>();
    esql::Module& m = *module;
    EXPECT_EQ(m.connect(alias).sqlcode, 0);
    for (const std::string& b : before) {
        if (b == "bound:RR") continue;
        if (b.rfind("read:", 0) == 0) {
            sqlca last;
            m.column(2, b.substr(5), &last);
            EXPECT_EQ(last.sqlcode, 100) << b;
        } else if (b.rfind("open:", 0) == 0) {
            EXPECT_EQ(m.prepare(3, b.substr(5)).sqlcode, 0) << b;
            EXPECT_EQ(m.open(3).sqlcode, 0) << b;
        } else {
            EXPECT_EQ(m.immediate(b).sqlcode, 0) << b;
        }
    }
    r.task = static_cast<pid_t>(syscall(SYS_gettid));
    const int code = m.immediate(statement).sqlcode;
    EXPECT_EQ((code >= 0 ? m.commit() : m.rollback()).sqlcode, 0);
    m.reset();
    return code;
}

struct LockCase {
    const char* name;
    const char* setup;                // run first, committed ('%': the case's number)
    std::vector<const char*> before;  // in the unit of work, before the statement
    const char* statement;            // the statement that meets the other process's lock
    bool waits;                       // true: waits, then 0; false: -911 at once, rolled back
    const char* check;                // its outcome, looked at after both have ended
    const char* expected;
};

// Runs each case on each road: another process holds the write lock; the
// statement either waits for it (has not returned while the lock is held,
// then answers 0 once the holder has committed) or, where waiting would
// lose what the unit of work holds, answers -911 at once.
// With bindPackage, the package of the "bound:RR" cases is bound first.
void runLockCases(const std::vector<LockCase>& cases, const std::vector<Road>& roads, bool bindPackage = false) {
    zurtest::TempInstance inst;
    inst.createDatabase("LW");
    zurtest::writeFile(inst.path() + "/databases/LW/db.cfg", "LOCKTIMEOUT=-1\n");
    ASSERT_EQ(inst.run("LW", "CREATE TABLE APP.HELD (K INTEGER); CREATE TABLE APP.W (K INTEGER)").exitCode, 0);
    if (bindPackage) {
        esql::Module binder;
        ASSERT_EQ(binder.connect("LW").sqlcode, 0);
        ASSERT_EQ(bindRepeatableReadPackage().sqlcode, 0);
        ASSERT_EQ(binder.commit().sqlcode, 0);
        binder.reset();
    }
    int number = 0;
    for (Road road : roads) {
        for (const LockCase& c : cases) {
            ++number;
            SCOPED_TRACE(std::string(roadName(road)) + ": " + c.name);
            if (*c.setup) {
                const zurtest::ProcessResult set = inst.run("LW", numbered(c.setup, number));
                ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
            }
            std::vector<std::string> before;
            for (const char* b : c.before) before.push_back(numbered(b, number));
            const std::string statement = numbered(c.statement, number);
            WriteLockHolder holder("LW", "APP.HELD");
            ASSERT_TRUE(holder.holds());
            Seen seen;
            int sqlcode = 1;
            if (road == Road::Zuradm) {
                std::string script;
                for (const std::string& b : before) script += (b.rfind("read:", 0) == 0 ? b.substr(5) : b) + ";\n";
                script += statement + "\n";
                zurtest::PipedProcessOptions o;
                o.env["ZUR_INSTANCE"] = inst.path();
                zurtest::PipedProcess p({zurtest::buildPath("platform/libzur/zuradm"), "sql", "LW", "-"}, o);
                ASSERT_TRUE(p.writeOnce(script));
                p.closeInput();
                seen = watch([&] { return sleeping(p.pid()); }, [&] { return !p.running(); });
                EXPECT_EQ(holder.letGo(), 0);
                const zurtest::ProcessResult end = p.wait(60);
                sqlcode = end.exitCode == 0 ? 0 : -1;
            } else {
                Runner r;
                std::thread t([&] {
                    r.sqlcode = road == Road::EmbeddedImmediate
                                    ? runEmbedded("LW", before, statement, r)
                                    : runCli("LW", road == Road::CliAutocommit, before, statement, r,
                                             road == Road::EmbeddedOnCliConnection);
                    r.returned = true;
                });
                seen = watch(
                    [&] {
                        const pid_t task = r.task;
                        return task && sleepingAt("/proc/self/task/" + std::to_string(task) + "/syscall");
                    },
                    [&] { return r.returned.load(); });
                const bool returnedWhileHeld = r.returned;
                const int codeWhileHeld = returnedWhileHeld ? r.sqlcode : 1;
                EXPECT_EQ(holder.letGo(), 0);
                t.join();
                sqlcode = r.sqlcode;
                if (!c.waits) {
                    EXPECT_EQ(codeWhileHeld, -911) << "returned while the lock was held: " << returnedWhileHeld;
                }
            }
            if (c.waits) {
                EXPECT_EQ(seen, Seen::Waiting) << "the statement did not wait for the other process's lock";
                EXPECT_EQ(sqlcode, 0);
            } else {
                EXPECT_EQ(seen, Seen::Returned);
                EXPECT_EQ(sqlcode, -911);
            }
            const zurtest::ProcessResult out = inst.run("LW", numbered(c.check, number));
            EXPECT_EQ(out.out, c.expected) << out.err;
        }
    }
}

// DDL takes the write lock before it reads the catalogue: it waits for
// another process's lock as the lock timeout says, on every road, as the
// first statement of its unit of work and after a read in it.
TEST(LockWaitTest, DdlWaitsForAnotherProcesssLock) {
    const std::vector<LockCase> cases = {
        {"CREATE TABLE", "", {}, "CREATE TABLE APP.N% (A INTEGER)", true, "SELECT COUNT(*) FROM APP.N%", "0\n"},
        {"CREATE INDEX", "CREATE TABLE APP.B% (A INTEGER)", {}, "CREATE INDEX APP.X% ON APP.B% (A)", true,
         "SELECT COUNT(*) FROM SYSCAT.INDEXES WHERE INDNAME = 'X%'", "1\n"},
        {"CREATE VIEW", "CREATE TABLE APP.B% (A INTEGER)", {}, "CREATE VIEW APP.V% AS SELECT A FROM APP.B%", true,
         "SELECT COUNT(*) FROM APP.V%", "0\n"},
        {"DROP TABLE", "CREATE TABLE APP.D% (A INTEGER)", {}, "DROP TABLE APP.D%", true,
         "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'D%'", "0\n"},
        {"ALTER TABLE ADD COLUMN", "CREATE TABLE APP.B% (A INTEGER); INSERT INTO APP.B% VALUES (1)", {},
         "ALTER TABLE APP.B% ADD COLUMN C INTEGER", true, "SELECT A, C FROM APP.B%", "1|-\n"},
        {"COMMENT ON TABLE", "CREATE TABLE APP.B% (A INTEGER)", {}, "COMMENT ON TABLE APP.B% IS 'noted'", true,
         "SELECT REMARKS FROM SYSCAT.TABLES WHERE TABNAME = 'B%'", "noted\n"},
        {"CREATE TABLE after VALUES 1", "", {"read:VALUES 1"}, "CREATE TABLE APP.N% (A INTEGER)", true,
         "SELECT COUNT(*) FROM APP.N%", "0\n"},
        {"DROP TABLE after a read of it", "CREATE TABLE APP.D% (A INTEGER)", {"read:SELECT COUNT(*) FROM APP.D%"},
         "DROP TABLE APP.D%", true, "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'D%'", "0\n"},
    };
    runLockCases(cases, {Road::CliUnitOfWork, Road::CliAutocommit, Road::EmbeddedImmediate, Road::Zuradm});
}

// A write after a read, in a unit of work that has written nothing and has
// no cursor open, waits for another process's lock (the read part is ended
// and the unit of work begun again with the lock: under cursor stability
// nothing read is held).
TEST(LockWaitTest, AWriteAfterAReadWaitsForAnotherProcesssLock) {
    const std::vector<LockCase> cases = {
        {"VALUES 1, then INSERT", "", {"read:VALUES 1"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"SELECT COUNT(*), then INSERT", "", {"read:SELECT COUNT(*) FROM APP.W"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"two reads, then DELETE", "INSERT INTO APP.W VALUES (%)", {"read:VALUES 1", "read:SELECT K FROM APP.W"},
         "DELETE FROM APP.W WHERE K = %", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a read, then LOCK TABLE IN EXCLUSIVE MODE", "", {"read:SELECT K FROM APP.W"},
         "LOCK TABLE APP.W IN EXCLUSIVE MODE", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
    };
    runLockCases(cases, {Road::CliUnitOfWork, Road::CliAutocommit, Road::EmbeddedImmediate, Road::Zuradm});
}

// Where beginning the unit of work again would lose what it holds, the
// write is -911 at once and the unit of work rolled back, as before: a
// cursor of the connection is open (it reads from the unit of work's
// snapshot), a LOCK TABLE ... IN SHARE MODE keeps its table as it was for
// the rest of the unit of work, or the isolation level holds the rows read.
TEST(LockWaitTest, AWriteThatWouldLoseWhatTheUnitOfWorkHoldsIsRefusedAtOnce) {
    const std::vector<LockCase> cases = {
        {"a cursor open, then INSERT", "", {"open:SELECT K FROM APP.W"}, "INSERT INTO APP.W VALUES (%)", false,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a cursor open, then CREATE TABLE", "", {"open:VALUES 1"}, "CREATE TABLE APP.N% (A INTEGER)", false,
         "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'N%'", "0\n"},
        {"LOCK TABLE IN SHARE MODE, then INSERT", "", {"LOCK TABLE APP.W IN SHARE MODE"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"repeatable read, a read, then INSERT", "", {"SET CURRENT ISOLATION = RR", "read:VALUES 1"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
    };
    runLockCases(cases, {Road::CliUnitOfWork, Road::EmbeddedImmediate});
}

// A write on a road that runs statements of its own (a CALL's body, embedded
// SQL on a call-level connection) sees every cursor of the connection, one
// opened and not fetched from yet included: -911 at once, the unit of work
// rolled back and the cursor closed, never a new unit of work under it.
TEST(LockWaitTest, AWriteOfAnyRoadSeesACursorNotFetchedYet) {
    const char* const kProcedure = "CREATE PROCEDURE APP.P% (IN X INTEGER) LANGUAGE SQL INSERT INTO APP.W VALUES (X)";
    const std::vector<LockCase> calls = {
        {"a cursor open, then CALL of a procedure that inserts", kProcedure, {"open:SELECT K FROM APP.W"},
         "CALL APP.P%(%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a cursor open on VALUES, then CALL of a procedure that inserts", kProcedure, {"open:VALUES 1"},
         "CALL APP.P%(%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a read, then CALL of a procedure that inserts", kProcedure, {"read:SELECT K FROM APP.W"}, "CALL APP.P%(%)",
         true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(calls, {Road::CliUnitOfWork, Road::CliAutocommit, Road::EmbeddedImmediate});
    const std::vector<LockCase> shared = {
        {"a call-level cursor open, then INSERT", "", {"open:SELECT K FROM APP.W"}, "INSERT INTO APP.W VALUES (%)",
         false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a call-level cursor open, then CALL of a procedure that inserts", kProcedure,
         {"open:SELECT K FROM APP.W"}, "CALL APP.P%(%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a call-level read, then INSERT", "", {"read:SELECT K FROM APP.W"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(shared, {Road::EmbeddedOnCliConnection});
}

// The isolation a read ran under decides, whatever gave it: a read of the
// unit of work under RR or RS (its statement's WITH clause, the CURRENT
// ISOLATION register by any of its names, the call-level attribute, the
// package's bind isolation) holds its rows, and a later write is -911 at
// once; a read under CS or UR holds nothing, and the write waits.  The
// register changed after the read does not let the read go.
TEST(LockWaitTest, AReadUnderRepeatableReadIsHeldWhereverItsIsolationCameFrom) {
    const std::vector<LockCase> cases = {
        {"a read WITH RR, then INSERT", "", {"read:SELECT K FROM APP.W WITH RR"}, "INSERT INTO APP.W VALUES (%)",
         false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a read WITH RS, then UPDATE", "", {"read:SELECT K FROM APP.W WITH RS"}, "UPDATE APP.W SET K = K WHERE K = %",
         false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"SERIALIZABLE, a read, then INSERT", "", {"SET CURRENT ISOLATION = SERIALIZABLE", "read:VALUES 1"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"REPEATABLE READ, a read, then INSERT", "", {"SET ISOLATION REPEATABLE READ", "read:VALUES 1"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"READ STABILITY, a read, then INSERT", "", {"SET CURRENT ISOLATION READ STABILITY", "read:VALUES 1"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"RR, a read, CS, then INSERT", "",
         {"SET CURRENT ISOLATION = RR", "read:SELECT K FROM APP.W", "SET CURRENT ISOLATION = CS"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"RR, CS, a read, then INSERT", "",
         {"SET CURRENT ISOLATION = RR", "SET CURRENT ISOLATION = CS", "read:SELECT K FROM APP.W"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"RR, RESET, a read, then INSERT", "",
         {"SET CURRENT ISOLATION = RR", "SET CURRENT ISOLATION = RESET", "read:SELECT K FROM APP.W"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"RR, a read WITH CS, then INSERT", "", {"SET CURRENT ISOLATION = RR", "read:SELECT K FROM APP.W WITH CS"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"a read WITH UR, then INSERT", "", {"read:SELECT K FROM APP.W WITH UR"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(cases, {Road::CliUnitOfWork, Road::EmbeddedImmediate});
    const std::vector<LockCase> attribute = {
        {"SQL_TXN_SERIALIZABLE, a read, then INSERT", "", {"iso:8", "read:SELECT K FROM APP.W"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"SQL_TXN_REPEATABLE_READ, a read, then INSERT", "", {"iso:4", "read:VALUES 1"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"SQL_TXN_READ_COMMITTED, a read, then INSERT", "", {"iso:2", "read:SELECT K FROM APP.W"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"SQL_TXN_SERIALIZABLE, a read WITH CS, then INSERT", "", {"iso:8", "read:SELECT K FROM APP.W WITH CS"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(attribute, {Road::CliUnitOfWork});
    const std::vector<LockCase> package = {
        {"a package bound RR, a read, then INSERT", "", {"bound:RR", "read:SELECT K FROM APP.W"},
         "INSERT INTO APP.W VALUES (%)", false, "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"a package bound RR, a read WITH CS, then INSERT", "", {"bound:RR", "read:SELECT K FROM APP.W WITH CS"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(package, {Road::EmbeddedImmediate}, true);
}

// SET CURRENT LOCK TIMEOUT takes its seconds as the database's LOCKTIMEOUT
// is taken: a value beyond what the engine's busy timeout counts waits the
// longest time it can, never fails at once; every spelling of the
// statement is read (with or without "=", WAIT n, WAIT, NOT WAIT, NULL for
// the database's own value, -1).
TEST(LockWaitTest, SetCurrentLockTimeoutIsTakenAsTheDatabasesLockTimeout) {
    const std::vector<LockCase> waits = {
        {"= 2147484", "", {"SET CURRENT LOCK TIMEOUT = 2147484"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"WAIT 2147484", "", {"SET CURRENT LOCK TIMEOUT WAIT 2147484"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"2147484 without =", "", {"SET CURRENT LOCK TIMEOUT 2147484"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"= 99999999999999999999", "", {"SET CURRENT LOCK TIMEOUT = 99999999999999999999"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"= WAIT", "", {"SET CURRENT LOCK TIMEOUT = WAIT"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"= -1", "", {"SET LOCK TIMEOUT = -1"}, "INSERT INTO APP.W VALUES (%)", true,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
        {"NOT WAIT, then NULL", "", {"SET CURRENT LOCK TIMEOUT NOT WAIT", "SET CURRENT LOCK TIMEOUT NULL"},
         "INSERT INTO APP.W VALUES (%)", true, "SELECT COUNT(*) FROM APP.W WHERE K = %", "1\n"},
    };
    runLockCases(waits, {Road::CliUnitOfWork, Road::CliAutocommit, Road::EmbeddedImmediate, Road::Zuradm});
    const std::vector<LockCase> atOnce = {
        {"NOT WAIT", "", {"SET CURRENT LOCK TIMEOUT NOT WAIT"}, "INSERT INTO APP.W VALUES (%)", false,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"= 0", "", {"SET CURRENT LOCK TIMEOUT = 0"}, "INSERT INTO APP.W VALUES (%)", false,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
        {"WAIT 0", "", {"SET CURRENT LOCK TIMEOUT WAIT 0"}, "INSERT INTO APP.W VALUES (%)", false,
         "SELECT COUNT(*) FROM APP.W WHERE K = %", "0\n"},
    };
    runLockCases(atOnce, {Road::CliUnitOfWork, Road::CliAutocommit, Road::EmbeddedImmediate});
}

// Embedded SQL: a write that is -911 under an open cursor (another process
// holds the lock) ends its unit of work; after it, whether the program's
// next call is ROLLBACK or COMMIT, the connection writes again and reads
// what other processes committed since, as on the call-level interface.
// The write is a prepared section, or a static one of a bound package.
TEST(LockWaitTest, AnEmbeddedWritesMinus911UnderACursorLeavesTheConnectionWorking) {
    struct Case {
        const char* end;
        bool isStatic;
    };
    for (const Case c : {Case{"ROLLBACK", false}, Case{"COMMIT", false}, Case{"ROLLBACK", true}, Case{"COMMIT", true}}) {
        const std::string end = c.end;
        SCOPED_TRACE(end + (c.isStatic ? ", static INSERT" : ", prepared INSERT"));
        zurtest::TempInstance inst;
        inst.createDatabase("LW");
        ASSERT_EQ(inst.run("LW", "CREATE TABLE APP.HELD (K INTEGER); CREATE TABLE APP.W (K INTEGER); "
                                 "INSERT INTO APP.W VALUES (1)")
                      .exitCode,
                  0);
        zurtest::writeFile(inst.path() + "/bnd/lwst.bnd",
                           "ZURBND 1\nPACKAGE NULLID LWST TESTTOKN\nSTATIC 4 INSERT INTO APP.W VALUES (2)\n");
        esql::Module m("NULLID", "LWST", "TESTTOKN");
        ASSERT_EQ(m.connect("LW").sqlcode, 0);
        sqlca bound;
        sqlabndx("lwst.bnd", nullptr, nullptr, &bound);
        ASSERT_EQ(bound.sqlcode, 0);
        ASSERT_EQ(m.commit().sqlcode, 0);
        ASSERT_EQ(m.prepare(3, "SELECT K FROM APP.W").sqlcode, 0);
        if (!c.isStatic) {
            ASSERT_EQ(m.prepare(4, "INSERT INTO APP.W VALUES (2)").sqlcode, 0);
        }
        ASSERT_EQ(m.open(3).sqlcode, 0);
        {
            WriteLockHolder holder("LW", "APP.HELD");
            ASSERT_TRUE(holder.holds());
            EXPECT_EQ(m.execute(4).sqlcode, -911);
            EXPECT_EQ(holder.letGo(), 0);
        }
        EXPECT_EQ((end == "ROLLBACK" ? m.rollback() : m.commit()).sqlcode, 0);
        ASSERT_EQ(inst.run("LW", "INSERT INTO APP.W VALUES (3)").exitCode, 0);
        EXPECT_EQ(m.execute(4).sqlcode, 0);
        EXPECT_EQ(m.immediate("DELETE FROM APP.W WHERE K = 1").sqlcode, 0);
        EXPECT_EQ(m.column(2, "SELECT K FROM APP.W ORDER BY K"), (std::vector<std::string>{"2", "3"}));
        EXPECT_EQ(m.commit().sqlcode, 0);
        m.reset();
        EXPECT_EQ(inst.run("LW", "SELECT K FROM APP.W ORDER BY K").out, "2\n3\n");
    }
}

// The registers' texts: a lock timeout or isolation level the statement
// does not spell is -104 naming the token, the register left as it was;
// each name of an isolation level sets the register to its short name.
TEST(LockWaitTest, LockTimeoutAndIsolationRegistersReadTheirSpellings) {
    zurtest::TempInstance inst;
    inst.createDatabase("LW");
    struct Case {
        const char* text;
        const char* out;
    };
    const Case cases[] = {
        {"SET CURRENT LOCK TIMEOUT = 1.5", "SQL0104N  The token \"1.5\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT LOCK TIMEOUT = ABC", "SQL0104N  The token \"ABC\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT LOCK TIMEOUT WAIT WAIT", "SQL0104N  The token \"WAIT\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT LOCK TIMEOUT = 5 5", "SQL0104N  The token \"5\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT LOCK TIMEOUT = - WAIT", "SQL0104N  The token \"-\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT ISOLATION = RS; SET CURRENT ISOLATION = XYZ; VALUES CURRENT ISOLATION", "RS\nSQL0104N  The token \"XYZ\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT ISOLATION = RR CS; VALUES CURRENT ISOLATION", "\nSQL0104N  The token \"CS\" is not expected at this place in the statement.  SQLSTATE=42601\n"},
        {"SET CURRENT ISOLATION = SERIALIZABLE; VALUES CURRENT ISOLATION", "RR\n"},
        {"SET CURRENT ISOLATION = REPEATABLE READ; VALUES CURRENT ISOLATION", "RR\n"},
        {"SET CURRENT ISOLATION READ STABILITY; VALUES CURRENT ISOLATION", "RS\n"},
        {"SET ISOLATION = CURSOR STABILITY; VALUES CURRENT ISOLATION", "CS\n"},
        {"SET CURRENT ISOLATION = READ COMMITTED; VALUES CURRENT ISOLATION", "CS\n"},
        {"SET CURRENT ISOLATION = DIRTY READ; VALUES CURRENT ISOLATION", "UR\n"},
        {"SET CURRENT ISOLATION = READ UNCOMMITTED; VALUES CURRENT ISOLATION", "UR\n"},
        {"SET CURRENT ISOLATION 'rs'; VALUES CURRENT ISOLATION", "RS\n"},
        {"SET CURRENT ISOLATION = RR; SET CURRENT ISOLATION = RESET; VALUES CURRENT ISOLATION", "\n"},
    };
    for (const Case& c : cases) {
        const zurtest::ProcessResult r = inst.run("LW", c.text);
        EXPECT_EQ(r.out + r.err, c.out) << c.text;
    }
}

}  // namespace
