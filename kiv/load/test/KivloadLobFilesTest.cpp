// KivloadLobFilesTest.cpp - the LOB files that a refresh loads are the ones
// its export wrote, where it wrote them.
//
// Root runs kivload end to end.  The cases plant files at the LOB file names
// as an older run of root's own or another user (uid 65534) would leave
// them: on a LOB path before the one the export writes a file to (where the
// load would find it first), at the LOB number after the export's last file,
// or in place of the export's own file between the export and the load.
// Also here: the ini's copy folder is vetted as the LOB paths are.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "KivloadRunEnv.h"

namespace kivloadtest {
namespace {

constexpr uid_t kOther = 65534;
const std::string kLobBase = "KIVLOBDEMOQUALDEMOSETCNTL_0";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string messagesIn(const std::string& folder) {
    const std::string msg = folder + "/kivloadDEMOQUAL.msg";
    return zurtest::fileExists(msg) ? zurtest::readFile(msg) : "";
}

zurtest::ProcessResult refresh(KivloadRunEnv& env, const std::string& folder, const char* loadType = "4",
                               const std::map<std::string, std::string>& extraEnv = {}) {
    KivloadArgs a = env.args();
    a.applyPath = folder;
    a.loadxType = loadType;
    zurtest::ProcessOptions o;
    for (const auto& [name, value] : extraEnv)
        o.env[name] = value;
    o.env["ZUR_INSTANCE"] = env.instancePath();
    o.workDir = folder;
    o.timeoutSeconds = 600;
    return zurtest::runProcess(a.commandLine(), o);
}

std::string sourceRows(KivloadRunEnv& env) {
    return env.rows("SRC", std::string("SELECT ") + kItemColumns + " FROM DEMO.ITEMS ORDER BY ID");
}
std::string targetRows(KivloadRunEnv& env) {
    return env.rows("TGT", std::string("SELECT ") + kItemColumns + " FROM DEMOTGT.ITEMS ORDER BY ID");
}

// Writes a file as uid 65534 (a child process), with the given content.
void writeAsOther(const std::string& path, const std::string& content) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0)
            _exit(2);
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr)
            _exit(3);
        const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        _exit(std::fclose(f) == 0 && ok ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Two LOB paths; the export's 70 values of 1,000,000 bytes fill more than
// one LOB file (64 MiB each), so its second file lies on the second path.
// A file at that file's name on the first path would be read by the load
// in its place.
struct EarlierPathCase {
    const char* name;
    mode_t firstPathMode;
    bool othersFile;      // the plant is another user's (else root's own, an older run's)
    int exitCode;
};

const EarlierPathCase kEarlierPathCases[] = {
    {"root's own older file (its group may write the path)", 0770, false, 0},
    {"another user's file (sticky path every user may write)", 01777, true, 108},
};

TEST(KivloadLobFiles, AFileOnAnEarlierLobPathIsNeverLoadedInPlaceOfTheExportsFile) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    std::string inserts;
    for (int id = 101; id <= 140; ++id)
        inserts += "INSERT INTO DEMO.ITEMS (ID, NAME) VALUES (" + std::to_string(id) + ", 'big');\n";
    env.sql("SRC", inserts);
    env.sql("SRC", "UPDATE DEMO.ITEMS SET NOTE = REPEAT('B', 1000000)");
    for (const EarlierPathCase& c : kEarlierPathCases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir apply, first, second;
        ASSERT_EQ(chown(first.path().c_str(), 0, kOther), 0);
        ASSERT_EQ(chmod(first.path().c_str(), c.firstPathMode), 0);
        zurtest::writeFile(apply.file("kivload.ini"),
                           "[COMMON]\nlobpath = " + first.path() + "/, " + second.path() + "/\n;\n");
        const std::string plant = first.file(kLobBase + ".002");
        const std::string older(4000000, 'A');  // an older refresh's values
        if (c.othersFile) {
            writeAsOther(plant, older);
        } else {
            zurtest::writeFile(plant, older);
            ASSERT_EQ(chmod(plant.c_str(), 0600), 0);
        }

        const zurtest::ProcessResult r = refresh(env, apply.path());
        const std::string messages = messagesIn(apply.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << messages;
        if (c.exitCode == 0) {
            EXPECT_EQ(targetRows(env), sourceRows(env));
            EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS WHERE NOTE LIKE 'A%'"), "0\n");
            EXPECT_FALSE(zurtest::fileExists(plant));  // root's own older file was removed
        } else {
            EXPECT_TRUE(contains(messages, "  ERR: A LOB path before the export's own holds a file of a LOB "
                                           "file's name (not a file of this user); the load would read it:\n"
                                           "       " + plant + "\n"))
                << messages;
            EXPECT_TRUE(contains(messages, " Export failed")) << messages;
            EXPECT_TRUE(zurtest::fileExists(plant));  // another user's file is left alone
        }
    }
}

// A file of another user at the LOB number after the export's last file,
// in an apply path with the sticky bit: it is none of the export's files,
// neither read nor a reason to fail.
TEST(KivloadLobFiles, AnotherUsersFileAtTheNextLobNumberIsIgnored) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    zurtest::TempDir apply;
    ASSERT_EQ(chmod(apply.path().c_str(), 01777), 0);
    writeAsOther(apply.file(kLobBase + ".002"), "junk");
    for (const char* type : {"4", "5"}) {
        SCOPED_TRACE(std::string("load type ") + type);
        const zurtest::ProcessResult r = refresh(env, apply.path(), type);
        EXPECT_EQ(r.exitCode, 0) << messagesIn(apply.path());
        EXPECT_EQ(targetRows(env), sourceRows(env));
        EXPECT_EQ(zurtest::readFile(apply.file(kLobBase + ".002")), "junk");
    }
}

