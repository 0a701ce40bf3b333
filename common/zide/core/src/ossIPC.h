// ossIPC.h - message queues and shared-memory segments between processes.
//
// A queue or a segment is named by an existing key file and a project
// number.  ossIPCGetQueResID and ossIPCGetResID turn the pair into a resource
// id; OSSHIPCQueue and OSSHIPCMemory create, attach, use, detach and destroy
// the queue or segment that the id names.  The replication runtime carries
// its commands and replies on the queues (project number 48) and keeps its
// shared trace in a segment (project number 109).
//
// Underneath are System V message queues and shared-memory segments.  Their
// key is made from the key file's whole device number, whole inode number
// and the project number (ossIPCKeyOf), so two key files of one file system
// never share a key for one project, as ftok's truncated inode bits would
// let them.
//
// Security: every queue and segment is created with mode 0660 at most (never
// a bit for others, whatever the record asks) and exclusively (an existing
// one under the key is an error, never a quiet share); attach accepts only
// a queue or segment whose owner and creator are the effective user; a key
// file must be a regular file (not a symbolic link) of the effective user or
// root, in a directory of the effective user or root that others cannot
// write unless it has the sticky bit.  So another local user can neither
// read, forge nor take over the commands of a running program.
//
// Every record begins with a u64 version word; callers stamp every version
// word of a record with OSS_PARAM_VERSION (0x09070000) and zero the rest
// before filling it.  Each entry point checks its records: a NULL record
// gives ECF_INVALID_PARAMETER (0x9000000C, logged at probe 1111), a version
// below 20040702 ECF_INVALID_VERSION (0x90000004, logged at probe 1112).
// Every other failure is logged once at its probe and returned as the
// catalogue's queue or memory code (ECF_QUE_*, ECF_MEM_*) or the mapped
// system error; a handle used while not attached gives
// ECF_INVALID_INVOCATION_SEQUENCE (0x90000003).
//
// A handle is not locked: one handle serves one thread at a time.  Two
// handles, in one process or two, may use one queue or segment at once.
//
// Usage (a program's receive queue; error handling shortened):
//   OSSIPCGetResIDParam req = {};          // key file created empty before
//   req.version = OSS_PARAM_VERSION;
//   req.keyPath = keyPath;
//   req.projectID = OSS_IPC_PROJECT_QUEUE;
//   OSSIPCQueResID id = {};
//   id.version = OSS_PARAM_VERSION;
//   rc = ossIPCGetQueResID(&req, &id);
//   OSSHIPCQueue* q = new OSSHIPCQueue();
//   if (q->attach(&id) == 0) rc = q->destroy();   // left by an earlier run
//   OSSIPCQueueCreateParam cp = {};
//   cp.version = OSS_PARAM_VERSION;
//   cp.resID = id;                          // carries its own version word
//   cp.maxMessageSize = OSS_IPC_MAX_MESSAGE;
//   cp.permissions = 0660;
//   rc = q->create(&cp);
//   ...
//   if (q->hasMessage()) rc = q->get(buffer, 4096, &length, 200);
//   ...
//   rc = q->destroy();  delete q;           // then remove the key file
#ifndef ZIDE_CORE_OSSIPC_H
#define ZIDE_CORE_OSSIPC_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"

// The project numbers the replication runtime uses.
#define OSS_IPC_PROJECT_QUEUE 48u
#define OSS_IPC_PROJECT_SEGMENT 109u

// The longest message a queue carries, in bytes.
#define OSS_IPC_MAX_MESSAGE 4096u

// The widest permissions a queue or segment gets: read and write for the
// owner and the owner's group.  A record's bits are narrowed to these.
#define OSS_IPC_MAX_PERMISSIONS 0660u

// How long put tries a full queue again before it gives up, in milliseconds.
#define OSS_IPC_PUT_RETRY_MS 3000u

