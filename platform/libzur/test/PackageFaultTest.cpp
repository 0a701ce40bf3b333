// PackageFaultTest.cpp - packages and binding, fault rules, message texts.
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

#include "EsqlCalls.h"
#include "ZurTest.h"

using esql::Module;
using esql::var;
using esql::VarChar;

namespace {

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst.createDatabase("SAMPLE");
        ASSERT_EQ(admin.connect("SAMPLE").sqlcode, 0);
    }
    sqlca bind(const char* file, const char* collection = nullptr) {
        struct { sqlopt_header h; sqlopt_option o[2]; } opts{};
        pkgCollection coll{};
        opts.h.allocated = 2;
        opts.o[0] = {SQL_ISO_OPT, 0, 2};
        opts.h.used = 1;
        if (collection) {
            coll.length = static_cast<uint16_t>(std::strlen(collection));
            std::memcpy(coll.name, collection, coll.length);
            opts.o[1] = {SQL_COLLECTION_OPT, 0, reinterpret_cast<uint64_t>(&coll)};
            opts.h.used = 2;
        }
        sqlca ca;
        sqlabndx(file, nullptr, reinterpret_cast<sqlopt*>(&opts), &ca);
        return ca;
    }
    zurtest::TempInstance inst;
    Module admin;
};

