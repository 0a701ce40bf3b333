// ossFileTestEnv.h - a fresh folder and diagnostic log for file-layer tests.
//
// The folder is readable by everyone and the log folder and file writable by
// everyone, so that child processes acting as another user can still reach
// the files and leave their log records.  The default log facility writes to
// that file at level 5 for the life of the object.
#ifndef ZIDE_LINUX_TEST_OSSFILETESTENV_H
#define ZIDE_LINUX_TEST_OSSFILETESTENV_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ZurTest.h"
#include "ossLogFac.h"
#include "ossLogFileReader.h"
#include "ossParam.h"
#include "ossString.h"

namespace osstest {

const uint32_t kVersion = OSS_PARAM_VERSION;
// The user a root test process acts as.
const uint32_t kNobody = 65534;

class FileEnv {
public:
    FileEnv()
    {
        // Children that act as another user must reach the folder and append
        // to the log.
        chmod(dir_.path().c_str(), 0755);
        logDir_ = dir_.file("logs");
        mkdir(logDir_.c_str(), 0777);
        chmod(logDir_.c_str(), 0777);
        logPath_ = logDir_ + "/diag.log";
        const int fd = ::open(logPath_.c_str(), O_CREAT | O_WRONLY, 0666);
        fchmod(fd, 0666);
        ::close(fd);
        OSSLogFacOpenParam param = {};
        param.version = kVersion;
        ossSnprintf(param.path, sizeof param.path, "%s", logPath_.c_str());
        ossSnprintf(param.ident, sizeof param.ident, "zurtest");
        param.level = OSS_LOG_LEVEL_INFO;
        param.destination = OSS_LOG_DEST_FILE;
        param.permissions = 0666;
        ossLogFacOpen(&param, nullptr);
    }
    ~FileEnv() { ossLogFacClose(nullptr); }

    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& folder() const { return dir_.path(); }
    const std::string& logDir() const { return logDir_; }

    void make(const std::string& name, const std::string& content, mode_t mode = 0644) const
    {
        zurtest::writeFile(file(name), content);
        chmod(file(name).c_str(), mode);
    }

    // Empties the log file.
    void clearLog() const { (void)!truncate(logPath_.c_str(), 0); }

    // The failure records in the log, without those of the self-diagnosis.
    std::vector<LogRecord> records() const
    {
        const osstest::LogFile log = osstest::parseLogFile(zurtest::readFile(logPath_));
        EXPECT_EQ(log.error, "");
        std::vector<LogRecord> out;
        for (const LogRecord& r : log.records) {
            if (r.function.rfind("ossError", 0) != 0) {
                out.push_back(r);
            }
        }
        return out;
    }

    // The functions and probes of those records, in order.
    std::vector<std::pair<std::string, uint32_t>> probes() const
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (const LogRecord& r : records()) {
            out.emplace_back(r.function, r.probe);
        }
        return out;
    }

    // Every record in the log, those of the self-diagnosis included.
    std::vector<LogRecord> allRecords() const
    {
        const osstest::LogFile log = osstest::parseLogFile(zurtest::readFile(logPath_));
        EXPECT_EQ(log.error, "");
        return log.records;
    }

private:
    zurtest::TempDir dir_;
    std::string logDir_;
    std::string logPath_;
};

}  // namespace osstest

#endif
