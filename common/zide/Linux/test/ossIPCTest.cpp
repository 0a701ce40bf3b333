// ossIPCTest.cpp - message queues, shared-memory segments and resource ids.
//
// Real System V queues and segments, with the peer program ossIPCPeer as the
// other process: a request and its replies in the command pattern, a segment
// written by one process and read by the other, a queue left by a killed
// process.  Every test works on key files of its own temporary folder, so
// its keys are its own, and removes what it made; /proc/sysvipc shows that
// nothing is left and with which mode things were made.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZurEmulation.h"
#include "ZurTest.h"
#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLogCapture.h"
#include "ossIPC.h"
#include "ossParam.h"

namespace {

using zurtest::TempDir;

const uint32_t kOtherUser = 65534;  // "nobody": any user but the effective one

// ---------------------------------------------------------------------------
// Helpers

std::string peer()
{
    return zurtest::buildPath("common/zide/Linux/test/ossIPCPeer");
}

void touch(const std::string& path)
{
    zurtest::writeFile(path, "");
}

OSSIPCGetResIDParam request(const std::string& path, uint32_t project)
{
    OSSIPCGetResIDParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.keyPath = path.c_str();
    param.projectID = project;
    return param;
}

EcfErrorCode queueID(const std::string& path, OSSIPCQueResID* id, uint32_t project = 48)
{
    memset(id, 0, sizeof *id);
    id->version = OSS_PARAM_VERSION;
    const OSSIPCGetResIDParam param = request(path, project);
    return ossIPCGetQueResID(&param, id);
}

EcfErrorCode segmentID(const std::string& path, OSSIPCResID* id, uint32_t project = 109)
{
    memset(id, 0, sizeof *id);
    id->version = OSS_PARAM_VERSION;
    const OSSIPCGetResIDParam param = request(path, project);
    return ossIPCGetResID(&param, id);
}

OSSIPCQueueCreateParam queueParam(const OSSIPCQueResID& id, uint32_t permissions = 0660)
{
    OSSIPCQueueCreateParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.resID = id;
    param.maxMessageSize = 4096;
    param.permissions = permissions;
    return param;
}

OSSIPCMemoryCreateParam segmentParam(const OSSIPCResID& id, uint64_t size,
                                     uint32_t permissions = 0660)
{
    OSSIPCMemoryCreateParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.resID = id;
    param.size = size;
    param.permissions = permissions;
    return param;
}

// The "0x%08x" text of one id, as the runtime prints it.
std::string idText(uint32_t id)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

std::string queueIDText(const OSSIPCQueResID& id)
{
    return "(" + idText(id.ids[0]) + ", " + idText(id.ids[1]) + ", " + idText(id.ids[2]) + ")";
}

// The perms column of the row of /proc/sysvipc/msg or shm whose key (column
// 0) or id (column 1) is value ("" when there is none).  Keys are shown there
// as signed decimal numbers.
std::string procPermsWhere(const char* file, int column, uint32_t value)
{
    std::ifstream in(std::string("/proc/sysvipc/") + file);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long row[2] = {0, 0};
        std::string perms;
        fields >> row[0] >> row[1] >> perms;
        if (static_cast<uint32_t>(row[column]) == value) {
            return perms;
        }
    }
    return "";
}

// The perms of the queue or segment of System V id id ("" when it is gone).
std::string procPermsOfId(const char* file, int id)
{
    return procPermsWhere(file, 1, static_cast<uint32_t>(id));
}

// A key file in a folder of its own, with its queue id (project 48) and its
// segment id (project 109).
//
// A System V key names this test's queue or segment only while its key file
// exists: the key is made from the file's inode, and once the file is gone
// another test's new key file may get the same inode, and so the same key,
// at once (tests run side by side).  So every lookup or removal by key goes
// through this object, which checks first that the file still names these
// keys (a lookup after its removal fails the test); after a removal a test
// looks up by the id it recorded while the file existed (procPermsOfId).
// Whatever is left under either key is removed when the object goes, while
// its file is still there.
struct KeyFile {
    TempDir dir;
    std::string path;
    OSSIPCQueResID queue{};
    OSSIPCResID segment{};

    explicit KeyFile(const char* name) : path(dir.file(name))
    {
        touch(path);
        EXPECT_EQ(queueID(path, &queue), 0u);
        EXPECT_EQ(segmentID(path, &segment), 0u);
    }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
    ~KeyFile()
    {
        if (!held()) {
            return;  // the keys may name another test's queue or segment by now
        }
        const int q = msgget(static_cast<key_t>(queue.ids[0]), 0);
        if (q >= 0) {
            msgctl(q, IPC_RMID, nullptr);
        }
        const int s = shmget(static_cast<key_t>(segment.id), 0, 0);
        if (s >= 0) {
            shmctl(s, IPC_RMID, nullptr);
        }
    }

    // The key file still exists and still gives these keys.
    bool held() const
    {
        OSSIPCQueResID q;
        OSSIPCResID s;
        return queueID(path, &q) == 0 && segmentID(path, &s) == 0 && q.ids[0] == queue.ids[0] &&
               s.id == segment.id;
    }
    // The perms of the queue or segment under this key file ("" when none).
    std::string queuePerms() const { return permsByKey("msg", queue.ids[0]); }
    std::string segmentPerms() const { return permsByKey("shm", segment.id); }
    // The System V id of the queue or segment under this key file (-1).
    int queueSysID() const { return held() ? msgget(static_cast<key_t>(queue.ids[0]), 0) : -1; }
    int segmentSysID() const { return held() ? shmget(static_cast<key_t>(segment.id), 0, 0) : -1; }

private:
    std::string permsByKey(const char* file, uint32_t key) const
    {
        if (!held()) {
            ADD_FAILURE() << "a lookup by key after the key file " << path
                          << " is gone: look up by the id recorded before";
            return "(key file gone)";
        }
        return procPermsWhere(file, 0, key);
    }
};

