// InstanceFolderTest.cpp - the folders of an instance before its files: a
// database folder that anyone but its owner may write (where another user
// plants the -wal and -shm files that SQLite opens by name), an instance
// folder that every user may write without the sticky bit, a folder that
// only its group may write, a file with a second name, a database name that
// is a file; the files that several processes rewrite at once (dbdir,
// users), which lose no update, and the instance's lock files they take
// (only the instance's own, made by root or the owner only, a holder named
// by the lock that keeps the writer out); and a create-db that fails
// midway, which leaves nothing of the database behind.
//
// The tests that plant run as root and plant as uid and gid 65534
// (zurtest::plantAsOtherUser); every run must end by itself, fail with the
// message that names the refused folder or file, and leave root's database
// and the planted entries as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZurGroupShare.h"
#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

using zurtest::ProcessResult;
using zuradmtest::runZuradm;

constexpr gid_t kOtherGid = 65534;

// The refusal of an instance's lock file that uid 65534 made: by its name
// where it has one.
std::string madeByOtherUser(const std::string& file) {
    const struct passwd* entry = getpwuid(65534);
    const std::string who = entry != nullptr ? entry->pw_name : "uid 65534";
    return file + ": made by " + who + "; the instance's owner removes it";
}

std::string sql1032(const std::string& tokens) {
    return "SQL1032N  The database manager is not started (" + tokens + ").  SQLSTATE=57019\n";
}

// Gives folder the mode, and for a mode with the group write bit the group
// of uid 65534, so that the planter writes it as a member of its group.
void setFolder(const std::string& folder, mode_t mode) {
    ASSERT_EQ(chmod(folder.c_str(), mode), 0) << folder;
    if (mode & S_IWGRP) {
        ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), kOtherGid), 0) << folder;
    }
}

// The bytes of a write-ahead log that commits the row 666 into APP.T of a
// copy of the database file db: what another user who can read root's
// database makes in a folder of its own, to plant beside it.
std::string foreignWal(const std::string& db, const std::string& scratch) {
    const std::string copy = scratch + "/copy.db";
    zurtest::writeFile(copy, zurtest::readFile(db));
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                              "INSERT INTO \"APP.T\" (K) VALUES (666)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(h);
    // Read while the connection is open: closing would fold it into the copy.
    const std::string wal = zurtest::readFile(copy + "-wal");
    sqlite3_close(h);
    EXPECT_GT(wal.size(), 32u);
    return wal;
}

// ---- the database folder ---------------------------------------------------

// Another user plants a write-ahead log that commits a row of its own at
// DB.db-wal and a FIFO at DB.db-shm, in a database folder that it may write
// (every user, every user with the sticky bit, its group).  Root's next
// connection is refused naming the folder, so the row never shows and never
// reaches root's database file, which stays byte for byte as it was; the
// planted entries stay as they were.
TEST(DatabaseFolder, PlantedWalAndShmInAFolderOthersMayWriteAreNeverOpened) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        mode_t mode;
    };
    for (const Case& c : std::vector<Case>{{"every user", 0777}, {"every user, sticky bit", 01777},
                                           {"its group", 0775}}) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "CREATE TABLE APP.T (K INTEGER); INSERT INTO APP.T VALUES (1)");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string folder = inst.path() + "/databases/DB";
        const std::string db = folder + "/DB.db";
        zurtest::TempDir scratch;
        const std::string wal = foreignWal(db, scratch.path());
        // Root's own -wal and -shm (kept between connections) are not there
        // at the moment of the plant: in a folder every user may write the
        // other user removes them itself.
        ASSERT_EQ(unlink((db + "-wal").c_str()), 0);
        ASSERT_EQ(unlink((db + "-shm").c_str()), 0);
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);  // so that uid 65534 reaches the folder
        ASSERT_NO_FATAL_FAILURE(setFolder(folder, c.mode));
        ASSERT_EQ(zurtest::plantAsOtherUser(db + "-wal", folder + "/victim-wal", "file", wal), 0);
        ASSERT_EQ(zurtest::plantAsOtherUser(db + "-shm", folder + "/victim-shm", "fifo", wal), 0);
        const std::string before = zurtest::readFile(db);

        r = runZuradm({"sql", "DB"}, inst.path(), "SELECT K FROM APP.T ORDER BY K");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "connect failed: " + sql1032("databases/DB: others than its owner may write it"));
        EXPECT_EQ(zurtest::readFile(db), before) << "root's database file was written";
        EXPECT_EQ(zurtest::plantedChange(db + "-wal", folder + "/victim-wal", "file", wal), "");
        EXPECT_EQ(zurtest::plantedChange(db + "-shm", folder + "/victim-shm", "fifo", wal), "");
    }
}

// The folders on the way from the instance folder to a database folder
// (the instance folder and databases/) where a member of their group may
// rename entries: that member could exchange databases/ or databases/RDB
// for a folder of its own between the connection's checks and SQLite's
// opens of the -wal and -shm by name, and have root's rows written into a
// log in that folder, or its own log replayed onto root's database.  Both
// are refused before anything is opened: root's INSERT fails naming the
// folder, and root's database file stays as it was.  With the sticky bit a
// member may rename only its own entries: accepted.
TEST(DatabaseFolder, AFolderOnTheWayThatAGroupMemberCouldExchangeIsRefused) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        const char* folder;  // "" the instance folder, else below it
        mode_t mode;
        std::string err;  // "" when the INSERT is made
    };
    const std::string refused = "others than its owner may write it, no sticky bit";
    const std::vector<Case> cases = {
        {"instance folder, group writes", "", 0775, "connect failed: " + sql1032("instance folder: " + refused)},
        {"databases/, group writes", "databases", 0775, "connect failed: " + sql1032("databases: " + refused)},
        {"databases/, group writes, setgid", "databases", 02770,
         "connect failed: " + sql1032("databases: " + refused)},
        {"databases/, group writes, sticky bit", "databases", 01775, ""},
        {"instance folder, group writes, sticky bit", "", 01775, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("RDB");
        ProcessResult r = runZuradm({"sql", "RDB"}, inst.path(), "CREATE TABLE APP.T (V VARCHAR(20))");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string db = inst.path() + "/databases/RDB/RDB.db";
        const std::string before = zurtest::readFile(db);
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);
        const std::string folder = inst.path() + (*c.folder ? std::string("/") + c.folder : "");
        ASSERT_NO_FATAL_FAILURE(setFolder(folder, c.mode));
        r = runZuradm({"sql", "RDB"}, inst.path(), "INSERT INTO APP.T VALUES ('root secret')");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
        if (!c.err.empty()) {
            EXPECT_EQ(zurtest::readFile(db), before) << "root's database file was written";
        }
    }
}

