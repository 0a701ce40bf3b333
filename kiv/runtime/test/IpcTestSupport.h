// IpcTestSupport.h - what the tests of the command messages and the trace
// segment share: a queue created under a key file, as a program or a
// command process creates its own, lookups of queues in /proc/sysvipc/msg,
// and the resource id of a trace segment under its key file.
//
// The rule of every lookup: a System V key names a queue only while its key
// file exists.  The key is made from the file's inode; once a program or a
// test removes the file, the file system soon gives that inode to a new key
// file of another test running beside it, whose queue then has the same key.
// So a test looks up by key (queueIdUnder) only while it knows the key file
// is there, records the queue's id then, and checks that the queue is gone,
// or removes what is left, by that id (queueIdExists, msgctl on the id),
// never by the key.  A clean-up removes only the ids the test saw made.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace ipctest {

// Creates q (0600, messages of up to 4096 bytes) under the key file at key,
// which must exist; the queue's System V key in *sysvKey when asked.
inline void createQueue(const std::string& key, OSSHIPCQueue& q, uint32_t* sysvKey = nullptr) {
    OSSIPCQueResID id;
    unsigned int code = 0;
    ASSERT_TRUE(kivIpcQueueId(key.c_str(), &id, &code)) << code;
    OSSIPCQueueCreateParam cp{};
    cp.version = OSS_PARAM_VERSION;
    cp.resID = id;
    cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
    cp.permissions = 0600;
    ASSERT_EQ(q.create(&cp), 0u);
    if (sysvKey) *sysvKey = id.ids[0];
}

// The /proc/sysvipc/msg row ("key msqid perms ...") of the queue of id id,
// "" when there is none.
inline std::string queueRowOfId(long id) {
    std::ifstream in("/proc/sysvipc/msg");
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        long key = 0, qid = -1;
        if (f >> key >> qid && qid == id) return line;
    }
    return "";
}

inline bool queueIdExists(long id) { return !queueRowOfId(id).empty(); }

// The id of the queue under the key file keyPath, -1 when it has none.  The
// key is taken from the file at the call; a missing key file fails the test
// (a lookup by a key whose file is gone may find another test's queue).
inline long queueIdUnder(const std::string& keyPath) {
    OSSIPCQueResID id;
    unsigned int code = 0;
    if (!kivIpcQueueId(keyPath.c_str(), &id, &code)) {
        ADD_FAILURE() << "a lookup by key without its key file " << keyPath << " (0x" << std::hex << code
                      << "): look up by the id recorded while it existed";
        return -1;
    }
    return msgget(static_cast<key_t>(id.ids[0]), 0);
}

// The resource id of the shared segment under the key file keyPath (a
// trace key "<token>.TRC"), taken from the file at the call: true with *id
// set, false when the key file cannot give one (the same rule: look a
// segment up by key only while its key file is known to be there).
inline bool segmentIdUnder(const std::string& keyPath, OSSIPCResID* id) {
    OSSIPCGetResIDParam req{};
    req.version = OSS_PARAM_VERSION;
    req.keyPath = keyPath.c_str();
    req.projectID = OSS_IPC_PROJECT_SEGMENT;
    *id = OSSIPCResID{};
    id->version = OSS_PARAM_VERSION;
    return ossIPCGetResID(&req, id) == 0;
}

}  // namespace ipctest