EcfErrorCode createQueue(OSSHIPCQueue& queue, const OSSIPCQueResID& id,
                         uint32_t permissions = 0660)
{
    const OSSIPCQueueCreateParam create = queueParam(id, permissions);
    return queue.create(&create);
}

// Reads one line from a piped peer.
std::string readLine(zurtest::PipedProcess& process)
{
    std::string line;
    for (;;) {
        const std::string c = process.read(1);
        if (c.empty() || c == "\n") {
            return line;
        }
        line += c;
    }
}

// A command message header ("IPC:", kind 1, total size, command, pid).
std::vector<uint8_t> request44(uint32_t command)
{
    std::vector<uint8_t> msg(44, 0);
    const uint32_t kind = 1;
    const uint32_t total = 44;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    memcpy(msg.data(), "IPC:", 4);
    memcpy(msg.data() + 8, &kind, 4);
    memcpy(msg.data() + 12, &total, 4);
    memcpy(msg.data() + 16, &command, 4);
    memcpy(msg.data() + 24, &pid, 4);
    return msg;
}

// ---------------------------------------------------------------------------
// Requests and replies between two processes

TEST(OssIPCQueue, RequestAndRepliesBetweenTwoProcesses)
{
    const KeyFile key("prefix.IPC");
    const std::string& keyFile = key.path;
    const OSSIPCQueResID& receiveID = key.queue;

    zurtest::PipedProcess program({peer(), "serve", keyFile});
    ASSERT_EQ(readLine(program), "ready");
    EXPECT_EQ(key.queuePerms(), "660");

    // The client: its own reply queue first, then the request.
    const std::string replyKey = keyFile + ".CMD" + std::to_string(getpid());
    touch(replyKey);
    OSSIPCQueResID replyID;
    ASSERT_EQ(queueID(replyKey, &replyID), 0u);
    EXPECT_NE(replyID.ids[0], receiveID.ids[0]);
    OSSHIPCQueue replies;
    ASSERT_EQ(createQueue(replies, replyID), 0u);
    // Its id, taken while its key file exists: the one the checks and the
    // clean-up below use once the file is gone.
    const int replySysID = msgget(static_cast<key_t>(replyID.ids[0]), 0);
    ASSERT_GE(replySysID, 0);
    struct RemoveAtEnd {
        int id;
        ~RemoveAtEnd() { msgctl(id, IPC_RMID, nullptr); }
    } removeAtEnd{replySysID};
    EXPECT_FALSE(replies.hasMessage());  // empty, and it returns at once

    OSSHIPCQueue send;
    ASSERT_EQ(send.attach(&receiveID), 0u);
    const std::vector<uint8_t> req = request44(70);
    ASSERT_EQ(send.put(req.data(), req.size()), 0u);
    EXPECT_EQ(send.detach(), 0u);

    // Two replies, received with their exact lengths and bytes.
    const uint32_t expectedTotals[2] = {4096, 44};
    for (uint32_t total : expectedTotals) {
        SCOPED_TRACE(total);
        for (int i = 0; i < 3000 && !replies.hasMessage(); ++i) {
            usleep(10000);
        }
        ASSERT_TRUE(replies.hasMessage());
        std::vector<uint8_t> buffer(4096, 0xEE);
        unsigned long length = 0;
        ASSERT_EQ(replies.get(buffer.data(), buffer.size(), &length, 200), 0u);
        ASSERT_EQ(length, total);
        uint32_t field = 0;
        EXPECT_EQ(memcmp(buffer.data(), "IPC:\0\0\0\0", 8), 0);
        memcpy(&field, buffer.data() + 12, 4);
        EXPECT_EQ(field, total);
        memcpy(&field, buffer.data() + 16, 4);
        EXPECT_EQ(field, 70u);
        memcpy(&field, buffer.data() + 24, 4);
        EXPECT_EQ(field, static_cast<uint32_t>(program.pid()));
        for (uint32_t i = 44; i < total; ++i) {
            ASSERT_EQ(buffer[i], static_cast<uint8_t>(i - 44)) << "byte " << i;
        }
    }
    EXPECT_FALSE(replies.hasMessage());
    EXPECT_EQ(readLine(program), "served 44");
    EXPECT_EQ(program.wait().exitCode, 0);

    // The client's clean-up: its reply queue and key file go.
    EXPECT_EQ(replies.destroy(), 0u);
    EXPECT_EQ(unlink(replyKey.c_str()), 0);
    EXPECT_EQ(procPermsOfId("msg", replySysID), "");
    EXPECT_EQ(key.queuePerms(), "");
}

// ---------------------------------------------------------------------------
// Message sizes