// A folder above the instance folder where a member of its group may rename
// entries: that member could exchange the whole instance for a folder of
// its own between the connection's checks and SQLite's opens by name of
// the -wal, the -shm or a rollback journal (which SQLite plays back into
// the database it holds on its first read).  Refused before anything is
// opened, naming the rule; root's database file stays as it was.  With the
// sticky bit, or without the group's write, the connection is made.
TEST(DatabaseFolder, AFolderAboveTheInstanceThatAGroupMemberCouldRenameInIsRefused) {
    zurtest::TempDir top;
    const std::string inst = top.file("inst");
    ASSERT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
    ASSERT_EQ(runZuradm({"create-db", "RDB"}, inst).exitCode, 0);
    ProcessResult r = runZuradm({"sql", "RDB"}, inst, "CREATE TABLE APP.T (V VARCHAR(20))");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string db = inst + "/databases/RDB/RDB.db";
    struct Case {
        const char* name;
        mode_t mode;  // of the folder above the instance
        std::string err;  // "" when the INSERT is made
    };
    auto refused = [&](const char* mode) {
        return "zuradm: instance folder: its path passes through " + top.path() +
               ": its group may write it and it has no sticky bit (mode " + mode + ")\n";
    };
    const std::vector<Case> cases = {
        {"group writes", 0775, refused("0775")},
        {"group writes, setgid", 02770, refused("2770")},
        {"group writes, sticky bit", 01775, ""},
        {"only its owner writes", 0755, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(top.path().c_str(), c.mode), 0);
        const std::string before = zurtest::readFile(db);
        r = runZuradm({"sql", "RDB"}, inst, "INSERT INTO APP.T VALUES ('root secret')");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
        if (!c.err.empty()) {
            EXPECT_EQ(zurtest::readFile(db), before) << "root's database file was written";
        }
    }
}

// A database folder or file of a user the caller does not trust with its
// databases.  With databases/ open to every user with the sticky bit, or
// to the group of uid 65534, that user makes the folder of a database catalogued but not made here, with a
// database of its own in it: root's connection is refused naming that
// folder.  A database file of another user in root's own folder is refused
// naming the file.  The instance folder's owner is trusted: root connects to
// a database that the owner of the instance made.
TEST(DatabaseFolder, AnotherUsersDatabaseFolderOrFileIsRefused) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        mode_t databasesMode;
        bool otherUsersFolder;  // the folder made by uid 65534, else by root
        bool otherUsersFile;    // the file made by (or given to) uid 65534
        bool instanceOfOther;   // the instance folder given to uid 65534
        std::string err;        // "" when root's connection reads the row
    };
    const std::vector<Case> cases = {
        {"another user's folder, databases/ with the sticky bit", 01777, true, true, false,
         "connect failed: " + sql1032("databases/RDB: another user's folder")},
        {"another user's folder, databases/ its group may write", 0775, true, true, false,
         "connect failed: " + sql1032("databases: others than its owner may write it, no sticky bit")},
        {"another user's file in root's folder", 0755, false, true, false,
         "connect failed: " + sql1032("RDB.db: another user's file")},
        {"the instance owner's folder and file", 0755, true, true, true,
         "zuradm: instance folder: it belongs to another user (uid 65534)\n"},
        {"root's folder and file", 0755, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "CREATE TABLE APP.T (K INTEGER); INSERT INTO APP.T VALUES (7)");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        inst.catalog("RDB", "RDB");
        const std::string databases = inst.path() + "/databases";
        const std::string folder = databases + "/RDB";
        const std::string file = folder + "/RDB.db";
        const std::string copy = zurtest::readFile(databases + "/DB/DB.db");
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);  // so that uid 65534 reaches databases/
        ASSERT_NO_FATAL_FAILURE(setFolder(databases, c.databasesMode));
        if (c.instanceOfOther) {
            ASSERT_EQ(chown(inst.path().c_str(), 65534, kOtherGid), 0);
            ASSERT_EQ(chown(databases.c_str(), 65534, kOtherGid), 0);
        }
        if (!c.otherUsersFolder) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            zurtest::writeFile(file, copy);
            if (c.otherUsersFile) {
                ASSERT_EQ(chown(file.c_str(), 65534, kOtherGid), 0);
            }
        } else {
            ASSERT_EQ(zurtest::runInChild([&] {
                          if (setgid(kOtherGid) != 0 || setuid(65534) != 0) return 2;
                          if (mkdir(folder.c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0) return 3;
                          FILE* f = std::fopen(file.c_str(), "wx");
                          if (f == nullptr) return 4;
                          const bool written = std::fwrite(copy.data(), 1, copy.size(), f) == copy.size();
                          return std::fclose(f) == 0 && written ? 0 : 5;
                      }),
                      0);
        }
        const std::string before = zurtest::readFile(file);

        r = runZuradm({"sql", "RDB"}, inst.path(), "SELECT K FROM APP.T");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.out, c.err.empty() ? "7\n" : "");
        if (!c.err.empty()) {
            EXPECT_EQ(zurtest::readFile(file), before) << "the other user's database was written";
            EXPECT_FALSE(zurtest::fileExists(file + "-wal")) << "root's connection made a -wal there";
        }
    }
}

// The -wal and -shm files stay when the last connection closes, the log
// folded into the database and cut to nothing: the next program's first
// connection has no log to read through.  What was written is there.
TEST(DatabaseFolder, TheLogStaysEmptyBetweenPrograms) {
    zurtest::TempInstance inst;
    inst.createDatabase("DB");
    std::string script = "CREATE TABLE APP.T (K INTEGER, V VARCHAR(200)); INSERT INTO APP.T VALUES (1, '" +
                         std::string(150, 'r') + "');";
    for (int k = 0; k < 12; ++k) script += " INSERT INTO APP.T SELECT K + (SELECT MAX(K) FROM APP.T), V FROM APP.T;";
    ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), script);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string db = inst.path() + "/databases/DB/DB.db";
    struct stat wal {}, shm {};
    ASSERT_EQ(stat((db + "-wal").c_str(), &wal), 0);
    ASSERT_EQ(stat((db + "-shm").c_str(), &shm), 0);
    EXPECT_EQ(wal.st_size, 0);
    r = runZuradm({"sql", "DB"}, inst.path(), "SELECT COUNT(*), MAX(K) FROM APP.T");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4096|4096\n");
}

// ---- the instance folder's path ---------------------------------------------

