// ossThreadLinux.cpp - thread identity, thread handles and thread-specific keys
// over POSIX threads.
//
// Failures of the thread calls are mapped with ossErrorMapSystem (the POSIX
// thread calls return their error number instead of setting errno) and logged
// once with ossLogSysRC at the failure's probe and the mapped severity.
#include <pthread.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossThread.h"
#include "ossTracePoints.h"

// Puts POSIX threads and thread-specific keys behind objects that answer with error codes. A
// thread object goes through create, wait and close: create stores the handle and two flags, wait
// joins a joinable thread and drops the joinable flag, and close then clears the object; a
// detached thread goes from create to close directly. The two key classes hold a 32-bit key and
// hand it to four shared functions, so create has to succeed before set, get or destroy can use
// the key. Handles and keys are kept in the project's own integer types, which is why their sizes
// are checked at build time.
static_assert(sizeof(OSSThreadID) == sizeof(pthread_t), "OSSThreadID holds a pthread_t");
static_assert(sizeof(pthread_key_t) == sizeof(uint32_t), "a key fits the 32-bit field");

namespace {

// The catalogue's system-call list has no slot for pthread_attr_setscope (all
// 434 are taken), so its failure record names no called function.
constexpr EcfFunctionId kSysCallAttrSetScope = 0;

// Maps a failed thread call and writes its record; returns the mapped code.
EcfErrorCode reportThreadCall(EcfFunctionId funcId, EcfFunctionId sysCallId, int error,
                              uint32_t probe)
{
    // The mapper fills in the severity as well as the code, so it has to run before the record is
    // written.
    uint32_t severity = 0;
    const EcfErrorCode code = ossErrorMapSystem(funcId, probe, sysCallId, error, &severity);
    ossLogSysRC(nullptr, funcId, sysCallId, error, code, probe, severity, 0);
    return code;
}

// Thread attributes that are destroyed on every way out.
class ThreadAttributes {
public:
    int init()
    {
        const int rc = pthread_attr_init(&attr_);
        // Remembered so that the destructor does not destroy an attribute object that was never
        // set up.
        initialised_ = rc == 0;
        return rc;
    }
    ~ThreadAttributes()
    {
        if (initialised_) {
            pthread_attr_destroy(&attr_);
        }
    }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_;
    bool initialised_ = false;
};

}  // namespace

OSSThreadID ossThreadID()
{
    return static_cast<OSSThreadID>(pthread_self());
}

void ossThreadExit()
{
    // Ends the calling thread alone, with a null result, and does not return. Called from the main
    // thread, it leaves the process running until the other threads have ended.
    pthread_exit(nullptr);
}

// --- OSSHThread -----------------------------------------------------------------

OSSHThread::OSSHThread() : m_handle(0), m_created(0), m_joinable(0) {}

OSSHThread::~OSSHThread()
{
    // A joinable thread must be waited for before its object goes away: close refuses while the
    // joinable flag is set, and its answer is dropped here.
    if (m_created) {
        (void)close();
    }
}

void OSSHThread::reset()
{
    m_handle = 0;
    m_created = 0;
    m_joinable = 0;
}

bool OSSHThread::isValidOSSThreadParam(const OSSThreadParam* param)
{
    // Compares whole values rather than testing a bit, so flags of 3 is refused although its
    // lowest bit is set.
    return param != nullptr && (param->flags == 0 || param->flags == 1);
}

