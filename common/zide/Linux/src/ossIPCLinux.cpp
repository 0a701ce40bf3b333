// ossIPCLinux.cpp - message queues and shared-memory segments on System V IPC.
//
// This file is organised in four divisions: the record check and the key
// file's identity (shared by both resource-id functions), the two
// resource-id functions, the queue handle, the segment handle.
//
// Every operation traces its entry and exit; every failure writes one log
// record and one trace error record at the same probe.  Function ids: put
// reports as OSSHIPCQueue::send, get and hasMessage as OSSHIPCQueue::receive,
// detach of a queue as OSSHIPCQueue::attach, getAddress as
// OSSHIPCMemory::attach (the catalogue's names for these operations).
#include "ossIPC.h"

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "ecfCodes.h"
#include "ossFileInternal.h"
#include "ossMem.h"
#include "ossPath.h"
#include "ossSafeOpen.h"
#include "ossTime.h"

namespace {

// ---------------------------------------------------------------------------
// Records and key files

// The check of a record that begins with a u64 version word: NULL and an
// outdated version are logged as every other entry point logs them (probes
// 1111 and 1112).
template <typename Record>
EcfErrorCode checkRecord(const OSSFuncTrace& trc, EcfFunctionId fid, const Record* record)
{
    if (record == nullptr) {
        return ossFileCheckRecord(trc, fid, nullptr);
    }
    if (record->version < OSS_PARAM_VERSION_MIN) {
        // Below the minimum, the version fits 32 bits.
        const EcfErrorCode rc = ossCheckParamVersion(fid, static_cast<uint32_t>(record->version));
        trc.error(OSS_PROBE_OLD_VERSION, rc);
        return rc;
    }
    return 0;
}

// The opening of create and attach: the records (the request and the
// resource id inside it, or the resource id alone) checked, the request
// traced at probe 10, and a handle that is already attached refused at
// probe 20.
template <typename Record>
EcfErrorCode enterAttaching(const OSSFuncTrace& trc, EcfFunctionId fid, const Record* record,
                            bool attached, uint32_t key)
{
    EcfErrorCode rc = checkRecord(trc, fid, record);
    if (rc != 0) {
        return rc;
    }
    trc.data(10, record, sizeof *record);
    if (attached) {
        rc = ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 20, OSS_ITEM_HEX(key));
    }
    return rc;
}

// The opening of create: as attach's, and the resource id inside the request
// checked as a record of its own.
template <typename Param>
EcfErrorCode enterCreating(const OSSFuncTrace& trc, EcfFunctionId fid, const Param* param,
                           bool attached, uint32_t key)
{
    const EcfErrorCode rc = enterAttaching(trc, fid, param, attached, key);
    return rc != 0 ? rc : checkRecord(trc, fid, &param->resID);
}

uint32_t fold32(uint64_t value)
{
    return static_cast<uint32_t>(value ^ (value >> 32));
}

