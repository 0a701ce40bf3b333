// SegmentFuzz.cpp - fuzz target of the trace segment as the trace command
// and a traced program meet it: any process of the user can write the
// segment, so its control block and buffer are outside input.
//
// The input is the whole segment image (control block and buffer, at most
// 1 MiB; an input shorter than a control block is a segment of that size).
// For each kivtrc action the target makes a real System V segment of the
// input's size under the trace key of program "inst1.FUZZ.KIV.APP", copies
// the input into it and runs the action as a separate trace command would
// (kivTraceRun; output to /dev/null, lock waits and pauses at 0); then the
// recorder attaches to a fresh copy as a traced program does, writes entry,
// exit, data and thread-name records, checks the status and detaches.  The
// segment, its key file and any dump go after each input.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivtrccmd.h"
#include "kivtrcrec.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

constexpr size_t kMaxImage = 1u << 20;
const char* const kPrefix = "inst1.FUZZ.KIV.APP";

struct Place {
    std::string root, tmp, key, dump;
    Place() {
        const char* t = std::getenv("TMPDIR");
        std::string base = std::string(t && *t ? t : "/tmp") + "/kivSegmentFuzzXXXXXX";
        if (mkdtemp(&base[0]) == nullptr) std::abort();
        root = base;
        tmp = root + "/tmp/";
        mkdir(tmp.c_str(), 0700);
        mkdir((root + "/inst1").c_str(), 0700);
        key = tmp + kPrefix + ".TRC";
        dump = root + "/dump.trc";
        // The trace command's instance and key folder.
        setenv("ZUR_INSTANCE", (root + "/inst1").c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        trcCommandLockWaitMs = 0;
        trcCommandOnSettleMs = 0;
        trcCommandKillSettleMs = 0;
    }
};

Place& place() {
    static Place* p = new Place();
    return *p;
}

bool segmentId(OSSIPCResID* id) {
    OSSIPCGetResIDParam req{};
    req.version = OSS_PARAM_VERSION;
    req.keyPath = place().key.c_str();
    req.projectID = OSS_IPC_PROJECT_SEGMENT;
    *id = OSSIPCResID{};
    id->version = OSS_PARAM_VERSION;
    return ossIPCGetResID(&req, id) == 0;
}

// Removes the segment under the trace key (left by an action, or made
// anew by "on"), then the key file.
void removeSegment() {
    OSSIPCResID id;
    if (segmentId(&id)) {
        int shm = shmget(static_cast<key_t>(id.id), 0, 0);
        if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
    }
    unlink(place().key.c_str());
}

// A segment of the image's bytes under the trace key; false when none
// could be made.
bool makeSegment(const std::vector<uint8_t>& image) {
    removeSegment();
    FILE* k = std::fopen(place().key.c_str(), "w");
    if (k == nullptr) return false;
    std::fclose(k);
    OSSIPCResID id;
    if (!segmentId(&id)) return false;
    OSSHIPCMemory seg;
    OSSIPCMemoryCreateParam cp{};
    cp.version = OSS_PARAM_VERSION;
    cp.resID = id;
    cp.size = image.size();
    cp.permissions = 0600;
    if (seg.create(&cp) != 0) return false;
    void* at = nullptr;
    if (seg.getAddress(&at) == 0 && at) std::memcpy(at, image.data(), image.size());
    seg.detach();
    return true;
}

// Runs one kivtrc action as a separate command, its output discarded.
void runAction(std::vector<std::string> words) {
    std::vector<std::string> args{"kivtrc"};
    args.insert(args.end(), words.begin(), words.end());
    for (const char* w : {"-db", "fuzz", "-app"}) args.push_back(w);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    pTrc->state = 0;  // a separate command process starts with an anchor of zeros
    (void)kivTraceRun(static_cast<int>(argv.size()) - 1, argv.data());
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    if (null >= 0) close(null);
    unlink(place().dump.c_str());
}

// The recorder as a traced program uses it.
void recordInto() {
    trcInit();
    static FILE* sink = std::fopen("/dev/null", "w");
    pTrc->output = sink;
    kivExtRIB rib{};
    if (trcAttach(place().tmp.c_str(), kPrefix, &rib, nullptr, 0) == 0 && pTrc->controlBlock) {
        TrcThreadInfo info;
        info.setTID(0x1234);
        info.key = 0x1234;
        info.setThreadName("fuzz");
        trcThrData(0, 0, &info);
        char text[300];
        std::memset(text, 'x', sizeof text);
        for (int k = 0; k < 40; ++k) {
            _trcEntry(11, 3);
            _trcData(11, 3, "data", 0xFFFF, 2, 3, 1 + (k * 37) % 300, text, 1, 4, &k);
            _trcExit(11, 3, 1, 7, 0, nullptr);
        }
        trcCheckStatus();
        trcDetach();
    }
    pTrc->output = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxImage) return 0;
    // An empty input is a segment of one byte.
    std::vector<uint8_t> image(size == 0 ? 1 : size, 0);
    if (size > 0) std::memcpy(image.data(), data, size);
    const std::vector<std::vector<std::string>> actions = {
        {"stat"},         {"statlong"},       {"statg"}, {"diag"},          {"flw"},
        {"fmt"},          {"fmt", "-hex"},    {"v7fmt"}, {"fmt", "-holdlock"},
        {"dmp", place().dump}, {"clr"},       {"-d", "3"}, {"-df", "sample", "2"},
        {"resetlock"},    {"off"},            {"kill"},  {"on", "-b", "128K"},
    };
    for (const auto& action : actions) {
        if (!makeSegment(image)) break;
        runAction(action);
    }
    // The traced program: lock bytes left taken in the image would hold its
    // trace points (they wait for the byte as long as it takes), so they
    // start free here; every other byte is the input's.
    if (image.size() > offsetof(trcTraceCB, lockB)) {
        image[offsetof(trcTraceCB, lockA)] = 0;
        image[offsetof(trcTraceCB, lockB)] = 0;
    }
    if (makeSegment(image)) recordInto();
    removeSegment();
    return 0;
}