TEST_F(PackageTest, UnboundPackageThenBindThenSuccess) {
    Module mod("NULLID", "KIV2Q140", "KIVCOMON");
    const std::string probe = "SELECT COUNT(*) FROM RURORU.SYSDUMMY1      ";
    sqlca ca = mod.prepare(322, probe);
    EXPECT_EQ(ca.sqlcode, -805);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "51002");
    EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), "NULLID.KIV2Q140.0X4B4956434F4D4F4E");

    zurtest::writeFile(inst.path() + "/bnd/kivzursq.bnd",
                       "ZURBND 1\n# statement manager package\nPACKAGE NULLID KIV2Q140 KIVCOMON\n"
                       "CURSOR PREP0CURSWH 101 HOLD\nSTATIC 301 VALUES LENGTH(CAST(:loc AS CLOB))\n");
    EXPECT_EQ(bind("/nonexistent/x.bnd").sqlcode, -31);
    ASSERT_EQ(bind(( inst.path() + "/bnd/kivzursq.bnd").c_str()).sqlcode, 0);
    EXPECT_EQ(mod.prepare(322, probe).sqlcode, 0);
    EXPECT_EQ(admin.column(1, "SELECT PKGSCHEMA || '.' || PKGNAME || ' ' || ISOLATION || ' ' || VALID FROM SYSCAT.PACKAGES"),
              std::vector<std::string>{"NULLID.KIV2Q140 UR Y"});
    // A static statement of the package runs by its section.
    VarChar text("four");
    int32_t len = 0;
    ASSERT_EQ(mod.execute(301, {var(&text, SQL_TYP_VARCHAR, 10)}, {var(&len, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(len, 4);
    // A program of another build: same package, other consistency token.
    Module old("NULLID", "KIV2Q140", "OLDTOKEN");
    EXPECT_EQ(old.prepare(1, probe).sqlcode, -818);
}

TEST_F(PackageTest, PackageSetSwitchesTheCollection) {
    zurtest::writeFile(inst.path() + "/bnd/list.lst", "exp1.bnd+exp2.bnd\n");
    zurtest::writeFile(inst.path() + "/bnd/exp1.bnd", "ZURBND 1\nPACKAGE NULLID EXPA TOKENAAA\n");
    zurtest::writeFile(inst.path() + "/bnd/exp2.bnd", "ZURBND 1\nPACKAGE NULLID EXPB TOKENBBB\n");
    ASSERT_EQ(bind("exp1.bnd").sqlcode, 0);
    Module a("NULLID", "EXPA", "TOKENAAA");
    EXPECT_EQ(a.prepare(1, "VALUES 1").sqlcode, 0);
    VarChar set("KIV");
    ASSERT_EQ(a.call(SQLA_SET, 0, {var(&set, SQL_TYP_VARCHAR, 30)}).sqlcode, 0);
    EXPECT_EQ(a.column(2, "VALUES CURRENT PACKAGESET"), std::vector<std::string>{});  // EXPA is not in KIV
    EXPECT_EQ(a.prepare(1, "VALUES 1").sqlcode, -805);
    // A list named with its folder, as the load utility names it.
    EXPECT_EQ(bind((inst.path() + "/bnd/@missing.lst").c_str(), "KIV").sqlcode, -31);
    ASSERT_EQ(bind((inst.path() + "/bnd/@list.lst").c_str(), "KIV").sqlcode, 0);
    EXPECT_EQ(a.prepare(1, "VALUES 1").sqlcode, 0);
    EXPECT_EQ(a.column(2, "VALUES CURRENT PACKAGESET"), std::vector<std::string>{"KIV"});
    ASSERT_EQ(bind("@list.lst", "KIV").sqlcode, 0);
    EXPECT_EQ(admin.column(1, "SELECT PKGSCHEMA || '.' || PKGNAME FROM SYSCAT.PACKAGES ORDER BY 1"),
              (std::vector<std::string>{"KIV.EXPA", "KIV.EXPB", "NULLID.EXPA"}));
    // Resetting the register goes back to the program's collection.
    char empty[1] = {0};
    ASSERT_EQ(a.call(SQLA_SET, 0, {var(empty, SQL_TYP_CSTR, 1)}).sqlcode, 0);
    EXPECT_EQ(a.prepare(1, "VALUES 1").sqlcode, 0);
    // A program bound only in NULLID switches to a collection that does not
    // hold it and back again: the SET itself needs no package.
    zurtest::writeFile(inst.path() + "/bnd/solo.bnd", "ZURBND 1\nPACKAGE NULLID SOLO TOKENSOL\n");
    ASSERT_EQ(bind("solo.bnd").sqlcode, 0);
    Module solo("NULLID", "SOLO", "TOKENSOL");
    ASSERT_EQ(solo.call(SQLA_SET, 0, {var(&set, SQL_TYP_VARCHAR, 30)}).sqlcode, 0);
    EXPECT_EQ(solo.prepare(1, "VALUES 1").sqlcode, -805);
    ASSERT_EQ(solo.call(SQLA_SET, 0, {var(empty, SQL_TYP_CSTR, 1)}).sqlcode, 0);
    EXPECT_EQ(solo.prepare(1, "VALUES 1").sqlcode, 0);
    zurtest::writeFile(inst.path() + "/bnd/bad.bnd", "ZURBND 1\nPACKAGE NULLID\n");
    EXPECT_EQ(bind("bad.bnd").sqlcode, -1);
}

// A program that rewrites one program-id record in place between calls
// reaches the package the record names at each call, not the one found for
// that record's address before.
TEST_F(PackageTest, ProgramIdRewrittenInPlaceNamesItsNewPackage) {
    zurtest::writeFile(inst.path() + "/bnd/expa.bnd", "ZURBND 1\nPACKAGE NULLID EXPA TOKENAAA\n");
    ASSERT_EQ(bind("expa.bnd").sqlcode, 0);
    sqla_program_id pid;
    auto prepareAs = [&](const char* package, const char* token) {
        zurMakeProgramId(&pid, "NULLID", package, token);
        const std::string text = "VALUES 1";
        sqlca ca;
        sqlastrt(&pid, nullptr, &ca);
        sqlastls(static_cast<uint16_t>(text.size()), text.data(), nullptr);
        sqlacall(SQLA_PREPARE, 1, 0, 0, nullptr);
        sqlastop(nullptr);
        return ca.sqlcode;
    };
    const struct {
        const char* package;
        const char* token;
        int sqlcode;
    } calls[] = {
        {"EXPA", "TOKENAAA", 0},   {"EXPA", "TOKENAAA", 0}, {"EXPB", "TOKENAAA", -805},
        {"EXPA", "OLDTOKEN", -818}, {"EXPAB", "TOKENAAA", -805}, {"EXPA", "TOKENAAA", 0},
    };
    for (const auto& c : calls) EXPECT_EQ(prepareAs(c.package, c.token), c.sqlcode) << c.package << " " << c.token;
}

TEST_F(PackageTest, FaultRulesFireAsConfigured) {
    ASSERT_EQ(admin.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(admin.immediate("INSERT INTO T VALUES (1), (2)").sqlcode, 0);
    ASSERT_EQ(admin.commit().sqlcode, 0);
    zurtest::writeFile(inst.path() + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID FLTPKG TESTTOKN\n");
    ASSERT_EQ(bind("p.bnd").sqlcode, 0);
    zurtest::writeFile(inst.path() + "/faults",
                       "# lock timeout with reason 80 on the second FETCH of section 7\n"
                       "call=25 section=7 nth=2 sqlcode=-913 sqlstate=57033 tokens=\"80\"\n"
                       "package=FLTPKG call=24 times=1 sqlcode=-30081 tokens=\"TCP/IP\\xFFSOCKETS\"\n"
                       "text=\"QUIESCE_ME\" sqlcode=-518\n"
                       "call=29 section=4 sqlcode=863 warn=\"W\" errd4=2\n"
                       "text=\"DEADLOCK\" sqlcode=-911 tokens=\"2\" rollback=yes\n");
    Module m("NULLID", "FLTPKG", "TESTTOKN");
    // connect: the rule lets the call run and overlays its SQLCA
    sqlca ca = m.connect("SAMPLE");
    EXPECT_EQ(ca.sqlcode, 863);
    EXPECT_EQ(ca.sqlwarn[0], 'W');
    EXPECT_EQ(ca.sqlerrd[3], 2);
    EXPECT_EQ(std::string(ca.sqlerrp, 8), "SQL09074");
    // call type and section, n-th time only
    int32_t k = 0;
    ASSERT_EQ(m.prepare(7, "SELECT K FROM T ORDER BY K").sqlcode, 0);
    ASSERT_EQ(m.open(7).sqlcode, 0);
    EXPECT_EQ(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    ca = m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)});
    EXPECT_EQ(ca.sqlcode, -913);
    EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), "80");
    EXPECT_EQ(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
    EXPECT_EQ(k, 2);
    m.close(7);
    // package and call type, the first time only
    ASSERT_EQ(m.prepare(8, "INSERT INTO T VALUES (3)").sqlcode, 0);
    ca = m.execute(8);
    EXPECT_EQ(ca.sqlcode, -30081);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "08001");
    EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), "TCP/IP\xffSOCKETS");
    // a communication failure ends the connection: -900 until the next CONNECT
    ca = m.execute(8);
    EXPECT_EQ(ca.sqlcode, -900);
    EXPECT_EQ(std::string(ca.sqlstate, 5), "08003");
    ASSERT_EQ(m.connect("SAMPLE").sqlcode, 863);
    ASSERT_EQ(m.prepare(8, "INSERT INTO T VALUES (3)").sqlcode, 0);
    EXPECT_EQ(m.execute(8).sqlcode, 0);
    // statement text, every time
    EXPECT_EQ(m.prepare(9, "SELECT 'QUIESCE_ME' FROM T").sqlcode, -518);
    EXPECT_EQ(m.prepare(9, "SELECT 'QUIESCE_ME' FROM T").sqlcode, -518);
    // -911 ends the unit of work
    ca = m.immediate("UPDATE T SET K = 0 WHERE 'DEADLOCK' = 'x'");
    EXPECT_EQ(ca.sqlcode, -911);
    EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"2"});  // the insert was rolled back
}

