// InstanceExchangeTest.cpp - the stand-in uses the folders it vetted: a
// folder of the instance exchanged for another user's right after its check
// (as a user who may rename the entries of its parent folder would) is
// never read from, and the database SQLite opened is checked to be the one
// vetted.  The exchange is made at an exact moment by the test library
// zur_folder_exchange, preloaded into the real zuradm; an instance folder
// that is missing is refused with a message that names it.
//
// The tests that plant run as root; the other user's folders belong to uid
// and gid 65534.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

using zurtest::ProcessResult;

constexpr uid_t kOther = 65534;

std::string sql1032(const std::string& tokens) {
    return "SQL1032N  The database manager is not started (" + tokens + ").  SQLSTATE=57019\n";
}

// zuradm with args against instance, with zur_folder_exchange preloaded to
// exchange folders a and b right after zuradm's first open of a name whose
// last component is after, and back after its next open of one that is back.
// With nth, the exchange follows zuradm's nth open of such a name instead.
ProcessResult runExchanging(const std::vector<std::string>& args, const std::string& instance, const std::string& input,
                            const std::string& a, const std::string& b, const std::string& after,
                            const std::string& back, int nth = 1) {
    std::vector<std::string> all{zurtest::buildPath("platform/libzur/zuradm")};
    all.insert(all.end(), args.begin(), args.end());
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = instance;
    o.env["LD_PRELOAD"] = zurtest::buildPath("testing/libzur_folder_exchange.so");
    o.env["ZUR_TEST_EXCHANGE_A"] = a;
    o.env["ZUR_TEST_EXCHANGE_B"] = b;
    o.env["ZUR_TEST_EXCHANGE_AFTER"] = after;
    o.env["ZUR_TEST_EXCHANGE_BACK"] = back;
    o.env["ZUR_TEST_EXCHANGE_AFTER_OPEN"] = std::to_string(nth);
    o.stdinText = input;
    o.timeoutSeconds = 60;
    return zurtest::runProcess(all, o);
}