// Checks the key file of param and stores its identity (lstat's record) in
// *st.  The key file must be a regular file, not a symbolic link, of the
// effective user or root; its folder must pass the services' folder rule
// (ossSafeFolderCheck): the effective user's or root's, not writable by
// every user unless its sticky bit is set, and so every folder on the way,
// which its group may not write either unless its sticky bit is set.
// Otherwise a key file placed by another user could steer a program onto
// that user's queue.  Probes 20 to 90.
EcfErrorCode keyFileIdentity(const OSSFuncTrace& trc, EcfFunctionId fid,
                             const OSSIPCGetResIDParam* param, struct stat64* st)
{
    const char* path = param->keyPath;
    if (path == nullptr) {
        return ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 20);
    }
    if (lstat64(path, st) != 0) {
        const int32_t error = errno;
        if (error == ENOENT) {
            // A missing key file is "File doesn't exist" whichever call saw it.
            const EcfErrorCode rc = ECF_FILE_DOESNT_EXIST;
            ossLogSysRC(nullptr, fid, ECF_SYSCALL_lstat, error, rc, 30, OSS_FILE_LOG_LEVEL, 1,
                        OSS_ITEM_STRING(path));
            trc.error(30, rc);
            return rc;
        }
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
        return ossFileSysFail(trc, fid, ECF_SYSCALL_lstat, error, 30, 0, &hints,
                              OSS_ITEM_STRING(path));
    }
    const uint32_t euid = static_cast<uint32_t>(geteuid());
    const uint32_t owner = static_cast<uint32_t>(st->st_uid);
    const uint32_t mode = static_cast<uint32_t>(st->st_mode);
    if (S_ISLNK(st->st_mode) || !S_ISREG(st->st_mode)) {
        return ossFileFail(trc, fid, ECF_ACCESS_DENIED, 40, OSS_ITEM_STRING(path),
                           OSS_ITEM_HEX(mode));
    }
    if (owner != euid && owner != 0) {
        return ossFileFail(trc, fid, ECF_ACCESS_DENIED, 50, OSS_ITEM_STRING(path),
                           OSS_ITEM_UINT(owner), OSS_ITEM_UINT(euid));
    }

    // The folder that holds the key file, vetted by the services' folder
    // rule (ossSafeFolderCheck: the folder and every folder on the way are
    // the effective user's or root's, and not writable by every user - by
    // its group either, for a folder on the way - unless the sticky bit is
    // set).  A refusal is logged with its text; a system
    // call's failure as that call's.
    char refusal[640];
    if (ossSafeFileFolderCheck(path, refusal, sizeof refusal) != 0) {
        const int32_t error = errno;
        if (error == EPERM || error == ELOOP) {
            return ossFileFail(trc, fid, ECF_ACCESS_DENIED, 80, OSS_ITEM_STRING(refusal));
        }
        if (error == EACCES) {
            return ossFileFail(trc, fid, ECF_ACCESS_DENIED, 90, OSS_ITEM_STRING(refusal));
        }
        const OSSErrorAnalysisHints hints = ossFileHints(OSS_ERROR_HINT_PATH, path, -1, 0);
        return ossFileSysFail(trc, fid, ECF_SYSCALL_stat, error, 70, 0, &hints, OSS_ITEM_STRING(refusal));
    }
    return 0;
}

// Nanoseconds of the monotonic clock.
uint64_t nowNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t deadlineAfterMs(uint64_t ms)
{
    return nowNs() + ms * 1000000u;
}

// The step of the waits of put and get, in milliseconds.
const uint64_t kPollMs = 5;

// Sleeps up to kPollMs, never much past deadline.  A signal only shortens
// one step; the callers look at the clock again.
void pollSleep(uint64_t deadline)
{
    const uint64_t now = nowNs();
    const uint64_t leftMs = deadline > now ? (deadline - now + 999999u) / 1000000u : 1;
    ossSleep(static_cast<uint32_t>(leftMs < kPollMs ? leftMs : kPollMs));
}

// The System V message buffer of the largest message put sends.
struct QueueMessage {
    long type;  // 1 unless the sender chose another (put)
    char text[OSS_IPC_MAX_MESSAGE];
};

// The lookup of attach: the System V id of the queue or segment that exists
// under key (lookup, a msgget or shmget without IPC_CREAT), whose owner and
// creator (stat, an IPC_STAT) must be the effective user: a queue or segment
// that another user made or took over is never used.  Probes 30 to 60.
template <typename Lookup, typename Stat>
EcfErrorCode findOwned(const OSSFuncTrace& trc, EcfFunctionId fid, uint32_t key,
                       EcfFunctionId lookupCall, Lookup lookup, EcfFunctionId statCall, Stat stat,
                       int* idOut)
{
    if (key == 0) {
        return ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30, OSS_ITEM_HEX(key));
    }
    const int id = lookup(static_cast<key_t>(key));
    if (id < 0) {
        const int32_t error = errno;
        return ossFileSysFail(trc, fid, lookupCall, error, 40, 0, nullptr, OSS_ITEM_HEX(key));
    }
    struct ipc_perm perm;
    if (stat(id, &perm) != 0) {
        const int32_t error = errno;
        return ossFileSysFail(trc, fid, statCall, error, 50, 0, nullptr, OSS_ITEM_HEX(key));
    }
    const uid_t euid = geteuid();
    if (perm.uid != euid || perm.cuid != euid) {
        const uint32_t owner = static_cast<uint32_t>(perm.uid);
        const uint32_t creator = static_cast<uint32_t>(perm.cuid);
        return ossFileFail(trc, fid, ECF_ACCESS_DENIED, 60, OSS_ITEM_HEX(key),
                           OSS_ITEM_UINT(owner), OSS_ITEM_UINT(creator));
    }
    *idOut = id;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resource ids

