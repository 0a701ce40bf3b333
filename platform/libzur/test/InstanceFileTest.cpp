// InstanceFileTest.cpp - the instance folder and its files against what
// another user plants: zuradm create-instance at a name that is a link, a
// FIFO or another user's folder; the database file as a link; and each file
// the stand-in reads from the instance (a FIFO, a link, another user's file).
//
// Each test runs as root and plants as uid 65534 (zurtest::plantAsOtherUser,
// zurtest::plantLinkAsOtherUser) in a folder that user may write.  Every run
// must end by itself (runProcess kills one still going after its time-out,
// which the result's signal shows), fail with the message that names the
// refused entry, and leave the planted entry, its victim and a link's target
// as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "EsqlCalls.h"
#include "ZurGroupShare.h"
#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

using zurtest::ProcessResult;

const char kPlanted[] = "another user's data\n";
// A run that blocks is killed after this; every run here ends at once.
constexpr int kRunSeconds = 30;

ProcessResult runZuradm(const std::vector<std::string>& args, const std::string& instance,
                        const std::string& input = "") {
    return zuradmtest::runZuradm(args, instance, input, kRunSeconds);
}

bool isRoot() { return geteuid() == 0; }
#define NEEDS_ROOT()                                                                              \
    if (!isRoot()) {                                                                              \
        GTEST_SKIP() << "needs root: a child switches to uid 65534 to plant files as another user"; \
    }

// The entries of a folder (names), for "nothing was written there".
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

// One row of the tables below: what is planted at the name and the refusal
// the message names.  kind is one of plantAsOtherUser's, or "root-link": a
// link that uid 65534 plants to a file or folder of root.
struct Case {
    const char* name;
    const char* kind;
    const char* reason;
};

// Plants the case's entry at name (victim for plantAsOtherUser's own file;
// rootTarget for "root-link"); 0 when planted.
int plant(const Case& c, const std::string& name, const std::string& victim, const std::string& rootTarget) {
    if (std::string(c.kind) == "root-link") return zurtest::plantLinkAsOtherUser(name, rootTarget);
    return zurtest::plantAsOtherUser(name, victim, c.kind, kPlanted);
}

// ---- create-instance ---------------------------------------------------------