// The instance folder's whole path, as root uses it while uid 65534 may act:
// root's instance below root's own folder that every user may write without
// the sticky bit (where that user could rename the instance away and put its
// own in its place), and an instance that uid 65534 made itself at the free
// name that root's ZUR_INSTANCE gives in a folder with the sticky bit (as in
// /tmp).  Every use (the directory's read, a connection, create-db) and
// create-instance there is refused with the message naming the folder and
// why; root's instance in a sticky folder of its own is used.
TEST(InstanceFolderPath, AnInstanceAnotherUserCouldSwapOrMadeIsRefused) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        mode_t parentMode;
        bool madeByOther;  // the instance made by uid 65534
        std::vector<std::string> command;
        std::string err;   // "" when the command succeeds; PARENT stands for the parent folder
    };
    const std::string way = "zuradm: instance folder: its path passes through PARENT: every user may write it and "
                            "it has no sticky bit (mode 0777)\n";
    const std::string others = "zuradm: instance folder: it belongs to another user (uid 65534)\n";
    const std::vector<Case> cases = {
        {"root's instance in an open parent, sql", 0777, false, {"sql", "DB"}, way},
        {"root's instance in an open parent, create-db", 0777, false, {"create-db", "NEWDB"},
         "SQLCA"},
        {"another user's instance at root's name, sql", 01777, true, {"sql", "DB"}, others},
        {"another user's instance at root's name, create-db", 01777, true, {"create-db", "NEWDB"},
         sql1032("instance folder: it belongs to another user (uid 65534)")},
        {"root's instance in a sticky parent", 01777, false, {"sql", "DB"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A short parent name, so that the SQLCA's tokens hold the way.
        char parentName[] = "/tmp/zi.XXXXXX";
        ASSERT_NE(mkdtemp(parentName), nullptr);
        const std::string parent = parentName;
        const std::string inst = parent + "/inst";
        ASSERT_EQ(chmod(parent.c_str(), 01777), 0);
        if (c.madeByOther) {
            zurtest::OtherUserRun other(65534, kOtherGid);
            if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
            const std::string zuradm = other.program("platform/libzur/zuradm");
            ASSERT_EQ(zurtest::runInChild([&] {
                          if (!other.becomeUser()) return 2;
                          setenv("ZUR_INSTANCE", inst.c_str(), 1);
                          if (zurtest::runProcess({zuradm, "create-instance", inst}).exitCode != 0) return 3;
                          return zurtest::runProcess({zuradm, "create-db", "DB"}).exitCode == 0 ? 0 : 4;
                      }),
                      0);
        } else {
            ASSERT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
            ASSERT_EQ(runZuradm({"create-db", "DB"}, inst).exitCode, 0);
        }
        ASSERT_EQ(chmod(parent.c_str(), c.parentMode), 0);
        const ProcessResult r = runZuradm(c.command, inst, "VALUES 1");
        std::string err = c.err;
        // The SQLCA's token holds the refusal that zuradm prints whole
        // ("zuradm: " and the newline aside) cut after its last word that
        // fits the token's 70 bytes with " ...".
        if (err == "SQLCA") err = way.substr(8, way.size() - 9);
        if (const size_t at = err.find("PARENT"); at != std::string::npos) err.replace(at, 6, parent);
        if (c.err == "SQLCA" && err.size() > 70) err = err.substr(0, err.rfind(' ', 66)) + " ...";
        if (c.err == "SQLCA") err = sql1032(err);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.exitCode, err.empty() ? 0 : 1);
        EXPECT_EQ(r.out, err.empty() ? "1\n" : "");
        EXPECT_FALSE(zurtest::fileExists(inst + "/databases/NEWDB")) << "a database was made there";
        // create-instance at a name in that parent is refused as well (for the
        // instance another user made: the folder is that user's).
        const ProcessResult made = runZuradm({"create-instance", parent + "/second"}, parent + "/second");
        if (c.parentMode == 0777) {
            EXPECT_EQ(made.err, "zuradm: cannot create the instance folder: the folder " + parent +
                                    " is refused: every user may write it and it has no sticky bit (mode 0777)\n");
            EXPECT_FALSE(zurtest::fileExists(parent + "/second"));
        }
        const ProcessResult again = runZuradm({"create-instance", inst}, inst);
        EXPECT_EQ(again.exitCode, err.empty() ? 0 : 1) << again.err;
        zurtest::runProcess({"/bin/rm", "-rf", parent});
    }
}

// ---- the script file of zuradm sql -------------------------------------------

// zuradm sql ALIAS FILE reads FILE as a file named in a folder that others
// may write: in a folder with the sticky bit, uid 65534's own file, FIFO or
// link planted at the name is refused with the reason (a FIFO without
// waiting on it), and nothing of it runs; a folder every user may write
// without the sticky bit is refused naming it; root's own file is run.
TEST(ZuradmScript, AScriptFileAnotherUserPlantedIsNotRun) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* kind;  // plantAsOtherUser's, or "own" for root's file
        mode_t mode;       // of the folder
        std::string why;   // "" when the script runs; FOLDER stands for the folder
    };
    const std::vector<Case> cases = {
        {"file", 01777, "a file of another user in a folder that others may write"},
        {"fifo", 01777, "not a regular file"},
        {"link", 01777, "a symbolic link"},
        {"own", 0777, "the folder FOLDER is refused: every user may write it and it has no sticky bit (mode 0777)"},
        {"own", 01777, ""},
    };
    zurtest::TempInstance inst;
    inst.createDatabase("DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.mode));
        zurtest::TempDir folder;
        ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
        const std::string script = folder.file("script.sql");
        const std::string text = "VALUES 666\n";
        if (std::string(c.kind) == "own") {
            zurtest::writeFile(script, text);
        } else {
            ASSERT_EQ(zurtest::plantAsOtherUser(script, folder.file("victim"), c.kind, text), 0);
        }
        ASSERT_EQ(chmod(folder.path().c_str(), c.mode), 0);
        const ProcessResult r = runZuradm({"sql", "DB", script}, inst.path(), "", 20);
        std::string why = c.why;
        if (const size_t at = why.find("FOLDER"); at != std::string::npos) why.replace(at, 6, folder.path());
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, why.empty() ? "" : "zuradm: cannot read " + script + ": " + why + "\n");
        EXPECT_EQ(r.out, why.empty() ? "666\n" : "");
        EXPECT_EQ(r.exitCode, why.empty() ? 0 : 1);
        if (std::string(c.kind) != "own") {
            EXPECT_EQ(zurtest::plantedChange(script, folder.file("victim"), c.kind, text), "");
        }
    }
}