namespace {

// The body of both resource-id functions: the records checked, the key file
// checked and its identity in *st.  The caller fills its own record.
template <typename ResID>
EcfErrorCode keyFileOf(const OSSFuncTrace& trc, EcfFunctionId fid,
                       const OSSIPCGetResIDParam* param, ResID* id, struct stat64* st)
{
    EcfErrorCode rc = checkRecord(trc, fid, param);
    if (rc == 0) {
        rc = checkRecord(trc, fid, id);
    }
    if (rc != 0) {
        return rc;
    }
    trc.data(10, param, sizeof *param);
    trc.text(10, param->keyPath);
    return keyFileIdentity(trc, fid, param, st);
}

uint32_t keyOf(const struct stat64& st, uint32_t projectID)
{
    return ossIPCKeyOf(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       projectID);
}

}  // namespace

EcfErrorCode ossIPCGetQueResID(const OSSIPCGetResIDParam* param, OSSIPCQueResID* id)
{
    const EcfFunctionId fid = ECF_FID_ossIPCGetQueResID;
    OSSFuncTrace trc(fid);
    struct stat64 st;
    const EcfErrorCode rc = keyFileOf(trc, fid, param, id, &st);
    if (rc != 0) {
        return trc.exit(rc);
    }
    id->ids[0] = keyOf(st, param->projectID);
    id->ids[1] = fold32(static_cast<uint64_t>(st.st_ino));
    id->ids[2] = fold32(static_cast<uint64_t>(st.st_dev));
    id->reserved = 0;
    trc.data(100, id, sizeof *id);
    return trc.exit(0);
}

EcfErrorCode ossIPCGetResID(const OSSIPCGetResIDParam* param, OSSIPCResID* id)
{
    const EcfFunctionId fid = ECF_FID_ossIPCGetResID;
    OSSFuncTrace trc(fid);
    struct stat64 st;
    const EcfErrorCode rc = keyFileOf(trc, fid, param, id, &st);
    if (rc != 0) {
        return trc.exit(rc);
    }
    id->id = keyOf(st, param->projectID);
    id->reserved = 0;
    trc.data(100, id, sizeof *id);
    return trc.exit(0);
}

// ---------------------------------------------------------------------------
// Queues

OSSHIPCQueue::OSSHIPCQueue() : m_queueID(-1), m_key(0) {}

OSSHIPCQueue::~OSSHIPCQueue() = default;

EcfErrorCode OSSHIPCQueue::create(const OSSIPCQueueCreateParam* param)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_create;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = enterCreating(trc, fid, param, isAttached(), m_key);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const uint32_t maxSize = param->maxMessageSize;
    if (maxSize == 0 || maxSize > OSS_IPC_MAX_MESSAGE) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30, OSS_ITEM_UINT(maxSize)));
    }
    const uint32_t key = param->resID.ids[0];
    if (key == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 40, OSS_ITEM_HEX(key)));
    }
    // Exclusive: a queue found under the key may belong to someone else and
    // is never shared quietly.  The system applies no umask to these modes.
    const int mode = static_cast<int>(param->permissions & OSS_IPC_MAX_PERMISSIONS);
    const int id = msgget(static_cast<key_t>(key), IPC_CREAT | IPC_EXCL | mode);
    if (id < 0) {
        const int32_t error = errno;
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgget, error, 50, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    m_queueID = id;
    m_key = key;
    return trc.exit(0);
}

EcfErrorCode OSSHIPCQueue::attach(const OSSIPCQueResID* resID)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_attach;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = enterAttaching(trc, fid, resID, isAttached(), m_key);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const uint32_t key = resID->ids[0];
    int id = -1;
    const EcfErrorCode found = findOwned(
        trc, fid, key, ECF_SYSCALL_msgget, [](key_t k) { return msgget(k, 0); },
        ECF_SYSCALL_msgctl,
        [](int i, struct ipc_perm* perm) {
            struct msqid_ds ds;
            const int r = msgctl(i, IPC_STAT, &ds);
            *perm = ds.msg_perm;
            return r;
        },
        &id);
    if (found != 0) {
        return trc.exit(found);
    }
    m_queueID = id;
    m_key = key;
    return trc.exit(0);
}

