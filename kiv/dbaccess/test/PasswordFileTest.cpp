// PasswordFileTest.cpp - the password-file reader over files in all five
// variants written by the tests' password-file writer, and hand-made files
// for the record rules.
#include "kivpwd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PwdFileWriter.h"
#include "ZurTest.h"
#include "kivload_state.h"

namespace {

using zurpwd::Variant;

// The crypto context is process-wide: started once for all tests.
class CryptoContext : public ::testing::Environment {
public:
    // A negative result is fatal here. Googletest runs no tests after a fatal failure in a global
    // environment, so the encrypted variants are not tried without a working context.
    void SetUp() override { ASSERT_GE(initCryptContext(), 0); }
};
// Registration happens while statics are initialised, before RUN_ALL_TESTS. The variable exists
// only to force that call, and googletest owns and deletes the object.
const auto* const kCryptoEnv = ::testing::AddGlobalTestEnvironment(new CryptoContext);

// Builds one clear-text record: the text, a star that ends it, then blanks up to the fixed record
// size. "A" becomes "A*" followed by blanks. The resize would also cut a text that is too long,
// star included.
std::string plainRecord(const std::string& text) {
    std::string r = text + "*";
    r.resize(kPwdRecordSize, ' ');
    return r;
}

// The name becomes the last part of the generated test name, so it must be unique and hold only
// characters googletest accepts there.
struct VariantCase {
    const char* name;
    Variant variant;
};

const VariantCase kVariants[] = {
    {"unencrypted", Variant::unencrypted},
    {"allEncrypted", Variant::allEncrypted},
    {"passwordEncrypted", Variant::passwordEncrypted},
    {"v80", Variant::v80},
    {"headerless", Variant::headerless},
};

// Found by googletest through the namespace of VariantCase. Without it a failure would show the
// parameter as raw bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// SRCDB stands twice so that a lookup must take the first group. CNTLDB has an empty password,
// which still counts as found. The TGTDB user has 25 characters and its password 18, the widest
// values the load utility's entry takes.
const std::vector<zurpwd::Entry> kEntries = {
    {"SRCDB", "srcuser", "s3cret!"},
    {"TGTDB", "tgt_user_of_25_characters", "pw with blanks 18c"},
    {"CNTLDB", "cntluser", ""},
    {"SRCDB", "second", "ignored"},
};

class PasswordVariants : public ::testing::TestWithParam<VariantCase> {
protected:
    // The load utility keeps its results in globals of namespace kivload, so they are reset before
    // a file is written and again in TearDown. Otherwise entries of one test would show up in the
    // list of the next.
    void SetUp() override {
        kivload::resetRunState();
        file = dir.file("kivpwd.aut");
        std::string error;
        ASSERT_TRUE(zurpwd::writePasswordFile(file, GetParam().variant, kEntries,
                                              zurpwd::defaultKeySettings(), error))
            << error;
    }
    void TearDown() override { kivload::resetRunState(); }
    zurtest::TempDir dir;
    std::string file;
};

TEST_P(PasswordVariants, LookupGivesUserAndPassword) {
    struct Row {
        const char* alias;
        int result;
        const char* upper;
        const char* user;
        const char* password;
    } rows[] = {
        {"srcdb", kPwdFound, "SRCDB", "srcuser", "s3cret!"},   // first group of a repeated alias
        {"TgtDb", kPwdFound, "TGTDB", "tgt_user_of_25_characters", "pw with blanks 18c"},
        {"CNTLDB", kPwdFound, "CNTLDB", "cntluser", ""},
        {"OTHER", kPwdAliasNotFound, "OTHER", "", ""},
        {"", kPwdAliasEmpty, "", "", ""},
    };
    // Alias and outputs are fresh for every row. The alias must lie in a writable buffer because
    // the lookup upper-cases it in place, and both outputs start as "x" so that an expected ""
    // proves the call emptied them, also when nothing was found.
    for (const Row& r : rows) {
        char alias[256];
        std::snprintf(alias, sizeof alias, "%s", r.alias);
        char user[kPwdRecordSize + 1] = "x", pwd[kPwdRecordSize + 1] = "x";
        EXPECT_EQ(kivPwdLookup(file.c_str(), alias, user, pwd), r.result) << r.alias;
        EXPECT_STREQ(alias, r.upper) << "upper-cased in place";
        EXPECT_STREQ(user, r.user) << r.alias;
        EXPECT_STREQ(pwd, r.password) << r.alias;
    }
}

TEST_P(PasswordVariants, LoadUtilityCollectsEntriesNewestFirst) {
    using namespace kivload;
    // A name in pwdfile marks the file as asked for by the user. The path really opened is the one
    // passed to invoking_kivgetpwd.
    pwdfile = "kivpwd.aut";
    char src[] = "srcdb", trg[] = "tgtdb", cntl[] = "cntldb", other[] = "nothere";
    std::string name = file;
    // The third alias is in no group of the file. It still gives 0 and sets fnd_pwd_file, since
    // that flag tells that the file was read and not that the alias was in it.
    for (char* alias : {src, trg, other, cntl}) {
        EXPECT_EQ(invoking_kivgetpwd(name.data(), alias), 0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(fnd_pwd_file, 1);
    }
    EXPECT_STREQ(other, "NOTHERE") << "a file without the alias still upper-cases it";
    // Flattens the linked list from its head into alias/user/password/tooLong, so that one
    // comparison checks order, contents and number of entries.
    std::vector<std::string> got;
    for (PasswordEntry* e = pw; e; e = e->next)
        got.push_back(std::string(e->alias) + "/" + e->userid + "/" + e->password + "/" +
                      std::to_string(e->tooLong));
    // Each hit goes to the front of the list, so the calls for SRCDB, TGTDB and CNTLDB come out
    // reversed. NOTHERE added no entry.
    EXPECT_EQ(got, (std::vector<std::string>{"CNTLDB/cntluser//0",
                                             "TGTDB/tgt_user_of_25_characters/pw with blanks 18c/0",
                                             "SRCDB/srcuser/s3cret!/0"}));
}

TEST_P(PasswordVariants, WrongKeysFindNothingButFailNothing) {
    // A file written with other keys reads as records that match nothing,
    // or for the unencrypted variant as before.
    kivPwdKeySettings other = kivPwdDefaultKeys();
    // Flipping one bit is enough to make these two keys differ from the defaults whatever the
    // defaults are. The two eight-character keys are replaced whole.
    other.keyALL[0] ^= 1;
    other.keyPWD[0] ^= 1;
    other.keyV80 = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
    other.keyHeaderless = {'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B'};
    // The settings hold for the whole process. The defaults are put back right after the lookup
    // and before the result is checked, so a failing check cannot leave the wrong keys to later
    // tests.
    kivPwdSetKeySettings(other);
    char alias[] = "SRCDB";
    char user[kPwdRecordSize + 1], pwd[kPwdRecordSize + 1];
    int result = kivPwdLookup(file.c_str(), alias, user, pwd);
    kivPwdSetKeySettings(kivPwdDefaultKeys());
    // The header of every encrypted variant decodes to other bytes, so the
    // file reads as headerless and nothing matches; the unencrypted one reads
    // as before.
    EXPECT_EQ(result, GetParam().variant == Variant::unencrypted ? kPwdFound : kPwdAliasNotFound);
}

// Runs the three tests of the fixture once for each of the five variants, fifteen in all, with
// names ending in the variant, such as LookupGivesUserAndPassword/v80.
INSTANTIATE_TEST_SUITE_P(Variants, PasswordVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

class PasswordFileRules : public ::testing::Test {
protected:
    void SetUp() override { kivload::resetRunState(); }
    void TearDown() override { kivload::resetRunState(); }
    // Writes the content to a file, looks the alias up and hands back the result code. The file
    // name is the same for every call, so a later call replaces the earlier content. User and
    // password are copied out only if the caller asks for them.
    int lookup(const std::string& content, const char* aliasText, std::string* user = nullptr,
               std::string* pwd = nullptr) {
        std::string path = dir.file("f.aut");
        zurtest::writeFile(path, content);
        // Larger than the longest alias tried, 129 characters, so that snprintf does not shorten
        // it and hide the too-long result.
        char alias[300];
        std::snprintf(alias, sizeof alias, "%s", aliasText);
        // Left uninitialised: the copies below count on the lookup ending both strings for every
        // result, including not found and too long.
        char u[kPwdRecordSize + 1], p[kPwdRecordSize + 1];
        int result = kivPwdLookup(path.c_str(), alias, u, p);
        if (user)
            *user = u;
        if (pwd)
            *pwd = p;
        return result;
    }
    zurtest::TempDir dir;
};

TEST_F(PasswordFileRules, RecordRules) {
    const std::string hdr = plainRecord("Warning: unencrypted file");
    // The explicit length 7 keeps the NUL inside the string. A plain literal would end after
    // "NULDB", and the star behind the NUL would be lost.
    std::string nulRecord = std::string("NULDB\0*", 7);
    nulRecord.resize(kPwdRecordSize, 'z');
    std::string headerWithJunk = "Warning: unencrypted file*";
    headerWithJunk.resize(kPwdRecordSize, '\x7f');
    // A full record without a star. It is read as text up to the record's end, which is why the
    // callers' buffers have one byte more than a record.
    std::string noTerminator(kPwdRecordSize, 'U');
    struct Row {
        const char* name;
        std::string content;
        std::string alias;
        int result;
        std::string user;
        std::string pwd;
    };
    // After the header, records are read in groups of three: alias, user, password. In the row
    // with A, B, B the two B records are the user and password of A, so looking up B finds
    // nothing. Records missing at the end give empty strings once the alias has matched, but a
    // trailing "B*" is no full record and cannot match.
    const std::vector<Row> rows = {
        {"headerOnlyFindsNothing", hdr, "A", kPwdAliasNotFound, "", ""},
        {"headerWithAnyBytesAfterStar", headerWithJunk + plainRecord("A") + plainRecord("u") + plainRecord("p"),
         "a", kPwdFound, "u", "p"},
        {"textEndsAtNulBeforeStar", hdr + nulRecord + plainRecord("u") + plainRecord("p"), "nuldb", kPwdFound,
         "u", "p"},
        {"aliasIsTheLastRecord", hdr + plainRecord("A"), "A", kPwdFound, "", ""},
        {"passwordRecordMissing", hdr + plainRecord("A") + plainRecord("u"), "A", kPwdFound, "u", ""},
        {"incompleteLastRecordNeverMatches", hdr + plainRecord("A") + plainRecord("u") + plainRecord("p") + "B*",
         "B", kPwdAliasNotFound, "", ""},
        {"lowerCaseAliasInFileNeverMatches", hdr + plainRecord("low") + plainRecord("u") + plainRecord("p"),
         "low", kPwdAliasNotFound, "", ""},
        {"secondGroupFound", hdr + plainRecord("A") + plainRecord("u1") + plainRecord("p1") + plainRecord("B") +
                                 plainRecord("u2") + plainRecord("p2"),
         "b", kPwdFound, "u2", "p2"},
        {"userAndPasswordRecordsAreNotSearched",
         hdr + plainRecord("A") + plainRecord("B") + plainRecord("B"), "B", kPwdAliasNotFound, "", ""},
        {"recordWithoutTerminatorReadsAs128Bytes", hdr + plainRecord("A") + noTerminator + plainRecord("p"), "A",
         kPwdFound, noTerminator, "p"},
        {"lowerCaseHeaderIsNoHeader",
         plainRecord("warning: unencrypted file") + plainRecord("A") + plainRecord("u") + plainRecord("p"), "A",
         kPwdAliasNotFound, "", ""},
        {"headerWithTrailingBlankIsNoHeader",
         plainRecord("Warning: unencrypted file ") + plainRecord("A") + plainRecord("u") + plainRecord("p"), "A",
         kPwdAliasNotFound, "", ""},
        {"fileShorterThanARecord", "Warn", "A", kPwdAliasNotFound, "", ""},
        {"emptyFile", "", "A", kPwdAliasNotFound, "", ""},
        {"aliasOf128IsSearched", hdr, std::string(128, 'a'), kPwdAliasNotFound, "", ""},
        {"aliasOf129IsTooLong", hdr, std::string(129, 'a'), kPwdAliasTooLong, "", ""},
    };
    // The alias is upper-cased before the search but the records are compared as they stand.
    // Asking for "low" therefore searches for "LOW" and misses the record "low".
    for (const Row& r : rows) {
        std::string user, pwd;
        EXPECT_EQ(lookup(r.content, r.alias.c_str(), &user, &pwd), r.result) << r.name;
        EXPECT_EQ(user, r.user) << r.name;
        EXPECT_EQ(pwd, r.pwd) << r.name;
    }
}

// A failed open is returned as the errno value itself, through the same int as the lookup's own
// result codes.
TEST_F(PasswordFileRules, OpenFailureGivesTheSystemErrorNumber) {
    char alias[] = "A";
    char u[kPwdRecordSize + 1], p[kPwdRecordSize + 1];
    EXPECT_EQ(kivPwdLookup(dir.file("missing.aut").c_str(), alias, u, p), ENOENT);
    // The file is opened before the alias is looked at.
    char empty[] = "";
    EXPECT_EQ(kivPwdLookup(dir.file("missing.aut").c_str(), empty, u, p), ENOENT);
}

// The file is read in the folder it lies in as vetted: a folder that is
// missing gives ENOENT; another user's folder holding that user's password
// file (a PATH missing when the program started, that user's folder at the
// connection), one every user may write without the sticky bit, and one
// reached through ".." are refused with the folder check's errno and text;
// nothing of the file is taken.
TEST_F(PasswordFileRules, TheFolderReadFromIsVetted) {
    struct Row {
        const char* name;
        const char* folder;  // the folder made beside "safe"
        mode_t mode;
        uid_t owner;  // 0 the test's own user
        std::string file;  // the name looked up, below dir
        int result;
        const char* reason;  // the folder check's, for the folder "folder"
    };
    const Row rows[] = {
        {"missing folder", nullptr, 0, 0, "missing/kivpwd.aut", ENOENT, "it does not exist"},
        {"another user's folder", "other", 0755, 65534, "other/kivpwd.aut", EPERM,
         "it belongs to another user (uid 65534)"},
        {"every user writes, no sticky", "open", 0777, 0, "open/kivpwd.aut", EACCES,
         "every user may write it and it has no sticky bit (mode 0777)"},
        {"reached through ..", "open", 0777, 0, "safe/../open/kivpwd.aut", EACCES,
         "every user may write it and it has no sticky bit (mode 0777)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the row with a foreign owner is left out when the test does not run as root. The
        // other rows are still checked.
        if (r.owner != 0 && geteuid() != 0) {
            continue;  // chown to another user needs root
        }
        // A new top folder per row, because two rows create a folder named "open" and mkdir would
        // fail on the second.
        zurtest::TempDir top;
        ASSERT_EQ(mkdir(top.file("safe").c_str(), 0755), 0);
        if (r.folder != nullptr) {
            const std::string folder = top.file(r.folder);
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            std::string error;
            // The planted file is valid and holds the very alias looked up, so nothing but the
            // folder check can keep the user from being returned.
            ASSERT_TRUE(zurpwd::writePasswordFile(folder + "/kivpwd.aut", Variant::unencrypted,
                                                  {{"A", "planted", "planted"}}, zurpwd::defaultKeySettings(), error))
                << error;
            if (r.owner != 0) {
                // The file changes owner together with its folder, to make up a complete set-up of
                // another user.
                ASSERT_EQ(chown((folder + "/kivpwd.aut").c_str(), r.owner, r.owner), 0);
                ASSERT_EQ(chown(folder.c_str(), r.owner, r.owner), 0);
            }
            // mkdir reduces its mode by the umask, so 0777 would usually come out narrower. chmod
            // sets the exact mode, which the expected reason text also quotes.
            ASSERT_EQ(chmod(folder.c_str(), r.mode), 0);
        }
        char alias[] = "A";
        char u[kPwdRecordSize + 1], p[kPwdRecordSize + 1];
        // A start value that no refusal produces, so the comparison below fails if the call leaves
        // the text alone.
        std::string why = "untouched";
        EXPECT_EQ(kivPwdLookup(top.file(r.file).c_str(), alias, u, p, &why), r.result);
        EXPECT_STREQ(u, "");
        // The path up to its last slash. For "safe/../open/kivpwd.aut" the message must name
        // "safe/../open" as it was passed, not the resolved folder.
        const std::string shown = top.file(r.file.substr(0, r.file.rfind('/')));
        EXPECT_EQ(why, "the folder " + shown + " is refused: " + r.reason);
    }
}

TEST_F(PasswordFileRules, LoadUtilityResultsForFilesThatCannotBeRead) {
    using namespace kivload;
    struct Row {
        const char* name;
        const char* pwdfileArgument;  // as argument 13 gave it ("" none)
        bool fileExists;
        int result;
        int found;
    } rows[] = {
        {"namedFileMissingGives99", "my.aut", false, 99, 0},
        {"defaultFileMissingIsAllowed", "", false, 0, 0},
        {"namedFileReadable", "my.aut", true, 0, 1},
    };
    // The same missing path gives 99 or 0 depending only on pwdfile: a file the user named must
    // exist, the default one may be absent. In the last row the file holds just a header, so it
    // counts as found while the list stays empty.
    for (const Row& r : rows) {
        resetRunState();
        pwdfile = r.pwdfileArgument;
        std::string path = dir.file("my.aut");
        std::remove(path.c_str());
        if (r.fileExists)
            zurtest::writeFile(path, plainRecord("Warning: unencrypted file"));
        char alias[] = "src";
        EXPECT_EQ(invoking_kivgetpwd(path.data(), alias), r.result) << r.name;
        EXPECT_EQ(rc, r.result) << r.name;
        EXPECT_EQ(fnd_pwd_file, r.found) << r.name;
        EXPECT_EQ(pw, nullptr) << r.name;
        // The alias is upper-cased only once the file could be opened. After a failed open it
        // keeps its lower case.
        EXPECT_STREQ(alias, r.fileExists ? "SRC" : "src") << r.name;
    }
}

TEST_F(PasswordFileRules, ValuesLongerThanTheEntryFieldsAreMarkedNotCut) {
    using namespace kivload;
    struct Row {
        const char* name;
        std::string user;
        std::string password;
        int tooLong;
    };
    // The limits are tried at their edges: 25 and 18 characters fit, 26 for the user or 19 for the
    // password do not.
    const std::vector<Row> rows = {
        {"widestFit", std::string(25, 'u'), std::string(18, 'p'), 0},
        {"userOf26", std::string(26, 'u'), "p", 1},
        {"passwordOf19", "u", std::string(19, 'p'), 1},
    };
    for (const Row& r : rows) {
        resetRunState();
        std::string path = dir.file("long.aut");
        std::string error;
        ASSERT_TRUE(zurpwd::writePasswordFile(path, Variant::v80, {{"DB", r.user, r.password}},
                                              zurpwd::defaultKeySettings(), error))
            << error;
        char alias[] = "DB";
        // A value that is too long is no error of the call: it returns 0 and still adds an entry,
        // which carries the mark.
        ASSERT_EQ(invoking_kivgetpwd(path.data(), alias), 0) << r.name;
        ASSERT_NE(pw, nullptr) << r.name;
        EXPECT_EQ(pw->tooLong, r.tooLong) << r.name;
        // One value that is too long empties both fields. With a user of 26 characters the
        // password "p" would fit, yet it is left out too.
        if (r.tooLong) {
            EXPECT_STREQ(pw->userid, "") << r.name;
            EXPECT_STREQ(pw->password, "") << r.name;
        } else {
            EXPECT_EQ(pw->userid, r.user) << r.name;
            EXPECT_EQ(pw->password, r.password) << r.name;
        }
    }
}

// Messages issued through the runtime's issuer.
std::vector<std::string> issued;
// Turns a message into one comparable line: number, function, destination, then the values in
// brackets, as in "1983 fn 1 [/p/kivpwd.aut]". The values are copied into the line, so the
// caller's pointers need not outlive the call.
void recordIssuer(int msgNo, const char* function, int whereTo, int count, const char* const* values) {
    std::string m = std::to_string(msgNo) + " " + function + " " + std::to_string(whereTo);
    for (int i = 0; i < count; ++i)
        m += std::string(" [") + values[i] + "]";
    issued.push_back(m);
}

// Every code first gives message 8013 with destination 0, holding code, user, alias and file. The
// negative codes listed add a second message of their own with destination 1, while the positive
// code 2 adds none.
TEST(PasswordMessages, GetPwdRCIssuesByCode) {
    struct Row {
        int code;
        std::vector<std::string> messages;
    } rows[] = {
        {-9, {"8013 fn 0 [-9] [usr] [DB] [/p/kivpwd.aut]", "1982 fn 1 [DB] [/p/kivpwd.aut]"}},
        {-8, {"8013 fn 0 [-8] [usr] [DB] [/p/kivpwd.aut]", "1976 fn 1 [DB] [/p/kivpwd.aut]"}},
        {-7, {"8013 fn 0 [-7] [usr] [DB] [/p/kivpwd.aut]",
              "1980 fn 1 [an encryption/decryption problem occured.]"}},
        {-4, {"8013 fn 0 [-4] [usr] [DB] [/p/kivpwd.aut]", "1985 fn 1 [/p/kivpwd.aut]"}},
        {-3, {"8013 fn 0 [-3] [usr] [DB] [/p/kivpwd.aut]", "1984 fn 1 [/p/kivpwd.aut]"}},
        {-1, {"8013 fn 0 [-1] [usr] [DB] [/p/kivpwd.aut]", "1983 fn 1 [/p/kivpwd.aut]"}},
        {2, {"8013 fn 0 [2] [usr] [DB] [/p/kivpwd.aut]"}},
    };
    kivSetMsgIssuer(recordIssuer);
    for (const Row& r : rows) {
        issued.clear();
        getPwdRC("fn", r.code, "/p/kivpwd.aut", "DB", "usr");
        EXPECT_EQ(issued, r.messages) << r.code;
    }
    // Without an issuer the same call must return quietly. The list is cleared first, so an empty
    // list proves that nothing was sent.
    kivSetMsgIssuer(nullptr);
    issued.clear();
    getPwdRC("fn", -9, "/p/kivpwd.aut", "DB", "usr");
    EXPECT_TRUE(issued.empty()) << "no logger, no messages";
}

TEST(PasswordMessages, CryptoContextThatCannotStartGivesMinusOneAndMessage1980) {
    zurtest::TempDir empty;
    // Points the crypto start at an empty folder. The context was already started for the whole
    // program, so the -1 also shows that a later call looks for its files again.
    setenv("ZUR_CRYPT_PATH", empty.path().c_str(), 1);
    kivSetMsgIssuer(recordIssuer);
    issued.clear();
    EXPECT_EQ(initCryptContext(), -1);
    unsetenv("ZUR_CRYPT_PATH");
    kivSetMsgIssuer(nullptr);
    EXPECT_EQ(issued, (std::vector<std::string>{"1980 kivcryptinit:cryptContextInit 1 [File doesn't exist]"}));
}

TEST(PasswordKeys, EnvironmentReplacesDefaults) {
    // The environment of this process stays untouched: the reader runs in a
    // child.
    zurtest::TempDir dir;
    std::string path = dir.file("k.aut");
    zurpwd::KeySettings keys = zurpwd::defaultKeySettings();
    // Only this key differs from the defaults, so the child can read the file only if it really
    // took the key from its environment.
    keys.desV80 = "NEWKEY80";
    std::string error;
    ASSERT_TRUE(zurpwd::writePasswordFile(path, Variant::v80, {{"DB", "u", "newpass"}}, keys, error)) << error;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The variables must be set before kivPwdLoadKeySettings reads them. The second one is
        // deliberately not hexadecimal: it must not keep the valid key from taking effect.
        setenv("KIVPWD_DES_V80", "NEWKEY80", 1);
        setenv("KIVPWD_KEY_ALL", "not-hex-secret", 1);
        kivPwdLoadKeySettings();
        char alias[] = "DB";
        char u[kPwdRecordSize + 1], p[kPwdRecordSize + 1];
        int result = kivPwdLookup(path.c_str(), alias, u, p);
        // A failed expectation in the child would not reach the parent, so the outcome travels as
        // the exit status. _exit skips the exit handlers and the flushing of buffers copied by
        // fork, which could otherwise repeat the parent's output.
        _exit(result == 0 && std::string(p) == "newpass" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first. A child
    // killed by a signal fails the test too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
