// RefusalReasonTest.cpp - the reasons of the stand-in's refusals (-1032)
// against the room of the SQLCA's token.
//
// A caller reads a refusal's reason from the SQLCA, whose token keeps 70
// bytes.  Every reason of a fixed text, with the longest name it is given,
// fits whole; a reason that holds a path of any length (a folder on the
// instance folder's way) is cut after a whole word and ends with the mark.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine.h"
#include "EsqlCalls.h"
#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

// The longest name of a database (8 characters) in the names below.
const std::string kDb = "ABCDEFGH";

// Every fixed reason with the longest name each is given in a refusal.
TEST(RefusalReason, EveryFixedReasonFitsTheTokenWhole) {
    const std::vector<std::string> files = {
        "databases/" + kDb + "/connect.lock", "databases/" + kDb + "/db.cfg", kDb + ".db", "writers.lock",
        "instance.lock", "dbdir.tmp", "users.tmp", "partitions", "faults", "bnd/LONGNAME.lst"};
    const std::vector<std::string> fileReasons = {zur::kRefusedLink,       zur::kRefusedNotRegular,
                                                  zur::kRefusedOtherUser,  zur::kRefusedFolder,
                                                  zur::kRefusedSecondName, "replaced while opened"};
    const std::vector<std::string> folders = {"instance folder", "databases", "databases/" + kDb, "bnd", "msg"};
    const std::vector<std::string> folderReasons = {
        zur::kRefusedLink,           zur::kRefusedNotFolder,         zur::kRefusedOtherUsersFolder,
        zur::kRefusedFolderOpenToAll, zur::kRefusedInstanceOpenToAll, zur::kRefusedReplacedWhileMade,
        zur::kRefusedSharedDatabaseFolder, "others than its owner may write it, no sticky bit"};
    std::vector<std::string> reasons;
    for (const std::string& f : files)
        for (const std::string& r : fileReasons) reasons.push_back(f + ": " + r);
    for (const std::string& f : folders)
        for (const std::string& r : folderReasons) reasons.push_back(f + ": " + r);
    for (const char* lock : {"writers.lock", "instance.lock"}) {
        reasons.push_back(std::string(lock) + ": " + zur::kRefusedNoLockFile);
        // A user whose name does not fit is named by the widest uid.
        reasons.push_back(std::string(lock) + ": " + zur::kRefusedLockFileMadeBy + "uid 4294967295" +
                          zur::kRefusedLockFileRemedy);
    }
    const std::string connectLock = "databases/" + kDb + "/connect.lock: ";
    reasons.push_back(connectLock + zur::kRefusedNoConnectLock);
    reasons.push_back(connectLock + zur::kRefusedLockOpenToAll + " (mode 0666)");
    reasons.push_back(connectLock + "held by another process for 30 s");
    for (const std::string& why : reasons) {
        EXPECT_LE(why.size(), sizeof(sqlca::sqlerrmc)) << why;
    }
}

// The instance folder's way passes through a folder of another user whose
// path is longer than the token's room: the caller's SQLCA holds the
// reason's words up to the last that fits with the mark, never a word cut
// in two; zuradm, which reads the directory itself, prints the whole text.
TEST(RefusalReason, AReasonWithALongPathIsCutAtAWordWithTheMark) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempDir outer;
    const std::string way = outer.file("a-folder-of-another-user-with-a-long-name");
    ASSERT_EQ(mkdir(way.c_str(), 0755), 0);
    ASSERT_EQ(chown(way.c_str(), 65534, 65534), 0);
    const std::string instance = way + "/inst";
    const std::string whole = "instance folder: its path passes through " + way + ": it belongs to another user (uid 65534)";
    ASSERT_GT(whole.size(), sizeof(sqlca::sqlerrmc));
    const zurtest::ProcessResult r = zuradmtest::runZuradm({"sql", "DB"}, instance, "values 1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zuradm: " + whole + "\n");
    const char* before = getenv("ZUR_INSTANCE");
    const std::string saved = before != nullptr ? before : "";
    setenv("ZUR_INSTANCE", instance.c_str(), 1);
    esql::Module m;
    const sqlca ca = m.connect("DB");
    if (before != nullptr) setenv("ZUR_INSTANCE", saved.c_str(), 1);
    else unsetenv("ZUR_INSTANCE");
    EXPECT_EQ(ca.sqlcode, -1032);
    EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)),
              "instance folder: its path passes through ...");
}

}  // namespace
