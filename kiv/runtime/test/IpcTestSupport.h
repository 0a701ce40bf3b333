// IpcTestSupport.h - what the tests of the command messages share: a queue
// created under a key file, as a program or a command process creates its
// own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kivipc.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace ipctest {

// Creates q (0600, messages of up to 4096 bytes) under the key file at key,
// which must exist.
inline void createQueue(const std::string& key, OSSHIPCQueue& q) {
    OSSIPCQueResID id;
    unsigned int code = 0;
    ASSERT_TRUE(kivIpcQueueId(key.c_str(), &id, &code)) << code;
    OSSIPCQueueCreateParam cp{};
    cp.version = OSS_PARAM_VERSION;
    cp.resID = id;
    cp.maxMessageSize = KIV_IPC_MAX_MESSAGE;
    cp.permissions = 0600;
    ASSERT_EQ(q.create(&cp), 0u);
}

}  // namespace ipctest