// In an apply path its group may write (the other user, uid 65534, is in
// the group), the export's LOB file is taken away from its name after the
// export wrote it, and in the next refresh the first refresh's LOB file (of
// other values) is put at the name once the export is reported.  Either
// fails the refresh: it never ends with 0 over older values.
//
// The moments are exact, with no race: the folder exchange library
// preloaded into kivload exchanges the LOB file's name with another name
// (renameat2 RENAME_EXCHANGE, as a group member may) right after kivload's
// Nth check by name of the LOB file.  Its first check is the record of the
// export's files (the file is the export's then); its second is the check
// before the load, after the export is reported.  An exchange needs a file
// at both names, so the file "taken away" leaves the other user's
// placeholder at its name: the refresh is to fail as it would at an empty
// name (the missing file at the record is AMissingLobFileOfTheExportIsNamed).
struct LobTakenCase {
    const char* name;
    const char* values;      // the source's values this refresh
    const char* afterCheck;  // the exchange follows this check of the LOB file
    const char* message;     // what the refresh says, before the LOB file's name
    bool othersFileLeft;     // the exchange put another user's file at the name
};

const LobTakenCase kLobTakenCases[] = {
    {"taken away once recorded (a placeholder at its name)", "AAAAAAAAAAAAAAAA", "1",
     "  ERR: A file is not the file that this run wrote (another file is at the name); nothing is read from "
     "it:\n",
     true},
    {"the first refresh's file put at the name once the export is reported", "BBBBBBBBBBBBBBBB", "2",
     "  ERR: A file was replaced or changed during the load; the step counts as failed:\n", false},
};

