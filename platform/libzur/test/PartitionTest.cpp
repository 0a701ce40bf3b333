// PartitionTest.cpp - the database partitions of an instance: the table
// function DB_PARTITIONS, the partition tokens of a CONNECT, and the
// instance's partitions file, driven by hand-written call sequences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"

using esql::Module;
using esql::var;
using esql::VarChar;

namespace {

// The statement of the runtime's partition list, as its module sends it.
const std::string kPartitionListQuery =
    "SELECT DISTINCT PARTITION_NUMBER FROM TABLE(DB_PARTITIONS()) T ORDER BY PARTITION_NUMBER";

// Supplies the expected host and switch names for the instance without a partitions file, where
// the single row is to name the machine the test runs on.
std::string hostName() {
    char name[256] = {};
    // The length leaves out the last byte, which stays zero from the initialiser, so a name cut to
    // fit still ends in a terminator.
    gethostname(name, sizeof name - 1);
    return name;
}

// The CONNECT message tokens, split at the separator.
std::vector<std::string> connectTokens(const sqlca& ca) {
    // Starting with one empty string makes n separators give n + 1 tokens, and two separators in a
    // row give an empty token. Positions therefore stay fixed even when a token has no text.
    std::vector<std::string> out(1);
    // sqlerrml bounds the loop because sqlerrmc is counted text, not a terminated string.
    for (int i = 0; i < ca.sqlerrml; ++i) {
        if (ca.sqlerrmc[i] == SQL_TOKEN_SEPARATOR) out.emplace_back();
        else out.back() += ca.sqlerrmc[i];
    }
    return out;
}

// Every row of a query, its columns joined by '|' (VARCHAR host variables).
std::vector<std::string> rows(Module& m, const std::string& query, int columns, sqlca* last = nullptr) {
    // Runs the query in section 5 from PREPARE to CLOSE. The caller gets the rows and, through
    // last, the SQLCA that ended the run: that of a failed PREPARE or OPEN, or that of the FETCH
    // that brought no further row. An empty result alone does not tell an empty table from an
    // error.
    std::vector<std::string> out;
    sqlca ca = m.prepare(5, query);
    if (ca.sqlcode == 0) ca = m.open(5);
    if (ca.sqlcode != 0) {
        if (last) *last = ca;
        return out;
    }
    // Both vectors get their full size here because into keeps the addresses of their elements;
    // growing either one later would leave the FETCH writing through stale pointers.
    std::vector<VarChar> v(static_cast<size_t>(columns));
    std::vector<int16_t> ind(static_cast<size_t>(columns));
    std::vector<sqla_setdata_list> into;
    for (int k = 0; k < columns; ++k) into.push_back(var(&v[k], SQL_TYP_VARCHAR, 250, &ind[k]));
    // Any non-zero SQLCODE ends the loop, an error as well as the 100 at the end of the rows.
    while ((ca = m.fetch(5, into)).sqlcode == 0) {
        std::string row;
        // A negative indicator means NULL, shown as "-". With two columns holding 0 and NULL the
        // row reads "0|-".
        for (int k = 0; k < columns; ++k) row += (k ? "|" : "") + (ind[k] < 0 ? std::string("-") : v[k].str());
        out.push_back(row);
    }
    // Saved before the CLOSE, so that last describes the FETCH and not the CLOSE.
    if (last) *last = ca;
    m.close(5);
    return out;
}

TEST(DbPartitions, OneRowPerPartitionOfTheInstance) {
    const std::string host = hostName();
    struct Case {
        const char* name;
        const char* file;  // null: the instance has no partitions file
        std::vector<int16_t> numbers;    // the partition list query, fetched as SMALLINT
        std::vector<std::string> all;    // SELECT * in the function's order
        const char* partition;           // CONNECT token 8
        const char* count;               // CONNECT token 10
    };
    // The second case lists its partitions as 2, 0, 3, 1 to tell the two orders apart: numbers is
    // sorted by the query's ORDER BY, while all keeps the order of the file. A line without a
    // fourth word repeats its host as the switch name, as in "0|hosta|1|hosta". The third case
    // also covers a line ending in CR LF.
    const std::vector<Case> cases = {
        {"single-partition instance", nullptr, {0}, {"0|" + host + "|0|" + host}, "0", "1"},
        {"four partitions on two hosts, catalogue on 2",
         "# number host port [switch]\n"
         "2 hosta 0 hosta-sw\n"
         "\n"
         "0 hosta 1\n"
         "3 hostb 1   # second logical port of hostb\n"
         "1 hostb 0 hostb-sw\n",
         {0, 1, 2, 3},
         {"2|hosta|0|hosta-sw", "0|hosta|1|hosta", "3|hostb|1|hostb", "1|hostb|0|hostb-sw"}, "2", "4"},
        {"one declared partition", "7 node7 0\r\n", {7}, {"7|node7|0|node7"}, "7", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("PARTDB");
        if (c.file) zurtest::writeFile(inst.path() + "/partitions", c.file);
        Module m;
        sqlca ca = m.connect("PARTDB");
        ASSERT_EQ(ca.sqlcode, 0);
        std::vector<std::string> tokens = connectTokens(ca);
        // Fatal on purpose: the next two checks index the vector and would read past its end if
        // tokens were short.
        ASSERT_EQ(tokens.size(), 10u);
        // Tokens are counted from 1 in the table above and from 0 here, so token 8 is tokens[7]
        // and token 10 is tokens[9].
        EXPECT_EQ(tokens[7], c.partition);
        EXPECT_EQ(tokens[9], c.count);

        // The runtime's statement, one SMALLINT per FETCH.
        ASSERT_EQ(m.prepare(4, kPartitionListQuery).sqlcode, 0);
        ASSERT_EQ(m.open(4).sqlcode, 0);
        std::vector<int16_t> numbers;
        int16_t n = -1;
        while ((ca = m.fetch(4, {var(&n, SQL_TYP_SMALL, 2)})).sqlcode == 0) numbers.push_back(n);
        // 100 shows that the loop stopped at the end of the rows and not at an error that would
        // cut the list short.
        EXPECT_EQ(ca.sqlcode, 100);
        EXPECT_EQ(m.close(4).sqlcode, 0);
        EXPECT_EQ(numbers, c.numbers);

        // No ORDER BY here, so this is the check on the function's own order.
        EXPECT_EQ(rows(m, "SELECT * FROM TABLE(DB_PARTITIONS()) AS P", 4), c.all);
        EXPECT_EQ(m.reset().sqlcode, 0);
    }
}

TEST(DbPartitions, TheFunctionInQueries) {
    zurtest::TempInstance inst;
    inst.createDatabase("PARTDB");
    zurtest::writeFile(inst.path() + "/partitions", "0 hosta 0\n1 hosta 1\n2 hostb 0\n");
    Module m;
    // The thread's context is the next test's too: its unit of work ends
    // with this test, however it ends, so that no CONNECT after it meets
    // the changes (-752).
    struct EndConnection {
        // Declared after m and inst, the guard is destroyed before them, so its calls still have a
        // module and an instance to work on. A failed ASSERT returns from the test and runs it
        // too.
        Module& m;
        ~EndConnection() {
            m.rollback();
            m.reset();
        }
    } endConnection{m};
    ASSERT_EQ(m.connect("PARTDB").sqlcode, 0);
    ASSERT_EQ(m.immediate("CREATE TABLE KIV.PLACES (PARTITION INTEGER, WHAT VARCHAR(10))").sqlcode, 0);
    // Partition 9 is not in the file and partition 0 has no place. The join must therefore drop
    // both, and the NOT IN query must return only 'none'. Nothing is committed; the queries see
    // these rows because they run in the same unit of work.
    ASSERT_EQ(m.immediate("INSERT INTO KIV.PLACES VALUES (1, 'one'), (2, 'two'), (9, 'none')").sqlcode, 0);
    struct Case {
        const char* name;
        const char* sql;
        int columns;
        std::vector<std::string> rows;
        int sqlcode;        // of the PREPARE (0: the rows)
        const char* tokens;
    };
    // Cases with an SQLCODE expect no rows, since rows() returns before any FETCH when the
    // statement is refused. Their tokens hold the function name without its schema, then the kind
    // of object, parted by the \xff byte.
    const std::vector<Case> cases = {
        {"qualified by its schema", "SELECT PARTITION_NUMBER FROM TABLE(SYSPROC.DB_PARTITIONS()) AS T", 1,
         {"0", "1", "2"}, 0, ""},
        {"no correlation name", "SELECT COUNT(*) FROM TABLE(DB_PARTITIONS())", 1, {"3"}, 0, ""},
        {"condition on a text column, blank-padded",
         "SELECT T.PARTITION_NUMBER, T.PORT_NUMBER FROM TABLE(DB_PARTITIONS()) T WHERE T.HOST_NAME = 'hosta  '", 2,
         {"0|0", "1|1"}, 0, ""},
        {"joined with a table",
         "SELECT P.WHAT, T.HOST_NAME FROM KIV.PLACES P JOIN TABLE(DB_PARTITIONS()) T "
         "ON T.PARTITION_NUMBER = P.PARTITION ORDER BY P.PARTITION", 2, {"one|hosta", "two|hostb"}, 0, ""},
        {"in a list of tables and a subquery",
         "SELECT WHAT FROM KIV.PLACES WHERE PARTITION NOT IN "
         "(SELECT PARTITION_NUMBER FROM TABLE(DB_PARTITIONS()) X)", 1, {"none"}, 0, ""},
        {"arguments to a function that takes none", "SELECT * FROM TABLE(DB_PARTITIONS(1)) T", 1, {}, -440,
         "DB_PARTITIONS\xff" "FUNCTION"},
        {"a table function the engine does not have", "SELECT * FROM TABLE(KIV_NOTHING()) T", 1, {}, -440,
         "KIV_NOTHING\xff" "FUNCTION"},
        {"another schema", "SELECT * FROM TABLE(KIV.DB_PARTITIONS()) T", 1, {}, -440,
         "DB_PARTITIONS\xff" "FUNCTION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlca last{};
        EXPECT_EQ(rows(m, c.sql, c.columns, &last), c.rows);
        // tokens is compared only for a refused statement; a query that runs must end with 100.
        if (c.sqlcode) {
            EXPECT_EQ(last.sqlcode, c.sqlcode);
            EXPECT_EQ(std::string(last.sqlerrmc, static_cast<size_t>(last.sqlerrml)), c.tokens);
        } else {
            EXPECT_EQ(last.sqlcode, 100);
        }
    }
}

TEST(DbPartitions, AnInvalidPartitionsFileStopsEveryConnect) {
    struct Case { const char* name; const char* file; const char* tokens; };
    const Case cases[] = {
        {"too few words", "0 hosta 0\n1 hostb\n", "partitions line 2: NUMBER HOST PORT [SWITCH] expected"},
        {"too many words", "0 hosta 0 sw extra\n", "partitions line 1: NUMBER HOST PORT [SWITCH] expected"},
        {"number not a number", "x hosta 0\n", "partitions line 1: partition number not in 0 to 999"},
        {"number above 999", "1000 hosta 0\n", "partitions line 1: partition number not in 0 to 999"},
        {"negative number", "-1 hosta 0\n", "partitions line 1: partition number not in 0 to 999"},
        {"partition named twice", "0 hosta 0\n# again\n0 hostb 0\n", "partitions line 3: partition 0 named twice"},
        {"port above 999", "0 hosta 1000\n", "partitions line 1: logical port not in 0 to 999"},
        {"no partition at all", "# nothing\n\n", "partitions: no partition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("PARTDB");
        zurtest::writeFile(inst.path() + "/partitions", c.file);
        Module m;
        sqlca ca = m.connect("PARTDB");
        EXPECT_EQ(ca.sqlcode, -1032);
        EXPECT_EQ(std::string(ca.sqlstate, 5), "57019");
        EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), c.tokens);
        // Mended, the file lets the next CONNECT in.
        zurtest::writeFile(inst.path() + "/partitions", "0 hosta 0\n");
        // The same module and instance connect again, which shows that a refused file is not
        // remembered and is read afresh at the next CONNECT.
        EXPECT_EQ(m.connect("PARTDB").sqlcode, 0);
        EXPECT_EQ(m.reset().sqlcode, 0);
    }
}

}  // namespace
