// LoadTypeTest.cpp - the load-type choice as one decision table, and the
// rewrite of the SELECT for a cross-load from a nickname.
//
// Each row of the decision table names the run's aliases (see KivloadDbEnv.h
// for what each alias reports), the given load type and what it changes in
// the fixture; it runs runapplychecks (probes included) and compares the
// result, the load type in effect, the SELECT and the message-file lines of
// the checks.  Rows "dNN..." are the rows of the default choice for "NULL",
// rows "gN..." the checks of a given type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KivloadDbEnv.h"
#include "kivload_control.h"
#include "kivload_loadtype.h"
#include "kivload_probes.h"
#include "kivload_state.h"

using namespace kivload;
using kivloadtest::KivloadDbEnv;

namespace {

using Lines = std::vector<std::string>;

// Joins the blocks in argument order and keeps repeated lines, since stepMessages() is compared as
// a whole vector. cat({kNullPassed, kSet3, kVerified}) gives 2 + 1 + 1 = 4 lines in the order the
// checks must write them.
Lines cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Doubles as the statement put into sql before a run and as the expected statement after it, in
// the rows where the checks must leave the SELECT alone.
const char* const kSelect = "SELECT \"ID\", \"NAME\" FROM \"SRCOWN\".\"SRCTAB\" OPTIMIZE FOR 50000 ROWS";
// Differs from kSelect in the two-part table name alone, so a rewrite that touched the column list
// or the OPTIMIZE clause would fail the comparison.
const char* const kSelectOfNickname = "SELECT \"ID\", \"NAME\" FROM \"NOWN\".\"NTAB\" OPTIMIZE FOR 50000 ROWS";

// Fixture changes.
const std::pair<std::string, std::string> kNickMember{
    "CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET LOADX_SRC_N_OWNER = 'NOWN', LOADX_SRC_N_TABLE = 'NTAB' "
            "WHERE APPLY_QUAL = 'QUAL1';"};
// Sets the table half of the nickname and leaves the owner as the fixture has it. The checks must
// treat half a nickname as none: the default choice warns and goes on to type 4, a given type 3
// ends with 112.
const std::pair<std::string, std::string> kIncompleteNick{
    "CNTL", "UPDATE KIV.VIDOZUR_SUBS_MEMBR SET LOADX_SRC_N_TABLE = 'NTAB' WHERE APPLY_QUAL = 'QUAL1';"};
// Puts the control tables at '0701', below the '0801' from which the nickname columns exist. The
// rows using it expect the old-level texts in place of the missing-nickname ones.
const std::pair<std::string, std::string> kOldControlTables{
    "CNTL", "UPDATE KIV.VIDOZUR_SUBS_SET SET ARCH_LEVEL = '0701' WHERE APPLY_QUAL = 'QUAL1';"};
// Has no WHERE clause, so it changes each server option row to 'U' where the crossload check wants
// 'W'. It matters only once a complete nickname is there, hence the rows that use it also apply
// kNickMember.
const std::pair<std::string, std::string> kOptionForbids{"TGT", "UPDATE RURORU.SYSSERVEROPTIONS SET SETTING = 'U';"};
// Marks TOWN.TTAB as multinode, which rules out type 4 and leaves types 3 and 5 possible. The
// script is run on TGT even in rows whose target alias is TGTR: d16RemoteMultinodeTarget expects 5
// where the plain remote target of d13 gets 4, so the change has to show through that alias too.
const std::pair<std::string, std::string> kMultinode{
    "TGT", "UPDATE RURORU.SYSTABLES SET PARTITION_MODE = 'H' WHERE CREATOR = 'TOWN' AND NAME = 'TTAB';"};
// Adds the catalog row of type 'N' that makes SRCOWN.SNICK a nickname. Rows with kSourceNick as
// source need it, as the plain source table of the fixture would lead to type 4 instead of an
// alternate full refresh.
const std::pair<std::string, std::string> kSourceNickname{
    "SRC", "INSERT INTO RURORU.SYSTABLES (NAME, CREATOR, TYPE, OWNER, COLCOUNT) "
           "VALUES ('SNICK', 'SRCOWN', 'N', 'SRCOWN', 2);"};
// Adds one column of type 'L' to the member whose target is TOWN.TTAB, so the traced LOB count
// goes from '0' to '1'. For a remote target this turns the default from 4 to 5 and makes a given
// type 4 fail with 111.
const std::pair<std::string, std::string> kLobColumn{
    "CNTL", "INSERT INTO KIV.VIDOZUR_SUBS_COLS (APPLY_QUAL, SET_NAME, WHOS_ON_FIRST, TARGET_OWNER, TARGET_TABLE, "
            "COL_TYPE, TARGET_NAME, COLNO, EXPRESSION) VALUES ('QUAL1', 'SET1', 'S', 'TOWN', 'TTAB', 'L', 'DOC', 4, "
            "'DOC');"};

const std::pair<const char*, const char*> kTargetTable{"TOWN", "TTAB"};
// Uses the same name that kNickMember enters as the source nickname, but here it is the target of
// the member. The default choice then ends in an alternate full refresh, while a given type 5 is
// still accepted.
const std::pair<const char*, const char*> kTargetNickname{"NOWN", "NTAB"};
const std::pair<const char*, const char*> kSourceTable{"SRCOWN", "SRCTAB"};
const std::pair<const char*, const char*> kSourceNick{"SRCOWN", "SNICK"};

// Message-file lines of the checks.
Lines verifying(const char* type) { return {std::string(" Verifying input parameter loadx_type: ") + type}; }
// The second line is written when the default choice starts. A probe that fails before that leaves
// just the first line, which is why unknownServerTypeOfSource spells out its own lines instead of
// using this constant.
const Lines kNullPassed = {" Verifying input parameter loadx_type: NULL",
                           "  INF: Apply passed load_type NULL, so need to determine default loadx_type"};
// The last message tells the outcome: kVerified closes the rows with result 0, kAlternate those
// with 1, and kError those with 106 or 111 to 114. A new row should end with the block that fits
// its rc.
const Lines kVerified = {" The loadx_type has been successfully verified"};
const Lines kAlternate = {" Kivload will exit with return code 1 for an ALTERNATE FULL REFRESH"};
const Lines kError = {" An error occurred when verifying the passed loadx_type"};
// Comes from the default choice and is followed by kAlternate from the checks around it. A given
// type 1 skips the default choice, so g1AlternateFullRefresh expects kAlternate without this line.
const Lines kDefaultAlternate = {"  WRN: KIVLOAD is passing return code 1 for an alternate full refresh to Apply"};
const Lines kSet3 = {"  INF: KIVLOAD has set loadx_type to 3 (crossload)"};
const Lines kSet4 = {"  INF: KIVLOAD has set loadx_type to 4 (export/load)"};
const Lines kSet5 = {"  INF: KIVLOAD has set loadx_type to 5 (export/import)"};
// Expected in the rows where the SELECT is rewritten to the nickname. A crossload from a local
// source reads the source table directly, so d02, d07 and g3LocalSource leave this block out.
const Lines kNicknameUsed = {"  INF: A nickname, set in KIV.VIDOZUR_SUBS_MEMBR will be used for crossload",
                             "  -- LOADX_SRC_N_OWNER: NOWN", "  -- LOADX_SRC_N_TABLE: NTAB"};
// Message texts are compared character by character, so line breaks, leading blanks and doubled or
// trailing blanks in these constants are part of what is checked. This warning does not end the
// choice: with SRC as source d05 goes on to type 4, while d04 finds no other way and returns 1.
const Lines kWarnNoNickname = {
    "  WRN: Crossloader could be appropriate for this environment, but",
    "       will not be used, because of a non existing or incorrect nickname in the control",
    "       table KIV.VIDOZUR_SUBS_MEMBR", "       Create a nickname for the source table in the target database",
    "       and insert this name (loadx_src_n_owner and loadx_src_n_table) in the KIV.VIDOZUR_SUBS_MEMBR"};
const Lines kWarnOldLevel = {
    "  WRN: Crossloader could be appropriate for this environment, but",
    "       will not be used, because control table version is earlier than version 0801  and",
    "       loadx_src_n_owner and loadx_src_n_table don't exist in KIV.VIDOZUR_SUBS_MEMBR",
    "       Use the Migration Utility to add these columns."};
// The default choice can fall back after this warning, as in d10, which ends with type 5. The same
// finding for a given type 3 is the error kErrOption, which has one more line and stops the run
// with 112.
const Lines kWarnOption = {"  WRN: Crossloader could be appropriate for this environment ",
                           "       but server option CONCURRENT_ACCESS_RESOLUTION='W' ",
                           "       was not set for the server mapping for this nickname."};
// Covers both a missing and an incomplete nickname. The message file does not tell the two apart,
// so the rows g3NoNickname and g3IncompleteNickname rely on their trace lines for that.
const Lines kErrNoNickname = {
    "  ERR: Cannot use crossloader because of incorrect or not set",
    "       loadx_src_n_owner and loadx_src_n_table in control table KIV.VIDOZUR_SUBS_MEMBR",
    "       Create a nickname for the source table in the target database",
    "       and insert this name in the KIV.VIDOZUR_SUBS_MEMBR"};
const Lines kErrOldLevel = {"  ERR: Cannot use the crossloader because control tables are earlier than version "
                            "'0801' - no nickname selection possible"};
const Lines kErrOption = {"  ERR: Crossloader could be appropriate for this environment ",
                          "       but server option CONCURRENT_ACCESS_RESOLUTION='W' ",
                          "       was not set for the server mapping for this nickname.",
                          "       Alter the server option to be able to use crossloader."};
const Lines kErr3 = {"  ERR: User has set loadx_type to 3(crossload) but ",
                     "       this loadx_type is invalid for this environment"};
const Lines kErr4Target = {"  ERR: User has set loadx_type to 4 (export/load) but",
                           "       this loadx_type is invalid for this target table"};
const Lines kErr4Lobs = {"  ERR: User has set loadx_type to 4 (export/load) but",
                         "       this loadx_type is invalid for this environment,",
                         "       because the source table contains LOBs"};
const Lines kErr4Source = {"  ERR: User has set loadx_type to 4 (export/load) but",
                           "       this loadx_type is invalid for this environment,",
                           "       because the export utility is not  allowed for this sourcetable"};
const Lines kErr5Target = {"  ERR: User has set loadx_type to 5 (export/import)",
                           "       but this loadx_type is invalid for this target table"};
const Lines kErr5Source = {"  ERR: User has set loadx_type to 5 (export/import)",
                           "       but this loadx_type is invalid for this environment"};
// Also expected for "null" and for the empty string: the comparison with "NULL" is case-sensitive,
// and an empty type is an invalid value, not a request for the default.
const Lines kErrValidTypes = {"  ERR: Valid loadx_types are only NULL,1,2,3,4,5"};

// One row of the decision table. The member order is the order of the braced initializers in
// kLoadCases, so a new member in the middle shifts the values of each row.
struct LoadCase {
    const char* name;
    const char* loadType;     // as given
    const char* trg;
    const char* src;
    std::pair<const char*, const char*> target, source;
    // Run in this order after the member is set up, each script on the database of its alias.
    std::vector<std::pair<std::string, std::string>> setup;  // alias, SQL
    int rc;
    // Stays "NULL" when the default choice finds no usable type. A given type stays as it was
    // passed, even when it is refused.
    const char* type;         // loadx_type afterwards
    // Equals kSelect except in the rows where type 3 goes through the member's nickname: d03, d08
    // and g3NicknameOfMember.
    const char* select;       // sql afterwards
    Lines messages;           // the checks' message-file lines (connects and empty lines left out)
    Lines traceHas;           // trace lines, in this order
};

// The default rows show an order of preference: crossload (3), then load (4), then import (5), and
// result 1 when none is possible. For example, a local target with a remote source and no nickname
// gets 4 in d05; d10 has a multinode target and a nickname whose server option forbids crossload,
// so 3 and 4 both drop out and 5 is left. The constants used here need run-time initialization,
// which follows the order of definition in the file, so they must stay above this table.
const std::vector<LoadCase> kLoadCases = {
    // The default choice, row by row.
    {"d01TargetNickname", "NULL", "TGT", "SRC", kTargetNickname, kSourceTable, {}, 1, "NULL", kSelect,
     cat({kNullPassed, kDefaultAlternate, kAlternate}),
     {"  WRN: No utility support for federated target tables",
      " Exiting set_default_loadxtype with return code 1 for an alternate full refresh to Apply",
      " Exiting runapplychecks with return code 1 for an ALTERNATE FULL REFRESH"}},
    {"d02LocalTargetLocalSource", "NULL", "TGT", "TGT", kTargetTable, kSourceTable, {}, 0, "3", kSelect,
     cat({kNullPassed, kSet3, kVerified}),
     {" Exiting set_default_loadxtype, loadx_type was set to: 3", " Exiting runapplychecks successfully - loadx_type is 3"}},
    {"d03LocalTargetNicknameOfMember", "NULL", "TGT", "SRC", kTargetTable, kSourceTable, {kNickMember}, 0, "3",
     kSelectOfNickname, cat({kNullPassed, kSet3, kNicknameUsed, kVerified}),
     {" loadx_src_n_owner: \"NOWN\"", std::string("  INF: Modified Statement is: ") + kSelectOfNickname}},
    {"d04LocalTargetSourceNickname", "NULL", "TGT", "SRC", kTargetTable, kSourceNick, {kSourceNickname}, 1, "NULL",
     kSelect, cat({kNullPassed, kWarnNoNickname, kDefaultAlternate, kAlternate}),
     {"  INF: Cannot use Crossloader because loadx_src_n_owner and loadx_src_n_table are not set"}},
    {"d05LocalTargetRemoteSource", "NULL", "TGT", "SRC", kTargetTable, kSourceTable, {}, 0, "4", kSelect,
     cat({kNullPassed, kWarnNoNickname, kSet4, kVerified}), {}},
    {"d05LocalTargetOtherProductSource", "NULL", "TGT", "SRCX", kTargetTable, kSourceTable, {kIncompleteNick}, 0, "4",
     kSelect, cat({kNullPassed, kWarnNoNickname, kSet4, kVerified}),
     {"  INF: Cannot use Crossloader because both,loadx_src_n_owner and loadx_src_n_table need to be set "
      "(incomplete nickname)"}},
    {"d06LocalTargetSourceBelow8", "NULL", "TGT", "SRC7", kTargetTable, kSourceTable, {kOldControlTables}, 1, "NULL",
     kSelect, cat({kNullPassed, kWarnOldLevel, kDefaultAlternate, kAlternate}),
     {"  INF: Cannot use Crossloader because control table version is earlier than version 8.1 and"}},
    {"d07MultinodeTargetLocalSource", "NULL", "TGT", "TGT", kTargetTable, kSourceTable, {kMultinode}, 0, "3",
     kSelect, cat({kNullPassed, kSet3, kVerified}), {}},
    {"d08MultinodeTargetNicknameOfMember", "NULL", "TGT", "SRC", kTargetTable, kSourceTable,
     {kMultinode, kNickMember}, 0, "3", kSelectOfNickname, cat({kNullPassed, kSet3, kNicknameUsed, kVerified}), {}},
    {"d09MultinodeTargetSourceNickname", "NULL", "TGT", "SRC", kTargetTable, kSourceNick,
     {kMultinode, kSourceNickname}, 1, "NULL", kSelect,
     cat({kNullPassed, kWarnNoNickname, kDefaultAlternate, kAlternate}), {}},
    {"d10MultinodeTargetOptionForbidsNickname", "NULL", "TGT", "SRCX", kTargetTable, kSourceTable,
     {kMultinode, kNickMember, kOptionForbids}, 0, "5", kSelect, cat({kNullPassed, kWarnOption, kSet5, kVerified}),
     {"  INF: Cannot use Crossloader because the option "}},
    {"d11MultinodeTargetSourceBelow8", "NULL", "TGT", "SRC7", kTargetTable, kSourceTable, {kMultinode}, 1, "NULL",
     kSelect, cat({kNullPassed, kWarnNoNickname, kDefaultAlternate, kAlternate}), {}},
    {"d12RemoteTargetSourceNickname", "NULL", "TGTR", "SRC", kTargetTable, kSourceNick, {kSourceNickname}, 1,
     "NULL", kSelect, cat({kNullPassed, kDefaultAlternate, kAlternate}), {}},
    {"d12RemoteTargetSourceBelow8", "NULL", "TGTR", "SRC7", kTargetTable, kSourceTable, {}, 1, "NULL", kSelect,
     cat({kNullPassed, kDefaultAlternate, kAlternate}), {}},
    {"d13RemoteTargetWithoutLobs", "NULL", "TGTR", "SRC", kTargetTable, kSourceTable, {}, 0, "4", kSelect,
     cat({kNullPassed, kSet4, kVerified}), {"  INF: The sourcetable has '0' lob column(s)"}},
    {"d13RemoteTargetWithLobs", "NULL", "TGTR", "SRC", kTargetTable, kSourceTable, {kLobColumn}, 0, "5", kSelect,
     cat({kNullPassed, kSet5, kVerified}), {"  INF: The sourcetable has '1' lob column(s)"}},
    {"d14RemoteTargetBelow8", "NULL", "TGT7", "SRC", kTargetTable, kSourceTable, {}, 1, "NULL", kSelect,
     cat({kNullPassed, kDefaultAlternate, kAlternate}), {}},
    {"d15OtherProductTargetSourceBelow8", "NULL", "TGTX", "SRC7", kTargetTable, kSourceTable, {}, 1, "NULL", kSelect,
     cat({kNullPassed, kDefaultAlternate, kAlternate}), {}},
    {"d15RemoteMultinodeTargetSourceNickname", "NULL", "TGTR", "SRC", kTargetTable, kSourceNick,
     {kMultinode, kSourceNickname}, 1, "NULL", kSelect, cat({kNullPassed, kDefaultAlternate, kAlternate}), {}},
    {"d16OtherProductTarget", "NULL", "TGTX", "SRC", kTargetTable, kSourceTable, {}, 0, "5", kSelect,
     cat({kNullPassed, kSet5, kVerified}), {}},
    {"d16RemoteMultinodeTarget", "NULL", "TGTR", "SRC", kTargetTable, kSourceTable, {kMultinode}, 0, "5", kSelect,
     cat({kNullPassed, kSet5, kVerified}), {}},

    // The given types.
    {"g1AlternateFullRefresh", "1", "TGT", "SRC", kTargetTable, kSourceTable, {}, 1, "1", kSelect,
     cat({verifying("1"), kAlternate}),
     {"  WRN: loadx_type was set to 1 but Apply should not call KIVLOAD in this case"}},
    {"g2NoUserCode", "2", "TGT", "SRC", kTargetTable, kSourceTable, {}, 106, "2", kSelect,
     cat({verifying("2"),
          {"  ERR: Could not verify loadx_type 2", "       User has set loadxtype 2 but no logic provided"}, kError}),
     {"  ERR: No user code provided ", "       You must recompile the kivload exit for loadx_type 2",
      " Exiting runapplychecks unsuccessfully with return code 106"}},
    {"g3LocalSource", "3", "TGT", "TGT", kTargetTable, kSourceTable, {}, 0, "3", kSelect,
     cat({verifying("3"), kVerified}), {}},
    {"g3NicknameOfMember", "3", "TGT", "SRC", kTargetTable, kSourceTable, {kNickMember}, 0, "3", kSelectOfNickname,
     cat({verifying("3"), kNicknameUsed, kVerified}), {}},
    {"g3RemoteTarget", "3", "TGTR", "SRC", kTargetTable, kSourceTable, {}, 111, "3", kSelect,
     cat({verifying("3"), kErr3, kError}), {"  ERR: Invalid loadx_type"}},
    {"g3TargetNickname", "3", "TGT", "SRC", kTargetNickname, kSourceTable, {}, 111, "3", kSelect,
     cat({verifying("3"), kErr3, kError}), {}},
    {"g3NoNickname", "3", "TGT", "SRC", kTargetTable, kSourceTable, {}, 112, "3", kSelect,
     cat({verifying("3"), kErrNoNickname, kError}),
     {"  ERR: Cannot use crossloader because loadx_src_n_owner and loadx_src_n_table are not set in "
      "KIV.VIDOZUR_SUBS_MEMBR"}},
    {"g3IncompleteNickname", "3", "TGT", "SRC", kTargetTable, kSourceTable, {kIncompleteNick}, 112, "3", kSelect,
     cat({verifying("3"), kErrNoNickname, kError}),
     {"  ERR: Cannot use crossloader because either loadx_src_n_owner or loadx_src_n_table is not set "
      "(incomplete nickname)"}},
    {"g3OldControlTables", "3", "TGT", "SRC", kTargetTable, kSourceTable, {kOldControlTables}, 112, "3", kSelect,
     cat({verifying("3"), kErrOldLevel, kError}),
     {"  ERR: Cannot use Crossloader because control table version is earlier than 0801 and"}},
    {"g3OptionForbidsNickname", "3", "TGT", "SRC", kTargetTable, kSourceTable, {kNickMember, kOptionForbids}, 112,
     "3", kSelect, cat({verifying("3"), kErrOption, kError}), {"  ERR: Cannot use Crossloader because the option "}},
    {"g4LocalTarget", "4", "TGT", "SRC", kTargetTable, kSourceTable, {}, 0, "4", kSelect,
     cat({verifying("4"), kVerified}), {}},
    {"g4RemoteTargetWithoutLobs", "4", "TGTR", "SRC", kTargetTable, kSourceTable, {}, 0, "4", kSelect,
     cat({verifying("4"), kVerified}), {"  INF: The sourcetable has '0' lob column(s)"}},
    {"g4MultinodeTarget", "4", "TGT", "SRC", kTargetTable, kSourceTable, {kMultinode}, 113, "4", kSelect,
     cat({verifying("4"), kErr4Target, kError}),
     {"  ERR: Cannot use load because the target table is multinode or not ZUR for Linux, Unix, Windows of at "
      "least version 8"}},
    {"g4TargetNickname", "4", "TGT", "SRC", kTargetNickname, kSourceTable, {}, 113, "4", kSelect,
     cat({verifying("4"), kErr4Target, kError}), {}},
    {"g4OtherProductTarget", "4", "TGTX", "SRC", kTargetTable, kSourceTable, {}, 113, "4", kSelect,
     cat({verifying("4"), kErr4Target, kError}), {}},
    {"g4RemoteTargetWithLobs", "4", "TGTR", "SRC", kTargetTable, kSourceTable, {kLobColumn}, 111, "4", kSelect,
     cat({verifying("4"), kErr4Lobs, kError}),
     {"  ERR: Cannot use a push load because the source table is a table that contains LOBs"}},
    {"g4SourceBelow8", "4", "TGT", "SRC7", kTargetTable, kSourceTable, {}, 111, "4", kSelect,
     cat({verifying("4"), kErr4Source, kError}),
     {"  ERR: Couldn't use load because the source table is earlier than version 8 ",
      "       (ZUR FEP for UNIX, Windows, Linux)"}},
    {"g5OtherProductTarget", "5", "TGTX", "SRC", kTargetTable, kSourceTable, {}, 0, "5", kSelect,
     cat({verifying("5"), kVerified}), {}},
    {"g5TargetNickname", "5", "TGT", "SRC", kTargetNickname, kSourceTable, {}, 0, "5", kSelect,
     cat({verifying("5"), kVerified}), {}},
    {"g5TargetBelow8", "5", "TGT7", "SRC", kTargetTable, kSourceTable, {}, 114, "5", kSelect,
     cat({verifying("5"), kErr5Target, kError}),
     {"  ERR: Cannot use import because the target table is not supported for an import"}},
    {"g5SourceBelow8", "5", "TGT", "SRC7", kTargetTable, kSourceTable, {}, 111, "5", kSelect,
     cat({verifying("5"), kErr5Source, kError}),
     {"  ERR: Cannot use import because the source table is not supported for export."}},
    {"typeSix", "6", "TGT", "SRC", kTargetTable, kSourceTable, {}, 111, "6", kSelect,
     cat({verifying("6"), kErrValidTypes, kError}), {"  ERR: Valid loadx_types are only NULL,1,2,3,4,5"}},
    {"nullInLowerCase", "null", "TGT", "SRC", kTargetTable, kSourceTable, {}, 111, "null", kSelect,
     cat({verifying("null"), kErrValidTypes, kError}), {}},
    {"emptyType", "", "TGT", "SRC", kTargetTable, kSourceTable, {}, 111, "", kSelect,
     cat({verifying(""), kErrValidTypes, kError}), {}},

    // A probe that ends the checks.
    {"unknownServerTypeOfSource", "NULL", "TGT", "SRCU", kTargetTable, kSourceTable, {}, 1, "NULL", kSelect,
     cat({{" Verifying input parameter loadx_type: NULL", "  WRN: Unknown Server type: ABC"}, kAlternate}), {}},
};

// Ends the last line with a newline as well, so the search for a wanted line plus "\n" can also
// match at the very end of the trace.
std::string joined(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// googletest finds this overload through the namespace of LoadCase and prints the row's name with
// a failure. Without it the parameter would be shown as a dump of its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTypeTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTypeTest, DecisionTable) {
    const LoadCase& c = GetParam();
    KivloadDbEnv env;
    // The setup scripts come after this call, so they change the member of this row and are not
    // overwritten by it.
    env.useMember(c.trg, c.src, c.loadType, c.target, c.source);
    for (const auto& [alias, script] : c.setup)
        env.sql(alias, script);
    // Here sql is the global statement buffer, not the env.sql() used above. Its length is kept
    // apart from the text, so both have to be set before the checks run.
    std::snprintf(sql.data, sizeof sql.data, "%s", kSelect);
    sql.length = static_cast<uint16_t>(std::strlen(kSelect));

    // The result is checked twice, as return value and in the global rc, because the two must
    // agree when the checks end.
    EXPECT_EQ(runapplychecks(), c.rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_STREQ(loadx_type, c.type);
    EXPECT_STREQ(sql.data, c.select);
    EXPECT_EQ(sql.length, std::strlen(c.select));
    // Compares the filtered lines, but prints the whole message file on a mismatch, including the
    // connect lines that the comparison leaves out.
    EXPECT_EQ(env.stepMessages(), c.messages) << joined(env.messageLines());

    const std::string trace = joined(env.traceLines());
    size_t from = 0;
    for (const std::string& want : c.traceHas) {
        // The added newline ties the end of the wanted text to the end of a trace line; its start
        // is not tied to a line start. Searching from the previous hit makes the order of traceHas
        // count.
        size_t at = trace.find(want + "\n", from);
        EXPECT_NE(at, std::string::npos) << "trace lacks: " << want << "\n" << trace;
        // After a miss the position stays where it was, so the remaining lines are still looked
        // for and one run reports each line that is lacking.
        if (at != std::string::npos)
            from = at + want.size();
    }
}

// googletest accepts letters, digits and underscores in these names and wants them unique, which
// is why rows that share a number, such as the two d05 rows, differ in the rest of the name.
INSTANTIATE_TEST_SUITE_P(LoadType, LoadTypeTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the rewrite of the SELECT --------------------------------------------------------

struct RewriteCase {
    const char* name;
    std::string select;
    // The expected return value. When it is false, result repeats select, since a statement
    // without a replaceable table must come back unchanged.
    bool found;
    std::string result;
};

// A FROM counts only as a separate keyword at the outer level, in either case: those in literals,
// parentheses, delimited identifiers or longer words are passed over. Doubled quotes belong to the
// name, so "S""Q"."T""U" is replaced as a whole. Blanks around the dot go with the old name, while
// the tab after "from" stays: from\t"S" . "T" becomes from\t"N"."X". A one-part name such as T is
// not replaced and gives false.
const std::vector<RewriteCase> kRewriteCases = {
    {"driversSelect", kSelect, true, "SELECT \"ID\", \"NAME\" FROM \"N\".\"X\" OPTIMIZE FOR 50000 ROWS"},
    {"fromInsideLiterals",
     "SELECT 'FROM \"S\".\"T\"', \"A\" FROM \"S\".\"T\" WHERE (B = 'it''s FROM here') OPTIMIZE FOR 50000 ROWS", true,
     "SELECT 'FROM \"S\".\"T\"', \"A\" FROM \"N\".\"X\" WHERE (B = 'it''s FROM here') OPTIMIZE FOR 50000 ROWS"},
    {"fromInsideParentheses", "SELECT SUBSTRING(A FROM 2), TRIM(LEADING 'x' FROM B) FROM \"S\".\"T\"", true,
     "SELECT SUBSTRING(A FROM 2), TRIM(LEADING 'x' FROM B) FROM \"N\".\"X\""},
    {"fromInsideWords", "SELECT AMOUNT_FROM * 2, FROMAGE, A.FROMX FROM \"S\".\"T\" WHERE (FROM_DATE > 0)", true,
     "SELECT AMOUNT_FROM * 2, FROMAGE, A.FROMX FROM \"N\".\"X\" WHERE (FROM_DATE > 0)"},
    {"fromInsideDelimitedIdentifier", "SELECT \"FROM \"\"S\"\".T\" FROM \"S\".\"T\"", true,
     "SELECT \"FROM \"\"S\"\".T\" FROM \"N\".\"X\""},
    {"lowerCaseAndLineBreaks", "select a\nfrom\t\"S\" . \"T\" where b = 1", true,
     "select a\nfrom\t\"N\".\"X\" where b = 1"},
    {"namesWithDoubledQuotes", "SELECT A FROM \"S\"\"Q\".\"T\"\"U\" WHERE X = 1", true,
     "SELECT A FROM \"N\".\"X\" WHERE X = 1"},
    {"subqueryInPredicates", "SELECT A FROM \"S\".\"T\" WHERE (B IN (SELECT C FROM \"S\".\"U\"))", true,
     "SELECT A FROM \"N\".\"X\" WHERE (B IN (SELECT C FROM \"S\".\"U\"))"},
    {"noFromClause", "SELECT 1", false, "SELECT 1"},
    {"onePartName", "SELECT A FROM T", false, "SELECT A FROM T"},
    {"fromOnlyInsideParentheses", "SELECT (SELECT A FROM \"S\".\"T\")", false, "SELECT (SELECT A FROM \"S\".\"T\")"},
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, TopLevelFromOnly) {
    const RewriteCase& c = GetParam();
    std::string text = c.select;
    // The names are passed with their quotes already on. Quoting and the doubling of inner quotes
    // are covered by the AlterTest rows instead.
    EXPECT_EQ(replaceTopLevelFromTable(text, "\"N\"", "\"X\""), c.found);
    EXPECT_EQ(text, c.result);
}

INSTANTIATE_TEST_SUITE_P(Select, RewriteTest, ::testing::ValuesIn(kRewriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One run of alterstmnt, which takes the nickname from the source record and rewrites the global
// sql. With result 98 the statement and its length must be the same as before.
struct AlterCase {
    const char* name;
    std::string select;
    std::string owner, table;   // the nickname of the source record
    int rc;
    std::string result;
    Lines messages;
    Lines traceHas;
};

// Builds a valid SELECT of exactly the given length by padding the literal. The fixed text takes
// 36 + 26 = 62 characters, so length must be at least 62: a smaller value would wrap around in the
// unsigned subtraction. For 32767 the padding is 32705 characters.
std::string selectOfLength(size_t length) {
    std::string s = "SELECT \"A\" FROM \"S\".\"T\" WHERE (B = '";
    std::string tail = "') OPTIMIZE FOR 50000 ROWS";
    s += std::string(length - s.size() - tail.size(), 'x');
    return s + tail;
}

// Inner quotes are doubled in the statement, N"OWN becoming "N""OWN", while the trace shows the
// name as stored. The length rows work around the limit of 32767: replacing "S"."T" (7 characters)
// with "NOWN"."NTAB" (13) adds 6, so a SELECT of 32767 would grow to 32773 and is refused, whereas
// one of 32759 grows to 32765 and is accepted.
const std::vector<AlterCase> kAlterCases = {
    {"nicknameWithDoubleQuotes", kSelect, "N\"OWN", "N\"TAB", 0,
     "SELECT \"ID\", \"NAME\" FROM \"N\"\"OWN\".\"N\"\"TAB\" OPTIMIZE FOR 50000 ROWS", {},
     {" loadx_src_n_owner: \"N\"OWN\"", " loadx_src_n_table: \"N\"TAB\"",
      "  INF: Modified Statement is: SELECT \"ID\", \"NAME\" FROM \"N\"\"OWN\".\"N\"\"TAB\" OPTIMIZE FOR 50000 ROWS",
      " Exiting alterstmnt with return code 0 "}},
    {"selectWithoutTableName", "SELECT 1 OPTIMIZE FOR 50000 ROWS", "NOWN", "NTAB", 98,
     "SELECT 1 OPTIMIZE FOR 50000 ROWS", {"  ERR: Could not modify the select statement to use a nickname"},
     {"  ERR: Lexing failed. rc: -1 ", "  ERR: alterstmnt failed"}},
    {"resultLongerThanTheStatementBuffer", selectOfLength(32767), "NOWN", "NTAB", 98, selectOfLength(32767),
     {"  ERR: Could not modify the select statement to use a nickname"},
     {"  ERR: The select statement of the refresh is longer than 32767 characters", "  ERR: alterstmnt failed"}},
    {"resultThatJustFits", selectOfLength(32767 - 8), "NOWN", "NTAB", 0, [] {
         // Builds the expected text from the same input instead of calling the code under test.
         // The name occurs once, ahead of the padding of x characters, so find() hits the FROM
         // clause.
         std::string s = selectOfLength(32767 - 8);
         return s.replace(s.find("\"S\".\"T\""), 7, "\"NOWN\".\"NTAB\"");
     }(),
     {}, {}},
};

void PrintTo(const AlterCase& c, std::ostream* os) { *os << c.name; }

class AlterTest : public ::testing::TestWithParam<AlterCase> {};

// Calls alterstmnt on its own, without KivloadDbEnv and its databases. The test therefore has to
// prepare the globals itself: the two output files, the source record and the statement.
TEST_P(AlterTest, RewriteOfSql) {
    const AlterCase& c = GetParam();
    zurtest::TempDir dir;
    // Clears what earlier tests left in the globals. It has to come before the assignments below,
    // or it could undo them.
    resetRunState();
    resetProbeState();
    trc = 1;
    floadxmsg = std::fopen(dir.file("msg").c_str(), "a+");
    ftrc = std::fopen(dir.file("trc").c_str(), "a+");
    ASSERT_TRUE(floadxmsg && ftrc);
    // No probe runs here to choose the source record, so the pointer is set by hand to the record
    // that gets the nickname.
    psrcConfig = &sConfig;
    std::snprintf(sConfig.loadxSrcNOwner, sizeof sConfig.loadxSrcNOwner, "%s", c.owner.c_str());
    std::snprintf(sConfig.loadxSrcNTable, sizeof sConfig.loadxSrcNTable, "%s", c.table.c_str());
    // Guards the memcpy below, which has no bound of its own. The longest input is 32767
    // characters.
    ASSERT_LE(c.select.size(), static_cast<size_t>(sql.capacity));
    // The extra byte copies the terminating zero, which the comparison through sql.data needs to
    // find the end of the text.
    std::memcpy(sql.data, c.select.c_str(), c.select.size() + 1);
    sql.length = static_cast<uint16_t>(c.select.size());

    EXPECT_EQ(alterstmnt(), c.rc);
    // Reads up to the terminating zero, and the next check compares sql.length with the same text,
    // so a rewrite that updated only one of the two would be noticed.
    EXPECT_EQ(std::string(sql.data), c.result);
    EXPECT_EQ(sql.length, c.result.size());
    // Closing flushes the buffered output; the files are read back by name below and could
    // otherwise look empty or cut off. The pointers are then cleared, so nothing later writes to a
    // closed file.
    std::fclose(floadxmsg);
    std::fclose(ftrc);
    floadxmsg = ftrc = nullptr;

    Lines messages;
    // Blank lines are dropped, as in the expected lists, so spacing between messages can change
    // without breaking the rows.
    for (const std::string& l : kivloadtest::splitLines(zurtest::readFile(dir.file("msg"))))
        if (!l.empty())
            messages.push_back(l);
    EXPECT_EQ(messages, c.messages);
    const std::string trace = zurtest::readFile(dir.file("trc"));
    // Looser than the decision table: the texts may stand in any order and need not reach the end
    // of a line.
    for (const std::string& want : c.traceHas)
        EXPECT_NE(trace.find(want), std::string::npos) << "trace lacks: " << want;
}

INSTANTIATE_TEST_SUITE_P(Sql, AlterTest, ::testing::ValuesIn(kAlterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
