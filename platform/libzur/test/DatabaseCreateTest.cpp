// DatabaseCreateTest.cpp - what create-instance and create-db make, whoever
// else runs at the same time: the group of every folder and file made in an
// instance is one the caller belongs to (an instance made inside a
// set-group-id folder of a group the caller is no member of gets the
// caller's own group), and of eight create-db of one name at once, one
// makes the database and every other is told it exists.
//
// Runs as root (a folder of another group, supplementary groups set in the
// test's own process, which runs this test alone).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZurTest.h"
#include "ZuradmRun.h"

namespace {

using zurtest::ProcessResult;
using zuradmtest::runZuradm;

// A group that root is no member of unless a test makes it one.
constexpr gid_t kOtherGroup = 65534;

// The caller's supplementary groups, set for a scope and put back after.
class SupplementaryGroups {
public:
    explicit SupplementaryGroups(const std::vector<gid_t>& groups) {
        const int n = getgroups(0, nullptr);
        saved_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (n > 0) saved_.resize(static_cast<size_t>(getgroups(n, saved_.data())));
        set_ = setgroups(groups.size(), groups.data()) == 0;
    }
    ~SupplementaryGroups() { (void)setgroups(saved_.size(), saved_.data()); }
    bool set() const { return set_; }

private:
    std::vector<gid_t> saved_;
    bool set_ = false;
};

bool callerIn(gid_t group) {
    if (getegid() == group) return true;
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    for (gid_t g : groups)
        if (g == group) return true;
    return false;
}

// Every entry of the tree under root (root itself as "."): its mode bits and
// its group, by its path relative to root.
std::map<std::string, std::pair<mode_t, gid_t>> treeOf(const std::string& root) {
    std::map<std::string, std::pair<mode_t, gid_t>> entries;
    struct stat st {};
    if (lstat(root.c_str(), &st) == 0) entries["."] = {st.st_mode & 07777, st.st_gid};
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (lstat(e.path().c_str(), &st) != 0) continue;
        entries[std::filesystem::relative(e.path(), root).string()] = {st.st_mode & 07777, st.st_gid};
    }
    return entries;
}

// An instance made inside a folder of group kOtherGroup that has the
// set-group-id bit (the sticky bit too, which the folder rule asks of a
// folder every user may write): mkdir hands that group on to the instance
// folder and every folder made below it.  Cases: root no member of it (the
// folders and files made get root's own group), root a member of it (they
// keep it: the instance folder's group, shared on purpose), and an instance
// an earlier build made there, whose instance folder and databases/ still
// carry the other group and the bit (create-db gives the database's folder
// and files root's own group).  Every folder and file of the instance is
// checked, with its exact mode.
TEST(DatabaseCreate, EveryFolderAndFileOfAnInstanceHasAGroupOfTheCallers) {
    ZUR_SKIP_UNLESS_ROOT();
    if (callerIn(kOtherGroup)) GTEST_SKIP() << "root is a member of group " << kOtherGroup;
    const struct {
        const char* name;
        bool member;
        bool earlierInstance;
        gid_t expected;
    } cases[] = {
        {"no member", false, false, 0},
        {"a member", true, false, kOtherGroup},
        {"no member, an earlier build's instance", false, true, 0},
    };
    const mode_t mask = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zurtest::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string pub = dir.file("pub"), inst = pub + "/inst";
        ASSERT_EQ(mkdir(pub.c_str(), 0755), 0);
        ASSERT_EQ(chown(pub.c_str(), 0, kOtherGroup), 0);
        ASSERT_EQ(chmod(pub.c_str(), 03777), 0);
        {
            SupplementaryGroups groups(c.member ? std::vector<gid_t>{kOtherGroup} : std::vector<gid_t>{});
            ASSERT_TRUE(groups.set());
            ProcessResult r = runZuradm({"create-instance", inst}, inst);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            if (c.earlierInstance) {
                for (const std::string& folder : {inst, inst + "/databases"}) {
                    ASSERT_EQ(chown(folder.c_str(), 0, kOtherGroup), 0);
                    ASSERT_EQ(chmod(folder.c_str(), 02755), 0);
                }
            }
            r = runZuradm({"create-db", "DB"}, inst);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            r = runZuradm({"sql", "DB", "-"}, inst, "CREATE TABLE APP.T (A INT);INSERT INTO APP.T VALUES (1)");
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        // Each entry with the mode and group it must have: folders made in
        // a set-group-id folder keep the bit (with a group of the caller's,
        // it hands on nothing foreign).
        const gid_t earlier = c.earlierInstance ? kOtherGroup : c.expected;
        const std::map<std::string, std::pair<mode_t, gid_t>> expected = {
            {".", {02755, earlier}},
            {"bnd", {02755, c.expected}},
            {"msg", {02755, c.expected}},
            {"msg/zursql.mo", {0644, c.expected}},
            {"msg/zurkiv.mo", {0644, c.expected}},
            {"dbdir", {0644, c.expected}},
            {"instance.lock", {0600, c.expected}},
            {"writers.lock", {0600, c.expected}},
            {"databases", {02755, earlier}},
            {"databases/DB", {02755, c.expected}},
            {"databases/DB/DB.db", {0660, c.expected}},
            {"databases/DB/DB.db-wal", {0660, c.expected}},
            {"databases/DB/DB.db-shm", {0660, c.expected}},
            {"databases/DB/connect.lock", {0640, c.expected}},
            {"databases/DB/db.cfg", {0644, c.expected}},
        };
        const auto made = treeOf(inst);
        for (const auto& [path, want] : expected) {
            SCOPED_TRACE(path);
            const auto at = made.find(path);
            ASSERT_NE(at, made.end());
            EXPECT_EQ(at->second.first, want.first) << std::oct << at->second.first;
            EXPECT_EQ(at->second.second, want.second);
        }
        // Nothing else is made, so nothing escapes the table above.
        for (const auto& [path, got] : made) EXPECT_EQ(expected.count(path), 1u) << path;
    }
    umask(mask);
}