// The script's folder is read from as vetted, through the descriptor its
// walk ended on: a folder missing at the walk is refused naming it (another
// user's folder put at that name afterwards is never read from), and so is
// another user's folder holding that user's script.  Nothing runs.
TEST(ZuradmScript, AScriptInAMissingOrAnotherUsersFolderIsNotRun) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        bool otherUsers;  // another user's folder at the name, else nothing
        const char* reason;
    };
    const Case cases[] = {
        {"missing folder", false, "it does not exist"},
        {"another user's folder", true, "it belongs to another user (uid 65534)"},
    };
    zurtest::TempInstance inst;
    inst.createDatabase("DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string folder = dir.file("jobs");
        const std::string script = folder + "/script.sql";
        if (c.otherUsers) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            zurtest::writeFile(script, "VALUES 666\n");
            ASSERT_EQ(chown(script.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        const ProcessResult r = runZuradm({"sql", "DB", script}, inst.path(), "", 20);
        EXPECT_EQ(r.err, "zuradm: cannot read " + script + ": the folder " + folder + " is refused: " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitCode, 1);
    }
}

// ---- the instance's message catalogues ------------------------------------------

// The catalogue a message's text comes from.  The instance's own msg/ is read
// only where the instance may be used: another user's instance (refused)
// and a msg/ that every user may write without the sticky bit give the
// shipped text, never the text that the folder's owner or a planter wrote;
// the instance's own catalogue in a good msg/ is read, with the control
// characters of its texts (a terminal title's escape here) made '?'.
TEST(InstanceCatalogue, ARefusedInstancesCatalogueIsNotReadAndTextsArePrintable) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        bool otherUsersInstance;  // the instance chowned to uid 65534
        mode_t msgMode;
        std::vector<std::string> command;
        std::string err;
    };
    const std::string escape = "\x1b]0;owned by another user\x07";
    const Case cases[] = {
        {"another user's instance", true, 0755, {"create-db", "NEWDB"},
         sql1032("instance folder: it belongs to another user (uid 65534)")},
        {"msg/ that every user may write", false, 0777, {"create-db", "DB"},
         "SQL1005N  The alias or database \"DB\" exists already.  SQLSTATE=42710\n"},
        {"the instance's own catalogue", false, 0755, {"create-db", "DB"},
         "SQL1005N  Planted ?]0;owned by another user? \"DB\"  SQLSTATE=42710\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        const std::string inst = dir.file("inst");
        ASSERT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
        ASSERT_EQ(runZuradm({"create-db", "DB"}, inst).exitCode, 0);
        const std::string catalogue = inst + "/msg/zursql.mo";
        zurtest::writeFile(catalogue, "-1032\tDB20000I  The SQL command completed successfully." + escape + "\n"
                                      "-1005\tPlanted " + escape + " \"&1\"\n");
        ASSERT_EQ(chmod((inst + "/msg").c_str(), c.msgMode), 0);
        if (c.otherUsersInstance) {
            ASSERT_EQ(zurtest::runProcess({"/bin/chown", "-R", "65534:65534", inst}).exitCode, 0);
        }
        const ProcessResult r = runZuradm(c.command, inst);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

// ---- the stop's marker ---------------------------------------------------------

// In an instance folder its group (uid 65534's) may write, with the sticky
// bit, uid 65534 plants its own file, a
// link or a FIFO at `stopped`: the instance is not stopped by it (a bind
// connects), zuradm stop names the entry it cannot make its marker over
// (-904), zuradm start finds the instance started, and the entry stays as
// planted.  Root's own marker (zuradm stop) still stops every connection.
TEST(StoppedMarker, AnotherUsersEntryAtStoppedStopsNothing) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* kind;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"file", "another user's file"}, {"link", "a symbolic link"}, {"fifo", "not a regular file"}};
    const std::string active = "SQL1026N  The database manager is already active.  SQLSTATE=58004\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        zurtest::writeFile(inst.path() + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID P ABCDEFGH\n");
        ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        const std::string name = inst.path() + "/stopped";
        zurtest::TempDir elsewhere;
        ASSERT_EQ(chmod(elsewhere.path().c_str(), 01777), 0);
        const std::string victim = elsewhere.file("victim");
        ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, c.kind, "planted\n"), 0);

        ProcessResult r = runZuradm({"bind", "DB", "p.bnd"}, inst.path(), "", 20);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
        r = runZuradm({"stop"}, inst.path(), "", 20);
        EXPECT_EQ(r.out + r.err,
                  "SQL0904N  A resource is not available: stopped: " + std::string(c.why) + ".  SQLSTATE=57011\n");
        EXPECT_EQ(r.exitCode, 1);
        r = runZuradm({"start"}, inst.path(), "", 20);
        EXPECT_EQ(r.out + r.err, active);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(zurtest::plantedChange(name, victim, c.kind, "planted\n"), "");
    }
    // Root's own marker stops the instance.
    zurtest::TempInstance inst;
    inst.createDatabase("DB");
    zurtest::writeFile(inst.path() + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID P ABCDEFGH\n");
    ASSERT_EQ(runZuradm({"stop"}, inst.path()).exitCode, 0);
    const ProcessResult r = runZuradm({"bind", "DB", "p.bnd"}, inst.path());
    const std::string base = inst.path().substr(inst.path().rfind('/') + 1);
    EXPECT_EQ(r.out + r.err, sql1032(base));
    EXPECT_EQ(r.exitCode, 1);
}

// ---- the folders' rules ------------------------------------------------------

// Each folder of an instance under the rule that decides it: the instance
// folder is refused when every user may write it, sticky bit or not (its
// files are read by fixed names, so any user could plant one and stop every
// connection), and kept when only its group may write it (with the sticky
// bit for a database's files); bnd/ is refused when every user may write it
// without the sticky bit; a database folder is refused when anyone but its
// owner may write it.
// The command reads the folder's file and names the refused folder; a
// kept folder lets it succeed.
TEST(InstanceFolders, EachFolderIsDecidedByItsRule) {
    struct Case {
        const char* name;
        const char* folder;  // below the instance ("" the instance folder)
        mode_t mode;
        std::vector<std::string> command;
        std::string err;  // "" when the command succeeds
    };
    const std::string sqlFailed = "connect failed: ";
    const std::vector<Case> cases = {
        {"instance folder every user may write", "", 0777, {"sql", "DB"},
         "zuradm: instance folder: all may write it, no sticky bit\n"},
        {"instance folder every user may write, sticky bit", "", 01777, {"sql", "DB"},
         "zuradm: instance folder: all may write it, sticky bit or not\n"},
        {"create-db in an instance folder every user may write, sticky bit", "", 01777, {"create-db", "NEWDB"},
         sql1032("instance folder: all may write it, sticky bit or not")},
        {"instance folder its group may write", "", 0775, {"sql", "DB"},
         sqlFailed + sql1032("instance folder: others than its owner may write it, no sticky bit")},
        {"instance folder its group may write, sticky bit", "", 01775, {"sql", "DB"}, ""},
        {"databases/ its group may write", "databases", 0775, {"sql", "DB"},
         sqlFailed + sql1032("databases: others than its owner may write it, no sticky bit")},
        {"databases/ its group may write, sticky bit", "databases", 01775, {"sql", "DB"}, ""},
        {"create-db in an instance folder every user may write", "", 0777, {"create-db", "NEWDB"},
         sql1032("instance folder: all may write it, no sticky bit")},
        {"bnd/ every user may write", "bnd", 0777, {"bind", "DB", "p.bnd"},
         "SQL0031N  The file \"bnd: all may write it, no sticky bit\" cannot be opened.  SQLSTATE=58030\n"},
        {"database folder every user may write", "databases/DB", 0777, {"sql", "DB"},
         sqlFailed + sql1032("databases/DB: others than its owner may write it")},
        {"database folder with the sticky bit", "databases/DB", 01777, {"sql", "DB"},
         sqlFailed + sql1032("databases/DB: others than its owner may write it")},
        {"database folder its group may write", "databases/DB", 0775, {"sql", "DB"},
         sqlFailed + sql1032("databases/DB: others than its owner may write it")},
        {"database folder only its owner may write", "databases/DB", 0700, {"sql", "DB"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        zurtest::writeFile(inst.path() + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID P ABCDEFGH\n");
        const std::string folder = inst.path() + (*c.folder ? std::string("/") + c.folder : "");
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        const ProcessResult r = runZuradm(c.command, inst.path(), "VALUES 1");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
    }
    // create-db of a database folder made beforehand that others may write.
    zurtest::TempInstance inst;
    const std::string folder = inst.path() + "/databases/NEWDB";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const ProcessResult r = runZuradm({"create-db", "NEWDB"}, inst.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, sql1032("databases/NEWDB: others than its owner may write it"));
    EXPECT_FALSE(zurtest::fileExists(folder + "/NEWDB.db"));
}

// A folder that only its group may write (no other write bit): a member of
// the group (uid 65534, of group 65534) plants its own file at a name the
// stand-in reads.  In the instance folder the file is refused as another
// user's; a database folder is refused as a whole, so its db.cfg is never
// read either.
TEST(InstanceFolders, AFolderOnlyItsGroupMayWriteKeepsOutAMembersFile) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* file;  // below the instance
        const char* folder;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"dbdir", "", "zuradm: dbdir: another user's file\n"},
        {"faults", "", "connect failed: " + sql1032("faults: another user's file")},
        // The database's folders are refused before partitions is read: a
        // member of the group could exchange databases/ for its own.
        {"partitions", "", "connect failed: " + sql1032("instance folder: others than its owner may write it, no sticky bit")},
        {"databases/DB/db.cfg", "databases/DB",
         "connect failed: " + sql1032("databases/DB: others than its owner may write it")},
    };
    // What the member plants: the instance's own content, or a rule file
    // and partitions that would change what the connection does.
    const std::string planted = "# alias database node product\nDB DB - SQL09074\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        const std::string folder = inst.path() + (*c.folder ? std::string("/") + c.folder : "");
        const std::string name = inst.path() + "/" + c.file;
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);
        ASSERT_NO_FATAL_FAILURE(setFolder(folder, 0775));
        if (zurtest::fileExists(name)) {
            ASSERT_EQ(unlink(name.c_str()), 0);
        }
        ASSERT_EQ(zurtest::plantAsOtherUser(name, folder + "/victim", "file", planted), 0);
        const ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "VALUES 1");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(zurtest::plantedChange(name, folder + "/victim", "file", planted), "");
    }
}

