// ossUserLinux.cpp - starting user, safe user, effective-user switch, login
// name, DISPLAY and the no-echo password prompt.
//
// This file is organised in three divisions: the user identities and the
// effective-user switch; the user information queries; the password prompt
// with its signal handler.  The prompt's saved terminal settings and signal
// actions are process-wide (one prompt at a time), because the signal
// handler must reach them.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossError.h"
#include "ossLog.h"
#include "ossParam.h"
#include "ossUser.h"

static_assert(sizeof(uid_t) == sizeof(uint32_t), "user ids are 32 bits");

// ---------------------------------------------------------------------------
// User identities and the effective-user switch.

namespace {

// Process-wide.  Set once before threads exist (ossInitStartingUid runs in
// the library's one-time initialisation); the safe user is a plain word set
// by the embedding program.
uint32_t ossStartingUID = OSS_STARTING_UID_UNKNOWN;
uint32_t ossSafeUID = 0;

const char kSafeUidMissing[] = "ZUR:ossSetEffectiveUID - SafeUID is 0 \n";

EcfErrorCode switchEffectiveUser(uid_t target)
{
    if (setreuid(static_cast<uid_t>(-1), target) == 0) {
        return 0;
    }
    switch (errno) {
    case EINVAL:
        return ECF_INVALID_PARAMETER;
    case EPERM:
        return ECF_ACCESS_DENIED;
    default:
        return ECF_UNKNOWN;
    }
}

}  // namespace

void ossInitStartingUid()
{
    if (ossStartingUID == OSS_STARTING_UID_UNKNOWN) {
        ossStartingUID = getuid() == 0 ? OSS_STARTING_UID_ROOT : OSS_STARTING_UID_NOT_ROOT;
    }
}

uint32_t ossGetStartingUid()
{
    return ossStartingUID;
}

void ossSaveSafeUID(uint32_t uid)
{
    ossSafeUID = uid;
}

uint32_t ossGetSafeUID()
{
    return ossSafeUID;
}

EcfErrorCode ossSetEffectiveUID(uint32_t* savedEffectiveUid)
{
    const uid_t effective = geteuid();
    if (savedEffectiveUid != nullptr) {
        *savedEffectiveUid = effective;
    }
    if (effective != 0) {
        return ECF_SEC_INVALID_USER;  // not root: no switch needed
    }
    // The one-time initialisation normally knows this already; a process
    // that reaches here first still gets the answer it would have had.
    ossInitStartingUid();

    const uid_t real = getuid();
    uid_t target;
    if (real != 0) {
        target = real;
    } else if (ossSafeUID != 0) {
        target = ossSafeUID;
    } else if (ossStartingUID == OSS_STARTING_UID_ROOT) {
        return ECF_SEC_INVALID_USER;  // started as root: stays root
    } else {
        // Root without a safe user that did not start as root: creating
        // files as root here is not allowed, and there is no one to act as.
        syslog(LOG_ERR, "%s", kSafeUidMissing);
        _exit(-1);
    }
    return switchEffectiveUser(target);
}

EcfErrorCode ossRestoreEffectiveUID(uint32_t savedEffectiveUid)
{
    return switchEffectiveUser(static_cast<uid_t>(savedEffectiveUid));
}

bool OSSEffectiveUserSwitch::mayProceed() const
{
    return m_rc == 0 || m_rc == ECF_SEC_INVALID_USER;
}

// ---------------------------------------------------------------------------
// User information.

EcfErrorCode ossGetCurrentUserDisplay(const OSSUserInfoParam* param, char* text)
{
    const EcfFunctionId fid = ECF_FID_ossGetCurrentUserDisplay;
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        return rc;
    }
    if (text == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    const char* display = getenv("DISPLAY");
    if (display == nullptr) {
        ossLog(nullptr, fid, ECF_ENV_NOT_DEFINED, 30, OSS_LOG_LEVEL_INFO, 0);
        return ECF_ENV_NOT_DEFINED;
    }
    const size_t length = strlen(display);
    if (length >= param->size) {
        ossLog(nullptr, fid, ECF_BUFFER_TOO_SMALL, 40, OSS_LOG_LEVEL_INFO, 0);
        return ECF_BUFFER_TOO_SMALL;
    }
    memcpy(text, display, length + 1);
    return 0;
}

