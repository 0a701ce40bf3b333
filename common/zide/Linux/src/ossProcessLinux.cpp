// ossProcessLinux.cpp - starting programs, waiting for them, daemonising.
//
// This file is organised in four divisions:
//   1. the two messages that cross the private queue of one start;
//   2. what the creating process prepares before it forks (the argument
//      vector, the environment list, the descriptor limit), so that the
//      processes after the fork need no allocation;
//   3. the code that runs after the fork: the intermediate child and the
//      program's set-up up to exec.  It calls only async-signal-safe
//      functions (no latch, no allocator, no log record), because a fork in a
//      threaded process copies locks that other threads may hold;
//   4. the entry points: create, wait, the daemon and the process ids.
//
// A start waits for the specific child it forked (waitpid), never for any
// child, so another child of the caller that ends meanwhile stays for its
// own waiter.
#include "ossProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossTracePoints.h"
#include "ossUser.h"

extern char** environ;

namespace {

// =============================================================================
// 1. Messages of one start
// =============================================================================

constexpr long kStatusMessageType = 1;
// Both messages share one queue, and msgrcv selects by type. The intermediate child can thus take
// an exec failure and the creating process a status without removing the other's message.
constexpr long kExecFailureMessageType = 2;

// The intermediate child to the creating process.
struct ProcessStatusBody {
    int32_t programPid;       // -1 when the program could not be forked
    uint32_t resultCode;      // error-catalogue code of a failed exec or fork, else 0
    OSSProcessStatus status;  // zero unless the start was waited
};
// This size is the length given to msgsnd and msgrcv, and the receiver accepts a status message of
// exactly this length.
static_assert(sizeof(ProcessStatusBody) == 20, "the status message carries 20 bytes");

// System V messages begin with a long type that is not part of the length, so senders and
// receivers pass sizeof body and not the size of the whole structure.
struct ProcessStatusMessage {
    long type;
    ProcessStatusBody body;
};

// The program's process to the intermediate child.
struct ExecFailureMessage {
    // Laid out like the status message: the length passed along covers execErrno alone.
    long type;
    int32_t execErrno;
};

// Valid flag values are the bits of this word indexed by the value.
constexpr uint32_t kValidFlagValues = 0x04FF04FFu;
// The highest signal number on common Linux platforms, used as the inclusive end of the reset loop
// in runProgram.
constexpr int kLastSignal = 64;

// Looks the value up as a bit position. The word has bits 0 to 7, 10, 16 to 23 and 26 set, so 10
// is accepted and 8 is refused. The test against 32 comes first because a shift by 32 or more is
// undefined.
bool validFlags(uint32_t flags)
{
    return flags < 32 && ((kValidFlagValues >> flags) & 1u) != 0;
}

// Turns a raw waitpid status into the record, clearing it first so that fields of other kinds stay
// 0. A program that ends with exit(3) gives OSS_PROCESS_EXITED and exitCode 3; one ended by signal
// 9 gives OSS_PROCESS_KILLED and signalNumber 9.
void fillStatus(int waitStatus, OSSProcessStatus* status)
{
    status->kind = 0;
    status->exitCode = 0;
    status->signalNumber = 0;
    if (WIFEXITED(waitStatus)) {
        status->kind = OSS_PROCESS_EXITED;
        status->exitCode = static_cast<uint32_t>(WEXITSTATUS(waitStatus));
    } else if (WIFSTOPPED(waitStatus)) {
        status->kind = OSS_PROCESS_STOPPED;
        status->signalNumber = static_cast<uint32_t>(WSTOPSIG(waitStatus));
    } else if (WIFSIGNALED(waitStatus)) {
        status->kind = OSS_PROCESS_KILLED;
        status->signalNumber = static_cast<uint32_t>(WTERMSIG(waitStatus));
    }
}

// Repeats the wait when a signal interrupts it. On another failure it returns -1 with errno
// intact, and callers set *waitStatus to 0 beforehand because waitpid may leave it unwritten.
pid_t waitForChild(pid_t pid, int* waitStatus, int options)
{
    pid_t got;
    do {
        got = waitpid(pid, waitStatus, options);
    } while (got == -1 && errno == EINTR);
    return got;
}

// =============================================================================
// 2. Prepared before the fork
// =============================================================================

// Everything the processes after the fork use, built by the creating process.
// The vectors point into the caller's blocks; the arrays are malloc'ed here
// and freed by the creating process.
struct StartPlan {
    // createProcess fills the plan before the fork, and the processes after the fork just read
    // their copy of it.
    uint32_t flags = 0;
    const char* program = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;   // NULL: exec with the caller's environment
    int queue = -1;
    // Descriptors 0 to 2 are kept for a start that neither detaches fully nor keeps all files.
    int firstDescriptorToClose = 3;
    // Stands when getrlimit fails or reports no limit, so that the closing loop has an end.
    long descriptorLimit = 1024;

