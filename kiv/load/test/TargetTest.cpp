// TargetTest.cpp - the UPDANY signal row and the DELETE of the target table
// against the target database of the stand-in.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "KivloadDbEnv.h"
#include "kivload_control.h"
#include "kivload_datalink.h"
#include "kivload_files.h"
#include "kivload_state.h"
#include "kivload_target.h"

namespace {

using kivloadtest::KivloadDbEnv;

// N is deduced from the array, so a plain pointer does not compile. A value longer than N - 1
// characters is cut and still terminated, and the "%s" keeps a percent sign in it from being read
// as a format.
template <size_t N>
void setField(char (&field)[N], const std::string& value) {
    std::snprintf(field, N, "%s", value.c_str());
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// The four columns give the fields of signalRows in this order, as in CMD|UPDANY|QUAL1|P. There is
// no WHERE, so a second signal row would show up as well.
const char* const kSignalQuery =
    "SELECT SIGNAL_TYPE, SIGNAL_SUBTYPE, SIGNAL_INPUT_IN, SIGNAL_STATE FROM KIVTCAP.VIDOZUR_SIGNAL;";

// The rows pin down that signal and DELETE succeed or fail together. A code of 100 is accepted
// from the DELETE, since an empty target is fine, but the same code from the signal INSERT ends
// the step with 98.
TEST(DeleteTarget, SignalRowThenDeleteInOneUnitOfWork) {
    struct Case {
        const char* name;
        std::string owner, table, qualifier;
        std::string setup;       // SQL on the target before the step
        std::string faults;      // fault rules of the instance
        const char* loadType;
        // The count matters together with the load type: 1 column with type "4" goes through,
        // while 2 columns with type "3" end with 98 before the target is touched.
        int32_t datalinkColumns;
        const char* target;      // trg_srvr
        int expected;
        // After a failed DELETE this is empty, because the signal row inserted before it was not
        // committed.
        std::string signalRows;  // the committed signal rows afterwards
        std::string targetRows;  // the target's rows afterwards
        std::vector<std::string> messages;  // what the step writes to the message file
    };
    // Inside a delimited SQL name a double quote is written twice, so the owner T"OWN appears as
    // "T""OWN".
    const std::string quoted = "CREATE TABLE \"T\"\"OWN\".\"T\"\"TAB\" (ID INTEGER NOT NULL);"
                               "INSERT INTO \"T\"\"OWN\".\"T\"\"TAB\" VALUES (7);";
    const Case cases[] = {
        {"rows deleted, signal written", "TOWN", "TTAB", "QUAL1",
         "INSERT INTO TOWN.TTAB VALUES (1, 'a'), (2, 'b');", "", "4", 0, "TGT", 0,
         "CMD|UPDANY|QUAL1|P\n", "", {}},
        {"target already empty: DELETE answers +100", "TOWN", "TTAB", "QUAL1", "", "", "5", 0, "TGT", 0,
         "CMD|UPDANY|QUAL1|P\n", "", {}},
        {"qualifier with a single quote", "TOWN", "TTAB", "Q'1", "INSERT INTO TOWN.TTAB VALUES (1, 'a');", "",
         "4", 1, "TGT", 0, "CMD|UPDANY|Q'1|P\n", "", {}},
        {"owner and table with double quotes", "T\"OWN", "T\"TAB", "QUAL1", quoted, "", "4", 0, "TGT", 0,
         "CMD|UPDANY|QUAL1|P\n", "", {}},
        {"signal table missing: no DELETE", "TOWN", "TTAB", "QUAL1",
         "INSERT INTO TOWN.TTAB VALUES (1, 'a'); DROP TABLE KIVTCAP.VIDOZUR_SIGNAL;", "", "4", 0, "TGT", 98,
         "", "1|a\n",
         {"  *** KIVLOAD ERROR ***:  SQL0204N  \"KIVTCAP.VIDOZUR_SIGNAL\" is not an object that this "
          "database knows."}},
        {"a warning on the signal INSERT fails too", "TOWN", "TTAB", "QUAL1",
         "INSERT INTO TOWN.TTAB VALUES (1, 'a');", "call=23 text=\"INSERT INTO\" sqlcode=100\n", "4", 0, "TGT",
         98, "", "1|a\n",
         {"  *** KIVLOAD WARNING ***:  SQL0100W  No row was found for FETCH, UPDATE or DELETE, or the query "
          "result is"}},
        {"DELETE fails: rows stay, signal row uncommitted", "TOWN", "TTAB", "QUAL1",
         "INSERT INTO TOWN.TTAB VALUES (1, 'a');", "call=23 text=\"DELETE FROM\" sqlcode=-551\n", "4", 0,
         "TGT", 98, "", "1|a\n",
         {"  *** KIVLOAD ERROR ***:  SQL0551N  \"\" does not have the privilege to perform operation \"\" on "
          "object \"\"."}},
        {"connect fails: nothing written", "TOWN", "TTAB", "QUAL1", "INSERT INTO TOWN.TTAB VALUES (1, 'a');",
         "", "4", 0, "NOSUCH", 101, "", "1|a\n",
         {"  *** KIVLOAD ERROR ***:  SQL1013N  The alias or database \"NOSUCH\" is not in the database "
          "directory."}},
        {"load type 3 with DATALINK columns: target untouched", "TOWN", "TTAB", "QUAL1",
         "INSERT INTO TOWN.TTAB VALUES (1, 'a');", "", "3", 2, "TGT", 98, "", "1|a\n",
         {kivload::kMsgDlNoExportFile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new environment, as one of them drops the signal table and others
        // leave rows in the target.
        KivloadDbEnv env;
        if (!c.setup.empty())
            env.sql("TGT", c.setup);
        // The fault rules come after the setup, whose own INSERT INTO has the text that one of the
        // rules looks for.
        env.faults(c.faults);
        using namespace kivload;
        setField(trg_owner, c.owner);
        setField(trg_tbl, c.table);
        setField(app_qual, c.qualifier);
        setField(trg_srvr, c.target);
        setField(loadx_type, c.loadType);
        setField(tgtCapSchema, "KIVTCAP");
        numDatalinkCol = c.datalinkColumns;
        init();  // the run's work file names in the apply path, the DATALINK lists among them

        EXPECT_EQ(delete_target(), c.expected);
        EXPECT_EQ(rc, c.expected);
        // The row that drops the signal table has nothing to query, so the check is left out for
        // it.
        if (c.setup.find("DROP TABLE KIVTCAP.VIDOZUR_SIGNAL") == std::string::npos) {
            EXPECT_EQ(env.sql("TGT", kSignalQuery), c.signalRows);
        }
        // This builds the delimited name the way SQL wants it: T"OWN and T"TAB become
        // "T""OWN"."T""TAB".
        const std::string table = "\"" + std::regex_replace(c.owner, std::regex("\""), "\"\"") + "\".\"" +
                                   std::regex_replace(c.table, std::regex("\""), "\"\"") + "\"";
        // The rows are read through TGT, also when the step was given the alias NOSUCH, which
        // shows that the target kept its row.
        EXPECT_EQ(env.sql("TGT", "SELECT * FROM " + table + ";"), c.targetRows);

        std::vector<std::string> messages;
        // Only lines with these beginnings are compared, so an expected message has to start with
        // one of them. The comparison below then demands the same lines in the same order and
        // number.
        for (const std::string& l : env.stepMessages())
            if (l.rfind("  *** KIVLOAD", 0) == 0 || l.rfind("  ERR", 0) == 0 || l.rfind("  CONNECT", 0) == 0)
                messages.push_back(l);
        EXPECT_EQ(messages, c.messages);

        // The trace follows the step line by line.
        const std::vector<std::string> trace = env.traceLines();
        EXPECT_EQ(linesStartingWith(trace, " Exiting delete_target").back(),
                  " Exiting delete_target with return code " + std::to_string(c.expected));
        if (c.expected == 0) {
            const std::vector<std::string> updany = linesStartingWith(trace, "  UPDANY:");
            // This has to be an ASSERT because the six lines are indexed below.
            ASSERT_EQ(updany.size(), 6u);
            EXPECT_EQ(updany[0], "  UPDANY: tgtCapSchema = KIVTCAP");
            // The time differs from run to run, so only its form is checked, down to the six
            // digits of the fraction.
            EXPECT_TRUE(std::regex_match(updany[1], std::regex(
                "  UPDANY: sigTm        = \\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{6}")))
                << updany[1];
            EXPECT_EQ(updany[2], "  UPDANY: sigType      = CMD");
            EXPECT_EQ(updany[3], "  UPDANY: sigSubType   = UPDANY");
            // The qualifier is traced as it was given: Q'1 keeps its single quote undoubled.
            EXPECT_EQ(updany[4], "  UPDANY: sigInp       = " + c.qualifier);
            EXPECT_EQ(updany[5], "  UPDANY: sigState     = P");
            EXPECT_EQ(linesStartingWith(trace, "  ERR:").size(), 0u);
        }
    }
}

TEST(DeleteTarget, FailedStatementIsTracedWithItsText) {
    KivloadDbEnv env;
    env.sql("TGT", "INSERT INTO TOWN.TTAB VALUES (1, 'a');");
    // The rule sets the sqlstate too, so that the error line can be checked for both values.
    env.faults("call=23 text=\"DELETE FROM\" sqlcode=-551 sqlstate=42501\n");
    using namespace kivload;
    setField(tgtCapSchema, "KIVTCAP");
    setField(loadx_type, "4");
    EXPECT_EQ(delete_target(), 98);
    const std::vector<std::string> errors = linesStartingWith(env.traceLines(), "  ERR:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "  ERR: DELETE FROM \"TOWN\".\"TTAB\" failed, sqlcode is -551, sqlstate is 42501");
    // Only the failed statement is listed. The signal INSERT that ran before it succeeded and
    // leaves no such line.
    EXPECT_EQ(linesStartingWith(env.traceLines(), "  Statement:"),
              std::vector<std::string>{"  Statement: DELETE FROM \"TOWN\".\"TTAB\""});
}

}  // namespace