EcfErrorCode OSSHIPCQueue::put(const void* message, unsigned long length, long type)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_send;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
    }
    const uint64_t length64 = length;
    if (length > OSS_IPC_MAX_MESSAGE) {
        return trc.exit(ossFileFail(trc, fid, ECF_QUE_MSG_TOO_BIG, 20, OSS_ITEM_HEX(m_key),
                                    OSS_ITEM_UINT(length64)));
    }
    if ((message == nullptr && length > 0) || type < 1) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30, OSS_ITEM_UINT(length64)));
    }
    trc.data(10, &length64, sizeof length64);
    QueueMessage buffer;
    buffer.type = type;
    if (length > 0) {
        memcpy(buffer.text, message, length);
    }
    // A full queue is tried again for a few seconds, never without bound: the
    // command client counts on every call returning.
    const uint64_t deadline = deadlineAfterMs(OSS_IPC_PUT_RETRY_MS);
    for (;;) {
        if (msgsnd(m_queueID, &buffer, length, IPC_NOWAIT) == 0) {
            return trc.exit(0);
        }
        const int32_t error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN && nowNs() < deadline) {
            pollSleep(deadline);
            continue;
        }
        // EAGAIN after the retries maps to ECF_QUE_CANNOT_SEND.
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgsnd, error, 40, 0, nullptr,
                                       OSS_ITEM_HEX(m_key), OSS_ITEM_UINT(length64)));
    }
}

bool OSSHIPCQueue::hasMessage()
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_receive;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
        return false;
    }
    struct msqid_ds ds;
    if (msgctl(m_queueID, IPC_STAT, &ds) != 0) {
        const int32_t error = errno;
        trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgctl, error, 20, 0, nullptr,
                                OSS_ITEM_HEX(m_key)));
        return false;
    }
    trc.exit(0);
    return ds.msg_qnum > 0;
}

EcfErrorCode OSSHIPCQueue::get(void* buffer, unsigned long size, unsigned long* length, int wait)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_receive;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 30));
    }
    if (buffer == nullptr || length == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 40));
    }
    const int32_t waitMs = wait;
    const uint64_t size64 = size;
    trc.data(10, &size64, sizeof size64, &waitMs, sizeof waitMs);
    const uint64_t deadline = deadlineAfterMs(static_cast<uint64_t>(wait > 0 ? wait : 0));
    // Messages up to 4096 bytes come through this buffer; a longer one is
    // taken off whole through a buffer of the system's largest message.
    QueueMessage small;
    const size_t smallSize = size < sizeof small.text ? size : sizeof small.text;
    for (;;) {
        const ssize_t got = msgrcv(m_queueID, &small, smallSize, 0, IPC_NOWAIT);
        if (got >= 0) {
            memcpy(buffer, small.text, static_cast<size_t>(got));
            *length = static_cast<unsigned long>(got);
            return trc.exit(0);
        }
        const int32_t error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == ENOMSG) {
            if (nowNs() >= deadline) {
                return trc.exit(ossFileFail(trc, fid, ECF_TIMEOUT, 50, OSS_ITEM_HEX(m_key),
                                            OSS_ITEM_SINT(waitMs)));
            }
            pollSleep(deadline);
            continue;
        }
        if (error != E2BIG) {
            return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgrcv, error, 60, 0, nullptr,
                                           OSS_ITEM_HEX(m_key)));
        }

        // The message at the head is longer than smallSize.  Left there it
        // would block every later message; delivered cut it would be taken
        // for whole.  Take it off whole and either deliver it (it fits the
        // caller's buffer) or report its length.
        struct msginfo info;
        memset(&info, 0, sizeof info);
        size_t capacity = 65536;
        if (msgctl(0, IPC_INFO, reinterpret_cast<struct msqid_ds*>(&info)) >= 0 && info.msgmax > 0) {
            capacity = static_cast<size_t>(info.msgmax);
        }
        if (capacity <= smallSize) {
            capacity = smallSize + 1;
        }
        QueueMessage* big = nullptr;
        const uint32_t bigSize = static_cast<uint32_t>(sizeof(long) + capacity);
        const EcfErrorCode arc = ossMemAlloc(&big, bigSize, 0);
        if (arc != 0) {
            ossLogRC(nullptr, fid, ECF_FID_ossMemAlloc, arc, 0, 70, OSS_FILE_LOG_LEVEL, 1,
                     OSS_ITEM_UINT(bigSize));
            trc.error(70, arc);
            return trc.exit(arc);
        }
        const ssize_t whole = msgrcv(m_queueID, big, capacity, 0, IPC_NOWAIT | MSG_NOERROR);
        if (whole < 0) {
            const int32_t bigError = errno;
            ossMemFree(&big);
            if (bigError == ENOMSG || bigError == EINTR) {
                continue;  // another receiver took it; look again
            }
            return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgrcv, bigError, 80, 0, nullptr,
                                           OSS_ITEM_HEX(m_key)));
        }
        const uint64_t whole64 = static_cast<uint64_t>(whole);
        *length = static_cast<unsigned long>(whole);
        if (whole64 <= size64) {
            memcpy(buffer, big->text, static_cast<size_t>(whole));
            ossMemFree(&big);
            return trc.exit(0);
        }
        ossMemFree(&big);
        return trc.exit(ossFileFail(trc, fid, ECF_QUE_MSG_TOO_BIG, 90, OSS_ITEM_HEX(m_key),
                                    OSS_ITEM_UINT(whole64), OSS_ITEM_UINT(size64)));
    }
}