    // Runs on each return from createProcess, early ones included, where an array not yet built is
    // still null and free ignores it. The forked processes end in exec or _exit and do not get
    // here.
    ~StartPlan()
    {
        free(argv);
        free(envp);
    }
};

// Counts the strings of a block (ended by an empty string).
size_t blockStrings(const char* block)
{
    // Since an empty string ends the block, a block cannot carry an empty argument. A null block
    // counts as 0 strings.
    size_t n = 0;
    for (const char* s = block; s != nullptr && *s != '\0'; s += strlen(s) + 1) {
        ++n;
    }
    return n;
}

// Builds program, arguments and the closing null, hence n + 2 slots: the arguments "-l" and "/tmp"
// give four. The strings are not copied, so the caller's blocks must stay in place until the fork.
// The result is an errno value, not a catalogue code.
int buildArgumentVector(const OSSProcessParam* param, char*** argv)
{
    const size_t n = blockStrings(param->arguments);
    char** v = static_cast<char**>(malloc((n + 2) * sizeof(char*)));
    if (v == nullptr) {
        return ENOMEM;
    }
    size_t i = 0;
    v[i++] = const_cast<char*>(param->program);
    for (const char* s = param->arguments; s != nullptr && *s != '\0'; s += strlen(s) + 1) {
        v[i++] = const_cast<char*>(s);
    }
    v[i] = nullptr;
    *argv = v;
    return 0;
}

// =============================================================================
// 3. After the fork (async-signal-safe only)
// =============================================================================

void closeDescriptorsFrom(int first, long limit)
{
#if defined(SYS_close_range)
    // One call closes the whole range up to the largest descriptor number. The constant is known
    // when building, but the running kernel may still refuse the call, and then the loop below
    // closes descriptors one at a time up to the limit.
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) {
        return;
    }
#endif
    for (long fd = first; fd < limit; ++fd) {
        close(static_cast<int>(fd));
    }
}

// Needed before the intermediate child waits: if the caller ignored SIGCHLD, the system would
// discard the program's status and waitpid would find no child. The old action and mask may be
// used for restoring only when *changed is true.
void setSigchldDefault(struct sigaction* oldAction, sigset_t* oldMask, bool* changed)
{
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    *changed = sigprocmask(SIG_BLOCK, &chld, oldMask) == 0 &&
               sigaction(SIGCHLD, &dfl, oldAction) == 0;
}

// The action goes back before the mask, so that a SIGCHLD still pending meets the old action when
// it is unblocked.
void restoreSigchld(const struct sigaction* oldAction, const sigset_t* oldMask)
{
    sigaction(SIGCHLD, oldAction, nullptr);
    sigprocmask(SIG_SETMASK, oldMask, nullptr);
}