TEST(OssIPCQueue, OversizedMessagesNeitherSentNorBlocking)
{
    const KeyFile key("sizes.IPC");
    const OSSIPCQueResID& id = key.queue;
    OSSHIPCQueue queue;
    ASSERT_EQ(createQueue(queue, id), 0u);

    // put refuses 4,097 bytes and sends nothing, here and from another
    // process; 4,096 bytes go.
    std::vector<uint8_t> big(4140, 0x41);
    EXPECT_EQ(queue.put(big.data(), 4097), 0x90000060u);
    EXPECT_FALSE(queue.hasMessage());
    const zurtest::ProcessResult refused =
        zurtest::runProcess({peer(), "put", key.path, "4097", "67"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "failed OSSHIPCQueue::put 0x90000060\n");
    EXPECT_FALSE(queue.hasMessage());
    const zurtest::ProcessResult sent = zurtest::runProcess({peer(), "put", key.path, "4096", "67"});
    EXPECT_EQ(sent.exitCode, 0) << sent.out;
    std::vector<uint8_t> buffer(4096);
    unsigned long length = 0;
    EXPECT_EQ(queue.get(buffer.data(), buffer.size(), &length, 200), 0u);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(buffer[0], 67u);
    EXPECT_EQ(buffer[4095], 67u);

    // A 4,140-byte message placed by another sender, then a 44-byte one: the
    // long one is taken off whole and reported with its length, the short
    // one comes next.
    const int sysID = key.queueSysID();
    ASSERT_GE(sysID, 0);
    struct {
        long type;
        char text[4140];
    } raw;
    raw.type = 1;
    memset(raw.text, 0x42, sizeof raw.text);
    ASSERT_EQ(msgsnd(sysID, &raw, 4140, 0), 0);
    const std::vector<uint8_t> small = request44(15);
    ASSERT_EQ(queue.put(small.data(), small.size()), 0u);

    length = 0;
    EXPECT_EQ(queue.get(buffer.data(), buffer.size(), &length, 200), 0x90000060u);
    EXPECT_EQ(length, 4140u);
    length = 0;
    EXPECT_EQ(queue.get(buffer.data(), buffer.size(), &length, 200), 0u);
    ASSERT_EQ(length, 44u);
    EXPECT_EQ(memcmp(buffer.data(), small.data(), 44), 0);
    EXPECT_FALSE(queue.hasMessage());

    // A message longer than a small buffer is reported the same way, and one
    // longer than 4,096 bytes fits a larger buffer whole.
    ASSERT_EQ(queue.put(small.data(), small.size()), 0u);
    EXPECT_EQ(queue.get(buffer.data(), 10, &length, 200), 0x90000060u);
    EXPECT_EQ(length, 44u);
    ASSERT_EQ(msgsnd(sysID, &raw, 4140, 0), 0);
    std::vector<uint8_t> large(5000, 0);
    EXPECT_EQ(queue.get(large.data(), large.size(), &length, 200), 0u);
    ASSERT_EQ(length, 4140u);
    EXPECT_EQ(large[0], 0x42);
    EXPECT_EQ(large[4139], 0x42);
    EXPECT_FALSE(queue.hasMessage());

    // A message of no bytes travels too.
    EXPECT_EQ(queue.put(nullptr, 0), 0u);
    EXPECT_EQ(queue.get(buffer.data(), buffer.size(), &length, 200), 0u);
    EXPECT_EQ(length, 0u);

    EXPECT_EQ(queue.destroy(), 0u);
}

// ---------------------------------------------------------------------------
// Bounded waits

std::atomic<int> gSignals{0};
void countSignal(int)
{
    gSignals.fetch_add(1);
}

struct WaitCase {
    const char* name;
    bool signalDuringWait;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class OssIPCGetWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(OssIPCGetWait, EmptyQueueTimesOutAfterTheWholeWait)
{
    if (GetParam().signalDuringWait) {
        ZUR_SKIP_IF_EMULATED("under the user-mode emulator the 32-bit process aborts when another thread's "
                             "signal lands in the wait");
    }
    const KeyFile key("wait.IPC");
    const OSSIPCQueResID& id = key.queue;
    OSSHIPCQueue queue;
    ASSERT_EQ(createQueue(queue, id), 0u);

    struct sigaction action;
    struct sigaction previous;
    memset(&action, 0, sizeof action);
    action.sa_handler = countSignal;  // no SA_RESTART: calls see EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    gSignals = 0;
    const pthread_t self = pthread_self();
    std::thread signaller;
    if (GetParam().signalDuringWait) {
        signaller = std::thread([self] {
            usleep(50000);
            pthread_kill(self, SIGUSR1);
        });
    }

    std::vector<uint8_t> buffer(4096);
    unsigned long length = 12345;
    const auto start = std::chrono::steady_clock::now();
    const EcfErrorCode rc = queue.get(buffer.data(), buffer.size(), &length, 200);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (signaller.joinable()) {
        signaller.join();
    }
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(rc, 0x90000013u);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_EQ(length, 12345u);
    EXPECT_EQ(gSignals.load(), GetParam().signalDuringWait ? 1 : 0);
    EXPECT_EQ(queue.destroy(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OssIPCGetWait,
                         ::testing::Values(WaitCase{"quiet", false},
                                           WaitCase{"signalled", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OssIPCQueue, PutToAFullQueueGivesUp)
{
    const KeyFile key("full.IPC");
    const OSSIPCQueResID& id = key.queue;
    OSSHIPCQueue queue;
    ASSERT_EQ(createQueue(queue, id), 0u);
    // Room for one message of 4,096 bytes.
    const int sysID = key.queueSysID();
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(sysID, IPC_STAT, &ds), 0);
    ds.msg_qbytes = 4096;
    ASSERT_EQ(msgctl(sysID, IPC_SET, &ds), 0);

    std::vector<uint8_t> message(4096, 7);
    ASSERT_EQ(queue.put(message.data(), message.size()), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.put(message.data(), message.size()), 0x9000005au);
    // Bounded: a few seconds of trying, never a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The first message is still there, whole.
    unsigned long length = 0;
    EXPECT_EQ(queue.get(message.data(), message.size(), &length, 0), 0u);
    EXPECT_EQ(length, 4096u);
    EXPECT_FALSE(queue.hasMessage());
    EXPECT_EQ(queue.destroy(), 0u);
}

// ---------------------------------------------------------------------------
// A queue left by an earlier run

TEST(OssIPCQueue, QueueOfAKilledProcessIsDestroyedAndMadeAgain)
{
    const KeyFile key("crashed.IPC");
    const std::string& keyFile = key.path;
    const OSSIPCQueResID& id = key.queue;

    zurtest::PipedProcess crashed({peer(), "create-kill", keyFile});
    ASSERT_EQ(readLine(crashed), "ready");
    EXPECT_EQ(crashed.wait().termSignal, SIGKILL);
    ASSERT_EQ(key.queuePerms(), "660");

    // As the receive-queue set-up does: attach, destroy, create.
    OSSHIPCQueue queue;
    const OSSIPCQueueCreateParam create = queueParam(id);
    EXPECT_EQ(queue.create(&create), 0x9000005cu);
    ASSERT_EQ(queue.attach(&id), 0u);
    ASSERT_EQ(queue.destroy(), 0u);
    EXPECT_EQ(key.queuePerms(), "");
    ASSERT_EQ(queue.create(&create), 0u);
    EXPECT_EQ(key.queuePerms(), "660");
    ASSERT_EQ(queue.destroy(), 0u);

    // After destroy, nothing to attach to.
    OSSHIPCQueue late;
    EXPECT_EQ(late.attach(&id), 0x9000005bu);
    EXPECT_FALSE(late.isAttached());
}

// ---------------------------------------------------------------------------
// Modes

struct ModeCase {
    const char* name;
    bool segment;
    uint32_t asked;
    const char* shown;  // in /proc/sysvipc
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OssIPCMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OssIPCMode, NeverWiderThan660)
{
    const ModeCase& c = GetParam();
    const KeyFile key("mode.key");
    // Created with umask 0 in a child, which then exits without removing it.
    const int made = zurtest::runInChild([&] {
        umask(0);
        if (c.segment) {
            OSSHIPCMemory segment;
            const OSSIPCMemoryCreateParam create = segmentParam(key.segment, 65536, c.asked);
            return segment.create(&create) == 0 && segment.detach() == 0 ? 0 : 1;
        }
        OSSHIPCQueue queue;
        return createQueue(queue, key.queue, c.asked) == 0 ? 0 : 1;
    });
    ASSERT_EQ(made, 0);
    EXPECT_EQ(c.segment ? key.segmentPerms() : key.queuePerms(),
              c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OssIPCMode,
    ::testing::Values(ModeCase{"queue0660", false, 0660, "660"},
                      ModeCase{"queue0666", false, 0666, "660"},
                      ModeCase{"queue0777", false, 0777, "660"},
                      ModeCase{"queue0600", false, 0600, "600"},
                      ModeCase{"segment0660", true, 0660, "660"},
                      ModeCase{"segment0666", true, 0666, "660"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Key files

struct KeyFileCase {
    const char* name;
    // Prepares dir and returns the key path to ask for.
    std::string (*prepare)(const std::string& dir);
    EcfErrorCode expected;
};

std::string plainKey(const std::string& dir)
{
    touch(dir + "/k");
    return dir + "/k";
}
std::string missingKey(const std::string& dir)
{
    return dir + "/none";
}
std::string otherUsersKey(const std::string& dir)
{
    touch(dir + "/k");
    chown((dir + "/k").c_str(), kOtherUser, kOtherUser);
    return dir + "/k";
}
std::string symlinkKey(const std::string& dir)
{
    touch(dir + "/target");
    symlink((dir + "/target").c_str(), (dir + "/k").c_str());
    return dir + "/k";
}
std::string directoryKey(const std::string& dir)
{
    mkdir((dir + "/k").c_str(), 0700);
    return dir + "/k";
}
std::string openDirectoryKey(const std::string& dir)
{
    mkdir((dir + "/open").c_str(), 0777);
    chmod((dir + "/open").c_str(), 0777);
    touch(dir + "/open/k");
    return dir + "/open/k";
}
std::string openParentKey(const std::string& dir)
{
    // The key file's own folder is private; the folder above it is not.
    mkdir((dir + "/open").c_str(), 0777);
    chmod((dir + "/open").c_str(), 0777);
    mkdir((dir + "/open/own").c_str(), 0755);
    touch(dir + "/open/own/k");
    return dir + "/open/own/k";
}
std::string stickyDirectoryKey(const std::string& dir)
{
    mkdir((dir + "/sticky").c_str(), 0777);
    chmod((dir + "/sticky").c_str(), 01777);
    touch(dir + "/sticky/k");
    return dir + "/sticky/k";
}
std::string otherUsersDirectoryKey(const std::string& dir)
{
    mkdir((dir + "/theirs").c_str(), 0755);
    touch(dir + "/theirs/k");
    chown((dir + "/theirs").c_str(), kOtherUser, kOtherUser);
    return dir + "/theirs/k";
}
std::string tmpKey(const std::string& dir)
{
    // The system temporary folder: others may write it, with the sticky bit.
    const std::string path = "/tmp/ossIPCTest." + std::to_string(getpid()) + "." +
                             std::to_string(reinterpret_cast<uintptr_t>(&dir) & 0xFFFF);
    touch(path);
    return path;
}

void PrintTo(const KeyFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class OssIPCKeyFile : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(OssIPCKeyFile, AcceptedOrRefused)
{
    const KeyFileCase& c = GetParam();
    TempDir dir;
    const std::string path = c.prepare(dir.path());
    OSSIPCQueResID queue;
    OSSIPCResID segment;
    memset(&queue, 0xA5, sizeof queue);
    memset(&segment, 0xA5, sizeof segment);
    queue.version = OSS_PARAM_VERSION;
    segment.version = OSS_PARAM_VERSION;
    const OSSIPCGetResIDParam param = request(path, 48);
    EXPECT_EQ(ossIPCGetQueResID(&param, &queue), c.expected);
    EXPECT_EQ(ossIPCGetResID(&param, &segment), c.expected);
    if (c.expected != 0) {
        EXPECT_EQ(queue.ids[0], 0xA5A5A5A5u);  // left as it was
        EXPECT_EQ(segment.id, 0xA5A5A5A5u);
    } else {
        // One key file and project number: the queue's and the segment's key
        // agree; the other two ids name the file.
        EXPECT_EQ(queue.ids[0], segment.id);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        const uint64_t ino = st.st_ino;
        const uint64_t dev = st.st_dev;
        EXPECT_EQ(queue.ids[1], static_cast<uint32_t>(ino ^ (ino >> 32)));
        EXPECT_EQ(queue.ids[2], static_cast<uint32_t>(dev ^ (dev >> 32)));
        EXPECT_NE(queue.ids[0], 0u);
    }
    if (path.rfind("/tmp/ossIPCTest.", 0) == 0) {
        unlink(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OssIPCKeyFile,
    ::testing::Values(KeyFileCase{"privateFolder", plainKey, 0},
                      KeyFileCase{"systemTemporaryFolder", tmpKey, 0},
                      KeyFileCase{"stickyOpenFolder", stickyDirectoryKey, 0},
                      KeyFileCase{"missing", missingKey, 0x9000001au},
                      KeyFileCase{"ownedByAnotherUser", otherUsersKey, 0x90000001u},
                      KeyFileCase{"symbolicLink", symlinkKey, 0x90000001u},
                      KeyFileCase{"directory", directoryKey, 0x90000001u},
                      KeyFileCase{"folderWritableByOthers", openDirectoryKey, 0x90000001u},
                      KeyFileCase{"folderOnTheWayWritableByOthers", openParentKey, 0x90000001u},
                      KeyFileCase{"folderOfAnotherUser", otherUsersDirectoryKey, 0x90000001u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OssIPCResID, SameFileSameIdAndTexts)
{
    TempDir dir;
    const std::string a = dir.file("a.IPC");
    const std::string b = dir.file("b.IPC");
    touch(a);
    touch(b);
    OSSIPCQueResID first;
    OSSIPCQueResID again;
    OSSIPCQueResID other;
    ASSERT_EQ(queueID(a, &first), 0u);
    ASSERT_EQ(queueID(a, &again), 0u);
    ASSERT_EQ(queueID(b, &other), 0u);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0);
    EXPECT_EQ(queueIDText(first), queueIDText(again));
    EXPECT_NE(first.ids[0], other.ids[0]);
    EXPECT_NE(queueIDText(first), queueIDText(other));
    // The project number is part of the key.
    OSSIPCQueResID project109;
    ASSERT_EQ(queueID(a, &project109, 109), 0u);
    EXPECT_NE(first.ids[0], project109.ids[0]);
    OSSIPCResID segment;
    ASSERT_EQ(segmentID(a, &segment), 0u);
    EXPECT_EQ(segment.id, project109.ids[0]);
    EXPECT_EQ(idText(segment.id).size(), 10u);
}

struct KeyCase {
    const char* name;
    uint64_t device;
    uint64_t inode;
    uint32_t project;
};

// Pairs that a key made of truncated bits would confuse, against a base of
// device 0x803, inode 0x12345, project 48.
TEST(OssIPCResID, KeysUseEveryBitOfDeviceInodeAndProject)
{
    const KeyCase base = {"base", 0x803, 0x12345, 48};
    const KeyCase cases[] = {
        {"inodeLow16Same", 0x803, 0x22345, 48},
        {"inodeHigh32", 0x803, 0x100012345ull, 48},
        {"deviceHigh", 0x100000803ull, 0x12345, 48},
        {"deviceLow8Same", 0x903, 0x12345, 48},
        {"project", 0x803, 0x12345, 109},
        {"projectHigh", 0x803, 0x12345, 48 + 0x100},
    };
    const uint32_t baseKey = ossIPCKeyOf(base.device, base.inode, base.project);
    EXPECT_EQ(baseKey, ossIPCKeyOf(base.device, base.inode, base.project));
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t key = ossIPCKeyOf(c.device, c.inode, c.project);
        EXPECT_NE(key, baseKey);
        EXPECT_NE(key, 0u);
    }
    // Files of one file system never meet: here 300,000 consecutive inode
    // numbers and their neighbours 2^20 higher.
    std::vector<uint32_t> keys;
    for (uint64_t inode = 0; inode < 300000; inode += 1) {
        keys.push_back(ossIPCKeyOf(0x803, inode + (1u << 20), 48));
        keys.push_back(ossIPCKeyOf(0x803, inode, 48));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

// ---------------------------------------------------------------------------
// Owners

TEST(OssIPCOwner, QueueOrSegmentOfAnotherOwnerIsRefused)
{
    const KeyFile key("owned.key");
    const OSSIPCQueResID& qid = key.queue;
    const OSSIPCResID& sid = key.segment;

    OSSHIPCQueue queue;
    const OSSIPCQueueCreateParam qcreate = queueParam(qid);
    ASSERT_EQ(queue.create(&qcreate), 0u);
    OSSHIPCMemory segment;
    const OSSIPCMemoryCreateParam screate = segmentParam(sid, 8192);
    ASSERT_EQ(segment.create(&screate), 0u);

    // Exclusive creation: a second create on the same key.
    OSSHIPCQueue second;
    EXPECT_EQ(second.create(&qcreate), 0x9000005cu);
    OSSHIPCMemory secondSegment;
    EXPECT_EQ(secondSegment.create(&screate), 0x9000004au);

    // The owner changed to another user (as root, with IPC_SET).
    const int msgID = key.queueSysID();
    struct msqid_ds mds;
    ASSERT_EQ(msgctl(msgID, IPC_STAT, &mds), 0);
    mds.msg_perm.uid = kOtherUser;
    ASSERT_EQ(msgctl(msgID, IPC_SET, &mds), 0);
    const int shmID = key.segmentSysID();
    struct shmid_ds sds;
    ASSERT_EQ(shmctl(shmID, IPC_STAT, &sds), 0);
    sds.shm_perm.uid = kOtherUser;
    ASSERT_EQ(shmctl(shmID, IPC_SET, &sds), 0);

    OSSHIPCQueue intruder;
    EXPECT_EQ(intruder.attach(&qid), 0x90000001u);
    EXPECT_FALSE(intruder.isAttached());
    OSSHIPCMemory segmentIntruder;
    EXPECT_EQ(segmentIntruder.attach(&sid, nullptr), 0x90000001u);
    EXPECT_FALSE(segmentIntruder.isAttached());

    // The creating handles still remove what they made (root may).
    EXPECT_EQ(queue.destroy(), 0u);
    EXPECT_EQ(segment.destroy(), 0u);
    EXPECT_EQ(key.queuePerms(), "");
    EXPECT_EQ(key.segmentPerms(), "");
}

// Another local user, in a process of its own, can neither read nor forge
// what a queue carries, nor map a segment, nor attach through the services.
TEST(OssIPCOwner, AnotherUserCanNeitherReadNorForge)
{
    const KeyFile key("private.IPC");
    OSSHIPCQueue queue;
    ASSERT_EQ(createQueue(queue, key.queue), 0u);
    OSSHIPCMemory segment;
    const OSSIPCMemoryCreateParam screate = segmentParam(key.segment, 4096);
    ASSERT_EQ(segment.create(&screate), 0u);
    const std::vector<uint8_t> command = request44(14);
    ASSERT_EQ(queue.put(command.data(), command.size()), 0u);

    const uint32_t qkey = key.queue.ids[0];
    const uint32_t skey = key.segment.id;
    // Each bit of the child's status: something that worked but must not.
    const int leaks = zurtest::runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
            return 100;
        }
        int bits = 0;
        const int qid = msgget(static_cast<key_t>(qkey), 0);
        struct {
            long type;
            char text[64];
        } raw;
        raw.type = 1;
        memset(raw.text, 0, sizeof raw.text);
        if (qid >= 0 && msgsnd(qid, &raw, 44, IPC_NOWAIT) == 0) {
            bits |= 1;  // forged a command
        }
        if (qid >= 0 && msgrcv(qid, &raw, sizeof raw.text, 0, IPC_NOWAIT) >= 0) {
            bits |= 2;  // read a command
        }
        const int sid = shmget(static_cast<key_t>(skey), 0, 0);
        if (sid >= 0 && shmat(sid, nullptr, SHM_RDONLY) != reinterpret_cast<void*>(-1)) {
            bits |= 4;  // mapped the segment
        }
        OSSHIPCQueue theirQueue;
        if (theirQueue.attach(&key.queue) == 0) {
            bits |= 8;
        }
        OSSHIPCMemory theirSegment;
        if (theirSegment.attach(&key.segment, nullptr) == 0) {
            bits |= 16;
        }
        return bits;
    });
    EXPECT_EQ(leaks, 0);

    // The command is still there, unchanged, and nothing was added.
    std::vector<uint8_t> buffer(4096);
    unsigned long length = 0;
    ASSERT_EQ(queue.get(buffer.data(), buffer.size(), &length, 0), 0u);
    ASSERT_EQ(length, 44u);
    EXPECT_EQ(memcmp(buffer.data(), command.data(), 44), 0);
    EXPECT_FALSE(queue.hasMessage());
    EXPECT_EQ(queue.destroy(), 0u);
    EXPECT_EQ(segment.destroy(), 0u);
}

// ---------------------------------------------------------------------------
// Segments between processes

TEST(OssIPCMemory, FourMiBSegmentSharedBetweenTwoProcesses)
{
    const KeyFile key("trace.TRC");
    const std::string& keyFile = key.path;
    const OSSIPCResID& id = key.segment;
    const uint64_t size = 4u << 20;
    const std::string sizeText = std::to_string(size);

    // The peer creates it, writes pattern 1 and detaches; the segment stays.
    zurtest::ProcessResult created = zurtest::runProcess({peer(), "shm-create", keyFile, sizeText, "1"});
    ASSERT_EQ(created.exitCode, 0) << created.out;
    EXPECT_EQ(key.segmentPerms(), "660");

    // This process attaches with a null address, reads pattern 1 and writes
    // pattern 2 over it.
    OSSHIPCMemory segment;
    ASSERT_EQ(segment.attach(&id, nullptr), 0u);
    void* address = nullptr;
    ASSERT_EQ(segment.getAddress(&address), 0u);
    ASSERT_NE(address, nullptr);
    zurtest::ProcessResult check1 = zurtest::runProcess({peer(), "shm-check", keyFile, sizeText, "1"});
    EXPECT_EQ(check1.out, "ok\n");
    uint8_t* bytes = static_cast<uint8_t*>(address);
    EXPECT_EQ(bytes[0], 1u);
    EXPECT_EQ(bytes[1], 132u);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 131u + 2 + (i >> 12)) & 0xFFu);
    }
    EXPECT_EQ(segment.detach(), 0u);
    EXPECT_FALSE(segment.isAttached());
    EXPECT_EQ(segment.getAddress(&address), 0x90000003u);

    // The peer reads pattern 2 back and destroys the segment.
    zurtest::ProcessResult check2 =
        zurtest::runProcess({peer(), "shm-check", keyFile, sizeText, "2", "destroy"});
    EXPECT_EQ(check2.out, "ok\n");
    EXPECT_EQ(check2.exitCode, 0);
    EXPECT_EQ(key.segmentPerms(), "");
    OSSHIPCMemory late;
    EXPECT_EQ(late.attach(&id, nullptr), 0x90000047u);
}

TEST(OssIPCMemory, DestroyWhileMappedAndSizes)
{
    const KeyFile key("sizes.TRC");
    const OSSIPCResID& id = key.segment;

    OSSHIPCMemory segment;
    const OSSIPCMemoryCreateParam none = segmentParam(id, 0);
    EXPECT_EQ(segment.create(&none), 0x9000000cu);
    // More than the system gives: refused by shmget (ECF_NO_MEMORY), or by
    // the 32-bit build before it (ECF_MEM_SIZE_TOO_BIG).
    const OSSIPCMemoryCreateParam huge = segmentParam(id, 1ull << 62);
    const EcfErrorCode hugeRc = segment.create(&huge);
    EXPECT_TRUE(hugeRc == 0x9000000du || hugeRc == 0x9000004du) << std::hex << hugeRc;
    EXPECT_FALSE(segment.isAttached());
    EXPECT_EQ(key.segmentPerms(), "");

    const OSSIPCMemoryCreateParam create = segmentParam(id, 100720);
    ASSERT_EQ(segment.create(&create), 0u);
    void* address = nullptr;
    ASSERT_EQ(segment.getAddress(&address), 0u);
    // Zero-filled by the system.
    const uint8_t* bytes = static_cast<const uint8_t*>(address);
    EXPECT_EQ(bytes[0], 0u);
    EXPECT_EQ(bytes[100719], 0u);
    EXPECT_EQ(segment.create(&create), 0x90000003u);  // already attached
    EXPECT_EQ(segment.destroy(), 0u);                  // unmaps, then removes
    EXPECT_EQ(key.segmentPerms(), "");
    EXPECT_EQ(segment.destroy(), 0x90000003u);
}

// The checked attach compares the segment's own size with the structure its
// caller will read before the caller gets an address: a segment one byte
// smaller is refused and left unmapped, one of the size or larger is
// attached and says its size.
TEST(OssIPCMemory, CheckedAttachRefusesASegmentSmallerThanItsStructure)
{
    struct Case {
        const char* name;
        uint64_t segment;
        uint64_t wanted;
        EcfErrorCode rc;
    } cases[] = {
        {"one byte", 1, 100720, 0x90000008u},
        {"a page", 4096, 100720, 0x90000008u},
        {"one byte less", 100719, 100720, 0x90000008u},
        {"exactly", 100720, 100720, 0},
        {"larger", 131072, 100720, 0},
        {"nothing asked", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyFile key("checked.TRC");
        OSSHIPCMemory maker;
        const OSSIPCMemoryCreateParam create = segmentParam(key.segment, c.segment);
        ASSERT_EQ(maker.create(&create), 0u);
        EXPECT_EQ(maker.size(), c.segment);
        OSSHIPCMemory reader;
        EXPECT_EQ(reader.attach(&key.segment, nullptr, c.wanted), c.rc);
        EXPECT_EQ(reader.isAttached(), c.rc == 0);
        EXPECT_EQ(reader.size(), c.rc == 0 ? c.segment : 0u);
        struct shmid_ds ds;
        ASSERT_EQ(shmctl(key.segmentSysID(), IPC_STAT, &ds), 0);
        // A refused attach leaves no mapping behind.
        EXPECT_EQ(ds.shm_nattch, c.rc == 0 ? 2u : 1u);
        if (reader.isAttached()) {
            EXPECT_EQ(reader.detach(), 0u);
        }
        EXPECT_EQ(maker.destroy(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Records and sequence

TEST(OssIPCRecords, NullAndOutdatedRecords)
{
    TempDir dir;
    const std::string keyFile = dir.file("r.key");
    touch(keyFile);
    OSSIPCGetResIDParam param = request(keyFile, 48);
    OSSIPCQueResID qid;
    OSSIPCResID sid;
    memset(&qid, 0, sizeof qid);
    memset(&sid, 0, sizeof sid);
    qid.version = OSS_PARAM_VERSION;
    sid.version = OSS_PARAM_VERSION;

    EXPECT_EQ(ossIPCGetQueResID(nullptr, &qid), 0x9000000cu);
    EXPECT_EQ(ossIPCGetQueResID(&param, nullptr), 0x9000000cu);
    EXPECT_EQ(ossIPCGetResID(nullptr, &sid), 0x9000000cu);
    param.version = 20040701;
    EXPECT_EQ(ossIPCGetQueResID(&param, &qid), 0x90000004u);
    EXPECT_EQ(ossIPCGetResID(&param, &sid), 0x90000004u);
    param.version = 20040702;
    EXPECT_EQ(ossIPCGetQueResID(&param, &qid), 0u);
    // The whole 64-bit word counts: a version above 32 bits is new, not old.
    param.version = 0x100000000ull;
    EXPECT_EQ(ossIPCGetResID(&param, &sid), 0u);
    OSSIPCQueResID unstamped;
    memset(&unstamped, 0, sizeof unstamped);
    param.version = OSS_PARAM_VERSION;
    EXPECT_EQ(ossIPCGetQueResID(&param, &unstamped), 0x90000004u);
    param.keyPath = nullptr;
    EXPECT_EQ(ossIPCGetQueResID(&param, &qid), 0x9000000cu);

    OSSHIPCQueue queue;
    EXPECT_EQ(queue.create(nullptr), 0x9000000cu);
    OSSIPCQueueCreateParam create = queueParam(qid);
    create.resID.version = 0;
    EXPECT_EQ(queue.create(&create), 0x90000004u);
    create = queueParam(qid);
    create.maxMessageSize = 4097;
    EXPECT_EQ(queue.create(&create), 0x9000000cu);
    EXPECT_EQ(queue.attach(nullptr), 0x9000000cu);
    EXPECT_EQ(queue.attach(&unstamped), 0x90000004u);
    OSSHIPCMemory segment;
    EXPECT_EQ(segment.create(nullptr), 0x9000000cu);
    EXPECT_EQ(segment.attach(nullptr, nullptr), 0x9000000cu);
    EXPECT_FALSE(queue.isAttached());
    EXPECT_FALSE(segment.isAttached());
}

TEST(OssIPCRecords, CallsOnAHandleNotAttached)
{
    OSSHIPCQueue queue;
    OSSHIPCMemory segment;
    char buffer[64];
    unsigned long length = 99;
    void* address = &length;
    struct Call {
        const char* name;
        EcfErrorCode rc;
    };
    const Call calls[] = {
        {"put", queue.put(buffer, 4)},
        {"get", queue.get(buffer, sizeof buffer, &length, 0)},
        {"queue detach", queue.detach()},
        {"queue destroy", queue.destroy()},
        {"getAddress", segment.getAddress(&address)},
        {"segment detach", segment.detach()},
        {"segment destroy", segment.destroy()},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(c.rc, 0x90000003u) << c.name;
    }
    EXPECT_FALSE(queue.hasMessage());
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(address, &length);
}

// ---------------------------------------------------------------------------
// Log records: one per failure, at its probe

TEST(OssIPCLog, EachFailureWritesOneRecordAtItsProbe)
{
    const KeyFile key("mine.IPC");
    const OSSIPCQueResID& id = key.queue;
    const std::string theirs = otherUsersKey(key.dir.path());

    struct Expected {
        const char* name;
        EcfFunctionId funcId;
        EcfFunctionId calledId;  // the failed system call, 0 for a check of the code's own
        EcfErrorCode code;
        uint32_t probe;
    };
    std::vector<std::pair<Expected, std::function<EcfErrorCode()>>> cases = {
        {{"key file of another user", ECF_FID_ossIPCGetQueResID, 0, 0x90000001u, 50},
         [&] {
             OSSIPCQueResID out;
             return queueID(theirs, &out);
         }},
        {{"missing key file", ECF_FID_ossIPCGetResID, ECF_SYSCALL_lstat, 0x9000001au, 30},
         [&] {
             OSSIPCResID out;
             return segmentID(key.dir.file("none"), &out);
         }},
        {{"no queue to attach", ECF_FID_OSSHIPCQueue_attach, ECF_SYSCALL_msgget, 0x9000005bu, 40},
         [&] {
             OSSHIPCQueue queue;
             return queue.attach(&id);
         }},
        {{"outdated record", ECF_FID_OSSHIPCQueue_create, 0, 0x90000004u, 1112},
         [&] {
             OSSHIPCQueue queue;
             OSSIPCQueueCreateParam create = queueParam(id);
             create.version = 1;
             return queue.create(&create);
         }},
        {{"get times out", ECF_FID_OSSHIPCQueue_receive, 0, 0x90000013u, 50},
         [&] {
             OSSHIPCQueue queue;
             EXPECT_EQ(createQueue(queue, id), 0u);
             char buffer[16];
             unsigned long length = 0;
             const EcfErrorCode rc = queue.get(buffer, sizeof buffer, &length, 0);
             queue.destroy();
             return rc;
         }},
        {{"put too long", ECF_FID_OSSHIPCQueue_send, 0, 0x90000060u, 20},
         [&] {
             OSSHIPCQueue queue;
             EXPECT_EQ(createQueue(queue, id), 0u);
             std::vector<char> message(4097);
             const EcfErrorCode rc = queue.put(message.data(), message.size());
             queue.destroy();
             return rc;
         }},
    };
    for (auto& [expected, call] : cases) {
        SCOPED_TRACE(expected.name);
        osstest::LogCapture capture;
        EXPECT_EQ(call(), expected.code);
        const std::vector<osstest::CapturedRecord> records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].funcId, expected.funcId);
        EXPECT_EQ(records[0].calledId, expected.calledId);
        EXPECT_EQ(records[0].code, expected.code);
        EXPECT_EQ(records[0].probe, expected.probe);
    }
}

}  // namespace
