// ProbesTest.cpp - what the probes find out about the source and target servers.
//
// Each case names the three aliases of a run (see KivloadDbEnv.h for what
// each alias reports), changes the fixture where it needs to, runs the probe
// sequence and compares both server records, the result and the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "KivloadDbEnv.h"
#include "kivload_connect.h"
#include "kivload_control.h"
#include "kivload_probes.h"
#include "kivload_state.h"

using namespace kivload;
using kivloadtest::KivloadDbEnv;

namespace {

// The fields of a server record that the load-type choice reads.
struct Record {
    // The table rows fill these five by position, and all are int, so two swapped members would
    // still compile. A row's {1, 9, 0, 0, 0} reads same product, version 9, not local, no
    // nickname, not multinode.
    int sameProduct, version, local, nickname, multinode;
    // The defaulted comparison takes in a new member by itself, but recordOf and operator<< name
    // each member and have to be extended by hand.
    bool operator==(const Record&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when EXPECT_EQ on two records fails. Without
// it the failure would show the bytes of the struct instead of named values.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{same " << r.sameProduct << ", version " << r.version << ", local " << r.local << ", nickname "
              << r.nickname << ", multinode " << r.multinode << "}";
}

// The order of the initializers has to stay that of the members of Record, since nothing else ties
// a value to its name.
Record recordOf(const repl_srvr_config& c) {
    return {c.sameProduct, c.version, c.local, c.nickname, c.multinode};
}

// SQL on the target's catalogue for the member's nickname NOWN.NTAB.
const std::string kNickMember =
    "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET LOADX_SRC_N_OWNER = 'NOWN', LOADX_SRC_N_TABLE = 'NTAB' "
    "WHERE APPLY_QUAL = 'QUAL1';";
// This text is never run as SQL: the test compares each setup script with it and runs
// controlFixture() in its place. In a row it has to stand before kNickMember, whose UPDATE needs
// the tables to exist.
const std::string kControlTablesOn = "control tables";  // marker: create the control tables there

// The rows of kProbeCases are aggregates without member names, so a member added anywhere but at
// the end shifts the values of every row.
struct ProbeCase {
    const char* name;
    const char* trg;
    const char* src;
    const char* cntl;
    // "NULL" is the four-letter text, not a null pointer. The one row with "4" expects that no
    // control values are read, although its setup has stored a nickname.
    const char* loadType;
    std::pair<const char*, const char*> target;           // owner, table
    std::pair<const char*, const char*> source;           // owner, table
    // The entries run in the order given, each on the database of its alias, and one script may
    // hold several statements. An empty list leaves the fixture as it is.
    std::vector<std::pair<std::string, std::string>> setup;  // alias, SQL
    int rc;
    // When the probes stop at the target, the source record is expected to be all zeros, as in
    // unknownPartitionMode and tableNotCatalogued. When they stop at the source, as in
    // unknownVersion, the target record is complete.
    Record tgt, srcRec;
    // kNickNotRead stands in the rows whose trace must not show the reading of the control values.
    // The rows that end with code 1 or 98 expect kNickNotSet.
    int nickState;
    std::string nickServerType;
    std::string owner, table;                   // loadxSrcNOwner, loadxSrcNTable
    // Each entry needs to be only the beginning of the line at the same index. An empty list is
    // stricter: it demands that stepMessages() returns no line.
    std::vector<std::string> messages;          // the probes' own message-file lines
    // Each text is searched for behind the end of the one before it, so the order in the row
    // matters. Lines may lie between them, and a leading "\n" ties the text to the start of a
    // line.
    std::vector<std::string> traceHas;          // lines the trace shows, in this order
    std::vector<std::string> traceHasNot;       // lines the trace does not show
};

// This is the usual target of the rows: same product, version 9, local, neither nickname nor
// multinode. A row that expects something else writes its record out.
const Record kTgtLocal9{1, 9, 1, 0, 0};
const Record kSrcRemote9{1, 9, 0, 0, 0};

// The nickname rows follow one decision. Option 'W' or 'w' gives kNickUsable and 'U' gives
// kNickNoCAR. With the option deleted, server type and version decide: ZUR/LINUX 9.7 gives
// kNickNoCAR, while ZUR/LINUX 9.5 and OTHERDB 11.2 give kNickUsable. If the source is the control
// server, kNickUsable is expected without checkSrcNickUsesWFO being entered. The strings defined
// above are copied into the rows, so they have to stay above the table.
const std::vector<ProbeCase> kProbeCases = {
    {"remoteSourceNoNickname", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {}, 0, kTgtLocal9, kSrcRemote9,
     kNickNotSet, "", "", "", {},
     {"  INF: Targetserver 'TGT' is local: TRUE", "  INF: Sourceserver 'SRC' is local to the target is: FALSE",
      "  INF: Control server is version '0801'"},
     {"\n Entering checkSrcNickUsesWFO"}},
    {"sameAliasIsLocalSourceWithoutControlValues", "TGT", "TGT", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {}, 0,
     kTgtLocal9, {1, 9, 1, 0, 0}, kNickNotRead, "", "", "", {},
     {"  INF: Sourceserver 'TGT' is local to the target is: TRUE"},
     {"\n Getting Control Server Values (get_ctrlsrvr_values)"}},
    {"targetWithNodeIsRemote", "TGTR", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {}, 0, {1, 9, 0, 0, 0}, kSrcRemote9,
     kNickNotSet, "", "", "", {}, {"  INF: Targetserver 'TGTR' is local: FALSE"}, {}},
    {"otherProductsAskNoCatalogue", "TGTX", "SRCX", "CNTL", "NULL", {"TOWN", "NOSUCHTB"}, {"SRCOWN", "NOSUCHTB"}, {}, 0, {0, 9, 0, 0, 0},
     {0, 9, 0, 0, 0}, kNickNotSet, "", "", "", {}, {"  ZUR Type       : XQT", "  ZUR PVN        : FALSE"},
     {"  Target is multinode: TRUE"}},
    {"version7AsksNoTableType", "TGT7", "SRC7", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "NOSUCHTB"}, {}, 0, {1, 7, 0, 0, 0},
     {1, 7, 0, 0, 0}, kNickNotSet, "", "", "", {}, {"  Version        : 7"}, {}},
    {"targetNicknameWithItsServerType", "TGT", "SRC", "CNTL", "NULL", {"NOWN", "NTAB"}, {"SRCOWN", "SRCTAB"}, {}, 0, {1, 9, 1, 1, 0},
     kSrcRemote9, kNickNotSet, "ZUR/LINUX", "", "", {}, {"  Nicknametype   : ZUR/LINUX"}, {}},
    {"partitionedTarget", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"TGT", "UPDATE RURORU.SYSTABLES SET PARTITION_MODE = 'H' WHERE CREATOR = 'TOWN' AND NAME = 'TTAB';"}}, 0,
     {1, 9, 1, 0, 1}, kSrcRemote9, kNickNotSet, "", "", "", {}, {"  Target is multinode: TRUE"}, {}},
    {"blankPartitionMode", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"TGT", "UPDATE RURORU.SYSTABLES SET PARTITION_MODE = ' ' WHERE CREATOR = 'TOWN' AND NAME = 'TTAB';"}}, 0,
     kTgtLocal9, kSrcRemote9, kNickNotSet, "", "", "", {}, {"  Target is multinode: FALSE"}, {}},
    {"unknownPartitionMode", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"TGT", "UPDATE RURORU.SYSTABLES SET PARTITION_MODE = 'R' WHERE CREATOR = 'TOWN' AND NAME = 'TTAB';"}}, 1,
     {1, 9, 1, 0, 0}, {0, 0, 0, 0, 0}, kNickNotSet, "", "", "", {"  WRN: Unknown partitionmode"},
     {"  WRN: Unknown partitionmode", " Exiting get_cfg_values with return code 1"}, {}},
    {"unknownServerType", "TGT", "SRCU", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {}, 1, kTgtLocal9, {0, 9, 0, 0, 0},
     kNickNotSet, "", "", "", {"  WRN: Unknown Server type: ABC"},
     {"  WRN: Unknown Server type: ABC", " Exiting get_cfg_values with return code 1"}, {}},
    {"unknownVersion", "TGT", "SRC1", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {}, 1, kTgtLocal9, {0, 1, 0, 0, 0},
     kNickNotSet, "", "", "", {"  WRN: Unknown ZUR Version"},
     {"  WRN: Unknown ZUR Version", " Exiting get_cfg_values with return code 1"}, {}},
    {"tableNotCatalogued", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "NOSUCHTB"}, {"SRCOWN", "SRCTAB"}, {}, 98, {1, 9, 1, 0, 0},
     {0, 0, 0, 0, 0}, kNickNotSet, "", "", "",
     {"  *** KIVLOAD WARNING ***:  SQL0100W  No row was found for FETCH, UPDATE or DELETE, or the query result is"},
     {"  FETCH from Cursor sqlcode is 100,sqlstate is 02000",
      "  Statement: SELECT TYPE FROM SYSCAT.TABLES WHERE TABSCHEMA = ? AND TABNAME = ?"},
     {}},
    {"oldControlTables", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", "UPDATE KIV.VIDOZUR_SUBS_SET SET ARCH_LEVEL = '0701' WHERE APPLY_QUAL = 'QUAL1';" + kNickMember}}, 0,
     kTgtLocal9, kSrcRemote9, kNickOldLevel, "", "", "", {}, {"  INF: Control server is version '0701'"},
     {"  Selecting loadx_src_n_owner and loadx_src_n_table from KIV.VIDOZUR_SUBS_MEMBR"}},
    {"incompleteNickname", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET LOADX_SRC_N_OWNER = 'NOWN' WHERE APPLY_QUAL = 'QUAL1';"}}, 0,
     kTgtLocal9, kSrcRemote9, kNickIncomplete, "", "", "", {}, {}, {}},
    {"nicknameWithOptionW", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {{"CNTL", kNickMember}}, 0, kTgtLocal9,
     kSrcRemote9, kNickUsable, "", "NOWN", "NTAB", {},
     {"\n Entering checkSrcNickUsesWFO", "\n Exiting checkSrcNickUsesWFO with srcNickUsesWFO 1"}, {}},
    {"nicknameWithOptionLowerW", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", kNickMember}, {"TGT", "UPDATE RURORU.SYSSERVEROPTIONS SET SETTING = 'w';"}}, 0, kTgtLocal9,
     kSrcRemote9, kNickUsable, "", "NOWN", "NTAB", {}, {}, {}},
    {"nicknameWithOtherOption", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", kNickMember}, {"TGT", "UPDATE RURORU.SYSSERVEROPTIONS SET SETTING = 'U';"}}, 0, kTgtLocal9,
     kSrcRemote9, kNickNoCAR, "", "NOWN", "NTAB", {},
     {"  ERR: The federated server option value 'U'", "\n Exiting checkSrcNickUsesWFO with srcNickUsesWFO 0"}, {}},
    {"nicknameWithoutOptionOnLevel97", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", kNickMember}, {"TGT", "DELETE FROM RURORU.SYSSERVEROPTIONS;"}}, 0, kTgtLocal9, kSrcRemote9, kNickNoCAR,
     "", "NOWN", "NTAB", {},
     {"\n SERVERTYPE is ZUR/LINUX and SERVERVERSION is 9.7. ", "\n Exiting checkServTypeAndVersAllowsCAR with TRUE",
      "  ERR: The federated server supports option "},
     {}},
    {"nicknameWithoutOptionOnLevel95", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", kNickMember},
      {"TGT", "DELETE FROM RURORU.SYSSERVEROPTIONS; UPDATE RURORU.SYSSERVERS SET SERVERVERSION = '9.5';"}},
     0, kTgtLocal9, kSrcRemote9, kNickUsable, "", "NOWN", "NTAB", {},
     {"\n Exiting checkServTypeAndVersAllowsCAR with FALSE"}, {}},
    {"nicknameWithoutOptionOnOtherServerType", "TGT", "SRC", "CNTL", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"CNTL", kNickMember},
      {"TGT", "DELETE FROM RURORU.SYSSERVEROPTIONS; UPDATE RURORU.SYSSERVERS SET SERVERTYPE = 'OTHERDB', "
              "SERVERVERSION = '11.2';"}},
     0, kTgtLocal9, kSrcRemote9, kNickUsable, "", "NOWN", "NTAB", {},
     {"\n Exiting checkServTypeAndVersAllowsCAR with FALSE"}, {}},
    {"targetIsAlsoControlServer", "TGT", "SRC", "TGT", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"TGT", kControlTablesOn}, {"TGT", kNickMember}}, 0, kTgtLocal9, kSrcRemote9, kNickUsable, "", "NOWN",
     "NTAB", {},
     {"  INF: Targetserver 'TGT' is also Controlserver, using actual connection to get ctrlsrvr values.",
      "\n Entering checkSrcNickUsesWFO"},
     {}},
    {"sourceIsAlsoControlServer", "TGT", "SRC", "SRC", "NULL", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"},
     {{"SRC", kControlTablesOn}, {"SRC", kNickMember}}, 0, kTgtLocal9, kSrcRemote9, kNickUsable, "", "NOWN",
     "NTAB", {}, {"  INF: Sourceserver 'SRC' is also Controlserver, using actual connection to get ctrlsrvr values."},
     {"\n Entering checkSrcNickUsesWFO"}},
    {"exportTypesReadNoControlValues", "TGT", "SRC", "CNTL", "4", {"TOWN", "TTAB"}, {"SRCOWN", "SRCTAB"}, {{"CNTL", kNickMember}}, 0,
     kTgtLocal9, kSrcRemote9, kNickNotRead, "", "", "", {}, {},
     {"\n Getting Control Server Values (get_ctrlsrvr_values)"}},
};