// The resource id of a segment.  id is the System V key of the segment (never
// 0, the key of a private segment).  Printed as "0x%08x" of id.
struct OSSIPCResID {
    uint64_t version;
    uint32_t id;
    uint32_t reserved;  // 0
};
static_assert(sizeof(OSSIPCResID) == 16 && offsetof(OSSIPCResID, id) == 8,
              "version word, then the 32-bit id");

// The resource id of a queue: three 32-bit ids, printed as "(%s, %s, %s)" of
// their "0x%08x" texts.
//  ids[0]: the System V key of the queue (never 0); the only one attach and
//          create use.
//  ids[1]: the key file's inode number, folded to 32 bits (high half XOR
//          low half); for the reader of a message or log.
//  ids[2]: the key file's device number, folded the same way.
struct OSSIPCQueResID {
    uint64_t version;
    uint32_t ids[3];
    uint32_t reserved;  // 0
};
static_assert(sizeof(OSSIPCQueResID) == 24 && offsetof(OSSIPCQueResID, ids) == 8,
              "version word, then three 32-bit ids");

// The request of ossIPCGetQueResID and ossIPCGetResID.
struct OSSIPCGetResIDParam {
    uint64_t version;
    const char* keyPath;  // an existing key file
    uint32_t projectID;   // 48 for a command queue, 109 for the trace segment
    uint32_t reserved;    // 0
};

// The request of OSSHIPCQueue::create.
struct OSSIPCQueueCreateParam {
    uint64_t version;
    OSSIPCQueResID resID;     // from ossIPCGetQueResID (its own version word stamped)
    uint32_t maxMessageSize;  // 1 to 4096; callers pass 4096
    uint32_t permissions;     // callers pass 0660; narrowed to at most 0660
};

// The request of OSSHIPCMemory::create.
struct OSSIPCMemoryCreateParam {
    uint64_t version;
    OSSIPCResID resID;     // from ossIPCGetResID (its own version word stamped)
    uint64_t size;         // bytes, at least 1
    uint32_t permissions;  // callers pass 0660; narrowed to at most 0660
    uint32_t reserved;     // 0
};

// Fills *id with the resource id of the queue that the key file and project
// number name.  The same key file (the same device and inode) and project
// number always give the same id.  Fails with ECF_FILE_DOESNT_EXIST
// (0x9000001A) for a missing key file, other mapped lstat or stat errors,
// and ECF_ACCESS_DENIED (0x90000001) for a key file that is a symbolic link
// or not a regular file or that belongs to another user than the effective
// user or root, and for a key directory that belongs to another user than
// the effective user or root, or that others can write without its sticky
// bit.  ECF_INVALID_PARAMETER for a NULL key path; the record checks above.
// *id is left as it was on a failure.
EcfErrorCode ossIPCGetQueResID(const OSSIPCGetResIDParam* param, OSSIPCQueResID* id);

// The same for a segment: fills *id with its resource id.  Same failures.
EcfErrorCode ossIPCGetResID(const OSSIPCGetResIDParam* param, OSSIPCResID* id);

// A handle on one message queue.  Constructed empty (not attached); create or
// attach attaches it, detach or destroy returns it to empty, and it can be
// attached again afterwards.  Deleting a handle leaves the queue as it is.
class OSSHIPCQueue {
public:
    OSSHIPCQueue();
    ~OSSHIPCQueue();
    OSSHIPCQueue(const OSSHIPCQueue&) = delete;
    OSSHIPCQueue& operator=(const OSSHIPCQueue&) = delete;

    // Creates a new queue under param->resID with the permissions narrowed to
    // at most 0660, and leaves the handle attached to it.  Returns 0;
    // ECF_QUE_EXIST (0x9000005C) when a queue exists under the key (it is
    // left alone: the caller attaches and destroys it if it is its own);
    // ECF_INVALID_PARAMETER for a maximum message size of 0 or above 4096;
    // ECF_INVALID_INVOCATION_SEQUENCE on a handle already attached; other
    // mapped msgget errors (ECF_QUE_EXCEED_MAX_ID, ...).
    EcfErrorCode create(const OSSIPCQueueCreateParam* param);

