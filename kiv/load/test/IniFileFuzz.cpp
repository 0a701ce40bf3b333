// IniFileFuzz.cpp - fuzz target of kivload's ini file reader: kivload.ini
// lies in the apply path, which other users may write.
//
// Input: one byte that chooses the load type (even: 4, which reads the LOB
// lists; odd: 3, which skips them), then the file's bytes.  The file is
// written as kivload.ini into a private folder of the process, which is the
// apply path, and parsed for the aliases SRCDB, CNTLDB and TGTDB.  The
// messages and the trace are on, written to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "ZurTest.h"
#include "kivload_ini.h"
#include "kivload_state.h"

namespace {

// The process's private folder for the files, removed when it ends.
const std::string& folder() {
    static const zurtest::TempDir dir;
    return dir.path();
}

// The parser keeps its sections for the rest of the run; one run of the
// target is one run of the program, so they are freed here (the LOB lists
// a section shares with [COMMON] once).
void freeSections() {
    std::set<void*> blocks;
    for (kivload::LoadIniSection* s = kivload::point_to_common; s; s = s->next) {
        blocks.insert(s);
        blocks.insert(s->lobpath);
        blocks.insert(s->lobfile);
    }
    for (void* b : blocks)
        std::free(b);
    kivload::point_to_common = kivload::ifv = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static FILE* sink = std::fopen("/dev/null", "wb");
    const std::string file = folder() + "/kivload.ini";
    zurtest::writeFile(file, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    kivload::resetRunState();
    kivload::apply_path = folder() + "/";
    std::snprintf(kivload::loadx_type, sizeof kivload::loadx_type, "%s", (data[0] & 1) ? "3" : "4");
    kivload::floadxmsg = kivload::ftrc = sink;
    kivload::trc = 1;
    char src[] = "SRCDB", cntl[] = "CNTLDB", trg[] = "TGTDB";
    kivload::parse_inifile(src, cntl, trg);
    freeSections();
    kivload::resetRunState();
    return 0;
}