// An instance folder that every user may write, with the sticky bit: any
// user could plant a file the instance reads by its fixed name (faults,
// partitions, instance.lock) and so stop every connection, so the folder
// is refused as a whole, naming the rule, whatever uid 65534 planted there;
// create-instance refuses such a folder of the caller's before making
// anything in it.
TEST(InstanceFolders, AFolderEveryUserMayWriteIsRefusedWithTheStickyBitToo) {
    ZUR_SKIP_UNLESS_ROOT();
    const std::string refused = "instance folder: all may write it, sticky bit or not";
    for (const char* file : {"", "faults", "partitions", "instance.lock"}) {
        SCOPED_TRACE(*file ? file : "nothing planted");
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        ASSERT_EQ(chmod(inst.path().c_str(), 01777), 0);
        const std::string name = inst.path() + "/" + file;
        const std::string victim = inst.path() + "/victim";
        if (*file) {
            (void)unlink(name.c_str());
            ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, "file", "planted\n"), 0);
        }
        ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "VALUES 1");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zuradm: " + refused + "\n");
        r = runZuradm({"user", "BOB"}, inst.path(), "secret\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(refused));
        if (*file) {
            EXPECT_EQ(zurtest::plantedChange(name, victim, "file", "planted\n"), "");
        }
    }
    zurtest::TempDir dir;
    const std::string folder = dir.file("inst");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const ProcessResult r = runZuradm({"create-instance", folder}, folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zuradm: cannot create the instance folder " + folder + ": all may write it, sticky bit or not\n");
    EXPECT_FALSE(zurtest::fileExists(folder + "/databases"));
}

// A file of the instance with a second name (a hard link) is refused in a
// folder that others may write (the second name may be a link to a file
// that the planter could not read), and read where only the owner writes.
TEST(InstanceFolders, AFileWithASecondNameIsRefusedWhereOthersMayWrite) {
    struct Case {
        mode_t mode;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {01775, "connect failed: " + sql1032("partitions: a file with a second name")}, {0755, ""}}) {
        SCOPED_TRACE(c.mode);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        zurtest::TempDir elsewhere;
        const std::string name = inst.path() + "/partitions";
        zurtest::writeFile(name, "0 localhost 0\n");
        ASSERT_EQ(link(name.c_str(), elsewhere.file("second").c_str()), 0);
        ASSERT_EQ(chmod(inst.path().c_str(), c.mode), 0);
        const ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "VALUES 1");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
    }
}

// A database name whose database folder is a regular file: the alias's
// database is not there (-1013), as for a database folder that is missing.
TEST(InstanceFolders, ADatabaseFolderThatIsAFileIsNoDatabase) {
    zurtest::TempInstance inst;
    inst.catalog("DB", "DB");
    zurtest::writeFile(inst.path() + "/databases/DB", "not a folder\n");
    const ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "VALUES 1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "connect failed: SQL1013N  The alias or database \"DB\" is not in the database directory.  "
              "SQLSTATE=42705\n");
}

// ---- files that several processes rewrite --------------------------------------