EcfErrorCode OSSHThread::create(OSSThreadRoutine routine, void* argument,
                                const OSSThreadParam* param, unsigned long* id)
{
    const EcfFunctionId fid = ECF_FID_OSSHThread_create;
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        return rc;
    }
    // The created flag outlives a successful wait, so an object can be used for a second thread
    // only after close. Without this test the handle of the first thread would be overwritten.
    if (m_created) {
        ossLog(nullptr, fid, ECF_THREAD_ALREADY_CREATED, 30, OSS_LOG_LEVEL_INFO, 0);
        return ECF_THREAD_ALREADY_CREATED;
    }
    reset();

    const bool joinable = (param->flags & OSS_THREAD_JOINABLE) != 0;
    // Every return from here on destroys the attributes, including the successful one; a thread
    // that has been started no longer depends on them.
    ThreadAttributes attributes;
    int error = attributes.init();
    if (error != 0) {
        return reportThreadCall(fid, ECF_SYSCALL_pthread_attr_init, error, 50);
    }
    error = pthread_attr_setdetachstate(attributes.get(), joinable ? PTHREAD_CREATE_JOINABLE
                                                                   : PTHREAD_CREATE_DETACHED);
    if (error != 0) {
        return reportThreadCall(fid, ECF_SYSCALL_pthread_attr_setdetachstate, error, 60);
    }
    // Zero keeps the system's default stack size. Another value is passed on as it is, and one
    // below the system minimum is rejected by the call, so no thread is started.
    if (param->stackSize != 0) {
        error = pthread_attr_setstacksize(attributes.get(), param->stackSize);
        if (error != 0) {
            return reportThreadCall(fid, ECF_SYSCALL_pthread_attr_setstacksize, error, 70);
        }
    }
    error = pthread_attr_setscope(attributes.get(), PTHREAD_SCOPE_SYSTEM);
    if (error != 0) {
        return reportThreadCall(fid, kSysCallAttrSetScope, error, 110);
    }

    pthread_t thread;
    error = pthread_create(&thread, attributes.get(), routine, argument);
    // This failure builds its own record because it adds three items that reportThreadCall cannot
    // carry: the attribute bytes, the routine address and the argument address. The addresses are
    // first copied into locals, since an item is given as a pointer to its bytes and a length.
    if (error != 0) {
        uint32_t severity = 0;
        const EcfErrorCode code =
            ossErrorMapSystem(fid, 80, ECF_SYSCALL_pthread_create, error, &severity);
        const void* routineAddress = reinterpret_cast<const void*>(routine);
        const void* argumentAddress = argument;
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_pthread_create, error, code, 80, severity, 3,
                    static_cast<const void*>(attributes.get()),
                    static_cast<uint32_t>(sizeof(pthread_attr_t)), OSS_LOG_ITEM_HEX,
                    static_cast<const void*>(&routineAddress),
                    static_cast<uint32_t>(sizeof routineAddress), OSS_LOG_ITEM_HEX,
                    static_cast<const void*>(&argumentAddress),
                    static_cast<uint32_t>(sizeof argumentAddress), OSS_LOG_ITEM_HEX);
        return code;
    }

    // The fields are set only after success, so a failed create leaves the object as reset left
    // it. The new thread may already be running, or even finished, at this point; its routine must
    // not count on finding these fields filled in.
    m_handle = static_cast<OSSThreadID>(thread);
    m_created = 1;
    m_joinable = joinable ? 1 : 0;
    if (id != nullptr) {
        *id = static_cast<unsigned long>(thread);
    }
    return 0;
}

EcfErrorCode OSSHThread::wait()
{
    const EcfFunctionId fid = ECF_FID_OSSHThread_wait;
    if (!m_created) {
        ossLog(nullptr, fid, ECF_THREAD_NOT_CREATED, 10, OSS_LOG_LEVEL_INFO, 0);
        return ECF_THREAD_NOT_CREATED;
    }
    // Reached for a detached thread and also for a second wait, because the first successful one
    // clears the flag.
    if (!m_joinable) {
        ossLog(nullptr, fid, ECF_THREAD_CANNOT_WAIT, 20, OSS_LOG_LEVEL_INFO, 0);
        return ECF_THREAD_CANNOT_WAIT;
    }
    const int error = pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    // After a failed join both flags keep their values, so the object still counts as created and
    // joinable.
    if (error != 0) {
        uint32_t severity = 0;
        const EcfErrorCode code =
            ossErrorMapSystem(fid, 40, ECF_SYSCALL_pthread_join, error, &severity);
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_pthread_join, error, code, 40, severity, 1,
                    static_cast<const void*>(&m_handle), static_cast<uint32_t>(sizeof m_handle),
                    OSS_LOG_ITEM_HEX);
        return code;
    }
    m_joinable = 0;  // the created flag stays until close
    return 0;
}

