// DatabaseFilesTest.cpp - who may open a database's files: create-db makes
// them the owner's and the instance group's only, so that another user can
// neither read a database nor open its -shm to hold a lock there that stops
// the owner's writes; files an earlier build made for every user to read
// are made afresh by the owner's next connection, so that a descriptor
// another user opened on them before reaches nothing any more.
//
// Runs as root; the other user is uid and gid 65534, in a child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <string>

#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

using zurtest::ProcessResult;
using zuradmtest::runZuradm;

constexpr uid_t kOther = 65534;

// An instance with database DB holding APP.T (one row), in a folder that
// every user may enter, so that only the files' own modes keep uid 65534
// out.
struct SharedInstance {
    zurtest::TempDir dir;
    std::string inst = dir.path() + "/inst";
    std::string folder = inst + "/databases/DB/";
    SharedInstance() {
        EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
        EXPECT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
        EXPECT_EQ(runZuradm({"create-db", "DB"}, inst).exitCode, 0);
        const ProcessResult r = runZuradm({"sql", "DB", "-"}, inst, "CREATE TABLE APP.T (A INT);INSERT INTO APP.T VALUES (1)");
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
};

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// In a child as uid and gid 65534: opens path read-only; "" when it cannot
// (EACCES), else what it could do.
std::string openAsOther(const std::string& path) {
    const int rc = zurtest::runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(kOther) != 0 || setuid(kOther) != 0) return 2;
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) return 3;
        return errno == EACCES ? 0 : 4;
    });
    return rc == 0 ? "" : rc == 3 ? "opened " + path : "child ended with " + std::to_string(rc);
}

// The files of a new database: the owner's and its group's only (SQLite
// makes -wal and -shm with the database file's mode); the group is the
// instance folder's.  Another user opens none of them: it can neither read
// the database nor take a lock in -shm.
TEST(DatabaseFiles, AnotherUserOpensNoneOfANewDatabasesFiles) {
    ZUR_SKIP_UNLESS_ROOT();
    SharedInstance s;
    struct stat instance {};
    ASSERT_EQ(stat(s.inst.c_str(), &instance), 0);
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"DB.db", 0660}, {"DB.db-wal", 0660}, {"DB.db-shm", 0660}, {"connect.lock", 0640}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = s.folder + f.name;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, f.mode);
        EXPECT_EQ(st.st_gid, instance.st_gid);
        EXPECT_EQ(openAsOther(path), "");
    }
}

