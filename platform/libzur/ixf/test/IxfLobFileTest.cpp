// IxfLobFileTest.cpp - LOB values in LOB files: names round-robin over the
// LOB paths, numbering across base names as the load utility's clean-up
// expects, reading them back, and missing or damaged LOB files.
#include "IxfTestTables.h"

#include "ZurTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

namespace {

using namespace ixftest;
using zurixf::IxfErrc;

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

// The load utility's removal of LOB files: file number n from 1 under the
// first base name, p cycling over the paths whether or not a removal worked,
// the next base name (numbered from 000) after 999, and giving up after one
// more failure in a row than there are paths.
void cleanUpLikeTheLoadUtility(const std::vector<std::string>& paths, const std::vector<std::string>& bases) {
    unsigned n = 1, f = 0;
    size_t b = 0, p = 0;
    while (b < bases.size()) {
        char number[8];
        std::snprintf(number, sizeof number, "%-1.3d", n);
        std::string name = paths[p] + bases[b] + "." + number;
        if (std::remove(name.c_str()) == 0) {
            if (n == 999) {
                ++b;
                n = 0;
            } else {
                ++n;
            }
            f = 0;
        } else {
            ++f;
        }
        p = (p + 1) % paths.size();
        if (f > paths.size())
            break;
    }
}

// Write options of the older form: every LOB value in a file of its own.
zurixf::IxfWriteOptions oneLobAFile(const std::vector<std::string>& paths, const std::vector<std::string>& bases) {
    zurixf::IxfWriteOptions o{true, paths, bases};
    o.lobFileBytes = 0;
    return o;
}

std::vector<std::string> namesWritten(const zurixf::IxfWriter& w) {
    std::vector<std::string> out;
    for (uint64_t k = 0; k < w.lobFilesWritten(); ++k)
        out.push_back(w.lobFileName(k));
    return out;
}

class IxfLobFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(dir.file("a").c_str(), 0700);
        mkdir(dir.file("b").c_str(), 0700);
        paths = {dir.file("a") + "/", dir.file("b") + "/"};
    }
    zurtest::TempDir dir;
    std::vector<std::string> paths;
};

