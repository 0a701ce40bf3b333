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
#include <grp.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"
#include "ZurTest.h"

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

// A clean-up's end for a trace key file keyPath that may still be there (a
// test that failed midway): the segment under it, while the file is there
// to name it, is removed, and then the file.  Left, the segment would
// outlive its key file, and a later key file of another test that gets the
// file's inode, and so its key, would meet it.
inline void removeSegmentAndKeyFile(const std::string& keyPath) {
    struct stat st {};
    if (lstat(keyPath.c_str(), &st) != 0) return;
    OSSIPCResID id{};
    if (segmentIdUnder(keyPath, &id)) {
        const int shm = shmget(static_cast<key_t>(id.id), 0, 0);
        if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
    }
    unlink(keyPath.c_str());
}

// What another user of the queue's group may do with the queue of id id:
// "" when it may neither put a message in it nor read its state, else what
// it could.  The queue's permission bits must give its group and others
// nothing; as root, a child that takes uid 65534 with the queue's group as
// its only group then tries both (a message it could put is a stray one in
// the queue, and the caller's test fails anyway).
inline std::string whatAnotherUserOfItsGroupMay(long id) {
    struct msqid_ds ds {};
    if (msgctl(static_cast<int>(id), IPC_STAT, &ds) != 0) return "(no queue of that id)";
    const unsigned mode = ds.msg_perm.mode & 0777u;
    if ((mode & 0077u) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "use it by its permissions %03o", mode);
        return text;
    }
    if (geteuid() != 0) return "";
    const gid_t group = ds.msg_perm.gid;
    const int status = zurtest::runInChild([id, group] {
        if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(65534) != 0) return 9;
        struct msqid_ds seen {};
        if (msgctl(static_cast<int>(id), IPC_STAT, &seen) == 0) return 1;
        struct {
            long type;
            char text[8];
        } m{7, "other"};
        if (msgsnd(static_cast<int>(id), &m, sizeof m.text, IPC_NOWAIT) == 0) return 2;
        return errno == EACCES ? 0 : 3;
    });
    switch (status) {
    case 0: return "";
    case 1: return "read its state";
    case 2: return "put a message in it";
    case 9: return "(the child could not take uid 65534)";
    default: return "(the child's send failed otherwise: " + std::to_string(status) + ")";
    }
}

}  // namespace ipctest