EcfErrorCode OSSHIPCQueue::detach()
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_attach;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 110));
    }
    // A System V queue holds nothing per attachment: forgetting it is all.
    m_queueID = -1;
    m_key = 0;
    return trc.exit(0);
}

EcfErrorCode OSSHIPCQueue::destroy()
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCQueue_destroy;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
    }
    if (msgctl(m_queueID, IPC_RMID, nullptr) != 0) {
        const int32_t error = errno;
        const uint32_t key = m_key;
        if (error == EINVAL || error == EIDRM) {
            // Already gone: nothing is left to hold on to.
            m_queueID = -1;
            m_key = 0;
        }
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_msgctl, error, 20, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    m_queueID = -1;
    m_key = 0;
    return trc.exit(0);
}

// ---------------------------------------------------------------------------
// Segments

OSSHIPCMemory::OSSHIPCMemory() : m_segmentID(-1), m_key(0), m_address(nullptr), m_bytes(0) {}

OSSHIPCMemory::~OSSHIPCMemory() = default;

EcfErrorCode OSSHIPCMemory::create(const OSSIPCMemoryCreateParam* param)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_create;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = enterCreating(trc, fid, param, isAttached(), m_key);
    if (rc != 0) {
        return trc.exit(rc);
    }
    const uint64_t size = param->size;
    if (size == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 30, OSS_ITEM_UINT(size)));
    }
    if (size > static_cast<uint64_t>(static_cast<size_t>(-1))) {
        return trc.exit(ossFileFail(trc, fid, ECF_MEM_SIZE_TOO_BIG, 40, OSS_ITEM_UINT(size)));
    }
    const uint32_t key = param->resID.id;
    if (key == 0) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 50, OSS_ITEM_HEX(key)));
    }
    const int mode = static_cast<int>(param->permissions & OSS_IPC_MAX_PERMISSIONS);
    const int id = shmget(static_cast<key_t>(key), static_cast<size_t>(size),
                          IPC_CREAT | IPC_EXCL | mode);
    if (id < 0) {
        const int32_t error = errno;
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmget, error, 60, 0, nullptr,
                                       OSS_ITEM_HEX(key), OSS_ITEM_UINT(size)));
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int32_t error = errno;
        // A segment nobody can map is of no use: remove it again.
        shmctl(id, IPC_RMID, nullptr);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmat, error, 70, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    m_segmentID = id;
    m_key = key;
    m_address = address;
    m_bytes = size;
    m_permissions = static_cast<uint32_t>(mode) & 0777u;
    trc.data(100, &m_address, sizeof m_address);
    return trc.exit(0);
}

