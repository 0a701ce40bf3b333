// ossErrorMap.cpp - system error numbers to catalogue codes, and the common
// failure path of a failed system call.
//
// This file is organised in three divisions: the general table (one row per
// known Linux error number, with its name), the override table (codes that
// particular system calls give instead), and the operations that read them.
// Both tables are read-only; every operation is reentrant and keeps no state
// (apart from the test hook for the self-diagnosis routine at the end).
#include "ossError.h"

#include <errno.h>
#include <stdarg.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossErrorAnalysis.h"
#include "ossGTrace.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossString.h"

// Turns the errno of a failed system call into a catalogue code and a severity, then records the
// failure. A mapping starts from the general table, may be replaced by a row for the particular
// call, and gets its severity from the final code, not from the errno. The handler maps first, can
// stop there on request, and otherwise writes the log record before it starts the self-diagnosis,
// because the text below tells readers to look after that entry. Whatever logging and diagnosis
// do, the caller receives the mapped code. The replaceable diagnosis routine is the only writable
// state shared between calls.
const char* const OSS_ERROR_ANALYSIS_HINT_TEXT =
    "Search for ossError*Analysis probe point after this log entry for further\n"
    "self-diagnosis of this problem.";

namespace {

// ---------------------------------------------------------------------------
// General table: the Linux error numbers that the services know, by number.
// ossErrorNameMapSystem knows exactly these 54.
struct GeneralRow {
    // Lookup key, compared for equality in table order. It must be unique, since the first match
    // ends the search and a second row with the same number would never be reached.
    int32_t number;
    // Points to a string literal, so the pointer handed out by ossErrorNameMapSystem stays valid
    // for the life of the process and must not be freed.
    const char* name;
    // The code used unless the override table has a row for the same number and the failing system
    // call.
    EcfErrorCode code;
};

// The table is written with the platform's constants; these checks keep it
// equal to the numbers that stored logs and callers know.
static_assert(EPERM == 1 && ENOENT == 2 && EINTR == 4 && EAGAIN == 11 && EACCES == 13);
// Linux numbers above 34 are not the same on every architecture; on MIPS, for example, EDEADLK is
// 45. A build for such a platform stops here instead of giving stored numbers another meaning.
static_assert(EDEADLK == 35 && ENAMETOOLONG == 36 && ENOLCK == 37 && ENOSYS == 38);
// Number 41 is unassigned on Linux, which explains the gap between ELOOP and ENOMSG. A lookup of
// 41 finds no row and maps to ECF_UNKNOWN.
static_assert(ENOTEMPTY == 39 && ELOOP == 40 && ENOMSG == 42 && EIDRM == 43 && ECHRNG == 44);
static_assert(ENOSR == 63 && ENOLINK == 67 && EBADMSG == 74 && EOVERFLOW == 75);
// EOPNOTSUPP has the same value as ENOTSUP on Linux, so both share one row and are reported under
// the name ENOTSUP. EWOULDBLOCK likewise shares the EAGAIN row, number 11.
static_assert(EILSEQ == 84 && ENOTSUP == 95 && ENOBUFS == 105 && ETIMEDOUT == 110);
static_assert(EHOSTDOWN == 112 && ESTALE == 116 && EDQUOT == 122);

// Several numbers may share a code, for instance EPERM and EACCES both give ECF_ACCESS_DENIED, so
// a code cannot be turned back into its errno. Code that needs the exact cause must keep the
// number as well.
const GeneralRow kGeneral[] = {
    {EPERM, "EPERM", ECF_ACCESS_DENIED},
    {ENOENT, "ENOENT", ECF_FILE_DOESNT_EXIST},
    {ESRCH, "ESRCH", ECF_PROCESS_THREAD_NO_FOUND},
    {EINTR, "EINTR", ECF_SIGNAL_INTERRUPT},
    {EIO, "EIO", ECF_FILE_IO_ERROR},
    {ENXIO, "ENXIO", ECF_FILE_DEVICE_UNAVAILABLE},
    {E2BIG, "E2BIG", ECF_FILE_SIZE_TOO_BIG},
    {ENOEXEC, "ENOEXEC", ECF_PROCESS_WRONG_MAGIC_NUMBER},
    {EBADF, "EBADF", ECF_FILE_BAD_FILE_DESCRIPTOR},
    {ECHILD, "ECHILD", ECF_PROCESS_NO_CHILD},
    {EAGAIN, "EAGAIN", ECF_NO_RESOURCE},
    {ENOMEM, "ENOMEM", ECF_NO_MEMORY},
    {EACCES, "EACCES", ECF_ACCESS_DENIED},
    {EFAULT, "EFAULT", ECF_INVALID_ADDRESS},
    {ENOTBLK, "ENOTBLK", ECF_BLOCK_DEVICE_REQUIRED},
    {EBUSY, "EBUSY", ECF_RESOURCE_BUSY},
    {EEXIST, "EEXIST", ECF_EXISTS},
    {EXDEV, "EXDEV", ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ENODEV, "ENODEV", ECF_FILE_DEVICE_UNAVAILABLE},
    {ENOTDIR, "ENOTDIR", ECF_FILE_NOT_A_DIRECTORY},
    {EISDIR, "EISDIR", ECF_FILE_IS_A_DIRECTORY},
    {EINVAL, "EINVAL", ECF_INVALID_PARAMETER},
    {ENFILE, "ENFILE", ECF_FILE_SYSTEM_MAX},
    {EMFILE, "EMFILE", ECF_FILE_PROCESS_MAX},
    {ENOTTY, "ENOTTY", ECF_INAPPROPRIATE_IO_OPERATION},
    {ETXTBSY, "ETXTBSY", ECF_FILE_BUSY},
    {EFBIG, "EFBIG", ECF_FILE_SIZE_TOO_BIG},
    {ENOSPC, "ENOSPC", ECF_FILE_NO_SPACE},
    {ESPIPE, "ESPIPE", ECF_FILE_PIPE_OR_SOCKET},
    {EROFS, "EROFS", ECF_FILE_READ_ONLY_FS},
    {EMLINK, "EMLINK", ECF_FILE_TOO_MANY_SYMLINKS},
    {EPIPE, "EPIPE", ECF_FILE_PIPE},
    {EDOM, "EDOM", ECF_INVALID_PARAMETER},
    {ERANGE, "ERANGE", ECF_OUT_OF_RANGE},
    {EDEADLK, "EDEADLK", ECF_DEADLOCK},
    {ENAMETOOLONG, "ENAMETOOLONG", ECF_FILE_NAME_TOO_LONG},
    {ENOLCK, "ENOLCK", ECF_FILE_TOO_MANY_LOCKS},
    {ENOSYS, "ENOSYS", ECF_NOT_SUPPORTED},
    {ENOTEMPTY, "ENOTEMPTY", ECF_FILE_DIR_NOT_EMPTY},
    {ELOOP, "ELOOP", ECF_FILE_TOO_MANY_SYMLINKS},
    {ENOMSG, "ENOMSG", ECF_QUE_INVALID_MSG_TYPE},
    {EIDRM, "EIDRM", ECF_IPC_ID_ALREADY_REMOVED},
    {ECHRNG, "ECHRNG", ECF_OUT_OF_RANGE},
    {ENOSR, "ENOSR", ECF_FILE_NO_STREAM},
    {ENOLINK, "ENOLINK", ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {EBADMSG, "EBADMSG", ECF_FILE_EBADMSG},
    {EOVERFLOW, "EOVERFLOW", ECF_FILE_SIZE_TOO_BIG},
    {EILSEQ, "EILSEQ", ECF_NLS_ILLEGAL_BYTE_SEQ},
    {ENOTSUP, "ENOTSUP", ECF_NOT_SUPPORTED},
    {ENOBUFS, "ENOBUFS", ECF_NO_RESOURCE},
    {ETIMEDOUT, "ETIMEDOUT", ECF_FILE_NFS_TIME_OUT},
    {EHOSTDOWN, "EHOSTDOWN", ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ESTALE, "ESTALE", ECF_FILE_PATH_VFS_STALE},
    {EDQUOT, "EDQUOT", ECF_FILE_QUOTA},
};
// Only the number of rows is checked here, so adding or removing one means changing this count
// too. That each number occurs once has to be kept by hand.
static_assert(sizeof kGeneral / sizeof kGeneral[0] == 54, "the general table has 54 rows");

// Linear search by number that returns a pointer into the read-only table, or null when the number
// is not listed. Zero and negative numbers have no row and so also give null; both callers handle
// that case.
const GeneralRow* findGeneral(int32_t number)
{
    for (const GeneralRow& row : kGeneral) {
        if (row.number == number) {
            return &row;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Override table: (system call, error number) pairs whose code differs from
// the general table.  dlclose is not listed: every error number of it,
// 0 included, gives ECF_LIB_NOT_LOADED.
struct OverrideRow {
    // Together with the number this forms the key. A row counts only when both match, so EAGAIN
    // from semop gives ECF_SEM_EAGAIN, while EAGAIN from a call without a row keeps the general
    // ECF_NO_RESOURCE.
    EcfFunctionId sysCallId;
    int32_t number;
    // Replaces the general code completely, and the severity then follows this code. A row can
    // therefore change how serious a failure is reported to be, as well as its meaning.
    EcfErrorCode code;
};

// The identifiers are fixed by their index in the system-call list.
static_assert(ECF_SYSCALL_access == 0x08140001u && ECF_SYSCALL_dlclose == 0x08140008u);
// Since the identifiers follow list positions, these samples spread over the list act as
// tripwires: one entry inserted near its start would shift the later identifiers and stop the
// build.
static_assert(ECF_SYSCALL_fcntl == 0x0814000Fu && ECF_SYSCALL_stat == 0x0814005Fu);
static_assert(ECF_SYSCALL_write == 0x08140067u && ECF_SYSCALL_statfs == 0x08140111u);
static_assert(ECF_SYSCALL_popen == 0x0814011Bu && ECF_SYSCALL_madvise == 0x0814012Eu);

// The search stops at the first matching pair, so a pair may appear only once. Rows for one call
// are kept together for reading; the lookup does not depend on their order. A new row whose code
// is in kSeverity3Codes, or replaces one that is, also changes the logged severity.
const OverrideRow kOverride[] = {
    {ECF_SYSCALL_access, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_chmod, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_chown, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_fclose, ENXIO, ECF_FILE_ENXIO},
    {ECF_SYSCALL_fclose, EAGAIN, ECF_FILE_EAGAIN},
    {ECF_SYSCALL_dlopen, ENOEXEC, ECF_LIB_ENOEXEC},
    {ECF_SYSCALL_execve, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_execve, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_execvp, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_execvp, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_fclear, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_fclear, EINVAL, ECF_FILE_NOT_REGULAR},
    {ECF_SYSCALL_fclear, EMFILE, ECF_FILE_DEFER},
    {ECF_SYSCALL_fcntl, ESRCH, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_fcntl, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_fcntl, EACCES, ECF_FILE_LOCK},
    {ECF_SYSCALL_fcntl, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_fcntl, EINVAL, ECF_FILE_EINVAL},
    {ECF_SYSCALL_fstat, EACCES, ECF_FILE_PATH_ACCESS_DENIED},
    {ECF_SYSCALL_fstat, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_fstat, ENAMETOOLONG, ECF_FILE_PATH_TOO_LONG},
    {ECF_SYSCALL_fstat, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_fsync, EINVAL, ECF_FILE_NOT_REGULAR},
    {ECF_SYSCALL_ftruncate, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_ftruncate, EINVAL, ECF_ACCESS_DENIED},
    {ECF_SYSCALL_ftruncate, EMFILE, ECF_FILE_DEFER},
    {ECF_SYSCALL_ftruncate, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_getcwd, EACCES, ECF_FILE_PATH_ACCESS_DENIED},
    {ECF_SYSCALL_getcwd, ERANGE, ECF_BUFFER_TOO_SMALL},
    {ECF_SYSCALL_getlogin_r, ENXIO, ECF_FILE_ENXIO},
    {ECF_SYSCALL_lseek, EINVAL, ECF_FILE_SIZE_TOO_BIG},
    {ECF_SYSCALL_lstat, ENOENT, ECF_FILE_PATH_DOESNT_EXIST},
    {ECF_SYSCALL_lstat, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_lstat, EINVAL, ECF_FILE_SIZE_TOO_BIG},
    {ECF_SYSCALL_mkdir, ENOENT, ECF_FILE_PATH_DOESNT_EXIST},
    {ECF_SYSCALL_mkdir, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_mkdir, EEXIST, ECF_FILE_EXISTS},
    {ECF_SYSCALL_mkdir, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_mmap, ENXIO, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_mmap, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_mmap, ENODEV, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_mmap, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_msgctl, EFAULT, ECF_QUE_INVALID_BUF_POINTER},
    {ECF_SYSCALL_msgget, ENOENT, ECF_QUE_DOESNT_EXIST},
    {ECF_SYSCALL_msgget, EEXIST, ECF_QUE_EXIST},
    {ECF_SYSCALL_msgget, ENOSPC, ECF_QUE_EXCEED_MAX_ID},
    {ECF_SYSCALL_msgrcv, E2BIG, ECF_QUE_MSG_TOO_BIG},
    {ECF_SYSCALL_msgrcv, EFAULT, ECF_QUE_INVALID_BUF_POINTER},
    {ECF_SYSCALL_msgrcv, EIDRM, ECF_QUE_ALREADY_REMOVED},
    {ECF_SYSCALL_msgsnd, EAGAIN, ECF_QUE_CANNOT_SEND},
    {ECF_SYSCALL_msgsnd, EFAULT, ECF_QUE_INVALID_BUF_POINTER},
    {ECF_SYSCALL_msgsnd, EIDRM, ECF_QUE_ALREADY_REMOVED},
    {ECF_SYSCALL_msync, ENXIO, ECF_FILE_ENXIO},
    {ECF_SYSCALL_msync, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_msync, ENOMEM, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_msync, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_msync, EEXIST, ECF_FILE_EXISTS},
    {ECF_SYSCALL_msync, ENODEV, ECF_FILE_ENXIO},
    {ECF_SYSCALL_msync, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_munmap, ENXIO, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_munmap, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_munmap, ENODEV, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_munmap, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_open, ENXIO, ECF_FILE_ENXIO},
    {ECF_SYSCALL_open, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_open, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_open, EEXIST, ECF_FILE_EXISTS},
    {ECF_SYSCALL_open, ENODEV, ECF_FILE_ENXIO},
    {ECF_SYSCALL_open, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_fopen, ENXIO, ECF_FILE_ENXIO},
    {ECF_SYSCALL_fopen, EAGAIN, ECF_FILE_LOCK},
    {ECF_SYSCALL_fopen, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_fopen, EEXIST, ECF_FILE_EXISTS},
    {ECF_SYSCALL_fopen, ENODEV, ECF_FILE_ENXIO},
    {ECF_SYSCALL_fopen, ETXTBSY, ECF_FILE_EXECUTING_IMAGE},
    {ECF_SYSCALL_opendir, ENOENT, ECF_FILE_PATH_DOESNT_EXIST},
    {ECF_SYSCALL_pthread_cond_destroy, EBUSY, ECF_ACCESS_DENIED},
    {ECF_SYSCALL_pthread_cond_timedwait, ETIMEDOUT, ECF_TIMEOUT},
    {ECF_SYSCALL_pthread_join, ESRCH, ECF_THREAD_CANNOT_WAIT},
    {ECF_SYSCALL_pthread_mutex_destroy, EBUSY, ECF_ACCESS_DENIED},
    {ECF_SYSCALL_pthread_setspecific, EINVAL, ECF_INVALID_INVOCATION_SEQUENCE},
    {ECF_SYSCALL_read, EAGAIN, ECF_FILE_READ_NO_DATA_READY},
    {ECF_SYSCALL_read, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_read, ESPIPE, ECF_FILE_PIPE},
    {ECF_SYSCALL_readdir_r, ENOENT, ECF_FILE_PATH_DOESNT_EXIST},
    {ECF_SYSCALL_rename, EBUSY, ECF_FILE_DIR_BUSY},
    {ECF_SYSCALL_rename, EEXIST, ECF_FILE_DIR_NOT_EMPTY},
    {ECF_SYSCALL_rename, ENOTDIR, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_rename, EISDIR, ECF_FILE_NOT_A_DIRECTORY},
    {ECF_SYSCALL_rmdir, ENOENT, ECF_FILE_PATH_DOESNT_EXIST},
    {ECF_SYSCALL_rmdir, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_rmdir, EBUSY, ECF_FILE_DIR_BUSY},
    {ECF_SYSCALL_rmdir, EEXIST, ECF_FILE_DIR_NOT_EMPTY},
    {ECF_SYSCALL_rmdir, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_semctl, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_semctl, ERANGE, ECF_SEM_SEMVAL_TOO_BIG},
    {ECF_SYSCALL_semctl, EIDRM, ECF_SEM_ID_REMOVED},
    {ECF_SYSCALL_semget, ENOENT, ECF_SEM_DOESNT_EXIST},
    {ECF_SYSCALL_semget, EEXIST, ECF_SEM_EXISTS},
    {ECF_SYSCALL_semget, ENOSPC, ECF_SEM_EXCEED_MAX_SEM_ID},
    {ECF_SYSCALL_semop, E2BIG, ECF_SEM_NUM_TOO_BIG},
    {ECF_SYSCALL_semop, EAGAIN, ECF_SEM_EAGAIN},
    {ECF_SYSCALL_semop, EFBIG, ECF_SEM_BAD_SEM_NUM},
    {ECF_SYSCALL_semop, ENOSPC, ECF_SEM_TOO_MANY_SEM_UNDO},
    {ECF_SYSCALL_semop, ERANGE, ECF_SEM_OVERFLOW},
    {ECF_SYSCALL_semop, EIDRM, ECF_SEM_ID_REMOVED},
    {ECF_SYSCALL_shmat, EBADF, ECF_MEM_BAD_FILE_DESCRIPTOR},
    {ECF_SYSCALL_shmat, EAGAIN, ECF_MEM_LOCKED},
    {ECF_SYSCALL_shmat, EEXIST, ECF_MEM_EXISTS},
    {ECF_SYSCALL_shmat, EMFILE, ECF_MEM_EXCEED_MAX_SEGMENTS},
    {ECF_SYSCALL_shmctl, EFAULT, ECF_MEM_INVALID_BUFFER_ADDRESS},
    {ECF_SYSCALL_shmget, ENOENT, ECF_MEM_DOESNT_EXIST},
    {ECF_SYSCALL_shmget, EEXIST, ECF_MEM_EXISTS},
    {ECF_SYSCALL_shmget, EINVAL, ECF_MEM_SIZE_TOO_BIG},
    {ECF_SYSCALL_shmget, ENOSPC, ECF_MEM_EXCEED_MAX_ID},
    {ECF_SYSCALL_shmget, EIDRM, ECF_MEM_DOESNT_EXIST},
    {ECF_SYSCALL_stat, EACCES, ECF_FILE_PATH_ACCESS_DENIED},
    {ECF_SYSCALL_stat, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_stat, ENAMETOOLONG, ECF_FILE_PATH_TOO_LONG},
    {ECF_SYSCALL_stat, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_statvfs, EACCES, ECF_FILE_PATH_ACCESS_DENIED},
    {ECF_SYSCALL_statvfs, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_statvfs, ENAMETOOLONG, ECF_FILE_PATH_TOO_LONG},
    {ECF_SYSCALL_statvfs, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_thr_join, ESRCH, ECF_THREAD_CANNOT_WAIT},
    {ECF_SYSCALL_write, EAGAIN, ECF_FILE_EAGAIN},
    {ECF_SYSCALL_write, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_write, EINVAL, ECF_FILE_EINVAL},
    {ECF_SYSCALL_write, ESPIPE, ECF_FILE_PIPE},
    {ECF_SYSCALL_write, EPIPE, ECF_FILE_WRITE_NOT_OPEN_FOR_READ},
    {ECF_SYSCALL_write, ERANGE, ECF_FILE_STREAM_REQUEST_TOO_BIG},
    {ECF_SYSCALL_write, ENOLCK, ECF_FILE_LOCK},
    {ECF_SYSCALL_statfs, EACCES, ECF_FILE_PATH_ACCESS_DENIED},
    {ECF_SYSCALL_statfs, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_statfs, ENAMETOOLONG, ECF_FILE_PATH_TOO_LONG},
    {ECF_SYSCALL_statfs, ESTALE, ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE},
    {ECF_SYSCALL_popen, EFAULT, ECF_INVALID_PARAMETER},
    {ECF_SYSCALL_madvise, EIO, ECF_NO_MEMORY},
};

// Codes reported with severity 3 (resource exhaustion, interruption, device,
// remote and unknown failures); every other code has severity 5.
const EcfErrorCode kSeverity3Codes[] = {
    ECF_NOT_SUPPORTED,
    ECF_UNKNOWN,
    ECF_DEADLOCK,
    ECF_NO_MEMORY,
    ECF_NO_RESOURCE,
    ECF_SIGNAL_INTERRUPT,
    ECF_FILE_TOO_MANY_LOCKS,
    ECF_FILE_NFS_TIME_OUT,
    ECF_FILE_READ_ONLY_FS,
    ECF_FILE_IO_ERROR,
    ECF_FILE_NO_SPACE,
    ECF_FILE_TOO_MANY_SYMLINKS,
    ECF_FILE_PROCESS_MAX,
    ECF_FILE_SYSTEM_MAX,
    ECF_FILE_DEVICE_UNAVAILABLE,
    ECF_FILE_PIPE,
    ECF_FILE_REMOTE_SYSTEM_NOT_ACTIVE,
    ECF_FILE_PATH_VFS_STALE,
    ECF_FILE_ENXIO,
    ECF_MEM_EXCEED_MAX_SEGMENTS,
};

// Lower numbers are more severe. The decision uses the final code: EAGAIN alone gives
// ECF_NO_RESOURCE and severity 3, but EAGAIN from mmap is overridden to ECF_FILE_LOCK, which is
// not in the list, and gets 5. A newly introduced code gets 5 until it is added to the list.
uint32_t severityOf(EcfErrorCode code)
{
    for (EcfErrorCode c : kSeverity3Codes) {
        if (c == code) {
            return 3;
        }
    }
    return 5;
}

// The self-diagnosis routine ossSystemErrorHandler calls; replaced only by
// tests (see ossSystemErrorHandlerSetAnalysisRoutine).
OSSErrorAnalysisRoutine g_analysisRoutine = nullptr;

// At most this many caller items are carried in the nested item (a count
// mask never names more than 31 positions).
constexpr uint32_t kMaxHandlerItems = 32;

}  // namespace

// Works in layers, each replacing the one before: ECF_UNKNOWN, then the general row, then the rule
// for the system call. For open with EEXIST the general table gives ECF_EXISTS and the override
// turns it into ECF_FILE_EXISTS, severity 5. An unlisted number such as 0 stays ECF_UNKNOWN with
// severity 3, unless the call is dlclose. funcId and probe do not influence the result; they only
// label the trace entry.
EcfErrorCode ossErrorMapSystem(EcfFunctionId funcId, uint32_t probe, EcfFunctionId sysCallId,
                               int32_t sysErrno, uint32_t* severityOut)
{
    EcfErrorCode code = ECF_UNKNOWN;
    // A missing row is not an error here; the code simply keeps its ECF_UNKNOWN start value.
    if (const GeneralRow* row = findGeneral(sysErrno)) {
        code = row->code;
    }
    // POSIX has dlclose report failures through dlerror and defines no errno for it, so the number
    // says nothing reliable about the cause. The branch also saves the table search.
    if (sysCallId == ECF_SYSCALL_dlclose) {
        code = ECF_LIB_NOT_LOADED;
    } else {
        for (const OverrideRow& row : kOverride) {
            if (row.sysCallId == sysCallId && row.number == sysErrno) {
                code = row.code;
                break;
            }
        }
    }
    // Callers that need only the code may pass null.
    if (severityOut != nullptr) {
        *severityOut = severityOf(code);
    }
    // Placed after the lookups so that the trace shows the final code next to its two inputs. When
    // tracing is off, the thread identifier is not even fetched.
    if (ossGTraceActive()) {
        const uint64_t tid = ossThreadIDAsInt();
        // The 64-bit thread identifier travels as two halves, low one first: 0x100000002 is passed
        // as 2 and 1. The values below are carried in the pointer arguments themselves and are not
        // addresses. The errno is made unsigned before it is widened, so -1 becomes 0xFFFFFFFF
        // instead of filling all 64 bits.
        _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), funcId, probe,
                   GTRACE_TYPE_DATA, 3,
                   1u, 4u, reinterpret_cast<const void*>(static_cast<uintptr_t>(sysCallId)),
                   1u, 4u, reinterpret_cast<const void*>(static_cast<uintptr_t>(
                               static_cast<uint32_t>(sysErrno))),
                   1u, 4u, reinterpret_cast<const void*>(static_cast<uintptr_t>(code)));
    }
    return code;
}

// The name comes from the general table alone, since overrides change codes and not names; the
// function identifier is ignored. Number 17 gives EEXIST, while an unlisted number such as 41
// gives null, so callers must test the result before printing it.
const char* ossErrorNameMapSystem(EcfFunctionId, int32_t sysErrno)
{
    const GeneralRow* row = findGeneral(sysErrno);
    return row == nullptr ? nullptr : row->name;
}

// After itemCount the caller passes that many triples of data pointer, unsigned int length and int
// type. Count and argument types must match exactly, because the compiler cannot check them and a
// wrong one makes the reads below undefined. The order inside is map, log, diagnose, and the
// returned code is fixed by the first step.
EcfErrorCode ossSystemErrorHandler(EcfFunctionId funcId, EcfFunctionId sysCallId, int32_t sysErrno,
                                   uint32_t probe, uint32_t level, uint32_t flags,
                                   const OSSErrorAnalysisHints* hints, uint32_t itemCount, ...)
{
    uint32_t severity = 0;
    // Mapping comes before the flag test, so a map-only call still leaves its trace entry.
    const EcfErrorCode code = ossErrorMapSystem(funcId, probe, sysCallId, sysErrno, &severity);
    // Leaves before the variable arguments are touched: nothing is logged and no diagnosis runs.
    if (flags & OSS_SYSERR_MAP_ONLY) {
        return code;
    }

    // The caller's level wins when it is more severe than the mapping's, and
    // an event (6) always stays an event.
    const uint32_t logLevel = (level < severity || level == OSS_LOG_LEVEL_EVENT) ? level : severity;

    // One condition governs collecting the details, adding the hint text and running the
    // diagnosis, so the text is never logged without the routine being called afterwards. The text
    // itself goes only into records that also carry caller items.
    const bool analyse = hints != nullptr && (flags & OSS_SYSERR_NO_ANALYSIS) == 0;

    // Details for the self-diagnosis, from the fields the mask marks.
    uint32_t kind = OSS_ERROR_ANALYSIS_NONE;
    // These defaults stand for every field the mask leaves out. The descriptor starts at -1
    // because 0 is a valid descriptor and would look like a real target.
    OSSErrorIOAnalysisDetails io = {OSS_PARAM_VERSION, nullptr, -1, 0, 0, {0, 0}};
    OSSErrorMemoryAnalysisDetails memory = {OSS_PARAM_VERSION, 0, {0, 0}};
    if (analyse) {
        const uint64_t mask = hints->mask;
        // An allocation size takes precedence: if the mask also marks a path, the kind is still
        // memory and the input/output details are filled but not passed on. A mask with none of
        // these bits leaves the kind at none.
        if (mask & OSS_ERROR_HINT_ALLOC_SIZE) {
            kind = OSS_ERROR_ANALYSIS_MEMORY;
        } else if (mask & (OSS_ERROR_HINT_PATH | OSS_ERROR_HINT_FD | OSS_ERROR_HINT_TRANSFER |
                           OSS_ERROR_HINT_POSITION | OSS_ERROR_HINT_IO)) {
            kind = OSS_ERROR_ANALYSIS_IO;
        }
        // Only marked fields are read, so a caller may leave the others unset. The path is
        // borrowed, not copied, and must stay valid until the handler returns.
        if (mask & OSS_ERROR_HINT_PATH) io.targetPath = hints->targetPath;
        if (mask & OSS_ERROR_HINT_FD) io.targetFd = hints->targetFd;
        if (mask & OSS_ERROR_HINT_POSITION) io.positionValue = hints->positionValue;
        if (mask & OSS_ERROR_HINT_TRANSFER) io.transferValue = hints->transferValue;
        if (mask & OSS_ERROR_HINT_ALLOC_SIZE) memory.allocSize = hints->allocSize;
    }

    // The caller's items, carried as one nested item.
    OSSLogItem items[kMaxHandlerItems];
    // Surplus items are dropped without notice: with 40 items, the first 32 are logged and the
    // rest stay unread. This bound keeps the loop below inside the fixed array.
    const uint32_t carried = itemCount < kMaxHandlerItems ? itemCount : kMaxHandlerItems;
    va_list args;
    va_start(args, itemCount);
    for (uint32_t i = 0; i < carried; ++i) {
        // The three reads are separate statements because their order matters: each takes the next
        // argument, and inside a single function call the evaluation order would not be
        // guaranteed.
        items[i].data = va_arg(args, const void*);
        items[i].length = va_arg(args, unsigned int);
        items[i].type = va_arg(args, int);
    }
    va_end(args);

    // The log call's own result does not matter to the caller.
    if (carried == 0) {
        (void)ossLogSysRC(nullptr, funcId, sysCallId, sysErrno, code, probe, logLevel, 0);
    } else if (!analyse) {
        (void)ossLogSysRC(nullptr, funcId, sysCallId, sysErrno, code, probe, logLevel, 1,
                          static_cast<const void*>(items), carried, OSS_LOG_ITEM_NESTED);
    } else {
        (void)ossLogSysRC(nullptr, funcId, sysCallId, sysErrno, code, probe, logLevel, 2,
                          static_cast<const void*>(items), carried, OSS_LOG_ITEM_NESTED,
                          static_cast<const void*>(OSS_ERROR_ANALYSIS_HINT_TEXT),
                          static_cast<uint32_t>(strlen(OSS_ERROR_ANALYSIS_HINT_TEXT)),
                          OSS_LOG_ITEM_STRING);
    }

    // Must stay behind the log call, since the hint text sends the reader to a probe point after
    // that entry. It also runs when the mask selected no kind, which leaves the choice to the
    // routine.
    if (analyse) {
        OSSErrorAnalysisParam param = {};
        param.version = OSS_PARAM_VERSION;
        param.kind = kind;
        // The pointer's real type depends on the kind, so the two must always be set together;
        // with kind none it is null. It refers to a local variable of this call, so a routine must
        // not keep it after returning.
        param.details = kind == OSS_ERROR_ANALYSIS_IO       ? static_cast<const void*>(&io)
                        : kind == OSS_ERROR_ANALYSIS_MEMORY ? static_cast<const void*>(&memory)
                                                            : nullptr;
        param.funcId = funcId;
        param.probe = probe;
        param.sysCallId = sysCallId;
        param.sysErrno = sysErrno;
        // This is the level the record was logged with, not the one passed in. A caller level of 5
        // with a mapped severity of 3 gives 3, a level of 2 stays 2, and an event stays 6.
        param.level = logLevel;
        // An installed routine runs instead of the standard one, not in addition to it.
        if (g_analysisRoutine != nullptr) {
            g_analysisRoutine(&param);
        } else {
            ossErrorAnalysis(&param);
        }
    }
    return code;
}

// Returns the routine that was active so that a test can put it back afterwards; passing null
// restores the standard diagnosis. The pointer is a plain variable without a lock and the handler
// reads it twice, so change it only while no other thread can be in ossSystemErrorHandler.
OSSErrorAnalysisRoutine ossSystemErrorHandlerSetAnalysisRoutine(OSSErrorAnalysisRoutine routine)
{
    OSSErrorAnalysisRoutine previous = g_analysisRoutine;
    g_analysisRoutine = routine;
    return previous;
}
