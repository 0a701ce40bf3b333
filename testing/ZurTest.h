// ZurTest.h - helpers shared by the tests of every component.
//
// A test that needs files gets a private temporary folder (removed at the end
// of the test), runs the project's programs with runProcess() exactly as
// their callers do (arguments, environment, standard input, exit status) and
// compares what they wrote byte for byte with expectSameText().
#ifndef ZUR_TESTING_ZURTEST_H
#define ZUR_TESTING_ZURTEST_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zurtest {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes.  Parallel tests never share one.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;     // exit status when the process exited normally
    int termSignal = 0;    // the signal that ended it, or 0
    std::string out;       // all it wrote to standard output
    std::string err;       // all it wrote to standard error
};

struct ProcessOptions {
    std::string stdinText;                        // written to its standard input, then closed
    std::map<std::string, std::optional<std::string>> env;  // set (or unset, with nullopt)
    std::string workDir;                          // empty: the test's own
    int timeoutSeconds = 120;                     // killed with SIGKILL after this
};

// Runs program with args (args[0] is the program path) and waits for it.
ProcessResult runProcess(const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The path of a program or library built in this tree, from the build folder
// root (for example "kiv/load/kivload").
std::string buildPath(const std::string& relative);
std::string sourcePath(const std::string& relative);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

}  // namespace zurtest

#endif