    // Attaches the handle to the existing queue named by *id.  Returns 0;
    // ECF_QUE_DOESNT_EXIST (0x9000005B) when there is none; ECF_ACCESS_DENIED
    // when its owner or its creator is not the effective user;
    // ECF_INVALID_INVOCATION_SEQUENCE on a handle already attached; other
    // mapped msgget or msgctl errors.
    EcfErrorCode attach(const OSSIPCQueResID* id);

    // Sends one message of length bytes (0 to 4096).  A full queue is tried
    // again for at most OSS_IPC_PUT_RETRY_MS; the call never blocks longer.
    // Returns 0; ECF_QUE_MSG_TOO_BIG (0x90000060) for a length above 4096
    // (nothing is sent); ECF_QUE_CANNOT_SEND (0x9000005A) when the queue stays
    // full; ECF_INVALID_PARAMETER for a NULL message with a length above 0;
    // ECF_INVALID_INVOCATION_SEQUENCE when not attached; other mapped msgsnd
    // errors (ECF_QUE_ALREADY_REMOVED, ...).  type is the message's System V
    // type (above 0); get takes messages of every type in the order sent, so
    // a sender that may have to take its own message back (msgrcv of its
    // type) gives it a type of its own.
    EcfErrorCode put(const void* message, unsigned long length, long type = 1);

    // True when at least one message waits in the queue.  Never blocks.
    // False on a handle that is not attached and when the queue cannot be
    // read (that failure is logged).
    bool hasMessage();

    // Receives the oldest message into buffer (size bytes) and stores its
    // length in *length.  wait is the longest time in milliseconds to wait
    // for a message (0 or less: look once); a signal does not cut the wait
    // short.  Returns 0; ECF_TIMEOUT (0x90000013) when no message came in
    // that time; ECF_QUE_MSG_TOO_BIG (0x90000060) for a message longer than
    // size: it is taken off the queue whole, so that it does not block the
    // messages behind it, its length goes to *length and none of it to
    // buffer; ECF_INVALID_PARAMETER for a NULL buffer or length;
    // ECF_INVALID_INVOCATION_SEQUENCE when not attached; other mapped msgrcv
    // errors (ECF_QUE_ALREADY_REMOVED, ...).
    EcfErrorCode get(void* buffer, unsigned long size, unsigned long* length, int wait);

    // Gives up the handle's attachment; the queue stays.  Returns 0, or
    // ECF_INVALID_INVOCATION_SEQUENCE when not attached.  Takes no lock and
    // allocates nothing (signal recovery calls it).
    EcfErrorCode detach();

    // Removes the queue (messages in it are lost) and returns the handle to
    // empty.  Returns 0; ECF_INVALID_INVOCATION_SEQUENCE when not attached;
    // the mapped msgctl error otherwise (the handle is emptied too when the
    // queue is already gone).  Takes no lock and allocates nothing on its
    // way to success (signal recovery calls it).
    EcfErrorCode destroy();

    // Whether the handle is attached.
    bool isAttached() const { return m_queueID >= 0; }

private:
    int32_t m_queueID;  // the System V queue id, -1 while not attached
    uint32_t m_key;     // the System V key it was attached under
};

// A handle on one shared-memory segment.  Constructed empty; create or attach
// attaches it and maps the segment, detach unmaps it and returns the handle
// to empty, destroy removes the segment.  Deleting a handle leaves the
// segment and any mapping as they are.
class OSSHIPCMemory {
public:
    OSSHIPCMemory();
    ~OSSHIPCMemory();
    OSSHIPCMemory(const OSSHIPCMemory&) = delete;
    OSSHIPCMemory& operator=(const OSSHIPCMemory&) = delete;