EcfErrorCode OSSHThread::close()
{
    const EcfFunctionId fid = ECF_FID_OSSHThread_close;
    if (!m_created) {
        ossLog(nullptr, fid, ECF_THREAD_NOT_CREATED, 10, OSS_LOG_LEVEL_INFO, 0);
        return ECF_THREAD_NOT_CREATED;
    }
    // Clearing the handle now would leave this object with no means of joining the thread, whose
    // resources are held until someone does.
    if (m_joinable) {
        ossLog(nullptr, fid, ECF_THREAD_MUST_WAIT, 20, OSS_LOG_LEVEL_INFO, 0);
        return ECF_THREAD_MUST_WAIT;
    }
    // Only the fields are cleared; a detached thread that is still running carries on.
    reset();
    return 0;
}

// --- thread-specific data ------------------------------------------------------------
//
// Both classes share these bodies and log under the identifiers of
// OSSHThreadSpecificDataInternal; only OSSHThreadSpecificData traces.

namespace {

EcfErrorCode keyCreate(uint32_t* key)
{
    pthread_key_t made;
    // No destructor is registered for the key, so whatever a thread still has stored when it ends
    // must be freed by its owner. The caller's key is written only on success.
    const int error = pthread_key_create(&made, nullptr);
    if (error != 0) {
        return reportThreadCall(ECF_FID_OSSHThreadSpecificDataInternal_create,
                                ECF_SYSCALL_pthread_key_create, error, 10);
    }
    *key = static_cast<uint32_t>(made);
    return 0;
}

EcfErrorCode keyDestroy(uint32_t key)
{
    // Deleting a key frees none of the stored values, and m_key keeps the old number. The object
    // must not be used again until another create.
    const int error = pthread_key_delete(static_cast<pthread_key_t>(key));
    if (error != 0) {
        return reportThreadCall(ECF_FID_OSSHThreadSpecificDataInternal_destroy,
                                ECF_SYSCALL_pthread_key_delete, error, 10);
    }
    return 0;
}

EcfErrorCode keySet(uint32_t key, void* value)
{
    // The value is stored for the calling thread alone; other threads go on seeing their own
    // value, or null if they have set none.
    const int error = pthread_setspecific(static_cast<pthread_key_t>(key), value);
    if (error != 0) {
        return reportThreadCall(ECF_FID_OSSHThreadSpecificDataInternal_set,
                                ECF_SYSCALL_pthread_setspecific, error, 10);
    }
    return 0;
}

EcfErrorCode keyGet(uint32_t key, void** value)
{
    *value = pthread_getspecific(static_cast<pthread_key_t>(key));
    // A stored null looks the same as a value never set: both give the error code, and neither is
    // logged.
    return *value == nullptr ? ECF_INVALID_INVOCATION_SEQUENCE : 0;
}

// Traces entry and exit of one operation of OSSHThreadSpecificData.
template <typename Body>
EcfErrorCode traced(EcfFunctionId funcId, Body body)
{
    ossTraceEntry(funcId);
    // The exit trace needs the result, so the body has to come back normally; it is passed as a
    // callable so that one wrapper serves all four operations.
    const EcfErrorCode rc = body();
    ossTraceExit(funcId, rc);
    return rc;
}

}  // namespace

EcfErrorCode OSSHThreadSpecificData::create()
{
    return traced(ECF_FID_OSSHThreadSpecificData_create, [this] { return keyCreate(&m_key); });
}

EcfErrorCode OSSHThreadSpecificData::destroy()
{
    return traced(ECF_FID_OSSHThreadSpecificData_destroy, [this] { return keyDestroy(m_key); });
}

EcfErrorCode OSSHThreadSpecificData::set(void* value)
{
    return traced(ECF_FID_OSSHThreadSpecificData_set,
                  [this, value] { return keySet(m_key, value); });
}

EcfErrorCode OSSHThreadSpecificData::get(void** value)
{
    return traced(ECF_FID_OSSHThreadSpecificData_get,
                  [this, value] { return keyGet(m_key, value); });
}

EcfErrorCode OSSHThreadSpecificDataInternal::create()
{
    return keyCreate(&m_key);
}

EcfErrorCode OSSHThreadSpecificDataInternal::destroy()
{
    return keyDestroy(m_key);
}

EcfErrorCode OSSHThreadSpecificDataInternal::set(void* value)
{
    return keySet(m_key, value);
}

EcfErrorCode OSSHThreadSpecificDataInternal::get(void** value)
{
    return keyGet(m_key, value);
}