// What uid 65534 plants at the instance's name in a folder every user may
// write is refused with a message naming it, before anything is made; a
// link's target (root's own folder, or a name inside it) gets nothing.
TEST(CreateInstance, RefusesWhatAnotherUserPlantsAtItsName) {
    NEEDS_ROOT();
    const std::vector<Case> cases = {
        {"link to root's own folder", "root-link", "a symbolic link"},
        {"link into root's folder", "root-link", "a symbolic link"},
        {"link to another user's file", "link", "a symbolic link"},
        {"another user's folder of mode 0777", "folder", "another user's folder"},
        {"FIFO", "fifo", "not a folder"},
        {"another user's file", "file", "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir shared;
        ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
        zurtest::TempDir rootOnly;  // mode 0700, root's
        const std::string name = shared.file("inst");
        const std::string victim = shared.file("victim");
        const std::string kind = c.kind;
        const bool inside = std::string(c.name) == "link into root's folder";
        ASSERT_EQ(plant(c, name, victim, inside ? rootOnly.file("inst") : rootOnly.path()), 0);
        const ProcessResult r = runZuradm({"create-instance", name}, name);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "zuradm: cannot create the instance folder " + name + ": " + c.reason + "\n");
        EXPECT_TRUE(entries(rootOnly.path()).empty()) << "written into root's folder: " << entries(rootOnly.path()).front();
        if (kind == "root-link") {
            struct stat st;
            ASSERT_EQ(lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
        }
    }
}

// The caller's own folder is taken as it is (run again on an instance, or
// on a folder made for it): the instance's files are made or kept.
TEST(CreateInstance, TakesTheCallersOwnFolderAgain) {
    zurtest::TempDir dir;
    const std::string inst = dir.file("inst");
    ASSERT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
    ASSERT_EQ(runZuradm({"catalog", "A", "B"}, inst).exitCode, 0);
    const ProcessResult again = runZuradm({"create-instance", inst}, inst);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(zurtest::readFile(inst + "/dbdir"), "# alias database node product\nA B - SQL09074\n");
    struct stat st;
    for (const char* sub : {"", "/databases", "/bnd", "/msg"}) {
        ASSERT_EQ(lstat((inst + sub).c_str(), &st), 0) << sub;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
        EXPECT_EQ(st.st_mode & 0022, 0u) << sub << ": a folder others may write";
    }
    EXPECT_TRUE(zurtest::fileExists(inst + "/msg/zursql.mo"));
}

// ---- the database file -----------------------------------------------------------

// A link at the new database's file name (planted by uid 65534 while the
// folder was open to every user, or a link to a file of root), a FIFO or
// another user's file is refused by create-db: the link and its target stay
// as they were.  (A database folder that others may still write is refused
// as a whole: InstanceFolderTest.)
TEST(DatabaseFile, CreateRefusesWhatIsPlantedAtItsName) {
    NEEDS_ROOT();
    const std::vector<Case> cases = {
        {"link to another user's file", "link", "a symbolic link"},
        {"link to root's own file", "root-link", "a symbolic link"},
        {"FIFO", "fifo", "not a regular file"},
        {"another user's file", "file", "another user's file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        zurtest::TempDir rootOnly;
        const std::string inst = dir.file("inst");
        ASSERT_EQ(runZuradm({"create-instance", inst}, inst).exitCode, 0);
        // The database's folder made beforehand and opened to every user.
        const std::string folder = inst + "/databases/NEWDB";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // so that uid 65534 reaches the folder
        const std::string name = folder + "/NEWDB.db";
        const std::string victim = folder + "/victim";
        const std::string rootFile = rootOnly.file("secret.db");
        const std::string kind = c.kind;
        zurtest::writeFile(rootFile, kPlanted);
        ASSERT_EQ(plant(c, name, victim, rootFile), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const ProcessResult r = runZuradm({"create-db", "NEWDB"}, inst);
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("SQL1032N  The database manager is not started (databases/NEWDB/NEWDB.db: ") +
                             c.reason + ").  SQLSTATE=57019\n");
        if (kind == "root-link") {
            EXPECT_EQ(zurtest::readFile(rootFile), kPlanted);
            EXPECT_EQ(entries(rootOnly.path()), std::vector<std::string>{"secret.db"});
        } else {
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
        }
        EXPECT_FALSE(zurtest::fileExists(name + "-wal"));
        EXPECT_EQ(zurtest::readFile(inst + "/dbdir"), "# alias database node product\n");
    }
}

// What takes the place of an existing database file (planted by uid 65534
// while the database folder was open to every user: a link to a database of
// root, a FIFO) is never opened: a connection fails at once naming it, and
// the database behind the link is not written.  Its own file in a folder it
// may still write is not reached either: the folder is refused.
TEST(DatabaseFile, ConnectionRefusesWhatTakesThePlaceOfTheDatabaseFile) {
    NEEDS_ROOT();
    const std::vector<Case> cases = {
        {"link to root's database", "root-link", "DB.db: a symbolic link"},
        {"FIFO", "fifo", "DB.db: not a regular file"},
        {"another user's file", "file", "databases/DB: others than its owner may write it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        inst.createDatabase("OTHER");
        const std::string folder = inst.path() + "/databases/DB";
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        ASSERT_EQ(chmod(inst.path().c_str(), 0755), 0);
        const std::string name = folder + "/DB.db";
        const std::string victim = folder + "/victim";
        const std::string target = inst.path() + "/databases/OTHER/OTHER.db";
        ASSERT_EQ(std::rename(name.c_str(), (inst.path() + "/kept.db").c_str()), 0);
        const std::string kind = c.kind;
        ASSERT_EQ(plant(c, name, victim, target), 0);
        if (kind != "file") {
            ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        }
        const std::string before = zurtest::readFile(target);
        const ProcessResult r = runZuradm({"sql", "DB"}, inst.path(), "CREATE TABLE APP.T (K INTEGER)");
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("connect failed: SQL1032N  The database manager is not started (") +
                             c.reason + ").  SQLSTATE=57019\n");
        if (kind == "root-link") {
            EXPECT_EQ(zurtest::readFile(target), before);
            EXPECT_EQ(runZuradm({"show", "OTHER", "APP"}, inst.path()).out, "");
        } else {
            EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
        }
    }
}

// ---- the files read from the instance -----------------------------------------

// What uid 65534 plants at a file the stand-in reads from an instance folder
// that every user may write (a FIFO, a link to its own file, a link to a file
// of root, its own file) is refused: the command ends at once naming the
// file and why, and nothing is written into the planted file or a target.
TEST(InstanceFiles, ReadsRefuseWhatAnotherUserPlants) {
    NEEDS_ROOT();
    // How each command reports the refusal (why: "<file>: <reason>").
    enum class Says { directory, connection, connect, bindFile };
    struct File {
        const char* file;                  // below the instance folder
        std::vector<std::string> command;  // the zuradm command that reads it
        Says says;
    };
    const std::vector<File> files = {
        {"partitions", {"sql", "DB"}, Says::connection},
        {"dbdir", {"sql", "DB"}, Says::directory},
        {"databases/DB/db.cfg", {"sql", "DB"}, Says::connection},
        {"faults", {"bind", "DB", "p.bnd"}, Says::connect},
        {"faults", {"sql", "DB"}, Says::connection},
        {"bnd/p.bnd", {"bind", "DB", "p.bnd"}, Says::bindFile},
    };
    auto message = [](Says says, const std::string& why) -> std::string {
        const std::string sql1032 = "SQL1032N  The database manager is not started (" + why + ").  SQLSTATE=57019\n";
        switch (says) {
            case Says::directory: return "zuradm: " + why + "\n";
            case Says::connection: return "connect failed: " + sql1032;
            case Says::connect: return sql1032;
            case Says::bindFile: return "SQL0031N  The file \"" + why + "\" cannot be opened.  SQLSTATE=58030\n";
        }
        return "";
    };
    const std::vector<Case> kinds = {{"FIFO", "fifo", "not a regular file"},
                                     {"link to another user's file", "link", "a symbolic link"},
                                     {"link to root's file", "root-link", "a symbolic link"},
                                     {"another user's file", "file", "another user's file"}};
    for (const auto& f : files) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(f.file) + ": " + k.name);
            zurtest::TempInstance inst;
            inst.createDatabase("DB");
            zurtest::writeFile(inst.path() + "/bnd/p.bnd", "ZURBND 1\nPACKAGE NULLID P ABCDEFGH\n");
            zurtest::TempDir rootOnly;
            const std::string name = inst.path() + "/" + f.file;
            const std::string folder = name.substr(0, name.rfind('/'));
            const std::string base = name.substr(name.rfind('/') + 1);
            // The instance folder shared with uid 65534's group (every
            // user's write is refused there, sticky bit or not); the
            // folders below it open to every user with the sticky bit.
            ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
            if (folder != inst.path()) {
                ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
            }
            // The instance's own file at that name gives way to the planted one.
            if (zurtest::fileExists(name)) {
                ASSERT_EQ(std::rename(name.c_str(), rootOnly.file("own").c_str()), 0);
            }
            const std::string victim = folder + "/victim";
            const std::string rootFile = rootOnly.file("secret");
            const std::string secret = "0 secrethost 0\n";
            const std::string kind = k.kind;
            zurtest::writeFile(rootFile, secret);
            ASSERT_EQ(plant(k, name, victim, rootFile), 0);
            const ProcessResult r = runZuradm(f.command, inst.path());
            EXPECT_EQ(r.termSignal, 0);
            EXPECT_EQ(r.exitCode, 1);
            // A bind file is named by its path, the instance's files by their
            // name; a database folder that others may write is refused whole.
            const bool databaseFolder = std::string(f.file).rfind("databases/", 0) == 0;
            EXPECT_EQ(r.err, message(f.says, databaseFolder ? "databases/DB: others than its owner may write it"
                                                            : (f.says == Says::bindFile ? name : base) + ": " +
                                                                  k.reason));
            EXPECT_EQ(r.err.find("secrethost"), std::string::npos);
            if (kind == "root-link") {
                EXPECT_EQ(zurtest::readFile(rootFile), secret);
            } else {
                EXPECT_EQ(zurtest::plantedChange(name, victim, kind, kPlanted), "");
            }
        }
    }
}