// The rules' counters belong to the process: a CONNECT rereads the file, and
// an unchanged file keeps the counts, so that the n-th CONNECT of a run can
// fail.  A CONNECT's rule matches the alias as its text.
TEST_F(PackageTest, FaultRuleCountersOutliveConnectsAndUnchangedRereads) {
    inst.createDatabase("OTHERDB");
    const std::string rules = "call=29 text=\"SAMPLE\" nth=2 sqlcode=-30081 tokens=\"TCP/IP\"\n";
    struct Step {
        const char* rewrite;  // the file written before the CONNECT (nullptr: left alone)
        const char* alias;
        int sqlcode;
    };
    const std::string same = rules, changed = "# changed\n" + rules;
    const std::vector<Step> steps = {
        {same.c_str(), "SAMPLE", 0},        // first matching CONNECT
        {nullptr, "OTHERDB", 0},            // another alias does not count
        {nullptr, "SAMPLE", -30081},        // the second one fails
        {nullptr, "SAMPLE", 0},             // the third runs
        {same.c_str(), "SAMPLE", 0},        // the same bytes again: the count goes on
        {changed.c_str(), "SAMPLE", 0},     // another file counts anew
        {nullptr, "SAMPLE", -30081},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++n);
        if (s.rewrite) zurtest::writeFile(inst.path() + "/faults", s.rewrite);
        sqlca ca = admin.connect(s.alias);
        EXPECT_EQ(ca.sqlcode, s.sqlcode);
        if (s.sqlcode == 0) {
            EXPECT_EQ(admin.column(1, "VALUES CURRENT SERVER"), std::vector<std::string>{s.alias});
        }
    }
}