// GoogleTest prints a parameter through this function, so a failing case shows its name instead of
// the bytes of the row.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds nothing and only supplies GetParam(). What a case needs is built in the test
// body.
class ProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// This is used only by the two rows in which the target or the source doubles as control server,
// because their databases are given the control tables by the setup.
std::string controlFixture() {
    return kivloadtest::demoFixture("control_tables.sql") + kivloadtest::testFixture("subscription.sql");
}

TEST_P(ProbeTest, Records) {
    const ProbeCase& c = GetParam();
    // Each row needs an environment of its own: partitionedTarget changes PARTITION_MODE and
    // oldControlTables changes ARCH_LEVEL, and the other rows count on the values of the fixture.
    KivloadDbEnv env;
    env.useMember(c.trg, c.src, c.loadType, c.target, c.source);
    // useMember takes no control alias, so the global is filled here, before the probes read it.
    // The size bounds the copy and leaves room for the terminating zero.
    std::snprintf(cntl_srvr, sizeof cntl_srvr, "%s", c.cntl);
    for (const auto& [alias, script] : c.setup)
        env.sql(alias, script == kControlTablesOn ? controlFixture() : script);

    EXPECT_EQ(probe_servers(), c.rc);
    // The plain rc is the global of the run state, c.rc the expected value. The code has to be
    // both returned and left in the global.
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(recordOf(tConfig), c.tgt);
    EXPECT_EQ(recordOf(sConfig), c.srcRec);
    // The roles are expected in every row, also where the probes fail at the target, so the
    // source's role must not depend on the source having been probed.
    EXPECT_EQ(tConfig.serverRole, 2);
    EXPECT_EQ(sConfig.serverRole, 1);
    // The nickname state belongs to the source record, while the server type checked next is that
    // of a nickname used as the target.
    EXPECT_EQ(sConfig.nickState, c.nickState);
    EXPECT_EQ(std::string(tConfig.nickServerType), c.nickServerType);
    // incompleteNickname expects both names empty although its setup stores the owner NOWN: half a
    // name is not handed on.
    EXPECT_EQ(std::string(sConfig.loadxSrcNOwner), c.owner);
    EXPECT_EQ(std::string(sConfig.loadxSrcNTable), c.table);

    // The lines are joined with "\n" so that one search can cover several lines and a text can
    // demand the start of a line.
    const std::string trace = [&] {
        std::string s;
        for (const std::string& l : env.traceLines())
            s += l + "\n";
        return s;
    }();
    size_t from = 0;
    for (const std::string& want : c.traceHas) {
        size_t at = trace.find(want, from);
        EXPECT_NE(at, std::string::npos) << "trace lacks: " << want << "\n" << trace;
        // After a miss the position stays where it was, so the remaining texts are still checked.
        // Adding to npos would wrap around: npos plus a length of 28 is 27, a wrong place to go on
        // from.
        if (at != std::string::npos)
            from = at + want.size();
    }
    // These are searched for in the whole trace, not just behind the last text found above.
    for (const std::string& unwanted : c.traceHasNot)
        EXPECT_EQ(trace.find(unwanted), std::string::npos) << "trace has: " << unwanted;

    std::vector<std::string> messages = env.stepMessages();
    // This has to be an ASSERT, since the loop below indexes messages up to the expected count.
    // Further lines are allowed when at least one is expected.
    ASSERT_GE(messages.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i)
        EXPECT_EQ(messages[i].substr(0, c.messages[i].size()), c.messages[i]);
    // With nothing expected the loop above compares nothing, so the silence of the probes is
    // checked here.
    if (c.messages.empty()) {
        EXPECT_EQ(messages, std::vector<std::string>{});
    }
}