// The program's process: set-up and exec.  Never returns.
[[noreturn]] void runProgram(const StartPlan& plan)
{
    // True for a start that is detached but not waited. A waited start keeps its standard
    // descriptors even if the detached flag is also set.
    const bool detachedOnly = (plan.flags & (OSS_PROCESS_DETACHED | OSS_PROCESS_WAIT)) ==
                              OSS_PROCESS_DETACHED;
    const bool keepFiles = (plan.flags & OSS_PROCESS_KEEP_FILES) != 0;
    if (detachedOnly && !keepFiles) {
        // The message queue is named by an id and not by a descriptor, so closing descriptors does
        // not cut the process off from it.
        closeDescriptorsFrom(0, plan.descriptorLimit);
        // open returns the lowest free descriptor. With all closed, the three rounds yield 0, 1
        // and 2, so standard input, output and error exist for the program.
        for (int i = 0; i < 3; ++i) {
            int fd;
            do {
                fd = open("/dev/null", O_RDWR);
            } while (fd == -1 && errno == EINTR);
            if (fd == -1) {
                _exit(errno);
            }
        }
    } else if (!keepFiles) {
        // Descriptors the caller did not mean to pass end here.
        closeDescriptorsFrom(plan.firstDescriptorToClose, plan.descriptorLimit);
    }
    // Ignored signals and the signal mask survive exec, so without this the program would inherit
    // them. In particular, SIGCHLD is still blocked here by setSigchldDefault in the intermediate
    // child.
    if (plan.flags & OSS_PROCESS_WAIT) {
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        dfl.sa_flags = SA_RESTART;
        sigemptyset(&dfl.sa_mask);
        for (int s = 1; s <= kLastSignal; ++s) {
            // The system does not let a process change the action for SIGKILL or SIGSTOP.
            if (s != SIGKILL && s != SIGSTOP && s != 29) {
                sigaction(s, &dfl, nullptr);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    if (plan.flags & OSS_PROCESS_NEW_GROUP) {
        setpgid(0, 0);
    }
    // The change comes before the exec, so a relative program path that contains a slash is looked
    // up from the root directory.
    if (chdir("/") != 0) {
        // The program starts in the directory it inherited.
    }
    uint32_t savedUid = 0;
    const EcfErrorCode switched = ossSetEffectiveUID(&savedUid);
    // ECF_SEC_INVALID_USER is tolerated and the program starts all the same; another failure ends
    // the process before the exec.
    if (switched != 0 && switched != ECF_SEC_INVALID_USER) {
        _exit(255);
    }
    // The two calls find the program differently. execve takes the name as a path, while execvp
    // searches PATH for a name without a slash and passes on the current environment.
    if (plan.envp != nullptr) {
        execve(plan.program, plan.argv, plan.envp);
    } else {
        execvp(plan.program, plan.argv);
    }
    // Reached only when the exec failed. The value is saved because msgsnd may change errno.
    const int err = errno;
    if (plan.flags & OSS_PROCESS_WAIT) {
        ExecFailureMessage failure = {kExecFailureMessageType, err};
        msgsnd(plan.queue, &failure, sizeof failure.execErrno, IPC_NOWAIT);
    }
    // For a plain start this status is how the failure shows: a missing program (ENOENT, 2) later
    // appears in wait() as an exit with code 2.
    _exit(err);
}

// The intermediate child of a detached or waited start.  Never returns.
[[noreturn]] void runIntermediate(const StartPlan& plan)
{
    // Forks the program, waits for it if asked to, and reports through the queue. Once this
    // process ends, a detached program has no parent among the caller's processes, so the caller
    // need not reap it.
    const bool wait = (plan.flags & OSS_PROCESS_WAIT) != 0;
    struct sigaction oldAction;
    sigset_t oldMask;
    bool changed = false;
    if (wait) {
        setSigchldDefault(&oldAction, &oldMask, &changed);
    } else {
        close(0);
        close(1);
        close(2);
        int tty = open("/dev/tty", O_RDWR);
        if (tty != -1) {
            close(tty);
        }
        setpgid(0, 0);
    }
    ProcessStatusMessage message;
    // Clearing the whole message gives a detached start the zero status that the message body
    // promises.
    memset(&message, 0, sizeof message);
    message.type = kStatusMessageType;
    pid_t program = fork();
    if (program == 0) {
        runProgram(plan);
    }
    int endStatus = 0;
    if (program == -1) {
        const int err = errno;
        message.body.programPid = -1;
        message.body.resultCode =
            ossErrorMapSystem(ECF_FID_OSSHProcess_createProcess, 140, ECF_SYSCALL_fork, err, nullptr);
        endStatus = err;
    } else {
        message.body.programPid = program;
        if (wait) {
            int waitStatus = 0;
            // This process has to do the waiting, because the program is its child and not a child
            // of the creating process.
            if (waitForChild(program, &waitStatus, 0) == program) {
                fillStatus(waitStatus, &message.body.status);
            }
            ExecFailureMessage failure;
            // The queue is read after the program has ended, so a failure message would already be
            // there. IPC_NOWAIT is essential: after a successful exec no such message comes, and a
            // blocking read would not return.
            if (msgrcv(plan.queue, &failure, sizeof failure.execErrno, kExecFailureMessageType,
                       IPC_NOWAIT) == static_cast<ssize_t>(sizeof failure.execErrno)) {
                message.body.resultCode = ossErrorMapSystem(ECF_FID_OSSHProcess_createProcess, 60,
                                                            ECF_SYSCALL_execvp,
                                                            failure.execErrno, nullptr);
            }
            endStatus = message.body.resultCode != 0
                            ? static_cast<int>(message.body.resultCode)
                            : static_cast<int>(message.body.status.exitCode);
        }
    }
    if (changed) {
        restoreSigchld(&oldAction, &oldMask);
    }
    // The message must be queued before the exit, because the creating process first waits for
    // this exit and then reads without blocking. Its result comes from this message, not from the
    // exit status.
    msgsnd(plan.queue, &message, sizeof message.body, IPC_NOWAIT);
    // _exit leaves out exit handlers and stdio flushing, which would otherwise run on state copied
    // from the caller.
    _exit(endStatus);
}

// Maps an errno value to a catalogue code, then logs and traces it under the same probe. Callers
// pass errno as an argument, which fixes it before these calls can change it. The queue id is
// added to the record unless it is -1.
EcfErrorCode logMapped(EcfFunctionId funcId, EcfFunctionId sysCall, int err, uint32_t probe,
                       int queue)
{
    uint32_t severity = OSS_LOG_LEVEL_INFO;
    const EcfErrorCode rc = ossErrorMapSystem(funcId, probe, sysCall, err, &severity);
    if (queue != -1) {
        ossLogSysRC(nullptr, funcId, sysCall, err, rc, probe, severity, 1, &queue,
                    static_cast<uint32_t>(sizeof queue), OSS_LOG_ITEM_HEX);
    } else {
        ossLogSysRC(nullptr, funcId, sysCall, err, rc, probe, severity, 0);
    }
    ossTraceError(funcId, probe, rc);
    return rc;
}

// Removes the private queue of a start (nothing when there is none).
EcfErrorCode removeQueue(int queue)
{
    // A System V queue outlives the processes that use it, so each return of createProcess after a
    // successful msgget has to pass through here. A plain start has no queue and passes -1.
    if (queue == -1 || msgctl(queue, IPC_RMID, nullptr) == 0) {
        return 0;
    }
    return logMapped(ECF_FID_OSSHProcess_createProcess, ECF_SYSCALL_msgctl, errno, 150, queue);
}

}  // namespace

// =============================================================================
// 4. Entry points
// =============================================================================

int oss_createEnvironmentList(const OSSProcessParam* param, char*** list)
{
    const char* block = param != nullptr ? param->environment : nullptr;
    const size_t n = blockStrings(block);
    char** v = static_cast<char**>(malloc((n + 1) * sizeof(char*)));
    if (v == nullptr) {
        return ENOMEM;
    }
    size_t i = 0;
    for (const char* s = block; s != nullptr && *s != '\0'; s += strlen(s) + 1) {
        v[i++] = const_cast<char*>(s);
    }
    v[i] = nullptr;
    *list = v;
    return 0;
}

// Checks the record and the flags, settles which flags apply and leaves the start itself to
// createProcess.
EcfErrorCode OSSHProcess::create(OSSProcessParam* param, int32_t* pid, OSSProcessStatus* status)
{
    const EcfFunctionId fid = ECF_FID_OSSHProcess_create;
    ossTraceEntry(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        ossTraceExit(fid, rc);
        return rc;
    }
    if (param->program == nullptr || !validFlags(param->flags)) {
        rc = ECF_INVALID_PARAMETER;
        ossLog(nullptr, fid, rc, 30, OSS_LOG_LEVEL_ERROR, 0);
        ossTraceError(fid, 30, rc);
        ossTraceExit(fid, rc);
        return rc;
    }
    // A plain start retains the new-group flag alone, so a request to keep files is dropped and
    // runProgram closes descriptors from 3 on. The change is written into the caller's record.
    if ((param->flags & (OSS_PROCESS_DETACHED | OSS_PROCESS_WAIT)) == 0) {
        param->flags &= OSS_PROCESS_NEW_GROUP;
    }
    m_flags = param->flags;
    rc = createProcess(param, pid, status);
    if (rc != 0) {
        ossLog(nullptr, fid, rc, 40, OSS_LOG_LEVEL_INFO, 0);
        ossTraceError(fid, 40, rc);
    }
    ossTraceExit(fid, rc);
    return rc;
}

// A plain start forks once, and the caller later reaps *pid through wait(). A detached or waited
// start creates a private queue and forks an intermediate child, which forks the program and sends
// back its pid and result. pid must not be null, as it is written without a test; status may be
// null and is filled just from a received message.
EcfErrorCode OSSHProcess::createProcess(OSSProcessParam* param, int32_t* pid,
                                        OSSProcessStatus* status)
{
    const EcfFunctionId fid = ECF_FID_OSSHProcess_createProcess;
    const bool viaIntermediate = (m_flags & (OSS_PROCESS_DETACHED | OSS_PROCESS_WAIT)) != 0;
    const bool blockChld = (m_flags & OSS_PROCESS_WAIT) && (m_flags & OSS_PROCESS_DEFAULT_SIGCHLD);

    StartPlan plan;
    plan.flags = m_flags;
    plan.program = param->program;
    int err = buildArgumentVector(param, &plan.argv);
    if (err != 0) {
        return logMapped(fid, ECF_SYSCALL_malloc, err, 100, -1);
    }
    // Without a block the program receives the caller's environment, while an empty block gives it
    // an empty one.
    if (param->environment != nullptr) {
        err = oss_createEnvironmentList(param, &plan.envp);
        if (err != 0) {
            return logMapped(fid, ECF_SYSCALL_malloc, err, 110, -1);
        }
    }
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        plan.descriptorLimit = static_cast<long>(files.rlim_cur);
    }
    // Raises a small limit: 100 becomes 256, so the closing loop also reaches some descriptors
    // above a low soft limit.
    if (plan.descriptorLimit < 256) {
        plan.descriptorLimit = 256;
    }

    if (viaIntermediate) {
        plan.queue = msgget(IPC_PRIVATE, IPC_CREAT | IPC_EXCL | 0600);
        if (plan.queue == -1) {
            return logMapped(fid, ECF_SYSCALL_msgget, errno, 10, -1);
        }
    }
    EcfErrorCode rc = 0;

    struct sigaction oldAction;
    sigset_t oldMask;
    bool chldChanged = false;
    // While the caller's SIGCHLD action is replaced, its handler cannot reap the intermediate
    // child before waitForChild does. Blocking comes first so that no signal is delivered between
    // the two steps, and a failed second step puts the mask back.
    if (blockChld) {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        if (sigprocmask(SIG_BLOCK, &chld, &oldMask) != 0) {
            rc = ECF_PROCESS_SIGNAL;
            ossLog(nullptr, fid, rc, 40, OSS_LOG_LEVEL_INFO, 0);
            removeQueue(plan.queue);
            return rc;
        }
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        if (sigaction(SIGCHLD, &dfl, &oldAction) != 0) {
            rc = logMapped(fid, ECF_SYSCALL_sigaction, errno, 50, plan.queue);
            sigprocmask(SIG_SETMASK, &oldMask, nullptr);
            removeQueue(plan.queue);
            return rc;
        }
        chldChanged = true;
    }

    const pid_t child = fork();
    if (child == 0) {
        if (viaIntermediate) {
            runIntermediate(plan);
        }
        // Neither function returns, so the forked child does not go on into the parent's code
        // below.
        runProgram(plan);
    }
    m_created = 1;
    if (child == -1) {
        rc = logMapped(fid, ECF_SYSCALL_fork, errno, 140, plan.queue);
        *pid = 0;
    } else if (!viaIntermediate) {
        *pid = child;
    } else {
        if (m_flags & OSS_PROCESS_WAIT) {
            m_waitPending = 1;
        }
        int waitStatus = 0;
        // Lasts until the program has ended for a waited start, but just until the program has
        // been forked for a detached one. It must precede the non-blocking msgrcv, since the
        // message is certain to have been sent only once the child has ended.
        waitForChild(child, &waitStatus, 0);
        ProcessStatusMessage message;
        memset(&message, 0, sizeof message);
        // A missing or short message, for example because the intermediate child was killed, gives
        // an error and pid 0, and leaves *status as it was.
        if (msgrcv(plan.queue, &message, sizeof message.body, kStatusMessageType, IPC_NOWAIT) !=
            static_cast<ssize_t>(sizeof message.body)) {
            rc = logMapped(fid, ECF_SYSCALL_msgrcv, errno, 30, plan.queue);
            *pid = 0;
        } else {
            *pid = message.body.programPid;
            // The pid is handed over even when the exec failed. For a waited start that process is
            // already reaped, so the number serves as information and not as something to pass to
            // wait().
            rc = message.body.resultCode;
            if (status != nullptr) {
                *status = message.body.status;
            }
        }
        if (m_flags & OSS_PROCESS_WAIT) {
            m_waitPending = 0;
        }
    }
    // Restores the action before the mask, for the same reason as restoreSigchld. A failure here
    // is returned only if the start itself had no error.
    if (chldChanged) {
        if (sigaction(SIGCHLD, &oldAction, nullptr) != 0) {
            const EcfErrorCode restore = logMapped(fid, ECF_SYSCALL_sigaction, errno, 50,
                                                   plan.queue);
            rc = rc != 0 ? rc : restore;
        }
        if (sigprocmask(SIG_SETMASK, &oldMask, nullptr) != 0) {
            ossLog(nullptr, fid, ECF_PROCESS_SIGNAL, 40, OSS_LOG_LEVEL_INFO, 0);
            rc = rc != 0 ? rc : ECF_PROCESS_SIGNAL;
        }
    }
    // The first error wins: a queue that cannot be removed changes the result only when all before
    // it succeeded.
    const EcfErrorCode removal = removeQueue(plan.queue);
    return rc != 0 ? rc : removal;
}

// Waits for a process from a plain start; this object must have attempted a start before. *status
// is cleared at the beginning, so a failed wait leaves zeros in it.
EcfErrorCode OSSHProcess::wait(int32_t pid, OSSProcessStatus* status)
{
    const EcfFunctionId fid = ECF_FID_OSSHProcess_wait;
    ossTraceEntry(fid);
    if (!m_created) {
        ossLog(nullptr, fid, ECF_PROCESS_NOT_CREATED, 10, OSS_LOG_LEVEL_INFO, 0);
        ossTraceError(fid, 10, ECF_PROCESS_NOT_CREATED);
        ossTraceExit(fid, ECF_PROCESS_NOT_CREATED);
        return ECF_PROCESS_NOT_CREATED;
    }
    OSSProcessStatus found = {0, 0, 0};
    if (status != nullptr) {
        *status = found;
    }
    int waitStatus = 0;
    EcfErrorCode rc = 0;
    // WUNTRACED makes the call return for a stopped child too. Such a child is not reaped, so the
    // caller must wait again to collect its end.
    if (waitForChild(pid, &waitStatus, WUNTRACED) != -1) {
        fillStatus(waitStatus, &found);
        if (status != nullptr) {
            *status = found;
        }
        // Cleared when the child is merely stopped as well.
        m_waitPending = 0;
    } else if (errno == ECHILD) {
        // The process is not a child of the caller or was already reaped. The mapped code is
        // returned without a log record, unlike the other failures below.
        m_waitPending = 0;
        rc = ossErrorMapSystem(fid, 30, ECF_SYSCALL_waitpid, ECHILD, nullptr);
    } else {
        const int err = errno;
        uint32_t severity = OSS_LOG_LEVEL_INFO;
        rc = ossErrorMapSystem(fid, 30, ECF_SYSCALL_waitpid, err, &severity);
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_waitpid, err, rc, 30, severity, 2, &pid,
                    static_cast<uint32_t>(sizeof pid), OSS_LOG_ITEM_SINT, &waitStatus,
                    static_cast<uint32_t>(sizeof waitStatus), OSS_LOG_ITEM_HEX);
        ossTraceError(fid, 30, rc);
    }
    ossTraceExit(fid, rc);
    return rc;
}

