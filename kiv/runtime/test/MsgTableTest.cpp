// MsgTableTest.cpp - the message table writer against a real stand-in
// database: the rows of each table shape compared exactly, the deadlock
// retries and lost-connection throttle driven by the stand-in's fault
// rules, the older connection model, several writing threads and refused
// table names.  The insert statement is built once per process, so every
// case runs its program in a child process; the parent reads the table
// back with the stand-in's administrative command and reads the log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZurTest.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivmsgtbl.h"
#include "kivthread.h"

namespace {

// Checks table rows against the log file: a message sent to both must give a row with the same
// time and text, so expected rows are built from the logged lines. The fixture keeps one database
// instance for the suite and a fresh directory for each test. A test creates its table, sets fault
// rules if needed, and calls runProgram, whose child sets up thread, connection and logger before
// running the body. The body's return value tells the parent which step failed; rows and log are
// compared after the child has ended.
const char* const kExtensions[] = {"KIV7101I Information $1 $2 $3", "KIV7102W Warning $1 $2 $3",
                                   "KIV7103E Error $1 $2 $3", "KIV7104 Diagnostic $1 $2 $3",
                                   "KIV8999I $1", nullptr};

// Seconds as seen by the writer under test. A body changes it in its own process, so a later child
// starts again at 1000.
long fakeNow = 1000;
// Installed by runProgram, so that a test can let a minute pass without waiting.
long fakeClock() { return fakeNow; }

// Empty lines are dropped: "a\n\nb" gives two entries, and empty output gives none, which lets
// rows() report an empty table as an empty list.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        // A last line without a newline still counts; the end of the text then serves as its end.
        if (nl == std::string::npos) nl = s.size();
        if (nl > at) out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The database outlives the single test, so the tests use different table names. Fault rules and
// log files are per test and are cleared or replaced.
class MsgTable : public testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = new zurtest::TempInstance;
        inst->createDatabase("SAMPLE");
        // The statement manager's package, as a program's installation binds it.
        zurtest::ProcessResult r = zurtest::runProcess(
            {zurtest::buildPath("platform/libzur/zuradm"), "bind", "SAMPLE",
             zurtest::buildPath("kiv/dbaccess/bnd/kivzursq.bnd")});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        delete inst;
        inst = nullptr;
    }
    // Clears rules left by an earlier test, which would otherwise hit this one's statements in the
    // shared instance.
    void SetUp() override { zurtest::writeFile(inst->path() + "/faults", ""); }

    void sql(const std::string& script) {
        zurtest::ProcessResult r = inst->run("SAMPLE", script);
        ASSERT_EQ(r.exitCode, 0) << script << r.out << r.err;
    }
    // The table's rows, one "a|b|c" line each (NULL is "-").
    std::vector<std::string> rows(const std::string& table, const std::string& order = "") {
        // Without an order the rows come as the database gives them. Tests that compare row by row
        // with the log order by the time column.
        zurtest::ProcessResult r =
            inst->run("SAMPLE", "SELECT * FROM " + table + (order.empty() ? "" : " ORDER BY " + order));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return split(r.out);
    }
    // A file that does not exist reads as empty, so searches in it find nothing instead of
    // failing.
    std::string logText() { return zurtest::fileExists(dir.file("kiv.log")) ? zurtest::readFile(dir.file("kiv.log")) : ""; }

    // The child's program: its thread object connected to SAMPLE in the
    // newer model (or its record in the older one) and a logger with the
    // log file, then body.
    struct Program {
        msgLoggerU* log;
        kivThread* thread;
        // Stays null in the older model, so a body run with oldModel must not use it.
        dbConn* conn;
    };
    // Setup failures return 10 to 12 and the bodies use 20 and above, so a status names the step
    // that failed. The objects made here are left to the end of the child process.
    int runProgram(mlAppID app, const char* qualifier, const char* schema, const char* table,
                   bool oldModel, const std::function<int(Program&)>& body) {
        return zurtest::runInChild([&]() -> int {
            pKivEnv->rib.version = 9;
            kivThread::oneCtx4Thread = 1;
            kivThread::useOldConnections = oldModel ? 1 : 0;
            // Set before the logger exists, so that the first message already runs on the fake
            // clock.
            kivSetMsgTblClock(&fakeClock);
            auto* t = new kivThread;
            t->init(nullptr, "main", "SAMPLE", nullptr, nullptr, 0, 0);
            t->ctxHandle.shared = 1;
            // The thread object is bound to the running thread before anything connects.
            if (kivBindThread(t) != 0) return 10;
            auto* log = new msgLoggerU(app, 0);
            log->addMsgCatExtensions(const_cast<const char**>(kExtensions));
            log->setMsgOutLog(dir.path().c_str(), "kiv.log");
            log->setQualifier(qualifier);
            // Code that logs through the global pointer writes to this same logger and log file.
            pML = log;
            // Without a table the logger is left with no table name, the last case of
            // RowsOfEveryShape.
            if (table) log->setDBTblName(schema, table);
            Program p{log, t, nullptr};
            // The older model connects the context record inside the thread object, the newer one
            // a separate dbConn obtained from initConn.
            if (oldModel) {
                if (t->ctxRecord.dbConnectCtx(pKivEnv, nullptr, 0) != 0) return 11;
            } else {
                char db[] = "SAMPLE";
                p.conn = t->initConn('D', db, nullptr, 0, -1);
                if (p.conn == nullptr || t->connect(p.conn, pKivEnv) != 0) return 12;
            }
            return body(p);
        });
    }

    static zurtest::TempInstance* inst;
    // Made anew for each test. A test that runs several programs removes kiv.log in between, so
    // that the lines it counts come from one run.
    zurtest::TempDir dir;
};
zurtest::TempInstance* MsgTable::inst = nullptr;