TEST(KivloadLobFiles, ALobFileTakenAwayAfterTheExportFailsTheRefresh) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    zurtest::TempDir dir;
    const std::string folder = dir.path();
    ASSERT_EQ(chown(folder.c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    const std::string lob = folder + "/" + kLobBase + ".001";
    // The name the LOB file is taken away to: the other user's placeholder
    // at first, the first refresh's LOB file after its exchange.
    const std::string kept = folder + "/kept.lob";
    writeAsOther(kept, "placeholder");
    for (const LobTakenCase& c : kLobTakenCases) {
        SCOPED_TRACE(c.name);
        env.sql("SRC", std::string("UPDATE DEMO.ITEMS SET NOTE = '") + c.values + "'");
        const std::string before = zurtest::readFile(kept);
        const zurtest::ProcessResult r =
            refresh(env, folder, "4",
                    {{"LD_PRELOAD", zurtest::buildPath("testing/libzur_folder_exchange.so")},
                     {"ZUR_TEST_EXCHANGE_A", lob},
                     {"ZUR_TEST_EXCHANGE_B", kept},
                     {"ZUR_TEST_EXCHANGE_AFTER", kLobBase + ".001"},
                     {"ZUR_TEST_EXCHANGE_AFTER_CHECK", c.afterCheck}});
        const std::string messages = messagesIn(folder);
        EXPECT_EQ(r.exitCode, 109) << messages;
        EXPECT_TRUE(contains(messages, " Export successful\n")) << messages;
        EXPECT_TRUE(contains(messages, std::string(c.message) + "       " + lob + "\n")) << messages;
        EXPECT_TRUE(contains(messages, " LOAD failed")) << messages;
        EXPECT_FALSE(contains(messages, " LOAD successful")) << messages;
        // The exchange was made: the export's file (this refresh's values)
        // lies at the other name, and what was there at the LOB file's.
        EXPECT_TRUE(contains(zurtest::readFile(kept), c.values));
        EXPECT_NE(zurtest::readFile(kept), before);
        if (c.othersFileLeft) {
            // Another user's file is left alone by the run.
            ASSERT_TRUE(zurtest::fileExists(lob));
            EXPECT_EQ(zurtest::readFile(lob), before);
        }
        // What the exchange left at the name is taken away (the next export
        // makes its own file there).
        ASSERT_TRUE(std::remove(lob.c_str()) == 0 || !c.othersFileLeft);
    }
}

// The export's LOB file missing at the record: the message says so.  The
// file is taken away from its name right after the export opened it (the
// folder exchange library preloaded into kivload moves it, as a member of
// the apply path's group may), so the export writes on into the moved file
// and nothing is at the name when the export's files are recorded.
TEST(KivloadLobFiles, AMissingLobFileOfTheExportIsNamed) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    zurtest::TempDir dir;
    const std::string folder = dir.path();
    ASSERT_EQ(chown(folder.c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    const std::string lob = folder + "/" + kLobBase + ".001";
    const std::string moved = folder + "/kept.lob";
    const zurtest::ProcessResult r =
        refresh(env, folder, "4",
                {{"LD_PRELOAD", zurtest::buildPath("testing/libzur_folder_exchange.so")},
                 {"ZUR_TEST_EXCHANGE_A", lob},
                 {"ZUR_TEST_EXCHANGE_B", moved},
                 {"ZUR_TEST_EXCHANGE_MOVE", "1"},
                 {"ZUR_TEST_EXCHANGE_AFTER", kLobBase + ".001"}});
    const std::string messages = messagesIn(folder);
    EXPECT_EQ(r.exitCode, 108) << messages;
    EXPECT_TRUE(contains(messages, "  ERR: A file is not the file that this run wrote (nothing is at the "
                                   "name); nothing is read from it:\n       " + lob + "\n"))
        << messages;
    EXPECT_FALSE(contains(messages, " LOAD successful")) << messages;
    // The move happened: the export's values are in the moved file.
    EXPECT_TRUE(zurtest::fileExists(moved));
    EXPECT_FALSE(zurtest::fileExists(lob));
}

// In an apply path its group may write (0770, the group of uid 65534), a
// member of the group exchanges the names of the export's first two LOB
// files while the export writes the second one: every file at the names is
// root's, with one name, written by this export, yet each holds the other's
// values.  The refresh fails before anything is loaded, naming the first
// file, and the target keeps its rows.  The exchange is made at that exact
// moment by the folder exchange library preloaded into kivload (right after
// its open of the second file), with the renames a group member may make.
// Without the exchange the same refresh loads the source.
struct LobExchangeCase {
    const char* name;
    const char* loadType;
    bool exchanged;
    int exitCode;
};

const LobExchangeCase kLobExchangeCases[] = {
    {"exchanged, load", "4", true, 108},
    {"exchanged, import", "5", true, 108},
    {"left alone, load", "4", false, 0},
};

TEST(KivloadLobFiles, TwoOfTheExportsOwnLobFilesExchangedFailTheRefresh) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    std::string inserts;
    for (int id = 101; id <= 210; ++id)
        inserts += "INSERT INTO DEMO.ITEMS (ID, NAME) VALUES (" + std::to_string(id) + ", 'big');\n";
    env.sql("SRC", inserts);
    // Each row's value says whose it is; 140 values of a megabyte fill three
    // LOB files, the first two full (of one size but for a few bytes: each
    // holds what the load would read from the other).
    env.sql("SRC", "UPDATE DEMO.ITEMS SET NOTE = 'ROW' || CHAR(ID) || ':' || REPEAT('x', 1000000)");
    for (const LobExchangeCase& c : kLobExchangeCases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir apply;
        ASSERT_EQ(chown(apply.path().c_str(), 0, kOther), 0);
        ASSERT_EQ(chmod(apply.path().c_str(), 0770), 0);
        env.sql("TGT", "DELETE FROM DEMOTGT.ITEMS WHERE ID > 1");
        const std::string before = targetRows(env);
        const std::string first = apply.file(kLobBase + ".001"), second = apply.file(kLobBase + ".002");
        std::map<std::string, std::string> exchange;
        if (c.exchanged)
            exchange = {{"LD_PRELOAD", zurtest::buildPath("testing/libzur_folder_exchange.so")},
                        {"ZUR_TEST_EXCHANGE_A", first},
                        {"ZUR_TEST_EXCHANGE_B", second},
                        {"ZUR_TEST_EXCHANGE_AFTER", kLobBase + ".002"}};
        const zurtest::ProcessResult r = refresh(env, apply.path(), c.loadType, exchange);
        const std::string messages = messagesIn(apply.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << messages;
        if (c.exchanged) {
            EXPECT_TRUE(contains(messages, "  ERR: A file is not the file that this run wrote (another file is at "
                                           "the name); nothing is read from it:\n       " + first + "\n"))
                << messages;
            EXPECT_TRUE(contains(messages, " Export failed")) << messages;
            EXPECT_FALSE(contains(messages, "LOAD successful")) << messages;
            EXPECT_FALSE(contains(messages, "Import successful")) << messages;
            EXPECT_EQ(targetRows(env), before);
        } else {
            EXPECT_EQ(targetRows(env), sourceRows(env));
        }
        EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS WHERE SUBSTR(NOTE, 1, 3) = 'ROW' AND "
                                  "SUBSTR(NOTE, 1, LENGTH('ROW' || CHAR(ID) || ':')) <> 'ROW' || CHAR(ID) || ':'"),
                  "0\n");
    }
}