// A user's instance shared through its group, as an administrator shares
// it (chgrp of the instance folder, no set-group-id bit): uid 65534, a
// member of that group, makes a database.  The database file takes the
// instance folder's group, and so do the files SQLite and the connection
// make beside it (as another user than root SQLite leaves -wal and -shm
// the group a new file gets, the user's own): whoever the group lets read
// the database can open its -wal and -shm too.
TEST(DatabaseCreate, AUsersDatabaseFilesTakeTheInstanceGroupAllAlike) {
    ZUR_SKIP_UNLESS_ROOT();
    constexpr uid_t kUser = 65534;
    constexpr gid_t kShared = 100;
    if (getgrgid(kShared) == nullptr) GTEST_SKIP() << "no group " << kShared;
    zurtest::OtherUserRun other(kUser, kOtherGroup);
    if (!other.unavailable().empty()) GTEST_SKIP() << other.unavailable();
    zurtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string inst = dir.file("inst");
    const mode_t mask = umask(022);
    ProcessResult r = runZuradm({"create-instance", inst}, inst);
    umask(mask);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst))
        ASSERT_EQ(lchown(e.path().c_str(), kUser, kOtherGroup), 0) << e.path();
    ASSERT_EQ(chown(inst.c_str(), kUser, kShared), 0);
    ASSERT_EQ(other.unreachable(inst), "");
    zurtest::TempDir out;
    ASSERT_EQ(chmod(out.path().c_str(), 01777), 0);
    const std::string errFile = out.file("err");
    const std::string zuradm = other.program("platform/libzur/zuradm");
    const int status = zurtest::runInChild([&] {
        const gid_t groups[] = {kShared};
        if (setgroups(1, groups) != 0 || setgid(kOtherGroup) != 0 || setuid(kUser) != 0) return 120;
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) return 122;
        umask(022);
        setenv("ZUR_INSTANCE", inst.c_str(), 1);
        return other.exec(zuradm, {zuradm, "create-db", "DB"});
    });
    EXPECT_EQ(status, 0) << zurtest::readFile(errFile);
    const std::string folder = inst + "/databases/DB/";
    const struct {
        const char* name;
        mode_t mode;
        gid_t group;
    } files[] = {
        {"DB.db", 0660, kShared},       {"DB.db-wal", 0660, kShared}, {"DB.db-shm", 0660, kShared},
        {"connect.lock", 0640, kShared}, {"db.cfg", 0644, kOtherGroup},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        struct stat st {};
        ASSERT_EQ(lstat((folder + f.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUser);
        EXPECT_EQ(st.st_mode & 07777, f.mode) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_gid, f.group);
    }
}

// Eight create-db of one name at once, many rounds: one makes the database
// (exit 0, nothing printed), and each of the others is told that it exists,
// whichever step it loses at (the look at the name, or the exclusive create
// that meets the winner's file); the database connects and the directory
// lists it once.
TEST(DatabaseCreate, OfEightCreatorsOfOneNameEachLoserIsToldItExists) {
    constexpr int kCreators = 8;
    constexpr int kRounds = 30;
    zurtest::TempInstance inst;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "S" + std::to_string(round);
        SCOPED_TRACE(name);
        std::vector<ProcessResult> results(kCreators);
        std::vector<std::thread> threads;
        for (int k = 0; k < kCreators; ++k)
            threads.emplace_back([&, k] { results[static_cast<size_t>(k)] = runZuradm({"create-db", name}, inst.path()); });
        for (auto& t : threads) t.join();
        int made = 0;
        for (const ProcessResult& r : results) {
            if (r.exitCode == 0) {
                ++made;
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "SQL1005N  The alias or database \"" + name + "\" exists already.  SQLSTATE=42710\n");
        }
        EXPECT_EQ(made, 1);
        const ProcessResult r = runZuradm({"sql", name}, inst.path(), "VALUES 1");
        EXPECT_EQ(r.out, "1\n") << r.err;
    }
    std::map<std::string, int> listed;
    std::istringstream dbdir(zurtest::readFile(inst.path() + "/dbdir"));
    for (std::string line; std::getline(dbdir, line);)
        if (!line.empty() && line[0] != '#') ++listed[line.substr(0, line.find(' '))];
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(listed["S" + std::to_string(round)], 1) << round;
    EXPECT_EQ(listed.size(), static_cast<size_t>(kRounds));
}

}  // namespace
