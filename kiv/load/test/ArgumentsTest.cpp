// ArgumentsTest.cpp - copying kivload's command line into its run state.
#include "kivload_files.h"
#include "kivload_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZurTest.h"

using namespace kivload;

namespace {

// Checks how copy_arguments turns an argument list into the global run state and how it refuses a
// bad list. normal() supplies a valid list whose index equals the argument number, because element
// 0 is the program name; tests change entries of it and pass it to run(). Apart from the return
// code, the results are read from shared globals, so the state is reset around each test and again
// before each row of a table. Refusals are also checked on standard error and in the message file
// under the temporary folder.
class KivloadArguments : public ::testing::Test {
protected:
    void SetUp() override { resetRunState(); }
    void TearDown() override {
        // A refused run can leave the message file open, so it is closed here before the state is
        // reset.
        if (floadxmsg)
            std::fclose(floadxmsg);
        resetRunState();
    }

    // The fourteen positional arguments of a normal run under the temp folder.
    std::vector<std::string> normal() const {
        return {"kivload", "TGTDB", "TOWN", "TTAB", "no", "SRCDB", "SOWN", "STAB", "CNTLDB",
                "QUAL1", "SET1", dir.path(), "4", "-", "0"};
    }

    // Takes the list by value so that argv points at writable strings that live for the whole
    // call. They are gone when run() returns, so the later checks depend on the run state holding
    // its own copies.
    int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // Ends argv with a null pointer as main() would get it; args.size() does not count it.
        argv.push_back(nullptr);
        return copy_arguments(static_cast<int>(args.size()), argv.data());
    }

    zurtest::TempDir dir;
};