// A text= rule matches the EXECUTE, OPEN, FETCH and CLOSE of a prepared
// statement by the statement's text, and a static statement of a package
// by its bound text; COMMIT carries none.
TEST_F(PackageTest, TextRulesMatchTheCallsOfAPreparedStatement) {
    ASSERT_EQ(admin.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(admin.immediate("INSERT INTO T VALUES (1), (2)").sqlcode, 0);
    ASSERT_EQ(admin.commit().sqlcode, 0);
    zurtest::writeFile(inst.path() + "/bnd/s.bnd",
                       "ZURBND 1\nPACKAGE NULLID STATPKG TESTTOKN\nSTATIC 5 SELECT MAX(K) FROM T\n");
    ASSERT_EQ(bind("s.bnd").sqlcode, 0);
    struct Case {
        const char* name;
        const char* rule;
        std::vector<int> sqlcodes;  // PREPARE, OPEN, FETCH, FETCH, CLOSE of the query; EXECUTE of the static one
    };
    const std::vector<Case> cases = {
        {"FETCH by the prepared text", "call=25 text=\"K FROM T\" nth=2 sqlcode=-913 tokens=\"80\"",
         {0, 0, 0, -913, 0, 0}},
        {"OPEN by the prepared text", "call=26 text=\"ORDER BY K\" sqlcode=-911 tokens=\"68\"",
         {0, -911, -501, -501, -501, 0}},
        {"CLOSE by the prepared text", "call=20 text=\"SELECT K\" sqlcode=-514", {0, 0, 0, 0, -514, 0}},
        {"any call of the text, a warning overlaid", "text=\"ORDER BY K\" sqlcode=12 warn=\"W\"",
         {12, 12, 12, 12, 12, 0}},
        {"EXECUTE of a static statement by its bound text", "call=24 text=\"MAX(K)\" sqlcode=-551",
         {0, 0, 0, 0, 0, -551}},
        {"another text does not match", "call=25 text=\"FROM U\" sqlcode=-913", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(inst.path() + "/faults", std::string(c.rule) + "\n");
        Module m("NULLID", "STATPKG", "TESTTOKN");
        ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);  // the rules are read at CONNECT
        int32_t k = 0;
        std::vector<int> got;
        got.push_back(m.prepare(7, "SELECT K FROM T ORDER BY K").sqlcode);
        got.push_back(m.open(7).sqlcode);
        got.push_back(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode);
        got.push_back(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode);
        got.push_back(m.close(7).sqlcode);
        got.push_back(m.execute(5, {}, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode);
        EXPECT_EQ(got, c.sqlcodes);
        EXPECT_EQ(m.commit().sqlcode, 0);
    }
    zurtest::writeFile(inst.path() + "/faults", "");
}

// A rules file with a line that is not a rule, or a rule that no call can
// ever match, is refused at the CONNECT that reads it: -1032 with the line's
// number, and no rule of the file is active; mended, it is read again.
TEST_F(PackageTest, ImpossibleRulesAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::string rules;
        const char* tokens;
    };
    const std::vector<Case> cases = {
        {"text on COMMIT", "# a comment\ncall=25 sqlcode=-913\n\ncall=21 text=\"X\" sqlcode=-911\n",
         "faults line 4: call=21 has no statement text"},
        {"text on ROLLBACK", "call=28 text=\"X\" sqlcode=-911\n", "faults line 1: call=28 has no statement text"},
        {"text on FREE LOCATOR", "call=24 sqlcode=-1\ncall=80 text=\"FREE\" sqlcode=-423\n",
         "faults line 2: call=80 has no statement text"},
        {"text on CONNECT RESET", "call=29 section=3 text=\"SAMPLE\" sqlcode=-1\n",
         "faults line 1: CONNECT RESET has no text"},
        {"section on an entry point", "call=sqlabndx section=4 sqlcode=-1\n",
         "faults line 1: call=sqlabndx has no section"},
        {"text on an entry point without one", "call=SQLFetch text=\"SELECT\" sqlcode=-911\n",
         "faults line 1: call=SQLFetch has no text"},
        {"package on an instance call", "call=sqlestar_api package=P result=-1032\n",
         "faults line 1: call=sqlestar_api has no package"},
        {"a word without =", "call=25 sqlcode -913\n", "faults line 1: no '=' in sqlcode"},
        {"an unknown key", "call=25 sqlcod=-913\n", "faults line 1: unknown key sqlcod"},
        {"an escape without hex digits", "call=25 sqlcode=-913 tokens=\"A\\xZZ\"\n",
         "faults line 1: a \\x escape without two hex digits in tokens"},
        {"an escape cut short", "call=25 sqlcode=-913 tokens=\"\\x4\"\n",
         "faults line 1: a \\x escape without two hex digits in tokens"},
        {"an escape of one hex digit and another character", "call=25 sqlcode=-913 tokens=\"\\x4Z\"\n",
         "faults line 1: a \\x escape without two hex digits in tokens"},
        {"a count beyond an int", "call=25 nth=4294967297 sqlcode=-913\n",
         "faults line 1: nth=4294967297 is not a number"},
        {"a word for a number", "call=25 times=once sqlcode=-913\n", "faults line 1: times=once is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(inst.path() + "/faults", c.rules);
        Module m;
        sqlca ca = m.connect("SAMPLE");
        EXPECT_EQ(ca.sqlcode, -1032);
        EXPECT_EQ(std::string(ca.sqlerrmc, ca.sqlerrml), c.tokens);
        zurtest::writeFile(inst.path() + "/faults", "call=25 text=\"NOTHING HERE\" sqlcode=-913\n");
        EXPECT_EQ(m.connect("SAMPLE").sqlcode, 0);
        EXPECT_EQ(m.column(1, "VALUES 1"), std::vector<std::string>{"1"});
    }
    zurtest::writeFile(inst.path() + "/faults", "");
}

// A fault rule answering a communication failure is a real loss: the unit
// of work is rolled back, the connection is gone, every later call answers
// -900 (08003) until the program connects again, and that CONNECT is not
// refused for uncommitted work (-752).
TEST_F(PackageTest, SimulatedCommunicationFailureLosesTheConnection) {
    ASSERT_EQ(admin.immediate("CREATE TABLE T (K INTEGER)").sqlcode, 0);
    ASSERT_EQ(admin.immediate("INSERT INTO T VALUES (1), (2)").sqlcode, 0);
    ASSERT_EQ(admin.commit().sqlcode, 0);
    ASSERT_EQ(admin.reset().sqlcode, 0);
    for (int code : {-30081, -30108, -1224, -904}) {
        SCOPED_TRACE(code);
        zurtest::writeFile(inst.path() + "/faults",
                           "call=25 text=\"FROM T ORDER BY K\" nth=2 sqlcode=" + std::to_string(code) + "\n");
        Module m;
        ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);
        ASSERT_EQ(m.immediate("INSERT INTO T VALUES (3)").sqlcode, 0);  // not committed
        int32_t k = 0;
        ASSERT_EQ(m.prepare(7, "SELECT K FROM T ORDER BY K").sqlcode, 0);
        ASSERT_EQ(m.open(7).sqlcode, 0);
        ASSERT_EQ(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, 0);
        EXPECT_EQ(m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}).sqlcode, code);
        const std::vector<sqlca> later = {m.fetch(7, {var(&k, SQL_TYP_INTEGER, 4)}), m.close(7),
                                          m.immediate("INSERT INTO T VALUES (4)"), m.commit(), m.rollback()};
        for (const sqlca& ca : later) {
            EXPECT_EQ(ca.sqlcode, -900);
            EXPECT_EQ(std::string(ca.sqlstate, 5), "08003");
        }
        ASSERT_EQ(m.connect("SAMPLE").sqlcode, 0);
        EXPECT_EQ(m.column(1, "SELECT COUNT(*) FROM T"), std::vector<std::string>{"2"});  // the insert is gone
        EXPECT_EQ(m.immediate("INSERT INTO T VALUES (5)").sqlcode, 0);
        EXPECT_EQ(m.rollback().sqlcode, 0);
        EXPECT_EQ(m.reset().sqlcode, 0);
    }
    zurtest::writeFile(inst.path() + "/faults", "");
}