// The row's name becomes part of the test name, as in Servers/ProbeTest.Records/partitionedTarget.
// It therefore has to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Servers, ProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerLocationsTest, AliasMissingFromTheDirectoryIsNotLocal) {
    KivloadDbEnv env;
    // Both aliases get the same unknown name. The source is then expected to be local to the
    // target, while the target itself does not become local.
    std::snprintf(trg_srvr, sizeof trg_srvr, "NOPE");
    std::snprintf(src_srvr, sizeof src_srvr, "NOPE");
    repl_srvr_config src{}, tgt{};
    tgt.local = 0;
    EXPECT_EQ(serverlocations(&src, &tgt), 0);
    EXPECT_EQ(tgt.local, 0);
    EXPECT_EQ(src.local, 1);
    const auto trace = env.traceLines();
    // rfind with position 0 tests for a prefix. A count of 0 means that the trace says neither
    // TRUE nor FALSE about the target.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.rfind("  INF: Targetserver", 0) == 0; }),
              0);
}

struct LobCase {
    const char* name;
    std::string controlSql;
    int lobs;
    // The expected flag is the opposite of having LOB columns: 0 columns give 1, and 1 column
    // gives 0.
    int pushLoad;
};

// The second row adds a column of type 'L' for QUAL1, SET1, 'S' and TOWN.TTAB. The test names no
// member itself, so these keys have to match the one the environment sets up.
const std::vector<LobCase> kLobCases = {
    {"noLobColumn", "", 0, 1},
    {"oneLobColumn",
     "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE, COL_TYPE, "
     "TARGET_NAME, COLNO, EXPRESSION) VALUES ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'L', 'DOC', 4, 'DOC');",
     1, 0},
};

void PrintTo(const LobCase& c, std::ostream* os) { *os << c.name; }

class LobTest : public ::testing::TestWithParam<LobCase> {};

TEST_P(LobTest, PushLoadOnlyWithoutLobs) {
    const LobCase& c = GetParam();
    KivloadDbEnv env;
    if (!c.controlSql.empty())
        env.sql("CNTL", c.controlSql);
    // A LOB column is no error, so both rows expect 0 here. The finding itself is left in the
    // globals lobcount and push_load.
    EXPECT_EQ(checkiflobs(), 0);
    EXPECT_EQ(lobcount, c.lobs);
    EXPECT_EQ(push_load, c.pushLoad);
    const auto trace = env.traceLines();
    // Unlike the probe test, this compares whole lines, so the number, its quotes and the two
    // leading blanks all have to match.
    EXPECT_NE(std::find(trace.begin(), trace.end(),
                        "  INF: The sourcetable has '" + std::to_string(c.lobs) + "' lob column(s)"),
              trace.end());
}

INSTANTIATE_TEST_SUITE_P(Subscription, LobTest, ::testing::ValuesIn(kLobCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