// The instance's lock files are their owner's alone: any descriptor of a
// file can take a lock of it, and a read lock would hold every writer that
// takes the write lock waiting.  instance.lock made before with a wider
// mode (0644, as earlier builds made it) is narrowed in place.
TEST(InstanceFiles, LockFilesAreReadableByTheirOwnerOnly) {
    zurtest::TempInstance inst;
    for (const char* when : {"made", "made before, 0644"}) {
        SCOPED_TRACE(when);
        const std::string earlier = inst.path() + "/instance.lock";
        if (std::string(when) != "made") {
            ASSERT_EQ(chmod(earlier.c_str(), 0644), 0);
        }
        const ProcessResult r = runZuradm({"create-db", std::string(when) == "made" ? "L1" : "L2"}, inst.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const char* name : {"writers.lock", "instance.lock"}) {
            struct stat st;
            ASSERT_EQ(stat((inst.path() + "/" + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        }
    }
}

zurtest::ProcessResult createDbWaiting(const std::string& instance, const std::string& name, const char* wait) {
    zurtest::ProcessOptions o;
    o.env["ZUR_INSTANCE"] = instance;
    o.env["ZUR_INSTANCE_LOCK_WAIT"] = wait;
    o.timeoutSeconds = 120;
    return zurtest::runProcess({zurtest::buildPath("platform/libzur/zuradm"), "create-db", name}, o);
}

// instance.lock of an instance that an earlier build made 0644 may have been
// opened by any user meanwhile, and through that descriptor a read lock of
// it held for good.  Writers take a read lock of instance.lock (and the
// write lock of writers.lock, which was never wider), so such a lock keeps
// none of them out: eight create-db at once all succeed while uid 65534
// (or, not as root, this test's own read-only descriptor) holds it, and the
// file is the same file, narrowed.
TEST(InstanceFiles, AReadLockThroughAStaleDescriptorOfTheEarlierLockFileKeepsNoWriterOut) {
    zurtest::TempInstance inst;
    const std::string lock = inst.path() + "/instance.lock";
    ASSERT_EQ(runZuradm({"create-db", "L0"}, inst.path()).exitCode, 0);
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    struct stat before;
    ASSERT_EQ(stat(lock.c_str(), &before), 0);
    std::unique_ptr<zurtest::OtherUserLock> other;
    int own = -1;
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);  // uid 65534 reaches the file
        other = std::make_unique<zurtest::OtherUserLock>(lock, F_RDLCK);
        ASSERT_TRUE(other->locked());
    } else {
        own = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(own, 0);
        struct flock readLock {};
        readLock.l_type = F_RDLCK;
        readLock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(own, F_OFD_SETLK, &readLock), 0);
    }
    constexpr int kWriters = 8;
    std::vector<ProcessResult> results(kWriters);
    std::vector<std::thread> threads;
    for (int k = 0; k < kWriters; ++k)
        threads.emplace_back([&, k] { results[k] = createDbWaiting(inst.path(), "S" + std::to_string(k), "30"); });
    for (auto& t : threads) t.join();
    for (int k = 0; k < kWriters; ++k) {
        EXPECT_EQ(results[k].termSignal, 0) << k;
        EXPECT_EQ(results[k].exitCode, 0) << k << ": " << results[k].err;
        EXPECT_EQ(results[k].err, "") << k;
        EXPECT_EQ(runZuradm({"sql", "S" + std::to_string(k)}, inst.path(), "values 7").out, "7\n") << k;
    }
    struct stat now;
    ASSERT_EQ(stat(lock.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_dev, before.st_dev);
    if (other) {
        EXPECT_TRUE(other->release());
    }
    if (own >= 0) close(own);
}

// A lock that a writer needs and a process keeps (a writer of this build
// stopped while it holds writers.lock, a writer of an earlier build holding
// instance.lock for writing, or a descriptor of instance.lock opened for
// writing while the file was 0666) holds the writer for the bound on the
// wait only (ZUR_INSTANCE_LOCK_WAIT, lowered here to 1 second); then it
// fails naming the lock file and the process that holds it, its pid and
// user, and changes nothing.  Once the lock is let go, the writer goes on.
TEST(InstanceFiles, AWriterWaitsForAKeptLockForTheBoundOnlyAndNamesItsHolder) {
    struct Case {
        const char* name;
        const char* file;
        bool otherUser;  // held by uid 65534 (root only), else by this test
        bool recordLock; // a record lock of this process, else a lock of its open file description
    };
    const Case cases[] = {
        {"this build's writer", "writers.lock", false, false},
        {"an earlier build's writer", "instance.lock", false, true},
        {"another user's descriptor opened while 0666", "instance.lock", true, false},
    };
    const struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string me = entry->pw_name;
    entry = getpwuid(65534);
    const std::string nobody = entry != nullptr ? entry->pw_name : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && (geteuid() != 0 || nobody.empty())) continue;  // needs root and a user 65534
        zurtest::TempInstance inst;
        ASSERT_EQ(runZuradm({"create-db", "L0"}, inst.path()).exitCode, 0);
        const std::string lock = inst.path() + "/" + c.file;
        const std::string dirBefore = zurtest::readFile(inst.path() + "/dbdir");
        std::unique_ptr<zurtest::OtherUserLock> other;
        int own = -1;
        pid_t holder = getpid();
        std::string user = me;
        if (c.otherUser) {
            ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);  // uid 65534 reaches the file
            ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
            other = std::make_unique<zurtest::OtherUserLock>(lock, F_WRLCK);
            ASSERT_TRUE(other->locked());
            holder = other->pid();
            user = nobody;
        } else {
            own = open(lock.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(own, 0);
            struct flock writeLock {};
            writeLock.l_type = F_WRLCK;
            writeLock.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(own, c.recordLock ? F_SETLK : F_OFD_SETLK, &writeLock), 0);
        }
        ProcessResult r = createDbWaiting(inst.path(), "L1", "1");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(std::string(c.file) + ": held by pid " + std::to_string(holder) + " (user " + user +
                                 ") for 1 second"));
        EXPECT_EQ(zurtest::readFile(inst.path() + "/dbdir"), dirBefore);
        if (other) {
            EXPECT_TRUE(other->release());
        }
        if (own >= 0) close(own);
        r = createDbWaiting(inst.path(), "L1", "1");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(runZuradm({"sql", "L1"}, inst.path(), "values 7").out, "7\n");
    }
}

// A caller other than root cannot look at another user's processes: a lock
// that root's process keeps in an instance of uid 65534 is named to uid
// 65534's writer as held by "another process".
TEST(InstanceFiles, ALockHolderTheCallerMayNotLookAtIsAnotherProcess) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::OtherUserRun other(65534, kOtherGid);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    zurtest::TempInstance inst;
    ASSERT_EQ(runZuradm({"create-db", "L0"}, inst.path()).exitCode, 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.path()))
        ASSERT_EQ(lchown(e.path().c_str(), 65534, kOtherGid), 0) << e.path();
    ASSERT_EQ(chown(inst.path().c_str(), 65534, kOtherGid), 0);
    ASSERT_EQ(other.unreachable(inst.path()), "");
    const int own = open((inst.path() + "/writers.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    struct flock writeLock {};
    writeLock.l_type = F_WRLCK;
    writeLock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(own, F_OFD_SETLK, &writeLock), 0);
    zurtest::TempDir out;
    ASSERT_EQ(chmod(out.path().c_str(), 01777), 0);
    const std::string errFile = out.file("err");
    const std::string zuradm = other.program("platform/libzur/zuradm");
    const std::string instance = inst.path();
    const int status = zurtest::runInChild([&] {
        if (!other.becomeUser()) return 120;
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) return 122;
        setenv("ZUR_INSTANCE", instance.c_str(), 1);
        setenv("ZUR_INSTANCE_LOCK_WAIT", "1", 1);
        return other.exec(zuradm, {zuradm, "create-db", "L1"});
    });
    close(own);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(zurtest::readFile(errFile), sql1032("writers.lock: held by another process for 1 second"));
}

// In an instance folder that its group (uid 65534's) may write, with the
// sticky bit (accepted: the per-file rules hold), uid 65534 plants at a name the stand-in takes or rewrites: the lock
// files (its own file, a link, a FIFO) or the temporary file that users or
// dbdir is written into before the rename.  The command fails with the
// message naming the file actually refused and why, and the planted entry
// stays as it was.
TEST(InstanceFiles, PlantsAtTheNamesItRewritesAreNamedWithTheReason) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;  // in the instance folder
        const char* kind;  // plantAsOtherUser's
        std::vector<std::string> command;
        std::string tokens;  // of the SQL1032N message
    };
    const std::vector<Case> cases = {
        {"instance.lock", "file", {"create-db", "NEWDB"},
         madeByOtherUser("instance.lock")},
        {"instance.lock", "link", {"user", "BOB"}, "instance.lock: a symbolic link"},
        {"instance.lock", "fifo", {"catalog", "NEWA", "NEWDB"}, "instance.lock: not a regular file"},
        {"writers.lock", "file", {"user", "BOB"}, madeByOtherUser("writers.lock")},
        {"writers.lock", "link", {"catalog", "NEWA", "NEWDB"}, "writers.lock: a symbolic link"},
        {"writers.lock", "fifo", {"create-db", "NEWDB"}, "writers.lock: not a regular file"},
        {"users.tmp", "link", {"user", "BOB"}, "users.tmp: a symbolic link"},
        {"users.tmp", "fifo", {"user", "BOB"}, "users.tmp: not a regular file"},
        {"dbdir.tmp", "link", {"catalog", "NEWA", "NEWDB"}, "dbdir.tmp: a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + c.name);
        zurtest::TempInstance inst;
        ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        const std::string name = inst.path() + "/" + c.name;
        (void)unlink(name.c_str());  // the lock made by create-instance: removed, as its owner may
        zurtest::TempDir elsewhere;
        ASSERT_EQ(chmod(elsewhere.path().c_str(), 01777), 0);
        const std::string victim = elsewhere.file("victim");
        ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, c.kind, "planted\n"), 0);
        const ProcessResult r = runZuradm(c.command, inst.path(), "secret\n");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(c.tokens));
        EXPECT_EQ(zurtest::plantedChange(name, victim, c.kind, "planted\n"), "");
    }
}