// Issues number with one value to the log file and the table (and the
// extra values when given).
void issue(msgLogger* l, int number, const char* value, int e1 = -2, int e2 = -2,
           uint16_t dest = MD_LOG | MD_DBTABLE) {
    // Lives on the stack, so the pointer passed below is good for this call alone.
    mlExtraParms x;
    x.extra1 = e1;
    x.extra2 = e2;
    // An e1 of -2 means that no extra values are passed at all, whatever e2 holds. A value of -1
    // is passed and ends up as NULL in the row: 5 and -1 give "5|-".
    l->putKivMsg(number, dest, "testFunction", "main", value, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, e1 == -2 ? nullptr : &x);
}

// The log file's message lines as (time, text) pairs, in order.
std::vector<std::pair<std::string, std::string>> logged(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : split(log)) {
        // The function name passed by issue() marks the wanted lines; lines logged under other
        // names are skipped. The marker with its two spaces is 16 characters long, hence the
        // offset below: the time stands before it, the text after it.
        size_t fn = line.find(" <testFunction> ");
        if (fn == std::string::npos) continue;
        out.emplace_back(line.substr(0, fn), line.substr(fn + 16));
    }
    return out;
}

TEST_F(MsgTable, RowsOfEveryShape) {
    struct Case {
        mlAppID app;
        const char* create;  // columns of the table
        const char* qualifier;
    };
    // The application id decides the row's shape: 1 has severity, time and text; 2 and 7 put the
    // qualifier first and the severity after the time; 5 and 6 add two integers at the end. Id 3
    // has a table and a name set, yet no row is expected.
    const Case cases[] = {
        {1, "S CHAR(8), T TIMESTAMP, X VARCHAR(1024)", "QUAL"},
        {2, "Q CHAR(18), T TIMESTAMP, S CHAR(8), X VARCHAR(1024)", "ABC"},
        {7, "Q CHAR(18), T TIMESTAMP, S CHAR(8), X VARCHAR(1024)", "A_QUALIFIER_LONGER_THAN_18"},
        {5, "S CHAR(8), T TIMESTAMP, X VARCHAR(1024), E1 INTEGER, E2 INTEGER", "Q"},
        {6, "S CHAR(8), T TIMESTAMP, X VARCHAR(1024), E1 INTEGER, E2 INTEGER", "Q"},
        {3, "S CHAR(8), T TIMESTAMP, X VARCHAR(1024)", "Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        std::string table = "APP" + std::to_string(c.app);
        sql("CREATE TABLE KIV." + table + " (" + c.create + ")");
        // Keeps msgs[k] in step with the messages of this case alone.
        std::remove(dir.file("kiv.log").c_str());
        int rc = runProgram(c.app, c.qualifier, "KIV", table.c_str(), false, [](Program& p) {
            issue(p.log, 7101, "one", 5, -1);
            issue(p.log, 7102, "two");
            issue(p.log, 7103, "three", -1, 12);
            issue(p.log, 7104, "four");
            // Sent to the log only: five lines are expected there but at most four rows.
            issue(p.log, 7101, "not for the table", -2, -2, MD_LOG);
            return 0;
        });
        ASSERT_EQ(rc, 0);
        auto msgs = logged(logText());
        ASSERT_EQ(msgs.size(), 5u);
        EXPECT_NE(msgs[0].second.find("one"), std::string::npos);
        std::vector<std::string> expected;
        // Padded to the eight characters of the column. The fourth is the word NULL, stored for
        // 7104, whose text has no severity letter; a real SQL NULL reads as "-".
        const char* words[] = {"INFO    ", "WARNING ", "ERROR   ", "NULL    "};
        const char* extras[] = {"5|-", "-|-", "-|12", "-|-"};
        // Cut to 18 characters and then padded to 18, as the column holds it: the long qualifier
        // becomes "A_QUALIFIER_LONGER", and "ABC" gets 15 blanks.
        std::string q = std::string(c.qualifier).substr(0, 18);
        q.resize(18, ' ');
        // For id 3 the loop adds nothing, so the table must be empty.
        for (int k = 0; k < 4 && c.app != 3; ++k) {
            const std::string& time = msgs[k].first;
            const std::string& text = msgs[k].second;
            if (c.app == 1) expected.push_back(std::string(words[k]) + "|" + time + "|" + text);
            else if (c.app == 2 || c.app == 7)
                expected.push_back(q + "|" + time + "|" + words[k] + "|" + text);
            else expected.push_back(std::string(words[k]) + "|" + time + "|" + text + "|" + extras[k]);
        }
        EXPECT_EQ(rows("KIV." + table, "T"), expected);
    }
    // Without a table name nothing is written.
    sql("CREATE TABLE KIV.NONAME (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
    ASSERT_EQ(runProgram(1, "Q", nullptr, nullptr, false, [](Program& p) {
                  issue(p.log, 7101, "one");
                  return 0;
              }),
              0);
    EXPECT_TRUE(rows("KIV.NONAME").empty());
}

TEST_F(MsgTable, DeadlockRetriesAndOnceOnlyReports) {
    // Makes the insert fail with a deadlock, SQL code -911. The firing text added below limits how
    // often; without it the rule keeps firing.
    const std::string rule = "package=KIV2Q140 call=24 sqlcode=-911 sqlstate=40001 tokens=\"2\"";
    struct Case {
        const char* firing;  // "" every time
        size_t rowsAfterFirst;
    };
    // Every attempt fails: eleven executions, no row; the first ten fail:
    // the eleventh writes the row; the first eleven fail: no row for the
    // first message, the second's first attempt works.
    const Case cases[] = {{"", 0}, {" times=10", 1}, {" times=11", 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firing);
        std::string table = "DL" + std::to_string(++n);
        sql("CREATE TABLE KIV." + table + " (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
        std::remove(dir.file("kiv.log").c_str());
        // Written before the child starts, so the rule is in place for its first insert.
        zurtest::writeFile(inst->path() + "/faults", rule + c.firing + "\n");
        std::string t = table;
        ASSERT_EQ(runProgram(1, "Q", "KIV", table.c_str(), false, [&](Program& p) {
                      issue(p.log, 7101, "first");
                      // Looks at the table between the two messages; the final row count alone
                      // would not show which of them was written.
                      if (rows("KIV." + t).size() != c.rowsAfterFirst) return 20;
                      issue(p.log, 7101, "second");
                      return 0;
                  }),
                  0);
        std::string log = logText();
        std::string name = "Cannot insert messages to KIV." + table + " until a previous error clears";
        // Ten failures are absorbed by the retries: both rows exist and the log says nothing about
        // them.
        if (c.rowsAfterFirst == 1) {
            EXPECT_EQ(rows("KIV." + table).size(), 2u);
            EXPECT_EQ(count(log, "writeDbRec"), 0u) << log;
        } else {
            // With eleven failures the rule is used up by the first message, so the second one is
            // written. Without a limit neither is.
            EXPECT_EQ(rows("KIV." + table).size(), c.firing[0] ? 1u : 0u);
            // One report, even in the case where both messages fail: the second failure follows
            // the first with no success in between.
            EXPECT_EQ(count(log, "Return code 915 occurred during execDML, SQL code is -911, error message is: 2"), 1u) << log;
            EXPECT_EQ(count(log, name), 1u) << log;
        }
    }
    zurtest::writeFile(inst->path() + "/faults", "");
    // After a success a new failure is reported again.
    sql("CREATE TABLE KIV.AGAIN (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
    std::remove(dir.file("kiv.log").c_str());
    // Eleven failures use up the first message's attempts, and the second is written, which ends
    // that error state. Dropping the table then starts a new one with a different code, -204, and
    // the fourth message fails without a further report.
    zurtest::writeFile(inst->path() + "/faults", rule + " times=11\n");
    ASSERT_EQ(runProgram(1, "Q", "KIV", "AGAIN", false, [&](Program& p) {
                  issue(p.log, 7101, "lost");
                  issue(p.log, 7101, "written");
                  sql("DROP TABLE KIV.AGAIN");
                  issue(p.log, 7101, "fails again");
                  issue(p.log, 7101, "fails once more");
                  return 0;
              }),
              0);
    std::string log = logText();
    EXPECT_EQ(count(log, "Return code 915 occurred during execDML"), 1u) << log;
    EXPECT_EQ(count(log, "Return code 902 occurred during execDML, SQL code is -204"), 1u) << log;
    // Twice for three failed messages: once for each run of failures.
    EXPECT_EQ(count(log, "Cannot insert messages to KIV.AGAIN until a previous error clears"), 2u) << log;
}

// Timeline on the fake clock: the insert at 1000 loses the connection, the next message tries to
// reconnect at 1000 and fails, the one at 1059 makes no attempt as 59 seconds have passed, and the
// one at 1060 reconnects and is written.
TEST_F(MsgTable, LostConnectionReconnectsOncePerMinute) {
    sql("CREATE TABLE KIV.LOST (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
    // The insert loses the connection once; the second CONNECT (the first
    // reconnect) fails, later ones work.
    zurtest::writeFile(inst->path() + "/faults",
                       "package=KIV2Q140 call=24 times=1 sqlcode=-904 sqlstate=57011 tokens=\"gone\"\n"
                       "call=29 text=\"SAMPLE\" nth=2 sqlcode=-30081 sqlstate=08001\n");
    ASSERT_EQ(runProgram(1, "Q", "KIV", "LOST", false, [&](Program& p) {
                  fakeNow = 1000;
                  issue(p.log, 7101, "lost with the connection");
                  // The failed insert marks the connection as lost and keeps the SQL code that
                  // caused it.
                  if (p.conn->connected != 0 || p.conn->lastLostSqlcode != -904) return 30;
                  issue(p.log, 7101, "reconnect fails");
                  // A failed attempt also sets the time from which the minute is counted.
                  if (p.conn->lastReconnect != 1000) return 31;
                  fakeNow = 1059;
                  issue(p.log, 7101, "skipped within the minute");
                  // An unchanged time shows that no attempt was made, not just that one failed.
                  if (p.conn->lastReconnect != 1000 || p.conn->connected) return 32;
                  fakeNow = 1060;
                  issue(p.log, 7101, "written after one reconnect");
                  if (!p.conn->connected) return 33;
                  return 0;
              }),
              0) << logText();
    auto r = rows("KIV.LOST");
    // The three earlier messages are not written later; they remain in the log file only.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("written after one reconnect"), std::string::npos);
    std::string log = logText();
    EXPECT_EQ(count(log, "Return code 902 occurred during execDML, SQL code is -904, error message is: gone"), 1u) << log;
}

TEST_F(MsgTable, OlderModelWritesTheSameRows) {
    sql("CREATE TABLE KIV.OLDM (S CHAR(8), T TIMESTAMP, X VARCHAR(1024), E1 INTEGER, E2 INTEGER)");
    ASSERT_EQ(runProgram(5, "Q", "KIV", "OLDM", true, [&](Program& p) {
                  issue(p.log, 7102, "old", 3, 4);
                  issue(p.log, 7104, "model");
                  // Checks that the older path was really taken: the context record must hold a
                  // statement manager by now. Otherwise the child returns 40.
                  return p.thread->ctxRecord.stmtMgr ? 0 : 40;
              }),
              0);
    auto msgs = logged(logText());
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(rows("KIV.OLDM", "T"),
              (std::vector<std::string>{"WARNING |" + msgs[0].first + "|" + msgs[0].second + "|3|4",
                                        "NULL    |" + msgs[1].first + "|" + msgs[1].second + "|-|-"}));
}

TEST_F(MsgTable, ThreadsWriteWholeRows) {
    sql("CREATE TABLE KIV.MANY (S CHAR(8), T TIMESTAMP, X VARCHAR(1024), E1 INTEGER, E2 INTEGER)");
    // Four threads with 25 messages each, so 100 rows are expected.
    constexpr int kThreads = 4, kEach = 25;
    ASSERT_EQ(runProgram(6, "Q", "KIV", "MANY", false, [&](Program& p) {
                  // The log file is opened by the first message, before the
                  // threads write to it.
                  issue(p.log, 7101, "opens the log", -2, -2, MD_LOG);
                  std::vector<std::thread> ts;
                  // These counters and the thread list are locals of the body, so the threads must
                  // be joined before it returns.
                  std::atomic<int> failed{0};
                  // Every thread connects before any writes and disconnects
                  // after all wrote: only the inserts run at the same time.
                  std::atomic<int> connected{0}, written{0};
                  // Spins until all the threads have arrived. It needs no capture, since kThreads
                  // is a constant expression.
                  auto waitFor = [](std::atomic<int>& n) {
                      while (n.load() < kThreads) std::this_thread::yield();
                  };
                  for (int k = 0; k < kThreads; ++k)
                      ts.emplace_back([&, k] {
                          // Each thread has its own thread object and connection; the logger is
                          // what they share.
                          kivThread t;
                          t.init(nullptr, "worker", "SAMPLE", nullptr, nullptr, 0, 0);
                          t.ctxHandle.shared = 1;
                          kivBindThread(&t);
                          char db[] = "SAMPLE";
                          dbConn* c = t.initConn('D', db, nullptr, 0, -1);
                          if (c == nullptr || t.connect(c, pKivEnv) != 0) ++failed;
                          // Counted even after a failed connect, since the other threads would
                          // otherwise wait here forever. The failure itself shows in the loop
                          // condition below and in the result.
                          ++connected;
                          waitFor(connected);
                          for (int s = 0; s < kEach && failed.load() == 0; ++s) {
                              char v[64];
                              std::snprintf(v, sizeof v, "thread %d message %d", k, s);
                              // The numbers cycle through information, warning and error, while k
                              // and s go into both the text and the extra columns, which ties the
                              // parts of a row together.
                              issue(p.log, 7101 + (s % 3), v, k, s);
                          }
                          ++written;
                          waitFor(written);
                          // Connections are closed while the thread object is still bound, and the
                          // binding is removed before the object goes out of scope.
                          t.cleanupConns();
                          kivBindThread(nullptr);
                      });
                  for (auto& t : ts) t.join();
                  return failed.load() == 0 ? 0 : 50;
              }),
              0);
    auto r = rows("KIV.MANY");
    // Counted on the list, because the sets below would hide a row written twice.
    ASSERT_EQ(r.size(), static_cast<size_t>(kThreads * kEach));
    auto msgs = logged(logText());
    std::set<std::string> expected, got(r.begin(), r.end());
    const char* words[] = {"INFO    ", "WARNING ", "ERROR   "};
    for (const auto& m : msgs) {
        if (m.second.find("opens the log") != std::string::npos) continue;
        int k = -1, s = -1;
        size_t at = m.second.find("thread ");
        ASSERT_NE(at, std::string::npos);
        // The numbers are read back from the text and give the other columns: "thread 2 message 4"
        // must be a WARNING row ending in 2|4, as 4 % 3 is 1. A row mixing two threads' values
        // would match no logged line.
        ASSERT_EQ(std::sscanf(m.second.c_str() + at, "thread %d message %d", &k, &s), 2);
        expected.insert(std::string(words[s % 3]) + "|" + m.first + "|" + m.second + "|" +
                        std::to_string(k) + "|" + std::to_string(s));
    }
    // Both directions are kept so that a failure lists the odd rows and the messages without one.
    // Sets are used because the order among threads is not fixed.
    std::vector<std::string> onlyGot, onlyExpected;
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(onlyGot));
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::back_inserter(onlyExpected));
    EXPECT_TRUE(onlyGot.empty() && onlyExpected.empty())
        << "rows not issued: " << testing::PrintToString(onlyGot)
        << "\nmessages without their row: " << testing::PrintToString(onlyExpected) << "\n"
        << logText();
    EXPECT_EQ(expected.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(MsgTable, TableNamesThatAreNotIdentifiersAreRefused) {
    // The KEEP row shows whether the DELETE hidden in the table name below was carried out. The
    // second table has a blank in its name and can be reached only with quotes.
    sql("CREATE TABLE KIV.X (S CHAR(8), T TIMESTAMP, X VARCHAR(1024));"
        "INSERT INTO KIV.X VALUES ('KEEP', '2026-01-01-00.00.00.000000', 'kept');"
        "CREATE TABLE KIV.\"MY TAB\" (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
    struct Case {
        const char* schema;
        const char* table;
        bool taken;
    };
    // A plain part needs a letter first and no characters such as '-' or ';', and it may not be
    // empty. A quoted part needs both its quotes, and a doubled quote inside stands for one
    // character. In "A""; DROP"" the last two quotes form such a pair, so the name has no closing
    // quote and is refused.
    const Case cases[] = {{"KIV", "X; DELETE FROM KIV.X", false},
                          {"KIV", "\"X", false},
                          {"KIV", "X\"", false},
                          {"KIV", "\"A\"\"; DROP\"\"", false},
                          {"", "X", false},
                          {"KIV", "1X", false},
                          {"K-IV", "X", false},
                          {"KIV", "\"MY TAB\"", true},
                          {"KIV", "X", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Both parts have to pass; a good table name does not make up for an empty schema.
        EXPECT_EQ(kivMsgTblNamePartOk(c.schema) && kivMsgTblNamePartOk(c.table), c.taken);
    }
    std::remove(dir.file("kiv.log").c_str());
    ASSERT_EQ(runProgram(1, "Q", "KIV", "X; DELETE FROM KIV.X", false, [](Program& p) {
                  issue(p.log, 7101, "refused");
                  // A refused name does not switch the table off for good: setting a valid one
                  // lets the next message through in the same program.
                  p.log->setDBTblName("KIV", "\"MY TAB\"");
                  issue(p.log, 7101, "delimited");
                  return 0;
              }),
              0);
    auto kept = rows("KIV.X");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], "KEEP    |2026-01-01-00.00.00.000000|kept");
    auto r = rows("KIV.\"MY TAB\"");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("delimited"), std::string::npos);
    // Reported once, with both parts of the refused name in quotes.
    EXPECT_EQ(count(logText(), "The message table name \"KIV\".\"X; DELETE FROM KIV.X\" is not a valid identifier"), 1u)
        << logText();
}

TEST_F(MsgTable, UnknownServerLetterReportsOnce) {
    sql("CREATE TABLE KIV.UNK (S CHAR(8), T TIMESTAMP, X VARCHAR(1024))");
    ASSERT_EQ(runProgram(1, "Q", "KIV", "UNK", false, [](Program& p) {
                  // Changed after the connect, so the connection itself is in order and just the
                  // writer meets the unknown letter.
                  p.conn->rib.dbPlatform = 'X';
                  issue(p.log, 7101, "one");
                  issue(p.log, 7101, "two");
                  return 0;
              }),
              0);
    EXPECT_TRUE(rows("KIV.UNK").empty());
    std::string log = logText();
    EXPECT_EQ(count(log, "Cannot insert messages to KIV.UNK until a previous error clears"), 1u) << log;
    // No SQL error is reported; the "Cannot insert" line stands alone, once for the two messages.
    EXPECT_EQ(count(log, "Return code"), 0u) << log;
    // Each part of the name is cut to 128 characters, the name in the
    // report to 200.
    std::remove(dir.file("kiv.log").c_str());
    // Two characters over the limit for each part. No such table is created; the report is what
    // counts here.
    const std::string schema(130, 'S'), table(130, 'T');
    ASSERT_EQ(runProgram(1, "Q", schema.c_str(), table.c_str(), false, [](Program& p) {
                  p.conn->rib.dbPlatform = 'X';
                  issue(p.log, 7101, "one");
                  return 0;
              }),
              0);
    log = logText();
    // 128 characters of schema, the point and 71 of the table's 128 make up the 200.
    const std::string name = std::string(128, 'S') + "." + std::string(71, 'T');
    EXPECT_EQ(count(log, "Cannot insert messages to " + name + " until a previous error clears"), 1u)
        << log;
}

// The sample program: application id 5, its main thread connected in
// either model, messages with and without extra values, and three thread
// objects writing at once through their own connections.
TEST_F(MsgTable, SampleProgramWritesItsRows) {
    const std::string sample = zurtest::buildPath("kiv/runtime/test/kivsample");
    for (const char* model : {"OLDCONN=n", "OLDCONN=y"}) {
        SCOPED_TRACE(model);
        // Index 8 is the character after "OLDCONN=", the y or n that selects the model.
        const std::string table = model[8] == 'y' ? "SAMPOLD" : "SAMPNEW";
        sql("CREATE TABLE KIV." + table +
            " (S CHAR(8), T TIMESTAMP, X VARCHAR(1024), E1 INTEGER, E2 INTEGER)");
        zurtest::TempDir logDir;
        zurtest::ProcessOptions o;
        // The script is fed through standard input. Destination 24 reaches both log and table, 8
        // the log alone, so the first two messages and 3 times 10 from the threads make 32 rows.
        o.stdinText = std::string("startup\n") + (model[8] == 'y' ? "oldconn\n" : "mainconn SAMPLE\n") +
                      "dbtable KIV " + table + "\n"
                      "xmsg 9012 24 7 -1 first|value\n"
                      "xmsg 9011 24 -1 -1 a|b\n"
                      "xmsg 9012 8 1 2 log only\n"
                      "tblthreads 3 10\n"
                      "exit 0\n";
        o.workDir = logDir.path();
        o.timeoutSeconds = 60;
        zurtest::ProcessResult r = zurtest::runProcess(
            {sample, "SAMPLE", "QUALIFIER=ABC", "LOGDIR=" + logDir.path(), "PATH=" + logDir.path(),
             "APPID=5", model},
            o);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("tblthreads 0 failed"), std::string::npos) << r.out;
        // Expected rows are again built from the log; lines that match none of the three patterns,
        // such as the "log only" message, add nothing.
        std::set<std::string> expected;
        for (const std::string& line : split(zurtest::readFile(logDir.file("kivsample.log")))) {
            // The time is the text up to the first blank, and the message starts after the "> "
            // that closes the function name.
            size_t sp = line.find(' ');
            std::string time = line.substr(0, sp);
            size_t gt = line.find("> ");
            std::string text = line.substr(gt + 2);
            // Matches on "first" as well as the number, because the "log only" message is also a
            // 9012.
            if (line.find("<kivsample::xmsg> KIV9012I first") != std::string::npos)
                expected.insert("INFO    |" + time + "|" + text + "|7|-");
            else if (line.find("<kivsample::xmsg> KIV9011W") != std::string::npos)
                expected.insert("WARNING |" + time + "|" + text + "|-|-");
            else if (line.find("<kivsample::tblthread> KIV9013I") != std::string::npos) {
                // The writer and message numbers in the text must come back as the two extra
                // columns.
                int k = -1, n = -1;
                ASSERT_EQ(std::sscanf(text.c_str(), "KIV9013I Table writer \"%d\" message \"%d\".", &k, &n), 2)
                    << text;
                expected.insert("INFO    |" + time + "|" + text + "|" + std::to_string(k) + "|" +
                                std::to_string(n));
            }
        }
        EXPECT_EQ(expected.size(), 32u);
        auto got = rows("KIV." + table);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
        // Comparing sets would miss a duplicate row; the plain count catches it.
        EXPECT_EQ(got.size(), 32u);
    }
}

}  // namespace