TEST_F(IxfLobFileTest, FilesGoRoundRobinOverThePaths) {
    const std::vector<IxfColumn> columns = {col("ID", 496), col("L1", 405), col("L2", 409)};
    const std::vector<Row> rows = {{I(1), B("first"), B("second")},
                                   {I(2), N(), B(std::string(100000, 'z'))},
                                   {I(3), B(std::string("\0\1\2", 3)), B("")},
                                   {I(4), B("sixth"), B("seventh")}};
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", columns, oneLobAFile(paths, {"LOBS"})).ok());
    for (const Row& r : rows)
        ASSERT_TRUE(w.appendRow(r).ok());
    ASSERT_TRUE(w.close().ok());

    const std::string a = paths[0], b = paths[1];
    EXPECT_EQ(namesWritten(w), (std::vector<std::string>{a + "LOBS.001", b + "LOBS.002", a + "LOBS.003",
                                                             b + "LOBS.004", a + "LOBS.005", b + "LOBS.006",
                                                             a + "LOBS.007"}));
    EXPECT_EQ(filesIn(dir.file("a")), (std::set<std::string>{"LOBS.001", "LOBS.003", "LOBS.005", "LOBS.007"}));
    EXPECT_EQ(filesIn(dir.file("b")), (std::set<std::string>{"LOBS.002", "LOBS.004", "LOBS.006"}));
    EXPECT_EQ(zurtest::readFile(a + "LOBS.001"), "first");
    EXPECT_EQ(zurtest::readFile(b + "LOBS.002"), "second");
    EXPECT_EQ(zurtest::readFile(a + "LOBS.003"), std::string(100000, 'z'));
    EXPECT_EQ(zurtest::readFile(a + "LOBS.005"), "");

    struct Case {
        const char* name;
        std::vector<std::string> lobPaths;
    } cases[] = {{"paths as written", paths}, {"paths in the other order", {paths[1], paths[0]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> back;
        zurixf::IxfStatus s = readTable(dir.file("t.ixf"), back, nullptr, {c.lobPaths});
        ASSERT_EQ(s.code(), IxfErrc::endOfData) << s.message();
        expectSameRows(rows, back);
    }
}

TEST_F(IxfLobFileTest, NumberingCarriesOnUnderTheNextBaseNameAndTheCleanUpFindsAll) {
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", {col("L", 404)}, oneLobAFile(paths, {"A", "B"})).ok());
    for (int i = 0; i < 1003; ++i)
        ASSERT_TRUE(w.appendRow({B(std::to_string(i))}).ok());
    ASSERT_TRUE(w.close().ok());
    const std::vector<std::string> files = namesWritten(w);
    ASSERT_EQ(files.size(), 1003u);
    EXPECT_EQ(files[0], paths[0] + "A.001");
    EXPECT_EQ(files[997], paths[1] + "A.998");
    EXPECT_EQ(files[998], paths[0] + "A.999");
    EXPECT_EQ(files[999], paths[1] + "B.000");
    EXPECT_EQ(files[1000], paths[0] + "B.001");
    EXPECT_EQ(files[1002], paths[0] + "B.003");
    std::vector<Row> back;
    ASSERT_EQ(readTable(dir.file("t.ixf"), back, nullptr, {paths}).code(), IxfErrc::endOfData);
    ASSERT_EQ(back.size(), 1003u);
    EXPECT_EQ(back[1002][0].bytes(), "1002");

    cleanUpLikeTheLoadUtility(paths, {"A", "B"});
    EXPECT_TRUE(filesIn(dir.file("a")).empty());
    EXPECT_TRUE(filesIn(dir.file("b")).empty());
}

// Values packed into LOB files: each file takes values until the next would
// take it beyond the limit (a larger value gets a file to itself), the files
// go round-robin over the paths and under the base names as the clean-up
// looks for them, and each cell names file, offset and length.
TEST_F(IxfLobFileTest, ValuesArePackedIntoFewFilesThatTheCleanUpFindsAll) {
    zurixf::IxfWriteOptions o{true, paths, {"P"}};
    o.lobFileBytes = 10;
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(dir.file("t.ixf"), "T", {col("ID", 496), col("L", 405)}, o).ok());
    const std::vector<Row> rows = {{I(1), B("aaaa")}, {I(2), N()},          {I(3), B("bbbbbb")},
                                   {I(4), B("c")},    {I(5), B("0123456789AB")}, {I(6), B("")},
                                   {I(7), B("dd")}};
    for (const Row& r : rows)
        ASSERT_TRUE(w.appendRow(r).ok());
    ASSERT_TRUE(w.close().ok());
    EXPECT_EQ(namesWritten(w), (std::vector<std::string>{paths[0] + "P.001", paths[1] + "P.002", paths[0] + "P.003",
                                                         paths[1] + "P.004"}));
    EXPECT_EQ(zurtest::readFile(paths[0] + "P.001"), "aaaabbbbbb");
    EXPECT_EQ(zurtest::readFile(paths[1] + "P.002"), "c");
    EXPECT_EQ(zurtest::readFile(paths[0] + "P.003"), "0123456789AB");
    EXPECT_EQ(zurtest::readFile(paths[1] + "P.004"), "dd");
    const std::string ixf = zurtest::readFile(dir.file("t.ixf"));
    for (const char* ref : {"P.001.0.4/", "P.001.4.6/", "P.002.0.1/", "P.003.0.12/", "P.004.0.0/", "P.004.0.2/"})
        EXPECT_NE(ixf.find(ref), std::string::npos) << ref;
    std::vector<Row> back;
    ASSERT_EQ(readTable(dir.file("t.ixf"), back, nullptr, {paths}).code(), IxfErrc::endOfData);
    expectSameRows(rows, back);

    cleanUpLikeTheLoadUtility(paths, {"P"});
    EXPECT_TRUE(filesIn(dir.file("a")).empty());
    EXPECT_TRUE(filesIn(dir.file("b")).empty());
}

// The same rows written packed and one value a file read back the same.
TEST_F(IxfLobFileTest, PackedAndOneLobAFileReadTheSame) {
    const std::vector<IxfColumn> columns = {col("ID", 496), col("C", 409), col("B", 405)};
    std::vector<Row> rows;
    for (int i = 1; i <= 50; ++i)
        rows.push_back({I(i), i % 3 ? N() : B(std::string(static_cast<size_t>(i * 7), 'x')),
                        B(std::string(static_cast<size_t>(i), static_cast<char>(i)))});
    mkdir(dir.file("c").c_str(), 0700);
    const std::vector<std::string> other = {dir.file("c") + "/"};
    writeTable(dir.file("packed.ixf"), columns, rows, {true, paths, {"K"}});
    writeTable(dir.file("single.ixf"), columns, rows, oneLobAFile(other, {"S"}));
    EXPECT_EQ(filesIn(dir.file("a")), (std::set<std::string>{"K.001"}));
    EXPECT_EQ(filesIn(dir.file("c")).size(), 66u);
    std::vector<Row> packed, single;
    ASSERT_EQ(readTable(dir.file("packed.ixf"), packed, nullptr, {paths}).code(), IxfErrc::endOfData);
    ASSERT_EQ(readTable(dir.file("single.ixf"), single, nullptr, {other}).code(), IxfErrc::endOfData);
    expectSameRows(rows, packed);
    expectSameRows(rows, single);
}

// A symbolic link at a LOB file's name is neither written nor read through.
TEST_F(IxfLobFileTest, LobFilesAreNeverOpenedThroughALink) {
    zurtest::writeFile(dir.file("secret"), "keep");
    ASSERT_EQ(::symlink(dir.file("secret").c_str(), (paths[0] + "W.001").c_str()), 0);
    zurixf::IxfWriter w;
    ASSERT_TRUE(w.open(dir.file("w.ixf"), "T", {col("L", 405)}, {true, paths, {"W"}}).ok());
    zurixf::IxfStatus s = w.appendRow({B("data")});
    EXPECT_EQ(s.code(), IxfErrc::ioError) << s.message();
    w.discard();
    EXPECT_EQ(zurtest::readFile(dir.file("secret")), "keep");

    writeTable(dir.file("r.ixf"), {col("L", 405)}, {{B("data")}}, {true, {paths[1]}, {"R"}});
    ASSERT_EQ(std::rename((paths[1] + "R.001").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("moved").c_str(), (paths[1] + "R.001").c_str()), 0);
    std::vector<Row> back;
    s = readTable(dir.file("r.ixf"), back, nullptr, {{paths[1]}});
    EXPECT_EQ(s.code(), IxfErrc::ioError) << s.message();
    EXPECT_NE(s.message().find("cannot open LOB file " + paths[1] + "R.001"), std::string::npos) << s.message();
    EXPECT_TRUE(back.empty());
}

// A table read back by name from a folder that others may write: another
// user may have put its own file at the IXF file's or a LOB file's name, so
// only a file of this user (or root) is read there; the same files in a
// folder that only its owner writes are read whoever owns them.
TEST_F(IxfLobFileTest, AnotherUsersFileIsNotReadFromAFolderOthersMayWrite) {
    ZUR_SKIP_UNLESS_ROOT();
    const std::string shared = dir.file("shared") + "/";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::vector<std::string> lobs = {shared};
    const std::vector<Row> rows = {{I(1), B("one")}};
    writeTable(shared + "t.ixf", {col("ID", 496), col("L", 405)}, rows, {true, lobs, {"L"}});
    struct Case {
        const char* owned;  // the file given to uid 65534
        std::string failure;
    } cases[] = {
        {"t.ixf", "cannot open " + shared + "t.ixf: a file of another user in a folder that others may write"},
        {"L.001", "cannot open LOB file " + shared + "L.001: a file of another user in a folder that others may write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owned);
        const std::string file = shared + c.owned;
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        std::vector<Row> back;
        zurixf::IxfStatus s = readTable(shared + "t.ixf", back, nullptr, {lobs});
        EXPECT_EQ(s.code(), IxfErrc::ioError) << s.message();
        EXPECT_NE(s.message().find(c.failure), std::string::npos) << s.message();
        EXPECT_TRUE(back.empty());
        // Only its owner writes the folder now: the same file is read.
        ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
        back.clear();
        EXPECT_EQ(readTable(shared + "t.ixf", back, nullptr, {lobs}).code(), IxfErrc::endOfData);
        expectSameRows(rows, back);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    }
}

TEST_F(IxfLobFileTest, RefusesALobWhenTheBaseNamesAreUsedUp) {
    zurixf::IxfWriter w;
    ASSERT_TRUE(
        w.open(dir.file("t.ixf"), "T", {col("ID", 496), col("L", 405)}, oneLobAFile({paths[0]}, {"ONLY"})).ok());
    for (int i = 1; i <= 999; ++i)
        ASSERT_TRUE(w.appendRow({I(i), B("x")}).ok());
    ASSERT_TRUE(w.appendRow({I(1000), N()}).ok());  // a NULL needs no file
    zurixf::IxfStatus s = w.appendRow({I(1001), B("y")});
    EXPECT_EQ(s.code(), IxfErrc::lobNamesExhausted);
    EXPECT_EQ(s.message(), "row 1001, column 2 (L): the LOB file base names are used up after 999 LOB files");
    ASSERT_TRUE(w.close().ok());
    EXPECT_EQ(filesIn(dir.file("a")).size(), 999u);
    std::vector<Row> back;
    ASSERT_EQ(readTable(dir.file("t.ixf"), back, nullptr, {{paths[0]}}).code(), IxfErrc::endOfData);
    EXPECT_EQ(back.size(), 1000u);
}

TEST_F(IxfLobFileTest, WithoutLobPathsTheReaderLooksBesideTheFile) {
    writeTable(dir.file("a/t.ixf"), {col("L", 408)}, {{B("beside")}}, {true, {paths[0]}, {"L"}});
    std::vector<Row> back;
    ASSERT_EQ(readTable(dir.file("a/t.ixf"), back).code(), IxfErrc::endOfData);
    expectSameRows({{B("beside")}}, back);
}

TEST_F(IxfLobFileTest, MissingOrDamagedLobFilesFail) {
    const std::vector<IxfColumn> columns = {col("ID", 496), col("L", 405)};
    const std::vector<Row> rows = {{I(1), B("one")}, {I(2), B("two")}, {I(3), B("three")}};
    struct Case {
        const char* name;
        std::function<void()> spoil;
        IxfErrc code;
        std::string message;
        size_t rowsBefore;
    } cases[] = {
        {"a file removed", [&] { std::remove((paths[1] + "LOBS.002").c_str()); }, IxfErrc::lobFileMissing,
         "row 2, column 2 (L): LOB file LOBS.002 is in none of the LOB paths", 1},
        {"a file cut short", [&] { EXPECT_EQ(truncate((paths[0] + "LOBS.003").c_str(), 2), 0); }, IxfErrc::lobFileBad,
         "row 3, column 2 (L): LOB file " + paths[0] + "LOBS.003 holds 2 bytes; the cell asks for 5 bytes from offset 0",
         2},
        {"a reference that leaves the LOB path",
         [&] {
             std::string f = zurtest::readFile(dir.file("t.ixf"));
             f.replace(f.find("LOBS.001"), 8, "../S.001");
             zurtest::writeFile(dir.file("t.ixf"), f);
         },
         IxfErrc::badFormat, "row 1, column 2 (L): malformed LOB file reference '../S.001.0.3/'", 0},
        {"a reference without its length",
         [&] {
             std::string f = zurtest::readFile(dir.file("t.ixf"));
             f.replace(f.find("LOBS.001.0.3/"), 13, "LOBS.001.0.x/");
             zurtest::writeFile(dir.file("t.ixf"), f);
         },
         IxfErrc::badFormat, "row 1, column 2 (L): malformed LOB file reference 'LOBS.001.0.x/'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("a"));
        std::filesystem::remove_all(dir.file("b"));
        mkdir(dir.file("a").c_str(), 0700);
        mkdir(dir.file("b").c_str(), 0700);
        writeTable(dir.file("t.ixf"), columns, rows, oneLobAFile(paths, {"LOBS"}));
        c.spoil();
        std::vector<Row> back;
        zurixf::IxfStatus s = readTable(dir.file("t.ixf"), back, nullptr, {paths});
        EXPECT_EQ(s.code(), c.code);
        EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
        EXPECT_EQ(back.size(), c.rowsBefore);
    }
}

}  // namespace

namespace {

// The data file and the LOB files hold a table's contents: whatever the
// umask, only the owner may read them, a file left by an earlier run is made
// private again, and a symbolic link planted at a name is not followed.
TEST_F(IxfLobFileTest, DataAndLobFilesAreOwnerOnly) {
    const std::vector<IxfColumn> columns = {col("ID", 496), col("L", 405)};
    for (mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        mode_t old = ::umask(mask);
        zurtest::writeFile(paths[0] + "LOBS.001", "old");
        ASSERT_EQ(::chmod((paths[0] + "LOBS.001").c_str(), 0644), 0);
        writeTable(dir.file("t.ixf"), columns, {{I(1), B("one")}, {I(2), B("two")}}, oneLobAFile(paths, {"LOBS"}));
        ::umask(old);
        for (const std::string& f : {dir.file("t.ixf"), paths[0] + "LOBS.001", paths[1] + "LOBS.002"}) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
        }
        std::remove(dir.file("t.ixf").c_str());
    }

    zurtest::writeFile(dir.file("elsewhere"), "keep");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link.ixf").c_str()), 0);
    zurixf::IxfWriter w;
    zurixf::IxfStatus s = w.open(dir.file("link.ixf"), "T", columns, {});
    EXPECT_EQ(s.code(), IxfErrc::ioError) << s.message();
    EXPECT_EQ(zurtest::readFile(dir.file("elsewhere")), "keep");
}

}  // namespace
