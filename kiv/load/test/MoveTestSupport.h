// MoveTestSupport.h - what the tests of the export, load and import steps
// share: the three-database environment with the work-file names built, the
// ini file read, and the message lines a step writes.
#ifndef KIV_LOAD_TEST_MOVETESTSUPPORT_H
#define KIV_LOAD_TEST_MOVETESTSUPPORT_H

#include "kivload_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivloadDbEnv.h"
#include "ZurTest.h"
#include "kivload_connect.h"
#include "kivload_files.h"
#include "kivload_probes.h"
#include "kivload_state.h"

namespace kivloadtest {

// The environment of KivloadDbEnv with the work-file names of the run
// built and the ini file (when given) read.
class MoveEnv : public KivloadDbEnv {
public:
    explicit MoveEnv(const std::string& ini = "", const char* loadType = "4") {
        using namespace kivload;
        std::snprintf(loadx_type, sizeof loadx_type, "%s", loadType);
        init();
        if (!ini.empty())
            zurtest::writeFile(apply_path + "kivload.ini", ini);
        EXPECT_EQ(parse_inifile(src_srvr, cntl_srvr, trg_srvr), 0);
        clearMediaList(LobPathList);
        clearMediaList(LobFileList);
        mark();
    }
    // From now on stepLines() shows only what comes after.
    void mark() { seen_ = messageLines().size(); }
    // The message lines since the last mark.
    std::vector<std::string> stepLines() const {
        std::vector<std::string> all = messageLines();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    }
    // The trace lines that begin with prefix.
    std::vector<std::string> traced(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : traceLines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

private:
    size_t seen_ = 0;
};

// Lines of v that begin with prefix.
inline std::vector<std::string> startingWith(const std::vector<std::string>& v, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : v)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// The source server's record as the probes leave it for a server of this
// product at the given level.
inline void sourceLevel(uint8_t sameProduct, int16_t version, int16_t release) {
    kivload::sConfig.sameProduct = sameProduct;
    kivload::sConfig.version = version;
    kivload::sConfig.releaseNo = release;
}

// Puts text into the statement buffer sql.
inline void setSql(const std::string& text) {
    std::snprintf(kivload::sql.data, sizeof kivload::sql.data, "%s", text.c_str());
    kivload::sql.length = static_cast<uint16_t>(text.size());
}

}  // namespace kivloadtest

#endif
