// ossIPCPeer.cpp - the other process of the queue and segment tests.
//
// Uses the queues and segments exactly as the replication runtime does, from
// its own process:
//   serve KEYFILE       the running program: gets the receive queue's id
//                       (project 48), destroys a queue left under it,
//                       creates it, prints "ready", receives one request
//                       and answers on the sender's reply queue
//                       "KEYFILE.CMD<pid>" with a 4,096-byte and a 44-byte
//                       reply, destroys its queue and prints "served <n>"
//                       (n: the request's length)
//   create-kill KEYFILE creates the queue, prints "ready" and dies by SIGKILL
//   put KEYFILE LENGTH BYTE  attaches and puts LENGTH bytes of value BYTE
//   shm-create KEYFILE SIZE SEED   creates a segment (project 109), fills
//                       it with the pattern of SEED and detaches
//   shm-check KEYFILE SIZE SEED [destroy]   attaches with a null address,
//                       checks the pattern of SEED, then detaches (or
//                       destroys)
// Each prints the code of a failing call as "failed <call> 0x%08x" and exits
// 1; the exit status is 0 otherwise.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ossIPC.h"
#include "ossParam.h"
#include "ossTime.h"

namespace {

int failed(const char* call, EcfErrorCode rc)
{
    printf("failed %s 0x%08x\n", call, rc);
    fflush(stdout);
    return 1;
}

OSSIPCGetResIDParam request(const char* path, uint32_t project)
{
    OSSIPCGetResIDParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.keyPath = path;
    param.projectID = project;
    return param;
}

EcfErrorCode queueID(const char* path, OSSIPCQueResID* id)
{
    memset(id, 0, sizeof *id);
    id->version = OSS_PARAM_VERSION;
    const OSSIPCGetResIDParam param = request(path, OSS_IPC_PROJECT_QUEUE);
    return ossIPCGetQueResID(&param, id);
}

EcfErrorCode segmentID(const char* path, OSSIPCResID* id)
{
    memset(id, 0, sizeof *id);
    id->version = OSS_PARAM_VERSION;
    const OSSIPCGetResIDParam param = request(path, OSS_IPC_PROJECT_SEGMENT);
    return ossIPCGetResID(&param, id);
}

EcfErrorCode createQueue(OSSHIPCQueue& queue, const OSSIPCQueResID& id)
{
    OSSIPCQueueCreateParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.resID = id;
    param.maxMessageSize = OSS_IPC_MAX_MESSAGE;
    param.permissions = 0660;
    return queue.create(&param);
}

uint8_t patternByte(uint64_t i, unsigned seed)
{
    return static_cast<uint8_t>((i * 131u + seed + (i >> 12)) & 0xFFu);
}

// A reply in the command message layout: "IPC:", kind 1, total size, the
// request's command, own pid, part count 1, then a payload of bytes that
// count from 0.
std::vector<uint8_t> reply(uint32_t total, uint32_t command)
{
    std::vector<uint8_t> msg(total, 0);
    const uint32_t kind = 1;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    const uint32_t parts = 1;
    memcpy(msg.data(), "IPC:", 4);
    memcpy(msg.data() + 8, &kind, 4);
    memcpy(msg.data() + 12, &total, 4);
    memcpy(msg.data() + 16, &command, 4);
    memcpy(msg.data() + 24, &pid, 4);
    memcpy(msg.data() + 32, &parts, 4);
    for (uint32_t i = 44; i < total; ++i) {
        msg[i] = static_cast<uint8_t>(i - 44);
    }
    return msg;
}

int serve(const char* keyFile)
{
    OSSIPCQueResID id;
    EcfErrorCode rc = queueID(keyFile, &id);
    if (rc != 0) {
        return failed("ossIPCGetQueResID", rc);
    }
    OSSHIPCQueue receive;
    if (receive.attach(&id) == 0) {
        // A queue left by an earlier run of this program.
        rc = receive.destroy();
        if (rc != 0) {
            return failed("OSSHIPCQueue::destroy", rc);
        }
    }
    rc = createQueue(receive, id);
    if (rc != 0) {
        return failed("OSSHIPCQueue::create", rc);
    }
    printf("ready\n");
    fflush(stdout);
    // Wait for the request as the command engine does: look, then receive.
    for (int i = 0; i < 6000 && !receive.hasMessage(); ++i) {
        ossSleep(10);
    }
    uint8_t request[OSS_IPC_MAX_MESSAGE];
    unsigned long length = 0;
    rc = receive.get(request, sizeof request, &length, 200);
    if (rc != 0) {
        receive.destroy();
        return failed("OSSHIPCQueue::get", rc);
    }
    uint32_t command = 0;
    uint32_t sender = 0;
    memcpy(&command, request + 16, 4);
    memcpy(&sender, request + 24, 4);
    const std::string replyKey = std::string(keyFile) + ".CMD" + std::to_string(sender);
    OSSIPCQueResID replyID;
    OSSHIPCQueue replyQueue;
    rc = queueID(replyKey.c_str(), &replyID);
    if (rc == 0) {
        rc = replyQueue.attach(&replyID);
    }
    if (rc == 0) {
        const std::vector<uint8_t> full = reply(4096, command);
        rc = replyQueue.put(full.data(), full.size());
    }
    if (rc == 0) {
        const std::vector<uint8_t> empty = reply(44, command);
        rc = replyQueue.put(empty.data(), empty.size());
    }
    if (rc == 0) {
        rc = replyQueue.detach();
    }
    const EcfErrorCode destroyRc = receive.destroy();
    if (rc != 0) {
        return failed("reply", rc);
    }
    if (destroyRc != 0) {
        return failed("OSSHIPCQueue::destroy", destroyRc);
    }
    printf("served %lu\n", length);
    fflush(stdout);
    return 0;
}

int createKill(const char* keyFile)
{
    OSSIPCQueResID id;
    EcfErrorCode rc = queueID(keyFile, &id);
    if (rc != 0) {
        return failed("ossIPCGetQueResID", rc);
    }
    OSSHIPCQueue queue;
    rc = createQueue(queue, id);
    if (rc != 0) {
        return failed("OSSHIPCQueue::create", rc);
    }
    printf("ready\n");
    fflush(stdout);
    raise(SIGKILL);
    return 2;
}

int put(const char* keyFile, unsigned long length, int value)
{
    OSSIPCQueResID id;
    EcfErrorCode rc = queueID(keyFile, &id);
    if (rc != 0) {
        return failed("ossIPCGetQueResID", rc);
    }
    OSSHIPCQueue queue;
    rc = queue.attach(&id);
    if (rc != 0) {
        return failed("OSSHIPCQueue::attach", rc);
    }
    std::vector<uint8_t> message(length + 1, static_cast<uint8_t>(value));
    rc = queue.put(message.data(), length);
    queue.detach();
    if (rc != 0) {
        return failed("OSSHIPCQueue::put", rc);
    }
    return 0;
}

int shmCreate(const char* keyFile, uint64_t size, unsigned seed)
{
    OSSIPCMemoryCreateParam param;
    memset(&param, 0, sizeof param);
    param.version = OSS_PARAM_VERSION;
    param.resID.version = OSS_PARAM_VERSION;
    EcfErrorCode rc = segmentID(keyFile, &param.resID);
    if (rc != 0) {
        return failed("ossIPCGetResID", rc);
    }
    param.size = size;
    param.permissions = 0660;
    OSSHIPCMemory segment;
    rc = segment.create(&param);
    if (rc != 0) {
        return failed("OSSHIPCMemory::create", rc);
    }
    void* address = nullptr;
    rc = segment.getAddress(&address);
    if (rc != 0) {
        segment.destroy();
        return failed("OSSHIPCMemory::getAddress", rc);
    }
    uint8_t* bytes = static_cast<uint8_t*>(address);
    for (uint64_t i = 0; i < size; ++i) {
        bytes[i] = patternByte(i, seed);
    }
    rc = segment.detach();
    if (rc != 0) {
        return failed("OSSHIPCMemory::detach", rc);
    }
    return 0;
}

int shmCheck(const char* keyFile, uint64_t size, unsigned seed, bool destroy)
{
    OSSIPCResID id;
    EcfErrorCode rc = segmentID(keyFile, &id);
    if (rc != 0) {
        return failed("ossIPCGetResID", rc);
    }
    OSSHIPCMemory segment;
    rc = segment.attach(&id, nullptr);
    if (rc != 0) {
        return failed("OSSHIPCMemory::attach", rc);
    }
    void* address = nullptr;
    rc = segment.getAddress(&address);
    if (rc != 0) {
        segment.detach();
        return failed("OSSHIPCMemory::getAddress", rc);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(address);
    uint64_t bad = size;
    for (uint64_t i = 0; i < size && bad == size; ++i) {
        if (bytes[i] != patternByte(i, seed)) {
            bad = i;
        }
    }
    rc = destroy ? segment.destroy() : segment.detach();
    if (rc != 0) {
        return failed(destroy ? "OSSHIPCMemory::destroy" : "OSSHIPCMemory::detach", rc);
    }
    if (bad != size) {
        printf("bad at %llu\n", static_cast<unsigned long long>(bad));
        return 1;
    }
    printf("ok\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "serve" && argc == 3) {
        return serve(argv[2]);
    }
    if (verb == "create-kill" && argc == 3) {
        return createKill(argv[2]);
    }
    if (verb == "put" && argc == 5) {
        return put(argv[2], strtoul(argv[3], nullptr, 10), atoi(argv[4]));
    }
    if (verb == "shm-create" && argc == 5) {
        return shmCreate(argv[2], strtoull(argv[3], nullptr, 10),
                         static_cast<unsigned>(atoi(argv[4])));
    }
    if (verb == "shm-check" && (argc == 5 || argc == 6)) {
        return shmCheck(argv[2], strtoull(argv[3], nullptr, 10),
                        static_cast<unsigned>(atoi(argv[4])),
                        argc == 6 && strcmp(argv[5], "destroy") == 0);
    }
    fprintf(stderr, "usage: ossIPCPeer serve|create-kill|put|shm-create|shm-check ...\n");
    return 2;
}
