// UtilTraceTest.cpp - the data records that the work-file opener and the
// log-file lookup leave in a running trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestValues.h"
#include "ZurTest.h"
#include "kivenv.h"
#include "kivtrcrec.h"
#include "kivutil.h"

namespace {

// "<label>|<text object>|..." for every data record of (11, function), and
// "entry" / "exit" for the others, oldest first.
std::vector<std::string> recordsOf(uint16_t function) {
    std::vector<std::string> out;
    const trcTraceCB* cb = pTrc->controlBlock;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
    uint32_t at = cb->oldest;
    for (uint32_t k = 0; k < cb->count; ++k) {
        // Offsets count from the start of the data area and wrap at cb->end. The test comes before
        // each read because the step past the previous record may have landed on the end.
        if (at >= cb->end) at = 0;
        auto* r = reinterpret_cast<const trcTraceRecord*>(data + at);
        // Step on before the filter below, so that a skipped record still moves the walk forward.
        at += r->length;
        if (r->component != 11 || r->function != function) continue;
        if (r->kind != TRC_KIND_DATA) {
            out.push_back(r->kind == TRC_KIND_ENTRY ? "entry" : "exit");
            continue;
        }
        // The name field holds at most 16 bytes and need not end in a null, hence strnlen.
        // Trailing blanks go; an all-blank name becomes empty, as npos + 1 is 0.
        std::string s(reinterpret_cast<const char*>(r->name), strnlen(reinterpret_cast<const char*>(r->name), 16));
        s.erase(s.find_last_not_of(' ') + 1);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(r) + 48;
        for (unsigned o = 0; o < r->objects; ++o) {
            uint16_t type, length;
            std::memcpy(&type, p, 2);
            std::memcpy(&length, p + 2, 2);
            s += "|" + std::to_string(type) + ":" + std::string(reinterpret_cast<const char*>(p + 4), length);
            // Each object is a 4-byte head (type, length) and its bytes, padded to a multiple of
            // four: the 3 bytes of "wt+" take 4 + 4 = 8.
            p += 4 + ((length + 3u) & ~3u);
        }
        out.push_back(s);
    }
    return out;
}

TEST(UtilTrace, WorkFileAndLogLookupDataRecords) {
    zurtest::TempDir dir;
    trcInit();
    ASSERT_EQ(_trcStart(262144, (dir.path() + "/").c_str(), "tok", nullptr, 0, 0x3, 1), 0);
    // The environment block is global to the process, so the fields changed here are put back at
    // the end.
    kivExtRIB saved = pKivEnv->rib;
    char savedPath[4096];
    std::memcpy(savedPath, pKivEnv->instPath, sizeof savedPath);
    pKivParm = makeUtilParms();
    ASSERT_NE(pKivParm, nullptr);
    pKivParm->setParm(0, "SRCDB", PO_COMMANDLINE);
    pKivParm->setParm(7, (dir.path() + "/").c_str(), PO_COMMANDLINE);
    std::memset(pKivEnv->rib.uniqueName, 0, sizeof pKivEnv->rib.uniqueName);
    // This name and the "trc" argument form the file name expected below, in the directory given
    // as parameter 7.
    std::strcpy(pKivEnv->rib.uniqueName, "I.D.Q.p");

    FILE* f = nullptr;
    char fileName[8192];
    ASSERT_EQ(getFileHandle(&f, 1, "trc", nullptr, 0, 0, fileName, nullptr), 0);
    std::fclose(f);
    const std::string path = dir.path() + "/I.D.Q.p.trc";
    EXPECT_EQ(recordsOf(94), (std::vector<std::string>{"entry", "file opened|3:" + path + "|3:wt+",
                                                      "returned file|3:" + path, "exit"}));

    // The directory stays empty: the lookup still composes and records its command, then ends with
    // 827.
    mkdir((dir.path() + "/bin").c_str(), 0700);
    std::snprintf(pKivEnv->instPath, sizeof pKivEnv->instPath, "%s/", dir.path().c_str());
    char position[] = "0000:0001";
    char name[1024];
    EXPECT_EQ(getZurLogFileName(position, name), 827) << "no tool installed";
    EXPECT_EQ(recordsOf(92),
              (std::vector<std::string>{"entry",
                                        "zurflsn command|3:" + dir.path() + "/bin/zurflsn -q -db SRCDB 0000:0001",
                                        "exit"}));
    // Both sets of records were read while the trace was still running.
    _trcStop();
    pKivEnv->rib = saved;
    std::memcpy(pKivEnv->instPath, savedPath, sizeof savedPath);
    pKivParm = nullptr;
}

}  // namespace
