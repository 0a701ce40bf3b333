// ossThread.h - thread identity, thread handles and thread-specific data.
//
// ossThreadID names the calling thread in every log record, trace record,
// trap file and leak-dump name.  OSSHThread wraps thread creation and
// remembers whether the thread must be waited for; the thread-specific data
// classes wrap a key.  The thread id is the platform's thread handle: 32 bits
// in the 32-bit build, full width (64 bits) in the 64-bit build.
#ifndef ZIDE_CORE_OSSTHREAD_H
#define ZIDE_CORE_OSSTHREAD_H

#include <stdint.h>

#include "ecf.h"

// The platform's thread handle, as wide as the platform has it.
typedef unsigned long OSSThreadID;

// The calling thread's id.  Cannot fail.
OSSThreadID ossThreadID();

// Ends the calling thread with a NULL result; does not return.
[[noreturn]] void ossThreadExit();

// Flags of OSSThreadParam.
#define OSS_THREAD_JOINABLE 0x1u  // the thread must be waited for

// Parameters of OSSHThread::create.
struct OSSThreadParam {
    uint32_t version;    // at least OSS_PARAM_VERSION_MIN
    uint32_t flags;      // 0 (detached) or OSS_THREAD_JOINABLE
    uint32_t stackSize;  // bytes; 0 = the platform's default
};
static_assert(sizeof(OSSThreadParam) == 12, "OSSThreadParam is three 32-bit words");

typedef void* (*OSSThreadRoutine)(void*);

// A thread handle: empty, then created (joinable or detached).  A joinable
// thread is waited for once with wait; close then empties the handle.  A
// handle belongs to the thread that created it and has no lock.
class OSSHThread {
public:
    OSSHThread();
    // Same as close when the created flag is set, nothing otherwise.
    ~OSSHThread();
    OSSHThread(const OSSHThread&) = delete;
    OSSHThread& operator=(const OSSHThread&) = delete;

    // Starts routine(argument).  Returns 0, ECF_INVALID_PARAMETER (no
    // param), ECF_INVALID_VERSION, ECF_THREAD_ALREADY_CREATED, or the mapped
    // code of a failed attribute or creation call.  Stores the new thread's id
    // in *id when id is given.
    EcfErrorCode create(OSSThreadRoutine routine, void* argument, const OSSThreadParam* param,
                        unsigned long* id = nullptr);
    // Joins a created, joinable thread (its result is discarded).  Returns 0,
    // ECF_THREAD_NOT_CREATED, ECF_THREAD_CANNOT_WAIT (detached or already
    // waited for) or the mapped code of a failed join.
    EcfErrorCode wait();
    // Empties a created handle whose thread needs no waiting.  Returns 0,
    // ECF_THREAD_NOT_CREATED or ECF_THREAD_MUST_WAIT (joinable, not waited
    // for: the handle stays).  Never affects the thread itself.
    EcfErrorCode close();
    // Clears the handle without any check.
    void reset();
    // True when the flags are 0 or 1.
    static bool isValidOSSThreadParam(const OSSThreadParam* param);

    OSSThreadID handle() const { return m_handle; }
    bool isCreated() const { return m_created != 0; }
    bool isJoinable() const { return m_joinable != 0; }

private:
    OSSThreadID m_handle;
    uint8_t m_created;
    uint8_t m_joinable;
};

// A thread-specific data key.  Constructor and destructor do nothing: the key
// is made by create and removed only by destroy.  Keys are safe to use from
// any thread.  This class traces entry and exit of its operations;
// OSSHThreadSpecificDataInternal is the same without trace points.  Failures
// of both are logged under the ids of OSSHThreadSpecificDataInternal.
class OSSHThreadSpecificData {
public:
    // Each returns 0 or the mapped code of the failed system call.
    EcfErrorCode create();
    EcfErrorCode destroy();
    EcfErrorCode set(void* value);
    // 0, or ECF_INVALID_INVOCATION_SEQUENCE when the calling thread has no
    // value (*value is then NULL).
    EcfErrorCode get(void** value);

private:
    uint32_t m_key = 0;
};

class OSSHThreadSpecificDataInternal {
public:
    EcfErrorCode create();
    EcfErrorCode destroy();
    EcfErrorCode set(void* value);
    EcfErrorCode get(void** value);

private:
    uint32_t m_key = 0;
};

#endif