TEST_F(PackageTest, FaultRulesMatchTheBindByName) {
    zurtest::writeFile(inst.path() + "/bnd/a.bnd", "ZURBND 1\nPACKAGE NULLID PKGA TOKENAAA\n");
    zurtest::writeFile(inst.path() + "/bnd/b.bnd", "ZURBND 1\nPACKAGE NULLID PKGB TOKENBBB\n");
    struct Bind { const char* file; int sqlcode; const char* state; char warn; };
    struct Case {
        const char* name;
        const char* rules;
        std::vector<Bind> binds;
        std::vector<std::string> bound;  // packages afterwards
    };
    const std::vector<Case> cases = {
        {"deadlock three times, then bound", "call=sqlabndx times=3 sqlcode=-911 tokens=\"2\"\n",
         {{"a.bnd", -911, "40001", ' '}, {"a.bnd", -911, "40001", ' '}, {"a.bnd", -911, "40001", ' '},
          {"a.bnd", 0, "00000", ' '}},
         {"NULLID.PKGA"}},
        {"warning +20 every time, the files are bound", "call=sqlabndx sqlcode=20\n",
         {{"a.bnd", 20, "01000", 'W'}, {"b.bnd", 20, "01000", 'W'}}, {"NULLID.PKGA", "NULLID.PKGB"}},
        {"warning +25 on the second bind only", "call=sqlabndx nth=2 sqlcode=25\n",
         {{"a.bnd", 0, "00000", ' '}, {"b.bnd", 25, "01000", 'W'}, {"a.bnd", 0, "00000", ' '}},
         {"NULLID.PKGA", "NULLID.PKGB"}},
        {"the bind file name as text", "call=sqlabndx text=\"b.bnd\" sqlcode=-913 tokens=\"80\"\n",
         {{"a.bnd", 0, "00000", ' '}, {"b.bnd", -913, "57033", ' '}}, {"NULLID.PKGA"}},
        {"a bind list by its name", "call=sqlabndx text=\"@\" sqlcode=-1392\n",
         {{"@ab.lst", -1392, "58004", ' '}, {"b.bnd", 0, "00000", ' '}}, {"NULLID.PKGB"}},
        {"a call type number never matches a bind", "call=24 sqlcode=-911\ncall=0 sqlcode=-911\n",
         {{"a.bnd", 0, "00000", ' '}}, {"NULLID.PKGA"}},
        {"another entry point's name does not match", "call=zurExport sqlcode=-911\n",
         {{"a.bnd", 0, "00000", ' '}}, {"NULLID.PKGA"}},
    };
    zurtest::writeFile(inst.path() + "/bnd/ab.lst", "a.bnd+b.bnd\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::writeFile(inst.path() + "/faults", "");
        ASSERT_EQ(admin.commit().sqlcode, 0);
        ASSERT_EQ(admin.connect("SAMPLE").sqlcode, 0);
        ASSERT_GE(admin.immediate("DELETE FROM RURORU.SYSPACKAGES").sqlcode, 0);  // 100: none yet
        ASSERT_EQ(admin.commit().sqlcode, 0);
        zurtest::writeFile(inst.path() + "/faults", c.rules);
        ASSERT_EQ(admin.connect("SAMPLE").sqlcode, 0);  // the rules are read at CONNECT
        for (const Bind& b : c.binds) {
            sqlca ca = bind(b.file);
            EXPECT_EQ(ca.sqlcode, b.sqlcode) << b.file;
            EXPECT_EQ(std::string(ca.sqlstate, 5), b.state) << b.file;
            EXPECT_EQ(ca.sqlwarn[0], b.warn) << b.file;
        }
        // Statements are not binds: the rules leave this query alone.
        EXPECT_EQ(admin.column(1, "SELECT PKGSCHEMA || '.' || PKGNAME FROM SYSCAT.PACKAGES ORDER BY 1"), c.bound);
    }
}

