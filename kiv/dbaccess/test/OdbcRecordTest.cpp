// OdbcRecordTest.cpp - older connection records connected through the
// drivers of the driver table (the stand-in's call-level interface, found
// as libzuro.so and libtuqsqlcli.so next to libzur.so), with their server
// information read from the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OdbcSearchPath.h"
#include "RecordingLogger.h"
#include "ZurTest.h"
#include "kivdbconn.h"
#include "kivodbdl.h"
#include "zurenv.h"
#include "zursql.h"

namespace {

// Each test makes a record for an alias and a driver kind, connects it with getOdbcCon, and checks
// the server information in rib and the messages caught by logger_. The records share one context,
// made in SetUp, and belong to the fixture, which closes and deletes them in TearDown.
class OdbcRecord : public testing::Test {
protected:
    void SetUp() override {
        instance_.createDatabase("ODBCDB");
        sqlca ca{};
        ASSERT_EQ(sqleBeginCtx(&context_, ZUR_CTX_CREATE_ONLY, nullptr, &ca), 0);
    }
    void TearDown() override {
        for (dbConnection* r : made_) {
            if (r->connected) {
                // The function is taken from the table by the record's own kind, so that the
                // driver that made the handle also closes it. A connection has to be ended before
                // its handle can be freed.
                auto disconnect = reinterpret_cast<decltype(&SQLDisconnect)>(reinterpret_cast<void (*)()>(
                    odbcFunction(static_cast<OdbcEnvMap>(r->odbcKind), kOdbcDisconnect)));
                disconnect(r->odbcHandle);
            }
            // Tested apart from connected, because a failed connect leaves a handle allocated on a
            // record that is not connected.
            if (r->odbcHandle) {
                auto freeHandle = reinterpret_cast<decltype(&SQLFreeHandle)>(reinterpret_cast<void (*)()>(
                    odbcFunction(static_cast<OdbcEnvMap>(r->odbcKind), kOdbcFreeHandle)));
                freeHandle(SQL_HANDLE_DBC, r->odbcHandle);
            }
            delete r;
        }
        sqlca ca{};
        // Ended last, since the records above hold a pointer to this context.
        sqleEndCtx(&context_, ZUR_CTX_END_ALL, nullptr, &ca);
    }
    dbConnection* record(const char* alias, int kind) {
        dbConnection* r = new dbConnection();
        // Noted before anything else is done with it, so that TearDown frees the record even when
        // an assertion ends the test early.
        made_.push_back(r);
        std::snprintf(r->dbName, sizeof r->dbName, "%s", alias);
        r->odbcKind = static_cast<int16_t>(kind);
        r->ctx = context_;
        return r;
    }
    // Gives one string per message of this number, with a separator after every value, the last
    // one included: 850, 37 and ODBCDB begin the string "850|37|ODBCDB|".
    std::vector<std::string> numbered(int number) {
        std::vector<std::string> out;
        for (const Issued& i : logger_.issued) {
            if (i.number != number) continue;
            std::string s;
            for (const std::string& v : i.values) s += v + "|";
            out.push_back(s);
        }
        return out;
    }
    zurtest::TempInstance instance_;
    Recording<msgLoggerU> logger_;
    // Declared after logger_, whose address it takes: members are destroyed in reverse order, so
    // the scope ends while the logger still exists.
    LoggerScope scope_{&logger_};
    void* context_ = nullptr;
    std::vector<dbConnection*> made_;
};

TEST_F(OdbcRecord, ClientDriverFillsTheBlockFromTheConnection) {
    dbConnection* r = record("ODBCDB", 0);
    ASSERT_EQ(r->getOdbcCon(nullptr, nullptr), 0);
    EXPECT_EQ(r->connected, 1);
    EXPECT_NE(r->odbcHandle, 0);
    EXPECT_EQ(r->rib.dbPlatform, 'D');
    EXPECT_STREQ(r->rib.dbName, "ODBCDB");
    EXPECT_STREQ(r->rib.serverType, "ZUR/LINUXX8664");
    EXPECT_EQ(r->rib.version, 9);
    EXPECT_EQ(r->rib.release, 7);
    EXPECT_EQ(r->rib.modification, 4);
    EXPECT_EQ(r->rib.mode, 'U');
    EXPECT_EQ(r->rib.applCodePage, 1208);
    EXPECT_EQ(r->rib.serverCodePage, 1208);
    EXPECT_NE(r->rib.authId[0], ' ');
    EXPECT_EQ(numbered(625), std::vector<std::string>{});
    // Equal code pages: no message.
    r->chkAppDbCodePage();
    EXPECT_EQ(numbered(561), std::vector<std::string>{});
}

// The same database as in the client test, but through kind 1 the platform and code pages differ:
// 'C', 37 and 850 instead of 'D', 1208 and 1208.
TEST_F(OdbcRecord, FederationDriverGivesItsFixedBlock) {
    dbConnection* r = record("ODBCDB", 1);
    ASSERT_EQ(r->getOdbcCon(nullptr, nullptr), 0);
    EXPECT_EQ(r->rib.dbPlatform, 'C');
    EXPECT_EQ(r->rib.serverCodePage, 37);
    EXPECT_EQ(r->rib.applCodePage, 850);
    EXPECT_STREQ(r->rib.dbName, "ODBCDB");
    EXPECT_STREQ(r->rib.serverType, "ZUR/LINUXX8664");
    // The code pages differ: message 561 with both and the alias.
    r->chkAppDbCodePage();
    std::vector<std::string> m561 = numbered(561);
    ASSERT_EQ(m561.size(), 1u);
    EXPECT_NE(m561[0].find("850|37|ODBCDB|"), std::string::npos) << m561[0];
}

TEST_F(OdbcRecord, FailedConnectGives907) {
    // No test database has this alias, so SQLConnect itself fails, after the handle was allocated.
    dbConnection* r = record("NODB", 0);
    EXPECT_EQ(r->getOdbcCon(nullptr, nullptr), 907);
    EXPECT_EQ(r->connected, 0);
    // The handle stays allocated for the next attempt.
    EXPECT_NE(r->odbcHandle, 0);
    std::vector<std::string> m625 = numbered(625);
    ASSERT_EQ(m625.size(), 1u);
    EXPECT_NE(m625[0].find("SQLConnect|SQL_ERROR|"), std::string::npos) << m625[0];
}

}  // namespace