// The ini's copy folder is vetted as the LOB paths are.
struct CopyFolderCase {
    const char* name;
    mode_t mode;
    bool refused;
    const char* reason;
};

const CopyFolderCase kCopyFolderCases[] = {
    {"every user writes, no sticky bit", 0777, true, "every user may write it and it has no sticky bit (mode 0777)"},
    {"another user's folder", 0755, true, "it belongs to another user (uid 65534)"},
    {"root's own folder", 0755, false, ""},
};

TEST(KivloadLobFiles, TheCopyFolderIsVetted) {
    ZUR_SKIP_UNLESS_ROOT();
    KivloadRunEnv env;
    for (const CopyFolderCase& c : kCopyFolderCases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir apply, copy;
        ASSERT_EQ(chmod(copy.path().c_str(), c.mode), 0);
        if (contains(c.name, "another user")) {
            ASSERT_EQ(chown(copy.path().c_str(), kOther, kOther), 0);
        }
        zurtest::writeFile(apply.file("kivload.ini"), "[COMMON]\ncopy = y\ncopyto = " + copy.path() + "\n;\n");
        const zurtest::ProcessResult r = refresh(env, apply.path());
        const std::string messages = messagesIn(apply.path());
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 98) << messages;
            EXPECT_TRUE(contains(messages, "  ERR: The copy folder of the ini file cannot be used:\n"
                                           "       the folder " + copy.path() + " is refused: " + c.reason + "\n"))
                << messages;
            EXPECT_TRUE(contains(messages, " LOAD failed")) << messages;
        } else {
            EXPECT_FALSE(contains(messages, "The copy folder of the ini file cannot be used")) << messages;
        }
    }
}

}  // namespace
}  // namespace kivloadtest