TEST(MessageTest, TextsOfAnSqlca) {
    zurtest::TempInstance inst;
    struct Case { const char* name; int sqlcode; std::string tokens; int16_t width; int result; const char* text; };
    const Case cases[] = {
        {"known code with a token", -204, "KIV.T", 0, 0, "SQL0204N  \"KIV.T\" is not an object that this database knows.  SQLSTATE=42704"},
        {"two tokens", -440, std::string("F\xff" "FUNCTION"), 0, 0,
         "SQL0440N  No routine \"F\" of kind \"FUNCTION\" has arguments that fit.  SQLSTATE=42884"},
        {"warning", 100, "", 0, 0,
         "SQL0100W  No row was found for FETCH, UPDATE or DELETE, or the query result is empty.  SQLSTATE=02000"},
        {"wrapped", -1013, "XY", 40, 0, "SQL1013N  The alias or database \"XY\" is\nnot in the database directory.\nSQLSTATE=42705"},
        {"unknown code", -7777, "", 0, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqlca ca{};
        ca.sqlcode = c.sqlcode;
        ca.sqlerrml = static_cast<int16_t>(c.tokens.size());
        std::memcpy(ca.sqlerrmc, c.tokens.data(), c.tokens.size());
        std::memcpy(ca.sqlstate, c.sqlcode == -204 ? "42704" : c.sqlcode == -440 ? "42884" : c.sqlcode == 100 ? "02000" : c.sqlcode == -1013 ? "42705" : "58004", 5);
        char buf[512];
        int r = sqlaintp_api(buf, sizeof buf, c.width, nullptr, &ca);
        if (c.result < 0) {
            EXPECT_EQ(r, c.result);
        } else {
            EXPECT_EQ(std::string(buf), c.text);
            EXPECT_EQ(r, static_cast<int>(std::strlen(c.text)));
        }
    }
    // A catalogue that cannot be read: the text still names the code, the
    // tokens and the state, and why the catalogue text is missing.
    {
        // (a catalogue is read once per process: this one has not been)
        const std::string unreadable = inst.path() + "/msg/unread.mo";
        ASSERT_EQ(mkdir(unreadable.c_str(), 0755), 0);
        sqlca ca{};
        ca.sqlcode = -1013;
        std::memcpy(ca.sqlerrmc, "XY\xff" "Z", 4);
        ca.sqlerrml = 4;
        std::memcpy(ca.sqlstate, "42705", 5);
        char buf[512];
        const std::string want = "SQL1013N  The message catalogue \"" + unreadable +
                                 "\" cannot be read (Is a directory); message tokens: \"XY\", \"Z\".  SQLSTATE=42705";
        EXPECT_EQ(sqlaintp_api(buf, sizeof buf, 0, "unread.mo", &ca), static_cast<int>(want.size()));
        EXPECT_EQ(std::string(buf), want);
    }
    zurtest::writeFile(inst.path() + "/msg/zurkiv.mo", "# runtime messages\n553\tThe table &1.&2 was not found (&3).\n");
    const char* values[9] = {"KIV", "T1", "-204"};
    int lengths[9] = {3, 2, 4};
    char buf[200];
    EXPECT_EQ(sqlogmsg_noconv("zurkiv.mo", 553, lengths, values, buf, sizeof buf, "TT", 0, 0, 0), 38);
    EXPECT_STREQ(buf, "The table KIV.T1 was not found (-204).");
    EXPECT_LE(sqlogmsg_noconv("zurkiv.mo", 9999, lengths, values, buf, sizeof buf, "TT", 0, 0, 0), 0);
}

}  // namespace