// The users file decides who may connect with a user and password: one that
// uid 65534 plants in an instance folder every user may write (its own file
// without users, a link to such a file, a FIFO) is refused, and every
// CONNECT with a user then fails naming it instead of taking the instance as
// one without users (which would let any password pass); zuradm user does
// not write over it.
TEST(InstanceFiles, ARefusedUsersFileFailsEveryConnectWithAUser) {
    NEEDS_ROOT();
    const char kNoUsers[] = "# user salt pbkdf2-sha256\n";
    struct Kind {
        const char* kind;
        const char* reason;
    };
    for (const Kind& k : std::vector<Kind>{{"file", "another user's file"},
                                           {"link", "a symbolic link"},
                                           {"fifo", "not a regular file"}}) {
        SCOPED_TRACE(k.kind);
        zurtest::TempInstance inst;
        inst.createDatabase("DB");
        ProcessResult r = runZuradm({"user", "alice"}, inst.path(), "right\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string name = inst.path() + "/users";
        const std::string victim = inst.path() + "/victim";
        ASSERT_EQ(unlink(name.c_str()), 0);
        ASSERT_EQ(zurtest::shareWithOtherUsersGroup(inst.path()), 0);
        ASSERT_EQ(zurtest::plantAsOtherUser(name, victim, k.kind, kNoUsers), 0);
        const std::string why = std::string("users: ") + k.reason;
        esql::Module m;
        for (const char* password : {"wrong", "right"}) {
            const sqlca ca = m.connect("DB", "ALICE", password);
            EXPECT_EQ(ca.sqlcode, -1032) << password;
            EXPECT_EQ(std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml)), why) << password;
        }
        r = runZuradm({"user", "bob"}, inst.path(), "secret\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "SQL1032N  The database manager is not started (" + why + ").  SQLSTATE=57019\n");
        EXPECT_EQ(zurtest::plantedChange(name, victim, k.kind, kNoUsers), "");
    }
}

}  // namespace