    // Creates a new segment of param->size bytes (zero-filled by the system)
    // under param->resID with the permissions narrowed to at most 0660, maps
    // it at an address the system chooses and leaves the handle attached.
    // Returns 0; ECF_MEM_EXISTS (0x9000004A) when a segment exists under the
    // key; ECF_INVALID_PARAMETER for a size of 0; ECF_MEM_SIZE_TOO_BIG for a
    // size the system refuses or this build cannot address;
    // ECF_INVALID_INVOCATION_SEQUENCE on a handle already attached; other
    // mapped shmget or shmat errors.  A segment that cannot be mapped is
    // removed again.
    EcfErrorCode create(const OSSIPCMemoryCreateParam* param);

    // Attaches the handle to the existing segment named by *id and maps it at
    // address, or where the system chooses when address is NULL.  Returns 0;
    // ECF_MEM_DOESNT_EXIST (0x90000047) when there is none; ECF_ACCESS_DENIED
    // when its owner or creator is not the effective user;
    // ECF_INVALID_INVOCATION_SEQUENCE on a handle already attached; other
    // mapped shmget, shmctl or shmat errors.
    EcfErrorCode attach(const OSSIPCResID* id, const void* address);

    // The one checked attach, for every caller that reads a structure at the
    // start of the segment: attaches as attach does, then compares the
    // segment's own size (IPC_STAT of the segment now mapped) with
    // minimumBytes, the size of the structure the caller will read, before
    // the caller can read any of it.  A smaller segment is unmapped again and
    // refused with ECF_BUFFER_TOO_SMALL (0x90000008); the handle stays empty.
    // Other results as attach.  size() then gives the bytes the caller may
    // read.
    EcfErrorCode attach(const OSSIPCResID* id, const void* address, uint64_t minimumBytes);

    // The bytes of the segment the handle maps (its size as the system keeps
    // it, read when it was created or attached); 0 while not attached.
    uint64_t size() const { return isAttached() ? m_bytes : 0; }

    // The segment's permission bits (0777) as the system keeps them, read
    // with its size when it was created or attached; 0 while not attached.
    // A caller that trusts what the segment holds refuses one that users
    // other than its owner may write.
    uint32_t permissions() const { return isAttached() ? m_permissions : 0; }

    // Stores the address of the mapped segment in *address.  Returns 0;
    // ECF_INVALID_PARAMETER for a NULL address; ECF_INVALID_INVOCATION_SEQUENCE
    // when not attached.
    EcfErrorCode getAddress(void** address);

    // Unmaps the segment (it stays for other processes) and returns the handle
    // to empty.  Returns 0; ECF_INVALID_INVOCATION_SEQUENCE when not attached;
    // the mapped shmdt error.  Takes no lock and allocates nothing.
    EcfErrorCode detach();

    // Unmaps the segment and removes it (the system frees it when the last
    // process unmaps it), and returns the handle to empty.  Returns 0;
    // ECF_INVALID_INVOCATION_SEQUENCE when not attached; the mapped shmdt or
    // shmctl error.  Takes no lock and allocates nothing.
    EcfErrorCode destroy();

    // Whether the handle is attached.
    bool isAttached() const { return m_segmentID >= 0; }

private:
    int32_t m_segmentID;  // the System V segment id, -1 while not attached
    uint32_t m_key;       // the System V key it was attached under
    void* m_address;      // where it is mapped
    uint64_t m_bytes;     // the segment's size (IPC_STAT), 0 while not attached
    uint32_t m_permissions = 0;  // its permission bits (IPC_STAT)
};

// The System V key of a key file's device and inode numbers and a project
// number, never 0.  For one device and project and inode numbers that agree
// above their low 32 bits, different inode numbers give different keys;
// every other difference changes about half the key's bits.
uint32_t ossIPCKeyOf(uint64_t device, uint64_t inode, uint32_t projectID);

#endif