// A database an earlier build made (its files 0644, no connect.lock): uid
// 65534 opened -shm read-only before and holds a read lock on the log's
// lock bytes.  Root's next connection makes the files afresh (new inodes,
// the other users' bits taken away) and writes at once; another user's
// connection is refused until the owner has made connect.lock.
TEST(DatabaseFiles, FilesEveryUserCouldReadAreMadeAfreshByTheOwner) {
    ZUR_SKIP_UNLESS_ROOT();
    SharedInstance s;
    const std::string names[] = {"DB.db", "DB.db-wal", "DB.db-shm"};
    for (const std::string& n : names) ASSERT_EQ(chmod((s.folder + n).c_str(), 0644), 0) << n;
    ASSERT_EQ(unlink((s.folder + "connect.lock").c_str()), 0);

    // Another user's connection before the owner's: refused, naming the
    // missing lock file (files every user may write, as a share with every
    // user would make them, so that only the lock file stops it).
    {
        zurtest::OtherUserRun other(kOther, kOther);
        if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
        const std::string zuradm = other.program("platform/libzur/zuradm");
        for (const std::string& n : names) ASSERT_EQ(chmod((s.folder + n).c_str(), 0666), 0) << n;
        zurtest::TempDir out;
        ASSERT_EQ(chmod(out.path().c_str(), 01777), 0);
        const std::string errFile = out.file("err");
        const std::string script = out.file("script.sql");
        zurtest::writeFile(script, "VALUES 1");
        ASSERT_EQ(chmod(script.c_str(), 0644), 0);
        const std::string inst = s.inst;
        const int status = zurtest::runInChild([&] {
            if (!other.becomeUser()) return 120;
            const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0) return 122;
            setenv("ZUR_INSTANCE", inst.c_str(), 1);
            return other.exec(zuradm, {zuradm, "sql", "DB", script});
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(zurtest::readFile(errFile),
                  "connect failed: SQL1032N  The database manager is not started (databases/DB/connect.lock: not made "
                  "yet (owner connects first)).  SQLSTATE=57019\n");
        for (const std::string& n : names) ASSERT_EQ(chmod((s.folder + n).c_str(), 0644), 0) << n;
    }

    ino_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = inodeOf(s.folder + names[i]);
    // uid 65534 holds the read lock until told to let go: through its open
    // file description, and as a record lock of its process on the bytes
    // and the DMS byte that an open SQLite connection holds (it opened the
    // files read-only: no connection that can commit, which the owner does
    // not wait for).
    const std::string shm = s.folder + "DB.db-shm";
    zurtest::OtherUserLock holder(shm, F_RDLCK, 120, 16, kOther, kOther);
    EXPECT_TRUE(holder.locked()) << "the other user could not lock the earlier build's -shm";
    zurtest::OtherUserLock record(shm, F_RDLCK, 120, 9, kOther, kOther, zurtest::LockWay::record);
    EXPECT_TRUE(record.locked()) << "the other user could not take a record lock on the earlier build's -shm";

    const ProcessResult r = runZuradm({"sql", "DB", "-"}, s.inst, "INSERT INTO APP.T VALUES (2);SELECT COUNT(*) FROM APP.T");
    // The later holder first: its child holds a copy of the earlier one's
    // pipe, whose end the earlier child waits for.
    EXPECT_TRUE(record.release());
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.exitCode, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(modeOf(s.folder + names[i]), 0640);
        EXPECT_NE(inodeOf(s.folder + names[i]), before[i]) << "narrowed in place";
        EXPECT_EQ(openAsOther(s.folder + names[i]), "");
    }
    // The rows are all there after the files were made afresh.
    const ProcessResult again = runZuradm({"sql", "DB", "-"}, s.inst, "SELECT COUNT(*) FROM APP.T");
    EXPECT_EQ(again.out, "2\n");
}

