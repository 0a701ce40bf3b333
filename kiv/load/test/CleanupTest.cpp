// CleanupTest.cpp - file_cleanup removes exactly the work files that hold
// source data (both IXF files, both DATALINK lists and the LOB files of the
// export), looking for the LOB files on the paths in turn.
#include "kivload_files.h"
#include "kivload_lob.h"
#include "kivload_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ZurTest.h"

using namespace kivload;

namespace {

struct CleanupCase {
    const char* name;
    std::vector<std::string> paths;     // LOB path folders under the temp folder
    std::vector<std::string> bases;     // LOB file base names
    std::vector<std::string> planted;   // files created before the clean-up
    std::vector<std::string> removed;   // the files removed, in order of removal
};

std::string seq(const std::string& stem, int number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", number);
    return stem + buf;
}

std::vector<CleanupCase> cleanupCases() {
    // Files the clean-up must never touch.
    const std::vector<std::string> others = {"kivloadQ.msg", "kivaEXPTQ.msg", "kivaLOADQ.msg",
                                             "KIVAQSC3.IXF", "KIVAQSC.OUT.1"};
    std::vector<CleanupCase> cases = {
        {"noLobPathsOnlyTheDataFile", {}, {"LOBS"},
         {"KIVAQSC.IXF", "a/LOBS.001"}, {"KIVAQSC.IXF"}},
        {"missingDataFileIsNormal", {}, {}, {}, {}},
        {"twoPathsInTurnStopAfterThreeFailures", {"a/", "b/"}, {"LOBS"},
         {"KIVAQSC.IXF", "a/LOBS.001", "b/LOBS.002", "b/LOBS.004", "a/LOBS.005"},
         {"KIVAQSC.IXF", "a/LOBS.001", "b/LOBS.002"}},
        {"fileMissingOnItsPathIsFoundOnTheNext", {"a/", "b/"}, {"LOBS"},
         {"a/LOBS.001", "b/LOBS.002", "b/LOBS.003", "a/LOBS.004"},
         {"a/LOBS.001", "b/LOBS.002", "b/LOBS.003", "a/LOBS.004"}},
        {"threePathsRoundRobin", {"a/", "b/", "c/"}, {"L"},
         {"a/L.001", "b/L.002", "c/L.003", "a/L.004", "c/L.005"},
         {"a/L.001", "b/L.002", "c/L.003", "a/L.004", "c/L.005"}},
        {"onePathStopsAfterTwoFailures", {"a/"}, {"A", "B"}, {"a/A.001", "a/A.002", "a/A.004"},
         {"a/A.001", "a/A.002"}},
        {"datalinkWorkFilesGoWithTheDataFile", {"a/"}, {"L"},
         {"KIVAQSC.IXF", "KIVAQSC2.IXF", "KIVAQSC.IN", "KIVAQSC.OUT", "a/L.001"},
         {"KIVAQSC.IXF", "KIVAQSC2.IXF", "KIVAQSC.IN", "KIVAQSC.OUT", "a/L.001"}},
        {"datalinkListsWithoutDataFile", {}, {}, {"KIVAQSC.OUT"}, {"KIVAQSC.OUT"}},
    };
    for (CleanupCase& c : cases)
        c.planted.insert(c.planted.end(), others.begin(), others.end());
    // After file 999 the next base name is numbered from 000.
    CleanupCase rollover{"nextBaseNameAfter999", {"p/"}, {"L1", "L2"}, {}, {}};
    for (int i = 1; i <= 999; ++i) {
        rollover.planted.push_back(seq("p/L1.", i));
        rollover.removed.push_back(seq("p/L1.", i));
    }
    for (int i = 0; i <= 1; ++i) {
        rollover.planted.push_back(seq("p/L2.", i));
        rollover.removed.push_back(seq("p/L2.", i));
    }
    cases.push_back(rollover);
    // When the base names are used up the clean-up stops, whatever lies beyond.
    CleanupCase usedUp{"stopsWhenBaseNamesAreUsedUp", {"p/"}, {"L1"}, {"p/L1.000"}, {}};
    for (int i = 1; i <= 999; ++i) {
        usedUp.planted.push_back(seq("p/L1.", i));
        usedUp.removed.push_back(seq("p/L1.", i));
    }
    cases.push_back(usedUp);
    return cases;
}

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class FileCleanup : public ::testing::TestWithParam<CleanupCase> {
protected:
    void TearDown() override {
        if (ftrc)
            std::fclose(ftrc);
        std::free(LobPathList.entries.any);
        std::free(LobFileList.entries.any);
        resetRunState();
    }
    zurtest::TempDir dir;
};

std::set<std::string> filesUnder(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.insert(std::filesystem::relative(e.path(), root).string());
    return out;
}

// The run state of a clean-up in root: the work-file names of qualifier Q,
// set S and control server C, the trace file root/t.trc, and the LOB paths
// (under root; none: no LOB path list) and base names of the export.
void prepareRun(const std::string& root, const std::vector<std::string>& lobPaths,
                const std::vector<std::string>& baseNames) {
    apply_path = root;
    std::snprintf(app_qual, sizeof app_qual, "Q");
    std::snprintf(set_name, sizeof set_name, "S");
    std::snprintf(cntl_srvr, sizeof cntl_srvr, "C");
    init();
    ftrc = std::fopen((root + "t.trc").c_str(), "a+");
    trc = 1;
    if (!lobPaths.empty()) {
        LobPathList.kind = 'L';
        LobPathList.count = static_cast<int32_t>(lobPaths.size());
        auto* paths = static_cast<sqlu_media_entry*>(calloc(lobPaths.size(), sizeof(sqlu_media_entry)));
        for (size_t i = 0; i < lobPaths.size(); ++i)
            setLobPath(paths[i], (root + lobPaths[i]).c_str());
        LobPathList.entries.media = paths;
    }
    LobFileList.kind = 'C';
    LobFileList.count = static_cast<int32_t>(baseNames.size());
    auto* bases = static_cast<sqlu_location_entry*>(calloc(baseNames.size() + 1, sizeof(sqlu_location_entry)));
    for (size_t i = 0; i < baseNames.size(); ++i)
        setLobFile(bases[i], baseNames[i].c_str());
    LobFileList.entries.location = bases;
}

TEST_P(FileCleanup, RemovesExactlyThePlantedWorkFiles) {
    const CleanupCase& c = GetParam();
    resetRunState();
    const std::string root = dir.path() + "/";
    for (const char* sub : {"a", "b", "c", "p"})
        mkdir((root + sub).c_str(), 0755);
    for (const std::string& f : c.planted)
        zurtest::writeFile(root + f, "x");
    prepareRun(root, c.paths, c.bases);

    file_cleanup();

    std::set<std::string> expectLeft(c.planted.begin(), c.planted.end());
    for (const std::string& f : c.removed)
        expectLeft.erase(f);
    expectLeft.insert("t.trc");
    EXPECT_EQ(filesUnder(root), expectLeft);

    std::string expectTrace = "\n Start removing the tempfiles (file_cleanup)\n";
    for (const std::string& f : c.removed)
        expectTrace += (f == "KIVAQSC.IXF" || f == "KIVAQSC2.IXF" ? "  Datafile deleted: "
                        : f == "KIVAQSC.IN" || f == "KIVAQSC.OUT"  ? "  Datalink list deleted: "
                                                                   : "  Lobfile deleted: ") +
                       root + f + "\n";
    expectTrace += " Exiting file_cleanup\n\n";
    std::fflush(ftrc);
    EXPECT_EQ(zurtest::readFile(root + "t.trc"), expectTrace);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileCleanup, ::testing::ValuesIn(cleanupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// In LOB paths that every user may write (mode 1777), what uid 65534 plants
// at a LOB file's name among the run's own LOB files - not the first - is
// left in place and named in the trace, and the clean-up goes on past it:
// every own LOB file after it is removed too.
TEST(FileCleanupPlanted, GoesOnPastWhatAnotherUserPlantedAmongTheOwnLobFiles) {
    ZUR_SKIP_UNLESS_ROOT();
    const char kPlanted[] = "another user's data\n";
    struct Layout {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> own;  // the run's own LOB files, in order of removal
        std::string planted;           // between own[1] and own[2]
    };
    const Layout layouts[] = {
        {"one path", {"a/"}, {"a/L.001", "a/L.002", "a/L.004", "a/L.005"}, "a/L.003"},
        {"two paths in turn", {"a/", "b/"}, {"a/L.001", "b/L.002", "b/L.004", "a/L.005"}, "a/L.003"},
    };
    for (const Layout& l : layouts) {
        for (const std::string kind : {"fifo", "link", "rootlink", "file"}) {
            SCOPED_TRACE(std::string(l.name) + ", " + kind);
            resetRunState();
            zurtest::TempDir dir;
            const std::string root = dir.path() + "/";
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // uid 65534 passes through to the LOB paths
            for (const char* sub : {"a", "b"}) {
                ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
                ASSERT_EQ(chmod((root + sub).c_str(), 01777), 0);
            }
            for (const std::string& f : l.own)
                zurtest::writeFile(root + f, "x");
            const std::string victim = root + "a/victim";
            ASSERT_EQ(zurtest::plantAsOtherUser(root + l.planted, victim, kind, kPlanted), 0);
            prepareRun(root, l.paths, {"L"});

            file_cleanup();
            std::fclose(ftrc);
            ftrc = nullptr;

            for (const std::string& f : l.own)
                EXPECT_FALSE(zurtest::fileExists(root + f)) << f;
            EXPECT_EQ(zurtest::plantedChange(root + l.planted, victim, kind, kPlanted), "");
            std::string expectTrace = "\n Start removing the tempfiles (file_cleanup)\n";
            for (size_t i = 0; i < l.own.size(); ++i) {
                if (i == 2)
                    expectTrace += "  Not removed, not a file of this user: " + root + l.planted + "\n";
                expectTrace += "  Lobfile deleted: " + root + l.own[i] + "\n";
            }
            expectTrace += " Exiting file_cleanup\n\n";
            EXPECT_EQ(zurtest::readFile(root + "t.trc"), expectTrace);
            std::free(LobPathList.entries.any);
            std::free(LobFileList.entries.any);
            resetRunState();
        }
    }
}

TEST(FileCleanupQuiet, WithoutTracingNothingIsWritten) {
    resetRunState();
    zurtest::TempDir dir;
    apply_path = dir.path() + "/";
    init();
    zurtest::writeFile(DATAFILE, "x");
    ::testing::internal::CaptureStdout();
    file_cleanup();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(zurtest::fileExists(DATAFILE));
    resetRunState();
}

}  // namespace