// On success the caller continues in a new process: the pid has changed, and of its threads only
// the calling one exists.
EcfErrorCode ossDaemonizeProcess(OSSDaemonizeParam* param)
{
    const EcfFunctionId fid = ECF_FID_ossDaemonizeProcess;
    ossTraceEntry(fid);
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        ossTraceExit(fid, rc);
        return rc;
    }
    // The probe tells the two forks apart in the log. If the second fork fails, the error is
    // returned in the first child, since the original process has already ended.
    for (uint32_t probe : {20u, 30u}) {
        pid_t child = fork();
        if (child == -1) {
            rc = logMapped(fid, ECF_SYSCALL_fork, errno, probe, -1);
            ossTraceExit(fid, rc);
            return rc;
        }
        if (child != 0) {
            // _exit leaves unwritten stdio buffers alone; the surviving process holds a copy, and
            // flushing here too would write the data twice.
            _exit(0);
        }
    }
    if (chdir("/") != 0) {
        // The daemon keeps the directory it inherited.
    }
    int fd;
    do {
        fd = open("/dev/null", O_RDWR);
    } while (fd == -1 && errno == EINTR);
    // If /dev/null cannot be opened, the inherited standard descriptors stay in use and the call
    // still succeeds.
    if (fd != -1) {
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        // When a standard descriptor was closed beforehand, open may return 0, 1 or 2 itself;
        // closing it then would undo the redirection.
        if (fd > 2) {
            close(fd);
        }
    }
    // Takes the daemon out of the inherited process group, so signals sent to that group no longer
    // reach it.
    setpgid(0, 0);
    ossTraceExit(fid, 0);
    return 0;
}

uint32_t ossProcessID()
{
    return static_cast<uint32_t>(getpid());
}

// The value can change during a run: when the parent ends, the system assigns another one.
uint32_t ossProcessParentID()
{
    return static_cast<uint32_t>(getppid());
}

// Uses exit and not _exit, so exit handlers run and stdio buffers are written. A waiting parent
// sees the low eight bits of status: 256 arrives as 0.
void ossProcessExit(int status)
{
    exit(status);
}