// A database an earlier build made (its files 0644, no connect.lock) while
// a connection of that build is still open: a plain SQLite connection in
// this process (root's, as the owner's program would be), which takes no
// connect.lock (its -wal and -shm kept at the close, as that build kept
// them).  The owner's connection sees it in SQLite's own locks and
// connects to the files as they are, so that both connections' commits land
// in the one database; once it is closed, the next connection makes the
// files afresh with every row in them.
TEST(DatabaseFiles, FilesAnEarlierBuildsConnectionHoldsAreMadeAfreshOnlyOnceItIsClosed) {
    ZUR_SKIP_UNLESS_ROOT();
    SharedInstance s;
    const std::string names[] = {"DB.db", "DB.db-wal", "DB.db-shm"};
    for (const std::string& n : names) ASSERT_EQ(chmod((s.folder + n).c_str(), 0644), 0) << n;
    ASSERT_EQ(unlink((s.folder + "connect.lock").c_str()), 0);
    ino_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = inodeOf(s.folder + names[i]);

    struct Earlier {
        sqlite3* db = nullptr;
        ~Earlier() { sqlite3_close(db); }
        // The rows of APP.T, in order, one per line; or SQLite's message.
        std::string rows() {
            std::string out;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT A FROM \"APP.T\" ORDER BY A", -1, &st, nullptr) != SQLITE_OK)
                return sqlite3_errmsg(db);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) out += std::to_string(sqlite3_column_int(st, 0)) + "\n";
            if (rc != SQLITE_DONE) out += sqlite3_errmsg(db);
            sqlite3_finalize(st);
            return out;
        }
    } earlier;
    ASSERT_EQ(sqlite3_open_v2((s.folder + "DB.db").c_str(), &earlier.db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Opened as the earlier build opened it: -wal and -shm kept at the close.
    int persist = 1;
    ASSERT_EQ(sqlite3_file_control(earlier.db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist), SQLITE_OK);
    sqlite3_busy_timeout(earlier.db, 10000);
    EXPECT_EQ(earlier.rows(), "1\n");

    const ProcessResult r = runZuradm({"sql", "DB", "-"}, s.inst, "INSERT INTO APP.T VALUES (2)");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(inodeOf(s.folder + names[i]), before[i]) << "made afresh under an open connection";
        EXPECT_EQ(modeOf(s.folder + names[i]), 0644);
    }
    // The earlier build's commit lands in the database every connection
    // uses, and each side sees the other's row.
    EXPECT_EQ(sqlite3_exec(earlier.db, "INSERT INTO \"APP.T\" VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(earlier.db);
    EXPECT_EQ(earlier.rows(), "1\n2\n3\n");
    const ProcessResult both = runZuradm({"sql", "DB", "-"}, s.inst, "SELECT A FROM APP.T ORDER BY A");
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(both.out, "1\n2\n3\n");

    // Closed: the next connection makes the files afresh, every row kept.
    ASSERT_EQ(sqlite3_close(earlier.db), SQLITE_OK);
    earlier.db = nullptr;
    const ProcessResult after = runZuradm({"sql", "DB", "-"}, s.inst, "SELECT A FROM APP.T ORDER BY A");
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(after.out, "1\n2\n3\n");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(inodeOf(s.folder + names[i]), before[i]) << "not made afresh once no connection was open";
        EXPECT_EQ(modeOf(s.folder + names[i]), 0640);
        EXPECT_EQ(openAsOther(s.folder + names[i]), "");
    }
}

// connect.lock made writable by another user, who takes its write lock and
// keeps it: every connection of the database would wait for it.  Where
// every user may write the file, the connection is refused at once, naming
// the mode; where the administrator let the file's group write it (a group
// is whom the administrator trusts) and a member holds the lock, the
// connection waits 30 seconds, no longer, and fails naming the lock.
// Either way the connection is made again once the file is as create-db
// made it and the lock is let go.
TEST(DatabaseFiles, AConnectLockOthersMayWriteHoldsNoConnectionForever) {
    ZUR_SKIP_UNLESS_ROOT();
    SharedInstance s;
    const std::string lock = s.folder + "connect.lock";
    struct stat made {};
    ASSERT_EQ(stat(lock.c_str(), &made), 0);
    const struct {
        const char* name;
        mode_t mode;
        gid_t group;
        const char* reason;
    } cases[] = {
        {"every user may write it", 0666, made.st_gid, "all may write it (mode 0666)"},
        {"its group may write it, a member holds its lock", 0660, kOther,
         "held by another process for 30 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chown(lock.c_str(), static_cast<uid_t>(-1), c.group), 0);
        ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);
        {
            zurtest::OtherUserLock holder(lock, F_WRLCK, 0, 0, kOther, kOther);
            ASSERT_TRUE(holder.locked()) << "uid 65534 could not take the write lock";
            const ProcessResult r = runZuradm({"sql", "DB", "-"}, s.inst, "SELECT COUNT(*) FROM APP.T", 120);
            EXPECT_EQ(r.err, std::string("connect failed: SQL1032N  The database manager is not started "
                                         "(databases/DB/connect.lock: ") +
                                 c.reason + ").  SQLSTATE=57019\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.exitCode, 1);
        }
        ASSERT_EQ(chown(lock.c_str(), static_cast<uid_t>(-1), made.st_gid), 0);
        ASSERT_EQ(chmod(lock.c_str(), 0640), 0);
        const ProcessResult again = runZuradm({"sql", "DB", "-"}, s.inst, "SELECT COUNT(*) FROM APP.T");
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.out, "1\n");
    }
}

}  // namespace