TEST_F(KivloadArguments, CopiesEveryArgumentIntoItsRecord) {
    std::vector<std::string> args = normal();
    args[4] = "yes";
    // A count with leading blanks, a sign and trailing letters: the number is read up to the first
    // character that is no digit, giving 3.
    args[13] = "my.aut";
    args[14] = "  +3xyz";
    args.insert(args.end(), {"SELECT", "A,B", "FROM", "X.Y"});
    ASSERT_EQ(run(args), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(trg_srvr, "TGTDB");
    EXPECT_STREQ(trg_owner, "TOWN");
    EXPECT_STREQ(trg_tbl, "TTAB");
    EXPECT_EQ(trc, 1);
    EXPECT_STREQ(src_srvr, "SRCDB");
    EXPECT_STREQ(src_owner, "SOWN");
    EXPECT_STREQ(src_table, "STAB");
    EXPECT_STREQ(cntl_srvr, "CNTLDB");
    EXPECT_STREQ(app_qual, "QUAL1");
    EXPECT_STREQ(set_name, "SET1");
    EXPECT_EQ(apply_path, dir.path() + "/");
    // The stored length is that of the path as given, without the slash that was appended.
    EXPECT_EQ(strlen_applypath, dir.path().size());
    EXPECT_STREQ(loadx_type, "4");
    EXPECT_EQ(pwdfile, "my.aut");
    EXPECT_EQ(strlen_pwdfile, 6);
    EXPECT_EQ(numDatalinkCol, 3);
    // The text starts with one blank and each word brings another in front of it, hence two blanks
    // before SELECT. The length is 1 + 7 + 4 + 5 + 4 = 21.
    EXPECT_STREQ(sql.data, "  SELECT A,B FROM X.Y");
    EXPECT_EQ(sql.length, 21);
}

TEST_F(KivloadArguments, SmallRulesOfTheArguments) {
    struct Row {
        const char* name;
        int position;
        const char* value;
        void (*check)(const char* name);
    };
    // Position 0 leaves the normal list unchanged. The checks capture nothing, so they fit a plain
    // function pointer, and they read the globals directly; the row name only labels a failure.
    const Row rows[] = {
        {"traceNoIsOff", 4, "no", [](const char* n) { EXPECT_EQ(trc, 0) << n; }},
        {"traceNOIsOn", 4, "NO", [](const char* n) { EXPECT_EQ(trc, 1) << n; }},
        {"traceNoWithBlankIsOn", 4, "no ", [](const char* n) { EXPECT_EQ(trc, 1) << n; }},
        {"applyPathGetsSlash", 11, "/tmp", [](const char* n) {
             EXPECT_EQ(apply_path, "/tmp/") << n;
             EXPECT_EQ(strlen_applypath, 4) << n;
         }},
        {"applyPathKeepsSlash", 11, "/tmp/", [](const char* n) { EXPECT_EQ(apply_path, "/tmp/") << n; }},
        {"emptyApplyPathStaysEmpty", 11, "", [](const char* n) { EXPECT_EQ(apply_path, "") << n; }},
        {"dashIsNoPasswordFile", 13, "-", [](const char* n) {
             EXPECT_EQ(pwdfile, "") << n;
             EXPECT_EQ(strlen_pwdfile, 0) << n;
         }},
        {"dashNameIsNoPasswordFile", 13, "-x", [](const char* n) { EXPECT_EQ(pwdfile, "") << n; }},
        {"noDigitsGiveZero", 14, "abc", [](const char* n) { EXPECT_EQ(numDatalinkCol, 0) << n; }},
        {"negativeCount", 14, " -2", [](const char* n) { EXPECT_EQ(numDatalinkCol, -2) << n; }},
        {"lowestCount", 14, "-2147483648", [](const char* n) { EXPECT_EQ(numDatalinkCol, INT32_MIN) << n; }},
        {"noSelectWordsGiveOneBlank", 0, nullptr, [](const char* n) {
             EXPECT_STREQ(sql.data, " ") << n;
             EXPECT_EQ(sql.length, 1) << n;
         }},
        {"widestAliasFits", 1, "ABCDEFGH", [](const char* n) { EXPECT_STREQ(trg_srvr, "ABCDEFGH") << n; }},
        {"widestLoadTypeFits", 12, "NULL56", [](const char* n) { EXPECT_STREQ(loadx_type, "NULL56") << n; }},
    };
    for (const Row& r : rows) {
        // SetUp runs once for the whole table, so without this reset a value left by an earlier
        // row could satisfy a later check.
        resetRunState();
        std::vector<std::string> args = normal();
        if (r.position)
            args[r.position] = r.value;
        ASSERT_EQ(run(args), 0) << r.name;
        r.check(r.name);
    }
}

// Each row breaks one rule and expects the same text on both outputs. Rows with a fault in a late
// argument, such as 14, still expect the server names to be empty, so the whole list must be
// checked before the first copy.
TEST_F(KivloadArguments, RefusedArgumentListsEndWith98AndSayWhy) {
    struct Row {
        const char* name;
        int position;        // -1: drop the last argument; 0: add select words
        std::string value;
        std::string line;    // on standard error and in the message file
        bool messageFile;
    };
    // One character more than the limit, which makes the 32768 of the expected message.
    std::string longPath(kPathWidth + 1, 'p');
    // The lengths sit just past their limits. For the select text, 32766 characters plus the
    // leading blank and the blank before the word make 32768, one too many. The DATALINK count
    // 2147483648 is one above the largest 32-bit value. Dropping the last argument leaves 14
    // elements, which are 13 arguments after the program name.
    const std::vector<Row> rows = {
        {"thirteenArguments", -1, "",
         "  ERR: kivload needs 14 arguments before the select text; 13 were given.\n"
         "       The README's section \"kivload's command line\" describes them.", true},
        {"aliasTooLong", 1, "ABCDEFGHI",
         "  ERR: Argument 1 (trg_srvr) is 9 characters long, at most 8 are allowed.", true},
        {"ownerTooLong", 6, std::string(129, 'o'),
         "  ERR: Argument 6 (src_owner) is 129 characters long, at most 128 are allowed.", true},
        {"controlAliasTooLong", 8, "CONTROLDB",
         "  ERR: Argument 8 (cntl_srvr) is 9 characters long, at most 8 are allowed.", true},
        {"qualifierTooLong", 9, std::string(19, 'q'),
         "  ERR: Argument 9 (app_qual) is 19 characters long, at most 18 are allowed.", false},
        {"setNameTooLong", 10, std::string(19, 's'),
         "  ERR: Argument 10 (set_name) is 19 characters long, at most 18 are allowed.", true},
        {"loadTypeTooLong", 12, "1234567",
         "  ERR: Argument 12 (loadx_type) is 7 characters long, at most 6 are allowed.", true},
        {"passwordFileNameTooLong", 13, longPath,
         "  ERR: Argument 13 (pwdfile) is 32768 characters long, at most 32767 are allowed.", true},
        {"datalinkCountOutOfRange", 14, "2147483648",
         "  ERR: Argument 14 (dl_flag) '2147483648' is not a number of DATALINK columns.", true},
        {"selectTooLong", 0, std::string(32766, 'w'),
         "  ERR: The select text is 32768 characters long, at most 32767 are allowed.", true},
    };
    for (const Row& r : rows) {
        resetRunState();
        std::vector<std::string> args = normal();
        if (r.position == -1)
            args.pop_back();
        else if (r.position == 0)
            args.push_back(r.value);
        else
            args[r.position] = r.value;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(args), 98) << r.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.line + "\n") << r.name;
        EXPECT_EQ(rc, 98) << r.name;
        // Nothing was copied.
        EXPECT_STREQ(trg_srvr, "") << r.name;
        EXPECT_STREQ(src_srvr, "") << r.name;
        std::string msgFile = dir.path() + "/kivloadQUAL1.msg";
        if (r.messageFile) {
            // The file is read while floadxmsg is still open, so the message must already have
            // been flushed to it.
            EXPECT_EQ(zurtest::readFile(msgFile), r.line + "\n") << r.name;
            ASSERT_NE(floadxmsg, nullptr) << r.name;
            // All rows share one folder and one file name. Clearing the pointer keeps TearDown
            // from closing the file twice, and removing the file keeps a later row from finding an
            // old message.
            std::fclose(floadxmsg);
            floadxmsg = nullptr;
            std::remove(msgFile.c_str());
        } else {
            // The message file's name contains the qualifier, so a refused qualifier leaves
            // standard error as the only output.
            EXPECT_FALSE(zurtest::fileExists(msgFile)) << r.name;
            EXPECT_EQ(floadxmsg, nullptr) << r.name;
        }
    }
}

// With a single argument there is no apply path at position 11, so there is no folder for a
// message file. The list with thirteen arguments above does have one and gets the file. The count
// also decides between "was" and "were" in the text.
TEST_F(KivloadArguments, TooFewArgumentsWithoutApplyPathGoToStandardErrorOnly) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run({"kivload", "TGTDB"}), 98);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "  ERR: kivload needs 14 arguments before the select text; 1 was given.\n"
              "       The README's section \"kivload's command line\" describes them.\n");
    EXPECT_EQ(floadxmsg, nullptr);
}

}  // namespace