// Gives path and everything below it to uid and gid 65534.
void giveToOtherUser(const std::string& path) {
    const std::string command = "chown -R 65534:65534 '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string lastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The instance folder exchanged for another user's right after its walk
// vetted it, and back once the directory file was opened: root's run uses
// root's directory (alias RDB is database RDB), never the other user's
// (which makes RDB another of root's databases).  The database file
// exchanged for another user's copy once the configuration was read, and
// back once SQLite opened it: the connection is refused, since the file
// SQLite holds is not the file vetted, and nothing of the copy is shown.
TEST(InstanceExchange, AFolderExchangedAfterItsCheckIsNeverUsed) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempInstance inst;
    inst.createDatabase("RDB");
    inst.createDatabase("OTHER");
    ASSERT_EQ(inst.run("RDB", "CREATE TABLE APP.T (V VARCHAR(40)); INSERT INTO APP.T VALUES ('root''s RDB')").exitCode, 0);
    ASSERT_EQ(inst.run("OTHER", "CREATE TABLE APP.T (V VARCHAR(40)); INSERT INTO APP.T VALUES ('root''s OTHER')").exitCode,
              0);
    const std::string rdbFolder = inst.path() + "/databases/RDB";
    const std::string rootsFile = zurtest::readFile(rdbFolder + "/RDB.db");

    // The other user's instance beside root's: a directory that names
    // root's OTHER as RDB.
    zurtest::TempDir scratch;
    const std::string otherInstance = scratch.path() + "/other-instance";
    ASSERT_EQ(mkdir(otherInstance.c_str(), 0755), 0);
    zurtest::writeFile(otherInstance + "/dbdir", "# alias database node product\nRDB OTHER - SQL09074\n");
    ASSERT_NO_FATAL_FAILURE(giveToOtherUser(otherInstance));

    // The other user's database folder beside root's: a copy of RDB.db
    // that holds a row of that user's.
    const std::string otherFolder = inst.path() + "/databases/RDB.other";
    ASSERT_EQ(mkdir(otherFolder.c_str(), 0755), 0);
    zurtest::writeFile(otherFolder + "/RDB.db", rootsFile);
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2((otherFolder + "/RDB.db").c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(h, "PRAGMA journal_mode=DELETE; UPDATE \"APP.T\" SET V = 'the other user''s row'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(h);
        sqlite3_close(h);
    }
    ASSERT_NO_FATAL_FAILURE(giveToOtherUser(otherFolder));

    struct Case {
        const char* name;
        std::string a, b, after, back;
        int exitCode;
        std::string out, err;
    };
    const std::vector<Case> cases{
        {"instance folder, after its walk", inst.path(), otherInstance, lastName(inst.path()), "dbdir", 0,
         "root's RDB\n", ""},
        {"database folder, while SQLite opens", rdbFolder, otherFolder, "db.cfg", "RDB.db", 1, "",
         "connect failed: " + sql1032("RDB.db: replaced while opened")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r =
            runExchanging({"sql", "RDB"}, inst.path(), "SELECT V FROM APP.T", c.a, c.b, c.after, c.back);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Both exchanges happened: each folder is at its own name again.
        struct stat st;
        ASSERT_EQ(stat(c.b.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther) << "the other user's folder is not back at its name";
    }
    // Root's database file is as it was, and root's next run reads it.
    EXPECT_EQ(zurtest::readFile(rdbFolder + "/RDB.db"), rootsFile);
    const ProcessResult after = inst.run("RDB", "SELECT V FROM APP.T");
    EXPECT_EQ(after.out, "root's RDB\n") << after.err;
}

// The instance folder lies in a folder that its group may write (0775, no
// sticky bit), and a member of the group (uid 65534) exchanges the instance
// folder for a folder of its own right after SQLite opened root's database
// by name (zuradm's second open of RDB.db: the first is the stand-in's read
// of it in the folder vetted): SQLite then looks for the database's -wal, -shm and -journal by
// name in the member's folder.  With a log of the member's (exchanged back
// once SQLite made its -shm) the connection would read the member's row and
// fold it into root's file; with a hot rollback journal, SQLite would play
// the member's pages into root's file on its first read, before any check
// after the open could refuse.  So the walk refuses such a folder on the way
// to the instance before SQLite opens anything: the exchange, made at
// SQLite's first open of RDB.db, never happens, and root's file and the
// member's files are as they were.
TEST(InstanceExchange, AnInstanceUnderAFolderItsGroupMayWriteIsRefusedBeforeSQLiteOpens) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempInstance inst;
    inst.createDatabase("RDB");
    ASSERT_EQ(inst.run("RDB", "CREATE TABLE APP.T (V VARCHAR(40)); INSERT INTO APP.T VALUES ('root''s RDB')").exitCode, 0);
    zurtest::TempDir scratch;
    const std::string group = scratch.path() + "/g";
    ASSERT_EQ(mkdir(group.c_str(), 0700), 0);
    ASSERT_EQ(chown(group.c_str(), 0, kOther), 0);
    ASSERT_EQ(chmod(group.c_str(), 0775), 0);
    // Root's instance, moved into the group's folder for the test (and back
    // at its end, where its own clean-up finds it).
    const std::string instance = group + "/inst";
    ASSERT_EQ(rename(inst.path().c_str(), instance.c_str()), 0);
    struct MoveBack {
        std::string from, to;
        ~MoveBack() { (void)rename(from.c_str(), to.c_str()); }
    } moveBack{instance, inst.path()};
    const std::string rootsDb = instance + "/databases/RDB/RDB.db";
    const std::string rootsFile = zurtest::readFile(rootsDb);
    const std::string memberRow = "the member''s row";

    struct Case {
        const char* name;
        const char* planted;  // the member's file beside its copy of RDB.db
        const char* back;     // exchanged back after SQLite's open of this name ("": never)
    };
    for (const Case& c : {Case{"the member's log", "RDB.db-wal", "RDB.db-shm"},
                          Case{"the member's hot rollback journal", "RDB.db-journal", ""}}) {
        SCOPED_TRACE(c.name);
        // The member's folder: a copy of root's readable database with a
        // row of the member's, in the log or in the journal's page images.
        const std::string fake = group + "/fake";
        const std::string fakeDb = fake + "/databases/RDB/RDB.db";
        ASSERT_EQ(std::system(("rm -rf '" + fake + "' && mkdir -p '" + fake + "/databases/RDB'").c_str()), 0);
        zurtest::writeFile(fakeDb, rootsFile);
        const std::string planted = fake + "/databases/RDB/" + c.planted;
        if (std::string(c.planted) == "RDB.db-wal") {
            sqlite3* h = nullptr;
            ASSERT_EQ(sqlite3_open_v2(fakeDb.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(h,
                                   ("PRAGMA journal_mode=WAL; INSERT INTO \"APP.T\" VALUES ('" + memberRow + "')").c_str(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << sqlite3_errmsg(h);
            const std::string log = zurtest::readFile(planted);  // before the close folds it in
            sqlite3_close(h);
            ASSERT_GT(log.size(), 32u);
            zurtest::writeFile(fakeDb, rootsFile);
            zurtest::writeFile(planted, log);
        } else {
            // A transaction that took the member's row out, left unfinished
            // by a process that ended: its journal holds the page with it.
            const int status = zurtest::runInChild([&] {
                sqlite3* h = nullptr;
                if (sqlite3_open_v2(fakeDb.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
                const std::string sql = "PRAGMA journal_mode=DELETE; INSERT INTO \"APP.T\" VALUES ('" + memberRow +
                                        "'); PRAGMA synchronous=OFF; BEGIN; DELETE FROM \"APP.T\" WHERE rowid > 0";
                char* error = nullptr;
                if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return 0;
                std::fprintf(stderr, "the member's journal: %s\n", error != nullptr ? error : "");
                return 3;
            });
            ASSERT_EQ(status, 0);
        }
        ASSERT_TRUE(zurtest::fileExists(planted));
        const std::string plantedBytes = zurtest::readFile(planted);
        ASSERT_NO_FATAL_FAILURE(giveToOtherUser(fake));

        const ProcessResult r =
            runExchanging({"sql", "RDB"}, instance, "SELECT V FROM APP.T", instance, fake, "RDB.db", c.back, 2);
        // Where the run exchanged the folders and left them so, put root's
        // instance back at its name.
        struct stat st;
        if (stat(instance.c_str(), &st) == 0 && st.st_uid == kOther)
            (void)syscall(SYS_renameat2, AT_FDCWD, instance.c_str(), AT_FDCWD, fake.c_str(), 2 /* RENAME_EXCHANGE */);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zuradm: instance folder: its path passes through " + group +
                             ": its group may write it and it has no sticky bit (mode 0775)\n");
        // SQLite never opened RDB.db: the exchange at that open was not made,
        // nothing was made in the member's folder, the member's file is as
        // planted and root's database file as it was.
        ASSERT_EQ(stat(fake.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther) << "the exchange was made: SQLite opened the database";
        EXPECT_FALSE(zurtest::fileExists(fake + "/databases/RDB/RDB.db-shm"));
        EXPECT_TRUE(zurtest::fileExists(planted) && zurtest::readFile(planted) == plantedBytes)
            << "the member's file was changed";
        EXPECT_TRUE(zurtest::readFile(rootsDb) == rootsFile) << "root's database file was changed";
    }
    // No instance is made there either: nothing is made in the folder.
    const std::string second = group + "/second";
    const ProcessResult made = zuradmtest::runZuradm({"create-instance", second}, second);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(made.err, "zuradm: cannot create the instance folder: the folder " + second +
                            " is refused: its path passes through " + group +
                            ": its group may write it and it has no sticky bit (mode 0775)\n");
    EXPECT_FALSE(zurtest::fileExists(second));
    // Out of the group's folder, root's instance answers with root's row.
    ASSERT_EQ(rename(instance.c_str(), inst.path().c_str()), 0);
    const ProcessResult after = inst.run("RDB", "SELECT V FROM APP.T");
    EXPECT_EQ(after.out, "root's RDB\n") << after.err;
    EXPECT_TRUE(zurtest::readFile(inst.path() + "/databases/RDB/RDB.db") == rootsFile)
        << "root's database file was changed";
}

// An instance folder that is not there is refused by every command that
// reads or makes something in it, naming it as the instance folder and
// saying why (before, a missing folder passed its check and the files were
// then looked up by name).
TEST(InstanceExchange, AMissingInstanceFolderIsRefusedByName) {
    zurtest::TempDir scratch;
    const std::string missing = scratch.path() + "/not-made";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {{"sql", "RDB"}, "zuradm: instance folder: it does not exist\n"},
             {{"create-db", "RDB"}, sql1032("instance folder: it does not exist")},
             {{"catalog", "RDB", "RDB"}, sql1032("instance folder: it does not exist")},
         }) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult r = zuradmtest::runZuradm(c.args, missing, "VALUES 1");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(zurtest::fileExists(missing)) << "something was made at the missing instance's name";
    }
}

}  // namespace

namespace {

// What the instance's commands do through another user's folder or link,
// as root: a bind file in another user's folder is not read (its folder is
// walked as every folder a program reads from by name), and zuradm stop and
// start through another user's link at the instance's name make and remove
// nothing in the folder it leads to, naming the refusal; pdLog writes no
// diagnostic log there.
TEST(InstanceExchange, NothingIsReadOrWrittenThroughAnotherUsersFolderOrLink) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::TempInstance inst;
    inst.createDatabase("RDB");
    zurtest::TempDir scratch;
    // The other user's folder with a bind file of its own.
    const std::string other = scratch.path() + "/o";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    zurtest::writeFile(other + "/k.bnd", "ZURBND 1\nPACKAGE NULLID KIVAL140 KIVAPPLY\nSTATIC 1 DELETE FROM APP.T\n");
    ASSERT_NO_FATAL_FAILURE(giveToOtherUser(other));
    // Root's own folder, and the other user's link to it at the name an
    // instance is looked for.
    const std::string rootOnly = scratch.path() + "/r";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    const std::string shared = scratch.path() + "/s";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const std::string link = shared + "/l";
    ASSERT_EQ(zurtest::plantLinkAsOtherUser(link, rootOnly), 0);
    const std::string linkRefused = "instance folder: it is a symbolic link of another user (uid 65534)";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string instance;
        std::string before;  // a file root has in rootOnly first ("" none)
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases{
        {"bind file in another user's folder", {"bind", "RDB", other + "/k.bnd"}, inst.path(), "", 1,
         "SQL0031N  The file \"" + other + ": it belongs to another user (uid 65534)\" cannot be opened.  "
         "SQLSTATE=58030\n"},
        {"stop through another user's link", {"stop"}, link, "", 1,
         "SQL0904N  A resource is not available: " + linkRefused + ".  SQLSTATE=57011\n"},
        {"start through another user's link", {"start"}, link, "stopped", 1,
         "SQL1032N  The database manager is not started ().  SQLSTATE=58004\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) zurtest::writeFile(rootOnly + "/" + c.before, "");
        const ProcessResult r = zuradmtest::runZuradm(c.args, c.instance);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        // Nothing made in, or removed from, root's folder behind the link.
        std::vector<std::string> left;
        if (DIR* d = opendir(rootOnly.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) left.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_EQ(left, c.before.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.before});
        if (!c.before.empty()) unlink((rootOnly + "/" + c.before).c_str());
    }
    // Root's package is not the other user's: the bind file was never read.
    const ProcessResult packages =
        inst.run("RDB", "SELECT COUNT(*) FROM SYSCAT.PACKAGES WHERE PKGNAME = 'KIVAL140'");
    EXPECT_EQ(packages.out, "0\n") << packages.err;

    // The diagnostic log through the link: not written.
    ASSERT_EQ(setenv("ZUR_INSTANCE", link.c_str(), 1), 0);
    const char* text = "through the link";
    EXPECT_EQ(pdLog(1, 0x1C900067u, 0, 1, 3, 1, PD_TYPE_TEXT, std::strlen(text), text), -1);
    EXPECT_FALSE(zurtest::fileExists(rootOnly + "/zurdiag.log"));
    ASSERT_EQ(setenv("ZUR_INSTANCE", inst.path().c_str(), 1), 0);
}

}  // namespace

namespace {

// create-instance and create-db make each folder inside the descriptor of
// the folder vetted (or made) before it, and create-instance takes its lock
// and writes its directory and catalogues inside those descriptors: the
// folder that holds the new folder is exchanged for another right after its
// walk vetted it, and everything is made in the folder vetted, now under the
// other name; nothing is made in the folder put at the vetted name.  The
// create-db that finds another folder at the instance's name when it opens
// the new database's folder again is refused and makes no database there.
TEST(InstanceExchange, FoldersAreMadeInTheFolderVetted) {
    zurtest::TempDir scratch;
    // create-instance: the parent folder exchanged after its walk.
    const std::string vetted = scratch.file("vetted-parent");
    const std::string other = scratch.file("other-parent");
    ASSERT_EQ(mkdir(vetted.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ProcessResult r = runExchanging({"create-instance", vetted + "/inst"}, vetted + "/inst", "", vetted, other,
                                    "vetted-parent", "");
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* made : {"dbdir", "instance.lock", "databases", "bnd", "msg/zursql.mo", "msg/zurkiv.mo"})
        EXPECT_TRUE(zurtest::fileExists(other + "/inst/" + made)) << made << " is not in the folder vetted";
    EXPECT_FALSE(zurtest::fileExists(vetted + "/inst")) << "made in the folder put at the vetted name";

    // create-db: the instance folder exchanged after its walk.
    const std::string inst = scratch.file("exch-inst");
    const std::string put = scratch.file("put-there");
    ASSERT_EQ(zuradmtest::runZuradm({"create-instance", inst}, inst).exitCode, 0);
    ASSERT_EQ(mkdir(put.c_str(), 0755), 0);
    r = runExchanging({"create-db", "NEWDB"}, inst, "", inst, put, "exch-inst", "");
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, sql1032("databases/NEWDB: replaced while made"));
    EXPECT_FALSE(zurtest::fileExists(inst + "/databases")) << "made in the folder put at the instance's name";
    EXPECT_FALSE(zurtest::fileExists(put + "/databases/NEWDB/NEWDB.db"));
}

}  // namespace
