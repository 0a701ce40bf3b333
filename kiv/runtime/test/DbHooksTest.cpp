// DbHooksTest.cpp - the database-access layer reports through the runtime
// once a logger exists; before that it reports nothing and debug is off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ZurTest.h"
#include "kivdbreport.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "sqlca.h"

namespace {

// Walks one process through three states in order: neither logger nor parameter table, logger
// only, then both. The order matters because the first checks hold only while no logger has been
// created.
TEST(DbHooks, ReportsGoToTheLoggerOnceCreated) {
    zurtest::TempDir dir;
    EXPECT_FALSE(kivDbDebug()) << "no parameter table, no logger";
    kivDbMsgToLog(589, "before", 1, {"1", "x"});  // dropped: no hooks yet

    msgLogger* ml = createMsgLogger(1, 0);
    ASSERT_NE(ml, nullptr);
    pML = ml;
    ml->setQualifier("Q");
    ml->setMsgOutLog(dir.path().c_str(), "db.log");
    EXPECT_FALSE(kivDbDebug()) << "still no parameter table";
    parmStruct rows[] = {{0, "DB", 0, PT_STRING, 0, 8, 0, nullptr, 0, 0, 1, 0},
                         {1, "DEBUG", 0, PT_BOOLEAN, 0, 0, 0, nullptr, 1, 0, 1, 0}};
    int rc = -1;
    // The DEBUG row, a boolean with value 1, is what turns kivDbDebug() true; the logger alone
    // left it false.
    pKivParm = new kivParmClass(rows, 2, &rc);
    EXPECT_TRUE(kivDbDebug());

    kivDbMsgToLog(589, "after", 1, {"7", "callee"});
    sqlca ca{};
    ca.sqlcode = -204;
    // SQLSTATE is a five-character field without a terminating NUL, so exactly five bytes are
    // copied.
    std::memcpy(ca.sqlstate, "42704", 5);
    kivDbSqlMsg("sqlfn", "T1", "OPEN", &ca, 1);
    kivDbTrcBack("tbfn", "other", 9, nullptr);
    std::string log = zurtest::readFile(dir.file("db.log"));
    // The values come out swapped: "7" was passed first but the text names "callee" first.
    EXPECT_NE(log.find("<after> KIV0589E \"Capture\" : \"Q\" : \"\" : The call \"callee\" failed with return code \"7\"."),
              std::string::npos) << log;
    EXPECT_NE(log.find("<sqlfn> KIV0552E \"Capture\" : \"Q\" : \"\" : The statement \"\" failed in request \"OPEN\" on \"T1\": SQLCODE \"-204\", SQLSTATE \"42704\""),
              std::string::npos) << log;
    EXPECT_NE(log.find("<tbfn> KIV0589E"), std::string::npos);
    // Read after the later reports, so the early message was dropped, not held back.
    EXPECT_EQ(log.find("<before>"), std::string::npos);
    ml->disableAndFlush();
    pML = nullptr;
    kivDbResetReportHooks();
}

}  // namespace
