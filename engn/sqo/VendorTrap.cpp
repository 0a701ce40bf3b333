// VendorTrap.cpp - signal tables, the trap handler and the trap record of zurvend.
//
// A trap file is one XML document per process and thread: the prolog and
// the root start tag when the file is new, then one Trap element per trap,
// and the root end tag.  A later record is written over the root end tag
// (OSSTrapFile::writeXMLProlog positions the file there) and the end tag is
// written again after it, so the file stays one document after each record.
//
// Everything here runs inside a signal handler: it allocates nothing,
// formats into stack buffers and writes through OSSTrapFile.
#include "VendorTrap.h"

#include "ossSafeOpen.h"
#include "ossTrapFile.h"
#include "ossString.h"
#include "ossTime.h"
#include "ossProcess.h"
#include "ossThread.h"

#include <cerrno>
#include <cstring>

char cTrapFilePath[VENDOR_TRAP_PATH_SIZE];

const char cNameBuffer[66] = "zurvend_ZURNAME";

// SIGABRT appears twice: the same number serves SIGIOT on Linux.
const int sigsToCatch[VENDOR_SIGS_TO_CATCH_COUNT] = {
    SIGILL, SIGFPE, SIGTRAP, SIGBUS, SIGSEGV, SIGABRT, SIGABRT, SIGTERM, SIGURG, SIGSYS,
};

const int sigsToIgnore[VENDOR_SIGS_TO_IGNORE_COUNT] = {
    SIGHUP, SIGINT, SIGALRM, SIGUSR1, SIGUSR2,
};

void zurvendSetTrapFilePath(const char* prefix) {
    std::strncpy(cTrapFilePath, prefix, VENDOR_TRAP_PATH_SIZE - 1);
    cTrapFilePath[VENDOR_TRAP_PATH_SIZE - 1] = '\0';
}

void zurvendInstallSignalHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_sigaction = zurvendCodeTrapHandler;
    for (int sig : sigsToCatch)
        sigaction(sig, &action, nullptr);
    action.sa_handler = SIG_IGN;
    for (int sig : sigsToIgnore)
        sigaction(sig, &action, nullptr);
}

namespace {

// Open flag of OSSPrimitiveFileOp: read and write, creating a missing file.
constexpr unsigned kOpenCreate = 0x10;

void writeTrapRecord(int signal, siginfo_t* info, void* context) {
    using namespace vendortrap;
    char name[VENDOR_TRAP_PATH_SIZE];
    ossSnprintf(name, sizeof name, NAME_FORMAT, cTrapFilePath,
                static_cast<unsigned>(ossProcessID()), static_cast<unsigned>(ossThreadID()), 0);

    // The prefix often names a shared directory such as /tmp: its folder is
    // vetted first by the services' one folder check (no message: this runs
    // in a signal handler), so that no trap file is written where another
    // user could rename or remove it (a folder every user may write without
    // the sticky bit, another user's folder, or one reached through such a
    // folder or another user's link).  OSSTrapFile then creates the file
    // private to the user (mode 0600), never follows a symbolic link in its
    // place and makes a wider own file of the name afresh at 0600.
    if (ossSafeFileFolderCheck(name, nullptr, 0) != 0)
        return;
    OSSTrapFile trap;
    if (trap.open(name, kOpenCreate) != 0 || !trap.isValid())
        return;
    trap.seekToEnd();
    if (trap.writeXMLProlog())
        trap.fwrite(START_TAG_ATTR_FORMAT, ROOT_ELEMENT, ROOT_ATTRIBUTES);
    trap.fwrite(START_TAG_FORMAT, TRAP_ELEMENT);
    trap.fwrite(START_TAG_FORMAT, HEADER_ELEMENT);
    trap.fwrite(BUILD_FORMAT, BUILD_PRODUCT, BUILD_DATE, BUILD_LEVEL);

    struct tm local;
    std::memset(&local, 0, sizeof local);
    ossTimeLocalTime(ossTimeGetUTC(nullptr), &local);
    trap.fwrite(TIME_FORMAT, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
    trap.fwrite(PROCESS_FORMAT, cNameBuffer);
    trap.dump(DUMP_FLAGS, signal, info, context);
    trap.fwrite(END_TAG_FORMAT, TRAP_ELEMENT);
    trap.fwrite(END_TAG_FORMAT, ROOT_ELEMENT);
    trap.close();
}

}  // namespace

void zurvendDumpDiagnostics(int signal, siginfo_t* info, void* context) {
    int savedErrno = errno;
    writeTrapRecord(signal, info, context);
    errno = savedErrno;
}

void zurvendCodeTrapHandler(int signal, siginfo_t* info, void* context) {
    // The interrupted code may be between a failing call and its errno.
    int savedErrno = errno;
    if (signal != SIGURG) {
        struct sigaction fallback;
        std::memset(&fallback, 0, sizeof fallback);
        sigemptyset(&fallback.sa_mask);
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
    }
    writeTrapRecord(signal, info, context);
    // The signal is held back while this handler runs; it is delivered with
    // its default action as soon as the handler returns.
    if (signal == SIGTERM || signal == SIGABRT)
        raise(signal);
    errno = savedErrno;
}
