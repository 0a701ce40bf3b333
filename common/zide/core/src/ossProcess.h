// ossProcess.h - starting programs, process ids and daemonising.
//
// OSSHProcess starts another program in one of three ways:
//   plain      fork and exec; the program is the caller's child;
//   detached   (flag 0x1) an intermediate child starts the program and
//              reports its process id, so the program is not the caller's
//              child;
//   waited     (flag 0x2) an intermediate child starts the program, waits
//              for it and reports how it ended and whether exec failed.
// The reports travel over a private System V message queue that exists only
// for the duration of one start.  Between fork and exec the processes call
// only async-signal-safe functions: the argument vector and the environment
// list are built before the fork, and nothing after it logs or allocates.
#ifndef ZIDE_CORE_OSSPROCESS_H
#define ZIDE_CORE_OSSPROCESS_H

#include <stdint.h>

#include "ecf.h"

// Start flags (OSSProcessParam::flags).
enum : uint32_t {
    OSS_PROCESS_DETACHED = 0x1,       // the program is not the caller's child
    OSS_PROCESS_WAIT = 0x2,           // wait for the program and report its end
    OSS_PROCESS_KEEP_FILES = 0x4,     // keep the caller's descriptors
    OSS_PROCESS_DEFAULT_SIGCHLD = 0x8,  // with WAIT: SIGCHLD blocked and default meanwhile
    OSS_PROCESS_NEW_GROUP = 0x10,     // the program gets a process group of its own
};

// Kinds of OSSProcessStatus.
enum : uint32_t {
    OSS_PROCESS_EXITED = 257,
    OSS_PROCESS_STOPPED = 258,
    OSS_PROCESS_KILLED = 259,
};

// A block is a sequence of NUL-terminated strings ended by an empty string.
struct OSSProcessParam {
    uint32_t version;         // at least 20040702
    const char* program;      // required
    const char* arguments;    // argument block or NULL
    const char* environment;  // block of "name=value" strings or NULL
    uint32_t flags;
};

struct OSSProcessStatus {
    uint32_t kind;        // OSS_PROCESS_EXITED, _STOPPED or _KILLED
    uint32_t exitCode;
    uint32_t signalNumber;
};
static_assert(sizeof(OSSProcessStatus) == 12, "three 32-bit words");

// Parameter record of ossDaemonizeProcess: the version alone.
struct OSSDaemonizeParam {
    uint32_t version;
};

class OSSHProcess {
public:
    OSSHProcess() : m_waitPending(0), m_created(0), m_flags(0) {}

    // Starts param->program.  Returns 0 with *pid the program's process id
    // (and, for a waited start, *status how it ended), or an error code:
    // ECF_INVALID_PARAMETER for a missing record, program or a flag value
    // outside 0-7, 10, 16-23, 26; ECF_INVALID_VERSION; the mapped code of a
    // failed system call or of the program's failed exec.  Flags without
    // DETACHED and WAIT are reduced to NEW_GROUP in the caller's record.
    EcfErrorCode create(OSSProcessParam* param, int32_t* pid, OSSProcessStatus* status);

    // Waits for process pid (stopped processes count).  Returns 0 with the
    // status, ECF_PROCESS_NOT_CREATED before anything was started through
    // this object, or the mapped code of the failed wait.
    EcfErrorCode wait(int32_t pid, OSSProcessStatus* status);

private:
    EcfErrorCode createProcess(OSSProcessParam* param, int32_t* pid, OSSProcessStatus* status);

    uint8_t m_waitPending;
    uint8_t m_created;
    uint32_t m_flags;
};

// Turns the calling process into a daemon: two forks (the parents end with
// status 0), "/" as working directory, /dev/null on descriptors 0 to 2, a
// process group of its own.  Returns 0 in the daemon, or the mapped code of
// a failed fork in the process that remains.
EcfErrorCode ossDaemonizeProcess(OSSDaemonizeParam* param);

uint32_t ossProcessID();
uint32_t ossProcessParentID();
// Ends the process through exit (exit handlers run).
[[noreturn]] void ossProcessExit(int status);

// Lists the strings of param->environment in *list (allocated with malloc,
// freed by the caller with free), ended by NULL; one NULL entry for no
// block.  Returns 0 or errno.
int oss_createEnvironmentList(const OSSProcessParam* param, char*** list);

#endif
