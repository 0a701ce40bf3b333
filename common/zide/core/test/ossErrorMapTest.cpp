// ossErrorMapTest.cpp - tests of the system-error mapping, the common failure
// path and the parameter-record check.
#include "ossError.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLog.h"
#include "ossLogCapture.h"
#include "ossParam.h"

namespace {

using osstest::CapturedItem;
using osstest::CapturedRecord;
using osstest::LogCapture;

// The caller id passed to the functions under test. The handler tests also use it to pick their
// own records out of the capture, so the two uses must agree.
constexpr EcfFunctionId kCaller = 0x081A0002u;  // OSSHFile::open

// Every Linux error number the services know: number, name, code, severity.
struct GeneralCase {
    int32_t number;
    const char* name;
    EcfErrorCode code;
    uint32_t severity;
};
// Several numbers share one code: EPERM and EACCES both give 0x90000001, EINVAL and EDOM both
// 0x9000000c. A code therefore cannot be turned back into an error number. The numbers are written
// out instead of taken from errno.h, and the name column fixes the spelling where Linux has two
// names for one number, such as ENOTSUP for 95.
const GeneralCase kGeneralCases[] = {
    {1, "EPERM", 0x90000001u, 5},
    {2, "ENOENT", 0x9000001au, 5},
    {3, "ESRCH", 0x900004f8u, 5},
    {4, "EINTR", 0x9000000fu, 3},
    {5, "EIO", 0x90000024u, 3},
    {6, "ENXIO", 0x9000002fu, 3},
    {7, "E2BIG", 0x90000026u, 5},
    {8, "ENOEXEC", 0x90000063u, 5},
    {9, "EBADF", 0x90000023u, 5},
    {10, "ECHILD", 0x90000062u, 5},
    {11, "EAGAIN", 0x9000000eu, 3},
    {12, "ENOMEM", 0x9000000du, 3},
    {13, "EACCES", 0x90000001u, 5},
    {14, "EFAULT", 0x9000000au, 5},
    {15, "ENOTBLK", 0x900004f9u, 5},
    {16, "EBUSY", 0x900004fau, 5},
    {17, "EEXIST", 0x90000501u, 5},
    {18, "EXDEV", 0x90000034u, 3},
    {19, "ENODEV", 0x9000002fu, 3},
    {20, "ENOTDIR", 0x90000019u, 5},
    {21, "EISDIR", 0x90000018u, 5},
    {22, "EINVAL", 0x9000000cu, 5},
    {23, "ENFILE", 0x9000002eu, 3},
    {24, "EMFILE", 0x9000002du, 3},
    {25, "ENOTTY", 0x900004fbu, 5},
    {26, "ETXTBSY", 0x9000003bu, 5},
    {27, "EFBIG", 0x90000026u, 5},
    {28, "ENOSPC", 0x90000028u, 3},
    {29, "ESPIPE", 0x90000025u, 5},
    {30, "EROFS", 0x9000001du, 3},
    {31, "EMLINK", 0x9000002cu, 3},
    {32, "EPIPE", 0x90000031u, 3},
    {33, "EDOM", 0x9000000cu, 5},
    {34, "ERANGE", 0x900004fcu, 5},
    {35, "EDEADLK", 0x90000009u, 3},
    {36, "ENAMETOOLONG", 0x9000001fu, 5},
    {37, "ENOLCK", 0x90000015u, 3},
    {38, "ENOSYS", 0x90000005u, 3},
    {39, "ENOTEMPTY", 0x90000039u, 5},
    {40, "ELOOP", 0x9000002cu, 3},
    {42, "ENOMSG", 0x9000005fu, 5},
    {43, "EIDRM", 0x90000500u, 5},
    {44, "ECHRNG", 0x900004fcu, 5},
    {63, "ENOSR", 0x90000032u, 5},
    {67, "ENOLINK", 0x90000034u, 3},
    {74, "EBADMSG", 0x90000043u, 5},
    {75, "EOVERFLOW", 0x90000026u, 5},
    {84, "EILSEQ", 0x9000007fu, 5},
    {95, "ENOTSUP", 0x90000005u, 3},
    {105, "ENOBUFS", 0x9000000eu, 3},
    {110, "ETIMEDOUT", 0x9000001cu, 3},
    {112, "EHOSTDOWN", 0x90000034u, 3},
    {116, "ESTALE", 0x90000038u, 3},
    {122, "EDQUOT", 0x90000027u, 5},
};

TEST(OssErrorMapSystem, AllFiftyFourErrorNumbersMapWithNameCodeAndSeverity)
{
    // Fixes the number of rows, so a row dropped from the table fails here instead of silently
    // going untested. A new mapping needs a new row and a new count.
    ASSERT_EQ(sizeof kGeneralCases / sizeof kGeneralCases[0], 54u);
    // The call id must have no rows of its own, or some numbers would give the call's code instead
    // of the general one. With open, for example, ENXIO would give 0x90000041 and not 0x9000002f.
    const EcfFunctionId unlistedCall = 0x08140002u;  // chdir: no overrides
    for (const GeneralCase& c : kGeneralCases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, which no row expects, so a mapping that fails to write the severity is
        // noticed.
        uint32_t severity = 0;
        EXPECT_EQ(ossErrorMapSystem(kCaller, 10, unlistedCall, c.number, &severity), c.code);
        EXPECT_EQ(severity, c.severity);
        // The name is looked up once with a caller id and once with 0. The first lookup only has
        // to find a name; the second is compared with the expected text, which shows that a caller
        // id is not needed for it.
        ASSERT_NE(ossErrorNameMapSystem(kCaller, c.number), nullptr);
        EXPECT_STREQ(ossErrorNameMapSystem(0, c.number), c.name);
        // The mapping is the same without a severity word.
        EXPECT_EQ(ossErrorMapSystem(kCaller, 10, unlistedCall, c.number, nullptr), c.code);
    }
}

TEST(OssErrorMapSystem, UnknownErrorNumbersAreUnknownWithSeverityThree)
{
    struct Case {
        const char* name;
        int32_t number;
    };
    // The numbers probe the edges of the table: below its first entry 1, in two of its gaps, just
    // after its last entry 122, and far beyond it. An implementation that indexes an array by the
    // number must check both ends and the holes.
    const Case cases[] = {
        {"zero", 0}, {"negative", -1}, {"41, a gap", 41}, {"45, a gap", 45},
        {"123, above EDQUOT", 123}, {"far above", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t severity = 0;
        EXPECT_EQ(ossErrorMapSystem(kCaller, 10, 0x08140002u, c.number, &severity), ECF_UNKNOWN);
        EXPECT_EQ(severity, 3u);
        // An unknown number has no name at all, not a placeholder text, so users of the name must
        // be ready for a null pointer.
        EXPECT_EQ(ossErrorNameMapSystem(kCaller, c.number), nullptr);
    }
}

// Every row of the override table: call and error number, system-call id,
// error number, code, severity.
struct OverrideCase {
    const char* name;
    EcfFunctionId sysCallId;
    int32_t number;
    EcfErrorCode code;
    uint32_t severity;
};
// An override is chosen by the pair of call and error number and may change the severity as well
// as the code. EAGAIN is 0x9000000e with severity 3 in general, but 0x90000014 for open,
// 0x90000036 for read and 0x90000040 for write, each with severity 5. Rows run by call id and then
// by error number, which makes a missing pair easy to spot.
const OverrideCase kOverrideCases[] = {
    {"access EFAULT", 0x08140001u, 14, 0x9000000cu, 5},
    {"chmod EFAULT", 0x08140003u, 14, 0x9000000cu, 5},
    {"chown EFAULT", 0x08140004u, 14, 0x9000000cu, 5},
    {"fclose ENXIO", 0x08140006u, 6, 0x90000041u, 3},
    {"fclose EAGAIN", 0x08140006u, 11, 0x90000040u, 5},
    {"dlopen ENOEXEC", 0x08140009u, 8, 0x90000044u, 5},
    {"execve EFAULT", 0x0814000cu, 14, 0x9000000cu, 5},
    {"execve ETXTBSY", 0x0814000cu, 26, 0x90000029u, 5},
    {"execvp EFAULT", 0x0814000du, 14, 0x9000000cu, 5},
    {"execvp ETXTBSY", 0x0814000du, 26, 0x90000029u, 5},
    {"fclear EAGAIN", 0x0814000eu, 11, 0x90000014u, 5},
    {"fclear EINVAL", 0x0814000eu, 22, 0x9000002bu, 5},
    {"fclear EMFILE", 0x0814000eu, 24, 0x9000002au, 5},
    {"fcntl ESRCH", 0x0814000fu, 3, 0x9000000cu, 5},
    {"fcntl EAGAIN", 0x0814000fu, 11, 0x90000014u, 5},
    {"fcntl EACCES", 0x0814000fu, 13, 0x90000014u, 5},
    {"fcntl EFAULT", 0x0814000fu, 14, 0x9000000cu, 5},
    {"fcntl EINVAL", 0x0814000fu, 22, 0x90000042u, 5},
    {"fstat EACCES", 0x08140011u, 13, 0x90000017u, 5},
    {"fstat EFAULT", 0x08140011u, 14, 0x9000000cu, 5},
    {"fstat ENAMETOOLONG", 0x08140011u, 36, 0x90000020u, 5},
    {"fstat ESTALE", 0x08140011u, 116, 0x90000034u, 3},
    {"fsync EINVAL", 0x08140012u, 22, 0x9000002bu, 5},
    {"ftruncate EAGAIN", 0x08140013u, 11, 0x90000014u, 5},
    {"ftruncate EINVAL", 0x08140013u, 22, 0x90000001u, 5},
    {"ftruncate EMFILE", 0x08140013u, 24, 0x9000002au, 5},
    {"ftruncate ETXTBSY", 0x08140013u, 26, 0x90000029u, 5},
    {"getcwd EACCES", 0x08140014u, 13, 0x90000017u, 5},
    {"getcwd ERANGE", 0x08140014u, 34, 0x90000008u, 5},
    {"getlogin_r ENXIO", 0x08140015u, 6, 0x90000041u, 3},
    {"lseek EINVAL", 0x0814001eu, 22, 0x90000026u, 5},
    {"lstat ENOENT", 0x0814001fu, 2, 0x90000037u, 5},
    {"lstat EFAULT", 0x0814001fu, 14, 0x9000000cu, 5},
    {"lstat EINVAL", 0x0814001fu, 22, 0x90000026u, 5},
    {"mkdir ENOENT", 0x08140021u, 2, 0x90000037u, 5},
    {"mkdir EFAULT", 0x08140021u, 14, 0x9000000cu, 5},
    {"mkdir EEXIST", 0x08140021u, 17, 0x9000001bu, 5},
    {"mkdir ESTALE", 0x08140021u, 116, 0x90000034u, 3},
    {"mmap ENXIO", 0x08140022u, 6, 0x9000000cu, 5},
    {"mmap EAGAIN", 0x08140022u, 11, 0x90000014u, 5},
    {"mmap ENODEV", 0x08140022u, 19, 0x9000000cu, 5},
    {"mmap ESTALE", 0x08140022u, 116, 0x90000034u, 3},
    {"msgctl EFAULT", 0x08140024u, 14, 0x9000005eu, 5},
    {"msgget ENOENT", 0x08140025u, 2, 0x9000005bu, 5},
    {"msgget EEXIST", 0x08140025u, 17, 0x9000005cu, 5},
    {"msgget ENOSPC", 0x08140025u, 28, 0x9000005du, 5},
    {"msgrcv E2BIG", 0x08140026u, 7, 0x90000060u, 5},
    {"msgrcv EFAULT", 0x08140026u, 14, 0x9000005eu, 5},
    {"msgrcv EIDRM", 0x08140026u, 43, 0x90000059u, 5},
    {"msgsnd EAGAIN", 0x08140027u, 11, 0x9000005au, 5},
    {"msgsnd EFAULT", 0x08140027u, 14, 0x9000005eu, 5},
    {"msgsnd EIDRM", 0x08140027u, 43, 0x90000059u, 5},
    {"msync ENXIO", 0x08140028u, 6, 0x90000041u, 3},
    {"msync EAGAIN", 0x08140028u, 11, 0x90000014u, 5},
    {"msync ENOMEM", 0x08140028u, 12, 0x9000000cu, 5},
    {"msync EFAULT", 0x08140028u, 14, 0x9000000cu, 5},
    {"msync EEXIST", 0x08140028u, 17, 0x9000001bu, 5},
    {"msync ENODEV", 0x08140028u, 19, 0x90000041u, 3},
    {"msync ETXTBSY", 0x08140028u, 26, 0x90000029u, 5},
    {"munmap ENXIO", 0x08140029u, 6, 0x9000000cu, 5},
    {"munmap EAGAIN", 0x08140029u, 11, 0x90000014u, 5},
    {"munmap ENODEV", 0x08140029u, 19, 0x9000000cu, 5},
    {"munmap ESTALE", 0x08140029u, 116, 0x90000034u, 3},
    {"open ENXIO", 0x0814002bu, 6, 0x90000041u, 3},
    {"open EAGAIN", 0x0814002bu, 11, 0x90000014u, 5},
    {"open EFAULT", 0x0814002bu, 14, 0x9000000cu, 5},
    {"open EEXIST", 0x0814002bu, 17, 0x9000001bu, 5},
    {"open ENODEV", 0x0814002bu, 19, 0x90000041u, 3},
    {"open ETXTBSY", 0x0814002bu, 26, 0x90000029u, 5},
    {"fopen ENXIO", 0x0814002cu, 6, 0x90000041u, 3},
    {"fopen EAGAIN", 0x0814002cu, 11, 0x90000014u, 5},
    {"fopen EFAULT", 0x0814002cu, 14, 0x9000000cu, 5},
    {"fopen EEXIST", 0x0814002cu, 17, 0x9000001bu, 5},
    {"fopen ENODEV", 0x0814002cu, 19, 0x90000041u, 3},
    {"fopen ETXTBSY", 0x0814002cu, 26, 0x90000029u, 5},
    {"opendir ENOENT", 0x0814002du, 2, 0x90000037u, 5},
    {"pthread_cond_destroy EBUSY", 0x08140036u, 16, 0x90000001u, 5},
    {"pthread_cond_timedwait ETIMEDOUT", 0x0814003au, 110, 0x90000013u, 5},
    {"pthread_join ESRCH", 0x0814003eu, 3, 0x90000061u, 5},
    {"pthread_mutex_destroy EBUSY", 0x08140042u, 16, 0x90000001u, 5},
    {"pthread_setspecific EINVAL", 0x08140047u, 22, 0x90000003u, 5},
    {"read EAGAIN", 0x0814004bu, 11, 0x90000036u, 5},
    {"read EFAULT", 0x0814004bu, 14, 0x9000000cu, 5},
    {"read ESPIPE", 0x0814004bu, 29, 0x90000031u, 3},
    {"readdir_r ENOENT", 0x0814004cu, 2, 0x90000037u, 5},
    {"rename EBUSY", 0x0814004eu, 16, 0x9000003au, 5},
    {"rename EEXIST", 0x0814004eu, 17, 0x90000039u, 5},
    {"rename ENOTDIR", 0x0814004eu, 20, 0x9000000cu, 5},
    {"rename EISDIR", 0x0814004eu, 21, 0x90000019u, 5},
    {"rmdir ENOENT", 0x0814004fu, 2, 0x90000037u, 5},
    {"rmdir EFAULT", 0x0814004fu, 14, 0x9000000cu, 5},
    {"rmdir EBUSY", 0x0814004fu, 16, 0x9000003au, 5},
    {"rmdir EEXIST", 0x0814004fu, 17, 0x90000039u, 5},
    {"rmdir ESTALE", 0x0814004fu, 116, 0x90000034u, 3},
    {"semctl EFAULT", 0x08140054u, 14, 0x9000000cu, 5},
    {"semctl ERANGE", 0x08140054u, 34, 0x90000053u, 5},
    {"semctl EIDRM", 0x08140054u, 43, 0x90000054u, 5},
    {"semget ENOENT", 0x08140055u, 2, 0x9000004fu, 5},
    {"semget EEXIST", 0x08140055u, 17, 0x90000052u, 5},
    {"semget ENOSPC", 0x08140055u, 28, 0x90000051u, 5},
    {"semop E2BIG", 0x08140056u, 7, 0x90000055u, 5},
    {"semop EAGAIN", 0x08140056u, 11, 0x90000050u, 5},
    {"semop EFBIG", 0x08140056u, 27, 0x9000004eu, 5},
    {"semop ENOSPC", 0x08140056u, 28, 0x90000057u, 5},
    {"semop ERANGE", 0x08140056u, 34, 0x90000056u, 5},
    {"semop EIDRM", 0x08140056u, 43, 0x90000054u, 5},
    {"shmat EBADF", 0x08140058u, 9, 0x90000046u, 5},
    {"shmat EAGAIN", 0x08140058u, 11, 0x9000004cu, 5},
    {"shmat EEXIST", 0x08140058u, 17, 0x9000004au, 5},
    {"shmat EMFILE", 0x08140058u, 24, 0x90000049u, 3},
    {"shmctl EFAULT", 0x08140059u, 14, 0x9000004bu, 5},
    {"shmget ENOENT", 0x0814005bu, 2, 0x90000047u, 5},
    {"shmget EEXIST", 0x0814005bu, 17, 0x9000004au, 5},
    {"shmget EINVAL", 0x0814005bu, 22, 0x9000004du, 5},
    {"shmget ENOSPC", 0x0814005bu, 28, 0x90000048u, 5},
    {"shmget EIDRM", 0x0814005bu, 43, 0x90000047u, 5},
    {"stat EACCES", 0x0814005fu, 13, 0x90000017u, 5},
    {"stat EFAULT", 0x0814005fu, 14, 0x9000000cu, 5},
    {"stat ENAMETOOLONG", 0x0814005fu, 36, 0x90000020u, 5},
    {"stat ESTALE", 0x0814005fu, 116, 0x90000034u, 3},
    {"statvfs EACCES", 0x08140060u, 13, 0x90000017u, 5},
    {"statvfs EFAULT", 0x08140060u, 14, 0x9000000cu, 5},
    {"statvfs ENAMETOOLONG", 0x08140060u, 36, 0x90000020u, 5},
    {"statvfs ESTALE", 0x08140060u, 116, 0x90000034u, 3},
    {"thr_join ESRCH", 0x08140062u, 3, 0x90000061u, 5},
    {"write EAGAIN", 0x08140067u, 11, 0x90000040u, 5},
    {"write EFAULT", 0x08140067u, 14, 0x9000000cu, 5},
    {"write EINVAL", 0x08140067u, 22, 0x90000042u, 5},
    {"write ESPIPE", 0x08140067u, 29, 0x90000031u, 3},
    {"write EPIPE", 0x08140067u, 32, 0x90000030u, 5},
    {"write ERANGE", 0x08140067u, 34, 0x90000033u, 5},
    {"write ENOLCK", 0x08140067u, 37, 0x90000014u, 5},
    {"statfs EACCES", 0x08140111u, 13, 0x90000017u, 5},
    {"statfs EFAULT", 0x08140111u, 14, 0x9000000cu, 5},
    {"statfs ENAMETOOLONG", 0x08140111u, 36, 0x90000020u, 5},
    {"statfs ESTALE", 0x08140111u, 116, 0x90000034u, 3},
    {"popen EFAULT", 0x0814011bu, 14, 0x9000000cu, 5},
    {"madvise EIO", 0x0814012eu, 5, 0x9000000du, 3},
};

TEST(OssErrorMapSystem, EveryOverrideRowReplacesTheGeneralCode)
{
    // As with the general table, the count guards against lost rows. dlclose is not among them
    // because its code does not depend on the error number; the next test covers it.
    ASSERT_EQ(sizeof kOverrideCases / sizeof kOverrideCases[0], 138u);
    for (const OverrideCase& c : kOverrideCases) {
        SCOPED_TRACE(c.name);
        uint32_t severity = 0;
        EXPECT_EQ(ossErrorMapSystem(kCaller, 20, c.sysCallId, c.number, &severity), c.code);
        EXPECT_EQ(severity, c.severity);
    }
}

TEST(OssErrorMapSystem, DlcloseAndUnlistedPairs)
{
    struct Case {
        const char* name;
        EcfFunctionId sysCallId;
        int32_t number;
        EcfErrorCode code;
        uint32_t severity;
    };
    // dlclose gives 0x90000045 with severity 5 whatever the number, even for 0 and 4096, which are
    // unknown for other calls. The remaining rows use the named call ids and errno constants, so
    // they also tie those names to the literal ids in the override table: ECF_SYSCALL_mkdir with
    // ENOENT must reach the row written there as 0x08140021 with 2.
    const Case cases[] = {
        {"dlclose with 0", ECF_SYSCALL_dlclose, 0, 0x90000045u, 5},
        {"dlclose with ENOENT", ECF_SYSCALL_dlclose, ENOENT, 0x90000045u, 5},
        {"dlclose with an unknown number", ECF_SYSCALL_dlclose, 4096, 0x90000045u, 5},
        {"open with ENOENT keeps the general code", ECF_SYSCALL_open, ENOENT, 0x9000001au, 5},
        {"mkdir with ENOENT", ECF_SYSCALL_mkdir, ENOENT, 0x90000037u, 5},
        {"stat with EACCES", ECF_SYSCALL_stat, EACCES, 0x90000017u, 5},
        {"fcntl with EACCES", ECF_SYSCALL_fcntl, EACCES, 0x90000014u, 5},
        {"open with EACCES keeps the general code", ECF_SYSCALL_open, EACCES, 0x90000001u, 5},
        {"ftruncate with EINVAL", ECF_SYSCALL_ftruncate, EINVAL, 0x90000001u, 5},
        {"lseek with EINVAL", ECF_SYSCALL_lseek, EINVAL, 0x90000026u, 5},
        {"read with EFAULT", ECF_SYSCALL_read, EFAULT, 0x9000000cu, 5},
        {"fork-like call with EFAULT keeps the general code", 0x08140002u, EFAULT, 0x9000000au, 5},
        {"write with ENOSPC keeps the general code", ECF_SYSCALL_write, ENOSPC, 0x90000028u, 3},
        {"open with 0 is unknown", ECF_SYSCALL_open, 0, ECF_UNKNOWN, 3},
        {"madvise with EIO", ECF_SYSCALL_madvise, EIO, 0x9000000du, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t severity = 0;
        EXPECT_EQ(ossErrorMapSystem(kCaller, 30, c.sysCallId, c.number, &severity), c.code);
        EXPECT_EQ(severity, c.severity);
    }
}

// --- ossSystemErrorHandler ------------------------------------------------------

// What the handler handed to the self-diagnosis, copied out of its frame.
struct SeenAnalysis {
    int calls = 0;
    // Once the routine has returned, only the plain values in this copy may be used. Its details
    // pointer still refers to the handler's memory, so the tests compare it with null but do not
    // follow it; what it pointed to is kept in io, memory and path.
    OSSErrorAnalysisParam param = {};
    bool ioDetails = false;
    OSSErrorIOAnalysisDetails io = {};
    bool memoryDetails = false;
    OSSErrorMemoryAnalysisDetails memory = {};
    std::string path;
};
// The analysis routine is a plain function that receives nothing but the parameter record, so it
// has to leave its findings in a global. The tests reset it before each case; otherwise the call
// count would add up and details of an earlier case would remain.
SeenAnalysis g_seen;

// The kind decides what the untyped details pointer refers to, so it is tested before either cast.
// For any other kind the details are left unread. The target path is copied as text because its
// pointer may not outlive the call, and a null path becomes "(null)" so that it differs from the
// empty string left when there were no I/O details.
void recordAnalysis(const OSSErrorAnalysisParam* param)
{
    ++g_seen.calls;
    g_seen.param = *param;
    g_seen.ioDetails = param->kind == OSS_ERROR_ANALYSIS_IO;
    g_seen.memoryDetails = param->kind == OSS_ERROR_ANALYSIS_MEMORY;
    if (g_seen.ioDetails) {
        g_seen.io = *static_cast<const OSSErrorIOAnalysisDetails*>(param->details);
        g_seen.path = g_seen.io.targetPath != nullptr ? g_seen.io.targetPath : "(null)";
    }
    if (g_seen.memoryDetails) {
        g_seen.memory = *static_cast<const OSSErrorMemoryAnalysisDetails*>(param->details);
    }
}

// Gives each test a log capture and the recording analysis routine. The routine is taken out again
// in TearDown, since it is process-wide and would otherwise be called for errors in later tests.
// The capture is a member, so it exists before SetUp runs and goes away after TearDown; tests
// further down require that no log callback is left behind.
class SystemErrorHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = SeenAnalysis();
        ossSystemErrorHandlerSetAnalysisRoutine(&recordAnalysis);
    }
    void TearDown() override { ossSystemErrorHandlerSetAnalysisRoutine(nullptr); }
    LogCapture log;
};

// The three shapes a record's items can take: none, the caller's items wrapped in one nested item,
// or that nested item followed by a text that points to the self-diagnosis.
enum class Items { None, Nested, NestedAndHint };

TEST_F(SystemErrorHandler, RecordCountItemsLevelAndDiagnosisRules)
{
    static const char kPath[] = "/no/such/dir/file";
    static const uint32_t kSize = 4096;
    OSSErrorAnalysisHints pathHints = {OSS_PARAM_VERSION, OSS_ERROR_HINT_PATH, kPath, 0, 0, 0, 0, 0};
    // A mask of 0 names no field, yet the record itself is present. That is enough for the
    // diagnosis to run, unlike a null hints pointer.
    OSSErrorAnalysisHints noMaskHints = {OSS_PARAM_VERSION, 0, nullptr, 0, 0, 0, 0, 0};

    struct Case {
        const char* name;
        EcfFunctionId sysCallId;
        int32_t number;
        uint32_t level;
        uint32_t flags;
        const OSSErrorAnalysisHints* hints;
        uint32_t itemCount;
        EcfErrorCode code;
        int records;
        uint32_t loggedLevel;
        Items items;
        bool diagnosis;
    };
    // The logged level is the lower of the requested level and the severity of the error: 5 with
    // severity 3 gives 3, and 1 with severity 5 stays 1. Level 6 is the exception and is kept. The
    // diagnosis needs hints and neither of the two flags. The hint text needs the same and at
    // least one caller item, so a record without items stays bare even when the diagnosis follows
    // it.
    const Case cases[] = {
        {"map only: no record, no diagnosis", ECF_SYSCALL_open, ENOENT, 5, OSS_SYSERR_MAP_ONLY,
         &pathHints, 1, 0x9000001au, 0, 0, Items::None, false},
        {"no hints, no items: bare record", ECF_SYSCALL_open, ENOENT, 5, 0, nullptr, 0,
         0x9000001au, 1, 5, Items::None, false},
        {"no hints, items: one nested item, no hint text", ECF_SYSCALL_open, ENOENT, 5, 0, nullptr,
         1, 0x9000001au, 1, 5, Items::Nested, false},
        {"hints and items: nested item and the hint text", ECF_SYSCALL_open, EACCES, 5, 0,
         &pathHints, 1, 0x90000001u, 1, 5, Items::NestedAndHint, true},
        {"hints but no diagnosis flag: nested only", ECF_SYSCALL_open, EACCES, 5,
         OSS_SYSERR_NO_ANALYSIS, &pathHints, 1, 0x90000001u, 1, 5, Items::Nested, false},
        {"hints without items: bare record, diagnosis still runs", ECF_SYSCALL_open, EACCES, 5, 0,
         &pathHints, 0, 0x90000001u, 1, 5, Items::None, true},
        {"severity 3 lowers level 5 to 3", ECF_SYSCALL_write, ENOSPC, 5, 0, nullptr, 0,
         0x90000028u, 1, 3, Items::None, false},
        {"level 4 with severity 3 gives 3", ECF_SYSCALL_write, ENOSPC, 4, 0, nullptr, 0,
         0x90000028u, 1, 3, Items::None, false},
        {"level 6 always wins", ECF_SYSCALL_write, ENOSPC, 6, 0, nullptr, 0, 0x90000028u, 1, 6,
         Items::None, false},
        {"level 1 is below severity 5", ECF_SYSCALL_open, ENOENT, 1, 0, nullptr, 0, 0x9000001au,
         1, 1, Items::None, false},
        {"kind-0 hints still reach the diagnosis", 0x08140002u, ENOMEM, 5, 0, &noMaskHints, 0,
         0x9000000du, 1, 3, Items::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so the capture and the recorded analysis are cleared
        // by hand for each case.
        log.clear();
        g_seen = SeenAnalysis();
        EcfErrorCode rc;
        // The item arguments are variadic, so the two forms need separate calls. An item is three
        // arguments: a pointer to the data, its length as a 32-bit value and its type. itemCount
        // only chooses between no item and one item.
        if (c.itemCount == 0) {
            rc = ossSystemErrorHandler(kCaller, c.sysCallId, c.number, 40, c.level, c.flags,
                                       c.hints, 0);
        } else {
            rc = ossSystemErrorHandler(kCaller, c.sysCallId, c.number, 40, c.level, c.flags,
                                       c.hints, 1, static_cast<const void*>(&kSize),
                                       static_cast<uint32_t>(sizeof kSize), OSS_LOG_ITEM_UINT);
        }
        EXPECT_EQ(rc, c.code);
        const std::vector<CapturedRecord> records = log.recordsOf(kCaller);
        // Stops the test when the count is wrong, because the first record is read next. The
        // map-only case expects none, so its logged level and items are not looked at.
        ASSERT_EQ(static_cast<int>(records.size()), c.records);
        if (c.records == 1) {
            const CapturedRecord& r = records[0];
            EXPECT_FALSE(r.facilityGiven);  // the default facility
            EXPECT_EQ(r.calledId, c.sysCallId);
            EXPECT_EQ(r.rcOrErrno, static_cast<uint32_t>(c.number));
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.probe, 40u);
            EXPECT_EQ(r.level, c.loggedLevel);
            // Only the system-call bit is compared. The full kind also depends on whether items
            // were given, as KindsAndNegativeCounts below shows with 4 and 6.
            EXPECT_EQ(r.kind & OSS_LOG_KIND_SYSCALL, OSS_LOG_KIND_SYSCALL);
            switch (c.items) {
            case Items::None:
                EXPECT_EQ(r.count, 0);
                EXPECT_TRUE(r.items.empty());
                break;
            case Items::Nested:
            case Items::NestedAndHint: {
                // The record's count is that of the outer items: 1 for the nested item, 2 with the
                // hint text. What the caller passed appears as children of the first one.
                ASSERT_EQ(r.count, c.items == Items::Nested ? 1 : 2);
                ASSERT_EQ(r.items.size(), c.items == Items::Nested ? 1u : 2u);
                const CapturedItem& nested = r.items[0];
                EXPECT_EQ(nested.type, OSS_LOG_ITEM_NESTED);
                // The length of a nested item agrees with the number of items inside it, here 1,
                // and not with the four bytes of data its child holds.
                EXPECT_EQ(nested.length, 1u);
                ASSERT_EQ(nested.children.size(), 1u);
                EXPECT_EQ(nested.children[0].type, OSS_LOG_ITEM_UINT);
                EXPECT_EQ(nested.children[0].length, 4u);
                EXPECT_EQ(nested.children[0].number(), kSize);
                if (c.items == Items::NestedAndHint) {
                    const CapturedItem& hint = r.items[1];
                    EXPECT_EQ(hint.type, OSS_LOG_ITEM_STRING);
                    // 105 is the number of characters in the text, with the line break counted and
                    // the terminator not.
                    EXPECT_EQ(hint.length, 105u);
                    EXPECT_EQ(hint.bytes,
                              "Search for ossError*Analysis probe point after this log entry for "
                              "further\nself-diagnosis of this problem.");
                }
                break;
            }
            }
        }
        EXPECT_EQ(g_seen.calls, c.diagnosis ? 1 : 0);
        if (c.diagnosis) {
            EXPECT_EQ(g_seen.param.version, OSS_PARAM_VERSION);
            EXPECT_EQ(g_seen.param.funcId, kCaller);
            EXPECT_EQ(g_seen.param.probe, 40u);
            EXPECT_EQ(g_seen.param.sysCallId, c.sysCallId);
            EXPECT_EQ(g_seen.param.sysErrno, c.number);
            // The diagnosis is given the level after it was lowered, the same one the log record
            // carries, and not the level the caller asked for.
            EXPECT_EQ(g_seen.param.level, c.loggedLevel);
            EXPECT_EQ(g_seen.param.reserved[0], 0u);
            EXPECT_EQ(g_seen.param.reserved[1], 0u);
        }
    }
}

TEST_F(SystemErrorHandler, HintsChooseTheDiagnosisKindAndDetails)
{
    static const char kPath[] = "/tmp/target";
    struct Case {
        const char* name;
        uint64_t mask;
        uint32_t kind;
        std::string path;
        int32_t fd;
        uint64_t position;
        uint32_t transfer;
        uint32_t allocSize;
    };
    // The mask decides which hint fields are passed on. Fields it does not name must arrive as
    // their defaults: a null path, descriptor -1 and zeros. An allocation size selects the memory
    // kind even when a path is named too. The seventh and eighth bits select nothing, so the kind
    // stays 0.
    const Case cases[] = {
        {"path only", OSS_ERROR_HINT_PATH, 1, kPath, -1, 0, 0, 0},
        {"descriptor only", OSS_ERROR_HINT_FD, 1, "(null)", 7, 0, 0, 0},
        {"transfer and position", OSS_ERROR_HINT_TRANSFER | OSS_ERROR_HINT_POSITION, 1, "(null)",
         -1, 0x100000000ull, 512, 0},
        {"I/O without data", OSS_ERROR_HINT_IO, 1, "(null)", -1, 0, 0, 0},
        {"allocation size wins over path", OSS_ERROR_HINT_ALLOC_SIZE | OSS_ERROR_HINT_PATH, 2, "",
         -1, 0, 0, 20000000},
        {"bits above the sixth are not read", 0x40u | 0x80u, 0, "", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen = SeenAnalysis();
        // All fields are filled in every case, so a field passed on without its mask bit shows up
        // as a wrong value. The position is 2^32, which would turn into 0 if it were cut to 32
        // bits anywhere on the way.
        OSSErrorAnalysisHints hints = {OSS_PARAM_VERSION, c.mask, kPath, 7, 512,
                                       0x100000000ull, 99, 20000000};
        ossSystemErrorHandler(kCaller, ECF_SYSCALL_read, EIO, 50, 5, 0, &hints, 0);
        // The details are compared only after the routine was seen to run exactly once; without a
        // call g_seen would hold nothing but its initial values.
        ASSERT_EQ(g_seen.calls, 1);
        EXPECT_EQ(g_seen.param.kind, c.kind);
        if (c.kind == 0) {
            // Kind 0 carries no details, so an analysis routine must look at the kind before it
            // follows the pointer.
            EXPECT_EQ(g_seen.param.details, nullptr);
        } else if (c.kind == 1) {
            EXPECT_EQ(g_seen.io.version, OSS_PARAM_VERSION);
            EXPECT_EQ(g_seen.path, c.path);
            EXPECT_EQ(g_seen.io.targetFd, c.fd);
            EXPECT_EQ(g_seen.io.positionValue, c.position);
            EXPECT_EQ(g_seen.io.transferValue, c.transfer);
            EXPECT_EQ(g_seen.io.reserved[0], 0u);
        } else {
            EXPECT_EQ(g_seen.memory.version, OSS_PARAM_VERSION);
            EXPECT_EQ(g_seen.memory.allocSize, c.allocSize);
        }
    }
}

TEST(OssSystemErrorHandlerWithoutCapture, ReturnsTheCodeWhenNoFacilityIsOpen)
{
    // No callback and no facility: the log call fails, the code stands.
    ASSERT_EQ(ossGetZIDeLogCallback(), nullptr);
    // The handler returns the mapped code and not the result of the log call, so a process that
    // cannot log still gets 0x9000001a for ENOENT. This is a plain TEST because the fixture's
    // capture would accept the record.
    EXPECT_EQ(ossSystemErrorHandler(kCaller, ECF_SYSCALL_open, ENOENT, 10, 5, 0, nullptr, 0),
              0x9000001au);
}

// --- the parameter-record check ---------------------------------------------------

TEST(OssParamCheck, MissingAndOutdatedRecords)
{
    // A type the check knows nothing about, with the version as its first word, as in
    // OSSUserInfoParam.
    struct Record {
        uint32_t version;
        uint32_t other;
    };
    struct Case {
        const char* name;
        bool null;
        uint32_t version;
        EcfErrorCode rc;
        uint32_t probe;  // 0: no record
    };
    // The two stamps are compared as plain unsigned numbers although one is written in decimal and
    // the other in hexadecimal: 0x09070000 is 151,453,696 and so above the minimum 20,040,702. The
    // minimum itself is accepted, one less is refused. For the missing record the version column
    // is unused.
    const Case cases[] = {
        {"missing record", true, 0, 0x9000000cu, 1111},
        {"one below the minimum", false, 20040701u, 0x90000004u, 1112},
        {"zero version", false, 0, 0x90000004u, 1112},
        {"the minimum itself", false, 20040702u, 0, 0},
        {"the current stamp", false, 0x09070000u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so no clearing is needed and it is also gone after the
        // early continue.
        LogCapture log;
        Record record = {c.version, 0};
        EXPECT_EQ(ossCheckParamRecord(kCaller, c.null ? nullptr : &record), c.rc);
        // Takes the records of all callers, so the check must write exactly the one expected and,
        // for an accepted version, none at all.
        const std::vector<CapturedRecord> records = log.records();
        if (c.probe == 0) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        const CapturedRecord& r = records[0];
        EXPECT_EQ(r.funcId, kCaller);
        EXPECT_EQ(r.code, c.rc);
        EXPECT_EQ(r.probe, c.probe);
        EXPECT_EQ(r.level, 3u);
        EXPECT_EQ(r.kind, OSS_LOG_KIND_MESSAGE);
        // A missing record has no version to show, so its log record carries no items. An outdated
        // one carries two: the version found and the lowest version accepted, in that order.
        if (c.probe == 1111) {
            EXPECT_EQ(r.count, 0);
        } else {
            ASSERT_EQ(r.items.size(), 2u);
            EXPECT_EQ(r.items[0].type, OSS_LOG_ITEM_UINT);
            EXPECT_EQ(r.items[0].length, 4u);
            EXPECT_EQ(r.items[0].number(), c.version);
            EXPECT_EQ(r.items[1].number(), 20040702u);
        }
    }
}

// --- the log entry points of a process without a facility -------------------------

TEST(OssLogSeam, WithoutFacilityEveryRecordIsRefused)
{
    ASSERT_EQ(ossGetZIDeLogCallback(), nullptr);
    // The null first argument asks for the default facility. With neither a facility nor a
    // callback there is nowhere to write, and all three entry points report that with the same
    // code.
    EXPECT_EQ(ossLog(nullptr, kCaller, 0, 10, 3, 0), ECF_INVALID_PARAMETER);
    EXPECT_EQ(ossLogRC(nullptr, kCaller, 0x081A0058u, 0x9000000du, 0, 10, 3, 0),
              ECF_INVALID_PARAMETER);
    EXPECT_EQ(ossLogSysRC(nullptr, kCaller, ECF_SYSCALL_open, ENOENT, 0x9000001au, 10, 5, 0),
              ECF_INVALID_PARAMETER);
}

TEST(OssLogSeam, KindsAndNegativeCounts)
{
    LogCapture log;
    const uint32_t value = 7;
    // A negative count of ossLog is refused before anything is written.
    EXPECT_EQ(ossLog(nullptr, kCaller, 0, 10, 3, -1), ECF_INVALID_PARAMETER);
    // The refusal holds even with a capture installed, so the count is checked before the callback
    // is reached. ossLogRC and ossLogSysRC treat the sign bit differently, as the cases below
    // show.
    EXPECT_TRUE(log.records().empty());

    struct Case {
        const char* name;
        int which;  // 0 ossLog, 1 ossLogRC, 2 ossLogSysRC
        int32_t count;
        uint32_t kind;
    };
    // For the two call forms the kind is 4 for a system call or 0 for any other, plus 2 when the
    // count is not positive. 0x80000001 is negative as a signed value, so it gets the 2 like a
    // count of 0, although one item does follow.
    const Case cases[] = {
        {"message record", 0, 1, 1},
        {"call record with items", 1, 1, 0},
        {"call record without items", 1, 0, 2},
        {"call record with a position mask", 1, static_cast<int32_t>(0x80000001u), 2},
        {"system-call record with items", 2, 1, 4},
        {"system-call record without items", 2, 0, 6},
        {"system-call record with a position mask", 2, static_cast<int32_t>(0x80000001u), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const void* data = &value;
        // Starts as 1 so that the 0 checked afterwards can only come from the log call.
        EcfErrorCode rc = 1;
        if (c.which == 0) {
            // The item arguments are passed even when the count is 0; variadic arguments that are
            // not read do no harm.
            rc = ossLog(nullptr, kCaller, 0x9000000cu, 10, 3, c.count, data, 4u, OSS_LOG_ITEM_UINT);
        } else if (c.which == 1) {
            rc = ossLogRC(nullptr, kCaller, 0x081A0058u, 0x9000000du, 0, 20, 3, c.count, data, 4u,
                          OSS_LOG_ITEM_UINT);
        } else {
            rc = ossLogSysRC(nullptr, kCaller, ECF_SYSCALL_open, ENOENT, 0x9000001au, 30, 5,
                             c.count, data, 4u, OSS_LOG_ITEM_UINT);
        }
        EXPECT_EQ(rc, 0u);  // the callback's answer
        const std::vector<CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, c.kind);
        // The callback receives the count as the caller gave it, with the sign bit of a position
        // mask still set.
        EXPECT_EQ(records[0].count, c.count);
        // Any count other than 0 brings its item along, the negative mask included: the capture
        // must find one item in it.
        if (c.count != 0) {
            ASSERT_EQ(records[0].items.size(), 1u);
            EXPECT_EQ(records[0].items[0].number(), 7u);
        }
        if (c.which == 2) {
            EXPECT_EQ(records[0].calledId, ECF_SYSCALL_open);
            EXPECT_EQ(records[0].rcOrErrno, static_cast<uint32_t>(ENOENT));
            EXPECT_EQ(records[0].code, 0x9000001au);
        }
    }
}

// Two callbacks that differ only in their answer, so the value returned by ossLog tells which of
// them ran.
EcfErrorCode answerA(OSSLogFac*, EcfFunctionId, EcfFunctionId, uint32_t, EcfErrorCode, uint32_t,
                     uint32_t, uint32_t, int32_t, va_list)
{
    return 0xA;
}
EcfErrorCode answerB(OSSLogFac*, EcfFunctionId, EcfFunctionId, uint32_t, EcfErrorCode, uint32_t,
                     uint32_t, uint32_t, int32_t, va_list)
{
    return 0xB;
}

TEST(OssLogSeam, AnInstalledCallbackCanBeClearedNotReplaced)
{
    ASSERT_EQ(ossSetZIDeLogCallback(&answerA), nullptr);
    // Setting returns the callback that was installed before the call. The refused replacement
    // here and the clearing below both return answerA, so the return value does not show whether
    // the change took effect; ossGetZIDeLogCallback does. To put in another callback, the present
    // one has to be cleared first.
    EXPECT_EQ(ossSetZIDeLogCallback(&answerB), &answerA);  // kept
    EXPECT_EQ(ossGetZIDeLogCallback(), &answerA);
    EXPECT_EQ(ossLog(nullptr, kCaller, 0, 10, 3, 0), 0xAu);
    // Clearing also leaves the process as it was found, which matters because other tests begin by
    // requiring that no callback is installed.
    EXPECT_EQ(ossSetZIDeLogCallback(nullptr), &answerA);  // cleared
    EXPECT_EQ(ossGetZIDeLogCallback(), nullptr);
    EXPECT_EQ(ossLog(nullptr, kCaller, 0, 10, 3, 0), ECF_INVALID_PARAMETER);
}

}  // namespace