// The instance's lock files are the instance's own: in root's instance
// folder that only root may write (0755) or that its group (uid 65534's)
// may write too (1775), a lock file of uid 65534 (left from a time the
// folder was shared, or made by an earlier build run by that user) is not
// taken: its owner could open it for writing whatever its mode and hold
// every writer out at will.  The writer fails naming the file, changes
// nothing, and leaves the file as it was.
TEST(InstanceFiles, AnotherUsersLockFileIsRefusedInAnyFolder) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* file;
        mode_t folderMode;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"writers.lock", 0755, {"user", "BOB"}},
        {"instance.lock", 0755, {"create-db", "NEWDB"}},
        {"writers.lock", 01775, {"catalog", "NEWA", "NEWDB"}},
        {"instance.lock", 01775, {"user", "BOB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in a folder of mode " + std::to_string(c.folderMode));
        zurtest::TempInstance inst;
        ASSERT_EQ(chmod(inst.path().c_str(), c.folderMode), 0);
        if (c.folderMode & S_IWGRP) {
            ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        }
        const std::string lock = inst.path() + "/" + c.file;
        ASSERT_EQ(chown(lock.c_str(), 65534, kOtherGid), 0);
        const std::string dirBefore = zurtest::readFile(inst.path() + "/dbdir");
        const ProcessResult r = runZuradm(c.command, inst.path(), "secret\n");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, sql1032(madeByOtherUser(c.file)));
        EXPECT_EQ(zurtest::readFile(inst.path() + "/dbdir"), dirBefore);
        EXPECT_FALSE(zurtest::fileExists(inst.path() + "/users"));
        EXPECT_FALSE(zurtest::fileExists(inst.path() + "/databases/NEWDB"));
        struct stat st;
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // What the message says to do: the instance's owner removes it, and
        // the next writer makes it afresh and goes on.
        ASSERT_EQ(unlink(lock.c_str()), 0);
        const ProcessResult again = runZuradm(c.command, inst.path(), "secret\n");
        EXPECT_EQ(again.exitCode, 0) << again.err;
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    }
}

// An instance that an earlier build made has no writers.lock (nor, older
// still, instance.lock).  Only root and the instance folder's owner make a
// missing lock file: a member of the instance's group (uid 65534, in root's
// 1775 instance) whose command finds one missing fails naming it and makes
// nothing, so that no lock file of the member's keeps root's writers out
// afterwards; root's next writer makes it, root's and 0600.  (Where
// writers.lock is there and the member may write it, 0666 as an
// administrator may have left it, the member comes to instance.lock.)
TEST(InstanceFiles, OnlyRootOrTheOwnerMakesAMissingLockFile) {
    ZUR_SKIP_UNLESS_ROOT();
    zurtest::OtherUserRun other(65534, kOtherGid);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    const std::string zuradm = other.program("platform/libzur/zuradm");
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        const char* named;  // in the member's message
    };
    const Case cases[] = {
        {"no writers.lock", {"writers.lock"}, "writers.lock"},
        {"neither lock file", {"writers.lock", "instance.lock"}, "writers.lock"},
        {"no instance.lock, writers.lock 0666", {"instance.lock"}, "instance.lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        ASSERT_EQ(other.unreachable(inst.path()), "");
        for (const std::string& name : c.missing) ASSERT_EQ(unlink((inst.path() + "/" + name).c_str()), 0) << name;
        const std::string writers = inst.path() + "/writers.lock";
        if (zurtest::fileExists(writers)) {
            ASSERT_EQ(chmod(writers.c_str(), 0666), 0);
        }
        zurtest::TempDir out;
        ASSERT_EQ(chmod(out.path().c_str(), 01777), 0);
        const std::string errFile = out.file("err"), inFile = out.file("in");
        zurtest::writeFile(inFile, "secret\n");
        ASSERT_EQ(chmod(inFile.c_str(), 0644), 0);
        const std::string instance = inst.path();
        const int status = zurtest::runInChild([&] {
            if (!other.becomeUser()) return 120;
            const int in = open(inFile.c_str(), O_RDONLY);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) return 122;
            setenv("ZUR_INSTANCE", instance.c_str(), 1);
            setenv("ZUR_INSTANCE_LOCK_WAIT", "1", 1);
            return other.exec(zuradm, {zuradm, "user", "MEMBER"});
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(zurtest::readFile(errFile),
                  sql1032(std::string(c.named) + ": not made yet (the instance's owner writes first)"));
        for (const std::string& name : c.missing)
            EXPECT_FALSE(zurtest::fileExists(inst.path() + "/" + name)) << name << " made by the member";
        EXPECT_FALSE(zurtest::fileExists(inst.path() + "/users"));
        // Root's writer goes on, and makes the missing files its own.
        const ProcessResult r = runZuradm({"user", "ROOTUSER"}, inst.path(), "secret\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
        for (const char* name : {"writers.lock", "instance.lock"}) {
            struct stat st;
            ASSERT_EQ(stat((inst.path() + "/" + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_uid, 0u) << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        }
    }
}

// A flock() lock never conflicts with the locks of open file descriptions
// that the writers take, and any user may take one on a file it could open:
// uid 65534 keeps a read-only descriptor of a lock file opened while it was
// 0644 and holds a flock() lock through it, which keeps no writer out.
// When a later process (a writer of an earlier build, or one of this build
// stopped) really holds the lock, the writer's message names that process,
// not uid 65534's.
TEST(InstanceFiles, AFlockLockIsNeverNamedAsTheHolder) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* file;
        short flockKind;  // F_WRLCK: LOCK_EX, F_RDLCK: LOCK_SH
        short heldKind;   // the real holder's lock of its open file description
    };
    const Case cases[] = {
        {"instance.lock", F_WRLCK, F_WRLCK},
        {"writers.lock", F_RDLCK, F_WRLCK},
        {"writers.lock", F_WRLCK, F_RDLCK},
    };
    const struct passwd* entry = getpwuid(0);
    ASSERT_NE(entry, nullptr);
    const std::string rootName = entry->pw_name;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.flockKind == F_WRLCK ? ", flock exclusive" : ", flock shared"));
        zurtest::TempInstance inst;
        ASSERT_EQ(runZuradm({"create-db", "L0"}, inst.path()).exitCode, 0);
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);  // uid 65534 reaches the file
        const std::string lock = inst.path() + "/" + c.file;
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
        zurtest::OtherUserLock flocker(lock, c.flockKind, 0, 0, 65534, kOtherGid, zurtest::LockWay::flock);
        ASSERT_TRUE(flocker.locked());
        // The flock() alone keeps no writer out (and the file is narrowed).
        ProcessResult r = createDbWaiting(inst.path(), "L1", "1");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The real holder: a process started after uid 65534's (so that a
        // look through the processes in their order meets the flock first).
        zurtest::OtherUserLock holder(lock, c.heldKind, 0, 0, 0, 0);
        ASSERT_TRUE(holder.locked());
        ASSERT_GT(holder.pid(), flocker.pid());
        const std::string dirBefore = zurtest::readFile(inst.path() + "/dbdir");
        r = createDbWaiting(inst.path(), "L2", "1");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(std::string(c.file) + ": held by pid " + std::to_string(holder.pid()) + " (user " +
                                 rootName + ") for 1 second"));
        EXPECT_EQ(zurtest::readFile(inst.path() + "/dbdir"), dirBefore);
        EXPECT_TRUE(holder.release());
        EXPECT_TRUE(flocker.release());
    }
}