EcfErrorCode OSSHIPCMemory::attach(const OSSIPCResID* resID, const void* address)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_attach;
    OSSFuncTrace trc(fid);
    const EcfErrorCode rc = enterAttaching(trc, fid, resID, isAttached(), m_key);
    if (rc != 0) {
        return trc.exit(rc);
    }
    trc.data(10, &address, sizeof address);
    const uint32_t key = resID->id;
    int id = -1;
    const EcfErrorCode found = findOwned(
        trc, fid, key, ECF_SYSCALL_shmget, [](key_t k) { return shmget(k, 0, 0); },
        ECF_SYSCALL_shmctl,
        [](int i, struct ipc_perm* perm) {
            struct shmid_ds ds;
            const int r = shmctl(i, IPC_STAT, &ds);
            *perm = ds.shm_perm;
            return r;
        },
        &id);
    if (found != 0) {
        return trc.exit(found);
    }
    void* mapped = shmat(id, address, 0);
    if (mapped == reinterpret_cast<void*>(-1)) {
        const int32_t error = errno;
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmat, error, 70, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    // The size of the segment now mapped: an id names one segment for its
    // whole life, and a segment never changes its size.
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) {
        const int32_t error = errno;
        shmdt(mapped);
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmctl, error, 80, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    m_segmentID = id;
    m_key = key;
    m_address = mapped;
    m_bytes = static_cast<uint64_t>(ds.shm_segsz);
    m_permissions = static_cast<uint32_t>(ds.shm_perm.mode) & 0777u;
    trc.data(100, &m_address, sizeof m_address);
    return trc.exit(0);
}

EcfErrorCode OSSHIPCMemory::attach(const OSSIPCResID* resID, const void* address,
                                   uint64_t minimumBytes)
{
    const EcfErrorCode rc = attach(resID, address);
    if (rc != 0) {
        return rc;
    }
    if (m_bytes < minimumBytes) {
        const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_attach;
        OSSFuncTrace trc(fid);
        const uint32_t key = m_key;
        const uint64_t bytes = m_bytes;
        shmdt(m_address);
        m_segmentID = -1;
        m_key = 0;
        m_address = nullptr;
        m_bytes = 0;
        return trc.exit(ossFileFail(trc, fid, ECF_BUFFER_TOO_SMALL, 90, OSS_ITEM_HEX(key),
                                    OSS_ITEM_UINT(bytes), OSS_ITEM_UINT(minimumBytes)));
    }
    return 0;
}

EcfErrorCode OSSHIPCMemory::getAddress(void** address)
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_attach;
    OSSFuncTrace trc(fid);
    if (address == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_PARAMETER, 110));
    }
    if (!isAttached() || m_address == nullptr) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 120));
    }
    *address = m_address;
    return trc.exit(0);
}

EcfErrorCode OSSHIPCMemory::detach()
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_detach;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
    }
    if (m_address != nullptr && shmdt(m_address) != 0) {
        const int32_t error = errno;
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmdt, error, 20, 0, nullptr,
                                       OSS_ITEM_HEX(m_key)));
    }
    m_segmentID = -1;
    m_key = 0;
    m_address = nullptr;
    m_bytes = 0;
    return trc.exit(0);
}

EcfErrorCode OSSHIPCMemory::destroy()
{
    const EcfFunctionId fid = ECF_FID_OSSHIPCMemory_destroy;
    OSSFuncTrace trc(fid);
    if (!isAttached()) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
    }
    if (m_address != nullptr) {
        if (shmdt(m_address) != 0) {
            const int32_t error = errno;
            return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmdt, error, 20, 0, nullptr,
                                           OSS_ITEM_HEX(m_key)));
        }
        m_address = nullptr;
    }
    if (shmctl(m_segmentID, IPC_RMID, nullptr) != 0) {
        const int32_t error = errno;
        const uint32_t key = m_key;
        if (error == EINVAL || error == EIDRM) {
            m_segmentID = -1;
            m_key = 0;
        }
        // Otherwise the handle stays attached (unmapped) so that destroy can
        // be tried again.
        return trc.exit(ossFileSysFail(trc, fid, ECF_SYSCALL_shmctl, error, 30, 0, nullptr,
                                       OSS_ITEM_HEX(key)));
    }
    m_segmentID = -1;
    m_key = 0;
    return trc.exit(0);
}
