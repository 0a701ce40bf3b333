// KivloadCauseTest.cpp - the line that ends a failed kivload run names the
// system's cause: a work folder that fills up during the export.  The work
// folder is a small file system of its own (tmpfs), mounted for the test and
// unmounted after it; where none can be mounted the test is skipped and
// says why.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "KivloadEnvSupport.h"
#include "KivloadRunEnv.h"
#include "ZurTest.h"

namespace kivloadtest {
namespace {

// A tmpfs of the given size on a fresh folder; unmounted and removed when the
// object goes.  reason() says why it could not be mounted.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size) {
        path_ = dir_.file("fs");
        if (mkdir(path_.c_str(), 0755) != 0) {
            reason_ = "cannot make " + path_ + ": " + std::strerror(errno);
            return;
        }
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0) {
            reason_ = "cannot mount a tmpfs on " + path_ + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

private:
    zurtest::TempDir dir_;
    std::string path_, reason_;
    bool mounted_ = false;
};

TEST(KivloadCause, AWorkFolderThatFillsUpDuringTheExportEndsTheRunWithTheSystemsReason) {
    SmallFileSystem fs("64k");
    if (!fs.mounted()) GTEST_SKIP() << fs.reason();
    KivloadRunEnv env;
    // Rows enough that their export does not fit into the work folder.
    for (int k = 0; k < 7; ++k)
        env.sql("SRC", "INSERT INTO DEMO.ITEMS (ID, NAME, CODE, NOTE) SELECT ID + (SELECT MAX(ID) FROM DEMO.ITEMS), "
                       "NAME, CODE, NOTE FROM DEMO.ITEMS");
    KivloadArgs a = env.args();
    a.applyPath = fs.path();
    a.loadxType = "4";
    a.trc = "no";
    const zurtest::ProcessResult r = env.run(a.commandLine(), fs.path());
    const std::string messages = zurtest::readFile(fs.path() + "/kivloadDEMOQUAL.msg");
    EXPECT_EQ(r.exitCode, 108) << messages << r.err;
    // The lines from the export's return to its failure.  The client library
    // wraps the error text at 80 columns, at blanks, where the path of the
    // work folder puts them: the text is compared with its line ends taken
    // as blanks.
    const std::vector<std::string> lines = splitLines(messages);
    const auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("  INF: Return from EXPORT", 0) == 0;
    });
    ASSERT_NE(from, lines.end()) << messages;
    const auto to = std::find(from, lines.end(), " Export failed");
    ASSERT_NE(to, lines.end()) << messages;
    ASSERT_GE(to - from, 3) << messages;
    EXPECT_EQ(from[0], "  INF: Return from EXPORT: rc is -3002, sqlcode is -3002");
    EXPECT_EQ(from[1], "");
    std::string error;
    for (auto l = from + 2; l != to; ++l) error += (error.empty() ? "" : " ") + *l;
    // The file is the data file or one of the LOB files, whichever met the
    // full disk; the SQLCA's 70 bytes of tokens may cut its name.
    const std::string head = "  *** KIVLOAD ERROR ***:  SQL3002N  The system refused a write: No space left on "
                             "device. The file is \"" + fs.path() + "/KIV";
    const std::string tail = "\".  SQLSTATE=58030";
    EXPECT_EQ(error.substr(0, head.size()), head) << messages;
    ASSERT_GE(error.size(), head.size() + tail.size()) << messages;
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail) << messages;
}

}  // namespace
}  // namespace kivloadtest
