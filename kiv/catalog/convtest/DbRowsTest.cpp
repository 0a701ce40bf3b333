// DbRowsTest.cpp - rows of many column types read from a stand-in database
// through the statement manager and rendered with formatSqldata and
// printSqldata, as a replication program shows the values it fetched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ConvTestSupport.h"
#include "SqlStmtTestSupport.h"
#include "kivfmt.h"
#include "zursql.h"

namespace {

// Fetches rows through the statement manager into bound host variables, then renders each value
// twice and compares both texts with one expected table. The descriptor ties the parts together:
// execFetch gets it to know where the values go, and the rendering loop reads type, length, data
// and indicator back from it. Registering the environment in a namespace-scope initializer makes
// ConvMgr::init run before the first test body; googletest owns and deletes the object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ConvEnv);

// Receiving storage for one row, with one indicator per column in ind. The character members hold
// exactly the column length and leave no room for a terminating zero, so they can only be read
// together with a length. DECIMAL(7,2) packs into 7 / 2 + 1 = 4 bytes.
struct Host {
    int16_t s;
    int32_t i;
    int64_t b;
    char dec[4];
    double d;
    float r;
    char c[4];
    stmttest::VarChar20 v;
    char date[10];
    char time[8];
    char ts[26];
    int16_t ind[11] = {};
};

TEST(DbRows, EveryColumnRendered) {
    dbtest::captureReports();
    stmttest::StmtDb db(0);
    // The second insert names C0 alone, which leaves the ten other columns null and exercises the
    // indicators.
    db.query("CREATE TABLE S.V (C0 SMALLINT, C1 INTEGER, C2 BIGINT, C3 DECIMAL(7,2), C4 DOUBLE, "
             "C5 REAL, C6 CHAR(4), C7 VARCHAR(20), C8 DATE, C9 TIME, C10 TIMESTAMP);"
             "INSERT INTO S.V VALUES (-12, 258, 256, -12345.67, 1.5, 1.5, 'ab', 'hello', "
             "'2026-12-14', '22:10:00', '2026-12-14-22.10.00.123456');"
             "INSERT INTO S.V (C0) VALUES (7)");
    Host h{};
    stmttest::TestDA da(11);
    // The low bit of an SQLDA type code marks the column as nullable, which goes with the
    // indicator address passed last.
    da.set(0, SQL_TYP_SMALL | 1, 2, &h.s, &h.ind[0]);
    da.set(1, SQL_TYP_INTEGER | 1, 4, &h.i, &h.ind[1]);
    da.set(2, SQL_TYP_BIGINT | 1, 8, &h.b, &h.ind[2]);
    // A decimal length is scale * 256 + precision, so 0x0207 stands for DECIMAL(7,2) and is not a
    // byte count.
    da.set(3, SQL_TYP_DECIMAL | 1, 0x0207, h.dec, &h.ind[3]);
    da.set(4, SQL_TYP_FLOAT | 1, 8, &h.d, &h.ind[4]);
    // REAL and DOUBLE share one type code; only the length, 4 or 8, tells them apart.
    da.set(5, SQL_TYP_FLOAT | 1, 4, &h.r, &h.ind[5]);
    da.set(6, SQL_TYP_CHAR | 1, 4, h.c, &h.ind[6]);
    da.set(7, SQL_TYP_VARCHAR | 1, 20, &h.v, &h.ind[7]);
    da.set(8, SQL_TYP_DATE | 1, 10, h.date, &h.ind[8]);
    da.set(9, SQL_TYP_TIME | 1, 8, h.time, &h.ind[9]);
    da.set(10, SQL_TYP_STAMP | 1, 26, h.ts, &h.ind[10]);
    zurSqlStmtMgr mgr(nullptr);
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    const char* const rows[2][11] = {
        {"-12", "258", "256", "-12345.67", "1.50000000000000E+00", "1.50000E+00", "ab  ",
         "hello", "2026-12-14", "22.10.00", "2026-12-14-22.10.00.123456"},
        {"7", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
    };
    ConvMgr cm(4);
    encodeInfo enc;
    ASSERT_EQ(enc.setup(546, 1208, 1208), 0);
    for (int r = 0; r < 2; ++r) {
        // The same handle goes into each call, so the second pass continues the open result and
        // gets the next row.
        ASSERT_EQ(mgr.execFetch("SELECT C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10 FROM S.V "
                                "ORDER BY C0",
                                &handle, info, *da, nullptr, 0, 3),
                  0)
            << "row " << r << " sqlcode " << info.sqlcode;
        // Row 1 sorts -12 first.
        for (int c = 0; c < 11; ++c) {
            const sqlvar& v = da.var(c);
            char out[64];
            int len = -1;
            ASSERT_EQ(formatSqldata(out, len, sizeof out, v.sqlind, v.sqldata,
                                    static_cast<unsigned short>(v.sqltype), v.sqllen, &enc, &cm,
                                    1208),
                      0);
            // Compared through len, which also proves that the reported length is right.
            EXPECT_EQ(std::string(out, len), rows[r][c]) << "row " << r << " column " << c;
            char* buf = nullptr;
            size_t size = 0;
            FILE* f = open_memstream(&buf, &size);
            printSqldata(f, v.sqlind, v.sqldata, static_cast<unsigned short>(v.sqltype),
                         static_cast<uint16_t>(v.sqllen), &enc, &cm, 1208);
            // The stream must be closed before buf and size are read, since open_memstream brings
            // them up to date only on a flush or close. The buffer then belongs to the caller and
            // is freed below.
            std::fclose(f);
            EXPECT_EQ(std::string(buf, size), rows[r][c]) << "printed row " << r << " column " << c;
            std::free(buf);
        }
    }
    // Both rows are consumed by now, so the same call reports 414 instead of 0.
    EXPECT_EQ(mgr.execFetch("SELECT C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10 FROM S.V ORDER BY C0",
                            &handle, info, *da, nullptr, 0, 3),
              414);
}

}  // namespace