EcfErrorCode ossGetCurrentUserName(const OSSUserInfoParam* param, char* text)
{
    const EcfFunctionId fid = ECF_FID_ossGetCurrentUserName;
    EcfErrorCode rc = ossCheckParamRecord(fid, param);
    if (rc != 0) {
        return rc;
    }
    if (text == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    const int error = getlogin_r(text, param->size);
    if (error != 0) {
        uint32_t severity = 0;
        const EcfErrorCode code =
            ossErrorMapSystem(fid, 30, ECF_SYSCALL_getlogin_r, error, &severity);
        const uint32_t size = param->size;
        ossLogSysRC(nullptr, fid, ECF_SYSCALL_getlogin_r, error, code, 30, severity, 1,
                    static_cast<const void*>(&size), static_cast<uint32_t>(sizeof size),
                    OSS_LOG_ITEM_HEX);
        return code;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The password prompt.

namespace {

// Process-wide state of the one prompt that may run at a time; the signal
// handler reads it.
struct termios oldTrm;
struct sigaction preSigintAct;
struct sigaction preSigquitAct;
struct sigaction newAction;  // the template of the temporary action, all zero

const char kTty[] = "/dev/tty";

// Writes a newline to the terminal, or to standard output when the terminal
// cannot be opened.  Only async-signal-safe calls.
void writeNewlineToTerminal()
{
    const int fd = open(kTty, O_WRONLY | O_NOCTTY);
    if (fd >= 0) {
        (void)!write(fd, "\n", 1);
        close(fd);
    } else {
        (void)!write(STDOUT_FILENO, "\n", 1);
    }
}

extern "C" void userSigHandler(int signalNumber)
{
    const int savedErrno = errno;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &oldTrm);
    writeNewlineToTerminal();
    sigaction(SIGINT, &preSigintAct, nullptr);
    sigaction(SIGQUIT, &preSigquitAct, nullptr);

    // Pass the signal on to the action the prompt replaced.
    const struct sigaction& previous = signalNumber == SIGINT ? preSigintAct : preSigquitAct;
    if (previous.sa_flags & SA_SIGINFO) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        info.si_signo = signalNumber;
        previous.sa_sigaction(signalNumber, &info, nullptr);
    } else if (previous.sa_handler == SIG_DFL) {
        // Blocked while this handler runs; delivered with the default action
        // as soon as it returns.
        raise(signalNumber);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signalNumber);
    }
    errno = savedErrno;
}

// Where the prompt and the closing newline go.
class PromptOutput {
public:
    PromptOutput() : tty_(fopen(kTty, "w")) {}
    ~PromptOutput()
    {
        if (tty_ != nullptr) {
            fclose(tty_);
        }
    }
    PromptOutput(const PromptOutput&) = delete;
    PromptOutput& operator=(const PromptOutput&) = delete;

    void write(const char* text)
    {
        FILE* out = tty_ != nullptr ? tty_ : stdout;
        fputs(text, out);
        fflush(out);
    }

private:
    FILE* tty_;
};

EcfErrorCode reportTerminalCall(EcfFunctionId sysCallId, int error, uint32_t probe)
{
    uint32_t severity = 0;
    const EcfErrorCode code =
        ossErrorMapSystem(ECF_FID_ossgetpass, probe, sysCallId, error, &severity);
    ossLogSysRC(nullptr, ECF_FID_ossgetpass, sysCallId, error, code, probe, severity, 0);
    return code;
}

}  // namespace

EcfErrorCode ossgetpass(const char* prompt, char* text, unsigned int size)
{
    if (size == 0) {
        if (text != nullptr) {
            *text = '\0';
        }
        return ECF_BUFFER_TOO_SMALL;
    }
    if (text == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    *text = '\0';

    PromptOutput output;
    output.write(prompt != nullptr ? prompt : "");

    EcfErrorCode rc = 0;
    bool actionsInstalled = false;
    if (tcgetattr(STDIN_FILENO, &oldTrm) != 0) {
        // Not a terminal: never read a password that would be echoed.
        rc = reportTerminalCall(ECF_SYSCALL_tcgetattr, errno, 10);
    } else {
        struct sigaction temporary = newAction;
        temporary.sa_handler = userSigHandler;
        sigemptyset(&temporary.sa_mask);
        sigaddset(&temporary.sa_mask, SIGINT);
        sigaddset(&temporary.sa_mask, SIGQUIT);
        sigaction(SIGINT, &temporary, &preSigintAct);
        sigaction(SIGQUIT, &temporary, &preSigquitAct);
        actionsInstalled = true;

        struct termios noEcho = oldTrm;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho) != 0) {
            rc = reportTerminalCall(ECF_SYSCALL_tcsetattr, errno, 20);
        } else {
            unsigned int stored = 0;
            for (;;) {
                if (stored >= size - 1) {
                    rc = ECF_BUFFER_TOO_SMALL;  // the rest of the line stays unread
                    break;
                }
                char c;
                if (read(STDIN_FILENO, &c, 1) != 1) {
                    break;  // end of file (or an interrupted read)
                }
                if (c == '\n' || c == '\r') {
                    break;
                }
                text[stored++] = c;
            }
            text[stored] = '\0';
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &oldTrm);
        }
    }

    if (actionsInstalled) {
        sigaction(SIGINT, &preSigintAct, nullptr);
        sigaction(SIGQUIT, &preSigquitAct, nullptr);
    }
    output.write("\n");
    if (rc != 0) {
        // Leave nothing of a refused or unread secret behind.
        memset(text, 0, size);
    }
    return rc;
}