// The entries of a folder, sorted ("" for none; "-" for a missing folder).
std::string entriesOf(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return "-";
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string all;
    for (const auto& n : names) all += (all.empty() ? "" : " ") + n;
    return all;
}

// A create-db that fails after it made the database's files (here at the
// directory's entry: uid 65534, a member of the instance's group, planted a
// folder, a link or a FIFO at dbdir.tmp in the 1775 instance) says which
// file was refused and why, and takes away what it made: the database file,
// its -wal and -shm, db.cfg and the database's folder.  Once the plant is
// gone, the same create-db makes the database, catalogued and usable (it
// does not answer that the database exists while no alias names it).
TEST(InstanceFiles, ACreateDbThatFailsLeavesNothingAndMayBeRunAgain) {
    ZUR_SKIP_UNLESS_ROOT();
    const struct {
        const char* kind;
        const char* why;
    } cases[] = {
        {"folder", "a folder"},
        {"link", "a symbolic link"},
        {"fifo", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        zurtest::TempInstance inst;
        ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        const std::string planted = inst.path() + "/dbdir.tmp";
        zurtest::TempDir elsewhere;
        ASSERT_EQ(chmod(elsewhere.path().c_str(), 01777), 0);
        const std::string victim = elsewhere.file("victim");
        ASSERT_EQ(zurtest::plantAsOtherUser(planted, victim, c.kind, "planted\n"), 0);
        const std::string before = entriesOf(inst.path() + "/databases");
        ProcessResult r = runZuradm({"create-db", "H1"}, inst.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(std::string("dbdir.tmp: ") + c.why));
        EXPECT_EQ(entriesOf(inst.path() + "/databases"), before);
        EXPECT_EQ(zurtest::plantedChange(planted, victim, c.kind, "planted\n"), "");
        // The administrator takes the plant away; the create-db is run again.
        ASSERT_EQ(std::remove(planted.c_str()), 0);
        r = runZuradm({"create-db", "H1"}, inst.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        r = runZuradm({"sql", "H1"}, inst.path(), "values 7");
        EXPECT_EQ(r.out, "7\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
}

// A database folder that was there before (the caller's own, empty) stays
// when create-db fails later, empty again: what create-db made in it goes.
// Failed at db.cfg (a FIFO of the caller's own at db.cfg.tmp, which stays)
// and at the directory's entry (the caller's own folder at dbdir.tmp).
TEST(InstanceFiles, ACreateDbThatFailsKeepsTheDatabaseFolderItFound) {
    const struct {
        const char* name;
        std::string planted;  // below the instance
        bool fifo;            // else a folder
        std::string why;
        std::string left;     // in the database's folder
    } cases[] = {
        {"db.cfg", "databases/H2/db.cfg.tmp", true, "databases/H2/db.cfg.tmp: not a regular file", "db.cfg.tmp"},
        {"directory", "dbdir.tmp", false, "dbdir.tmp: a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        const std::string folder = inst.path() + "/databases/H2", planted = inst.path() + "/" + c.planted;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(c.fifo ? mkfifo(planted.c_str(), 0600) : mkdir(planted.c_str(), 0755), 0);
        ProcessResult r = runZuradm({"create-db", "H2"}, inst.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, sql1032(c.why));
        EXPECT_EQ(entriesOf(folder), c.left);
        ASSERT_EQ(std::remove(planted.c_str()), 0);
        r = runZuradm({"create-db", "H2"}, inst.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(runZuradm({"sql", "H2"}, inst.path(), "values 8").out, "8\n");
    }
}

// Eight creators at once, several rounds: every create-db succeeds, every
// database is listed in the directory and connectable; every user added by
// eight zuradm user at once is in the users file.  (Each process reads,
// changes and writes back the file under the instance's lock.)  Each round
// starts with the lock file 0600, or 0644 as an instance of an earlier build
// has it: the eight takers that find it wider must still lock one file.
TEST(InstanceFiles, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 8;
    constexpr int kRounds = 40;
    const mode_t kLockModes[] = {0600, 0644, 0644, 0644};
    zurtest::TempInstance inst;
    auto atOnce = [&](const std::vector<std::vector<std::string>>& commands, const std::vector<std::string>& inputs) {
        std::vector<ProcessResult> results(commands.size());
        std::vector<std::thread> threads;
        for (size_t k = 0; k < commands.size(); ++k)
            threads.emplace_back([&, k] { results[k] = runZuradm(commands[k], inst.path(), inputs[k]); });
        for (auto& t : threads) t.join();
        return results;
    };
    std::set<std::string> made;
    for (int round = 0; round < kRounds; ++round) {
        const mode_t lockMode = kLockModes[round % std::size(kLockModes)];
        SCOPED_TRACE("round " + std::to_string(round) + ", lock file " + (lockMode == 0600 ? "0600" : "0644"));
        if (round > 0) {
            ASSERT_EQ(chmod((inst.path() + "/instance.lock").c_str(), lockMode), 0);
        }
        std::vector<std::vector<std::string>> commands;
        for (int k = 0; k < kWriters; ++k) {
            const std::string name = "D" + std::to_string(round) + "X" + std::to_string(k);
            commands.push_back({"create-db", name});
            made.insert(name);
        }
        const auto results = atOnce(commands, std::vector<std::string>(kWriters));
        for (size_t k = 0; k < results.size(); ++k) {
            EXPECT_EQ(results[k].exitCode, 0) << commands[k][1] << ": " << results[k].err;
            EXPECT_EQ(results[k].err, "") << commands[k][1];
        }
    }
    std::set<std::string> listed;
    std::istringstream dir(zurtest::readFile(inst.path() + "/dbdir"));
    for (std::string line; std::getline(dir, line);)
        if (!line.empty() && line[0] != '#') listed.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(listed, made);
    for (const std::string& name : made) {
        const ProcessResult r = runZuradm({"sql", name}, inst.path(), "VALUES 1");
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "1\n") << name;
    }

    std::vector<std::vector<std::string>> users;
    std::vector<std::string> passwords;
    for (int k = 0; k < kWriters; ++k) {
        users.push_back({"user", "U" + std::to_string(k)});
        passwords.push_back("pw" + std::to_string(k) + "\n");
    }
    for (const ProcessResult& r : atOnce(users, passwords)) EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream file(zurtest::readFile(inst.path() + "/users"));
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#') names.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::set<std::string>{"U0", "U1", "U2", "U3", "U4", "U5", "U6", "U7"}));
}

}  // namespace
