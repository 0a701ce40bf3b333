// ossUser.h - the user a process runs as, the effective-user switch and the
// no-echo password prompt.
//
// A process that runs as root must not create files as root when it has a
// user to act as (the safe user).  The file-creating services wrap their
// opens in ossSetEffectiveUID and switch back afterwards; the switch is
// process-wide, so OSSEffectiveUserSwitch below does both and restores the
// user on every way out of the caller's block.
#ifndef ZIDE_CORE_OSSUSER_H
#define ZIDE_CORE_OSSUSER_H

#include <stdint.h>

#include "ecf.h"

// ossStartingUID values.
#define OSS_STARTING_UID_UNKNOWN 0u
#define OSS_STARTING_UID_ROOT 1u
#define OSS_STARTING_UID_NOT_ROOT 2u

// Records once whether the process started with real user root (1) or not
// (2); later calls change nothing.
void ossInitStartingUid();
uint32_t ossGetStartingUid();

// The user to act as when running as root; 0 means none.
void ossSaveSafeUID(uint32_t uid);
uint32_t ossGetSafeUID();

// Switches the effective user away from root, keeping the real user.  Stores
// the effective user found in *savedEffectiveUid.  Returns:
//  - 0: switched to the real user (when it is not root) or the safe user;
//  - ECF_SEC_INVALID_USER: no switch needed, either because the effective
//    user is not root or because the process started as root and has no safe
//    user (it stays root);
//  - ECF_INVALID_PARAMETER, ECF_ACCESS_DENIED or ECF_UNKNOWN: the switch
//    failed and the effective user is unchanged.
// A root process with no safe user that did not start as root writes
// "ZUR:ossSetEffectiveUID - SafeUID is 0 \n" to the system log and ends at
// once with status 255.
// Callers go on with their operation on 0 or ECF_SEC_INVALID_USER and switch
// back (ossRestoreEffectiveUID) only after 0.
EcfErrorCode ossSetEffectiveUID(uint32_t* savedEffectiveUid);

// Switches the effective user back to savedEffectiveUid (keeping the real
// user).  Returns 0 or the code of the failed switch.
EcfErrorCode ossRestoreEffectiveUID(uint32_t savedEffectiveUid);

// The switch for one block: constructed before the operation, restores the
// effective user when the switch was made, whatever way the block is left.
class OSSEffectiveUserSwitch {
public:
    OSSEffectiveUserSwitch() : m_saved(0), m_rc(ossSetEffectiveUID(&m_saved)) {}
    ~OSSEffectiveUserSwitch()
    {
        if (m_rc == 0) {
            (void)ossRestoreEffectiveUID(m_saved);
        }
    }
    OSSEffectiveUserSwitch(const OSSEffectiveUserSwitch&) = delete;
    OSSEffectiveUserSwitch& operator=(const OSSEffectiveUserSwitch&) = delete;

    // The result of the switch.
    EcfErrorCode result() const { return m_rc; }
    // True when the caller may go on with its operation.
    bool mayProceed() const;

private:
    uint32_t m_saved;
    EcfErrorCode m_rc;
};

// Parameter record of ossGetCurrentUserDisplay and ossGetCurrentUserName.
struct OSSUserInfoParam {
    uint32_t version;  // at least OSS_PARAM_VERSION_MIN
    uint32_t size;     // size of the caller's text area in bytes
};
static_assert(sizeof(OSSUserInfoParam) == 8, "two 32-bit words");

// Copies the DISPLAY value with its terminator into text.  Returns 0,
// ECF_INVALID_PARAMETER / ECF_INVALID_VERSION (record checks),
// ECF_ENV_NOT_DEFINED, or ECF_BUFFER_TOO_SMALL when the value's length is the
// area's size or more (nothing copied).
EcfErrorCode ossGetCurrentUserDisplay(const OSSUserInfoParam* param, char* text);

// The login name into text.  Returns 0, the record checks' codes, or the
// mapped code of the failed lookup.
EcfErrorCode ossGetCurrentUserName(const OSSUserInfoParam* param, char* text);

// Writes prompt to the terminal and reads one line from standard input with
// echo off into text (size bytes; the line end is not stored).  Returns 0,
// or ECF_BUFFER_TOO_SMALL when size is 0 or the line has size - 1 characters
// or more (the rest of the line stays unread).  When standard input is not a
// terminal, or echo cannot be switched off, nothing is read and the mapped
// code of the failed terminal call is returned (ECF_INAPPROPRIATE_IO_OPERATION
// for "not a terminal").  On any failure text is empty.  SIGINT and SIGQUIT
// during the prompt restore the terminal and the previous actions before the
// previous action runs.  One prompt at a time per process.
EcfErrorCode ossgetpass(const char* prompt, char* text, unsigned int size);

#endif
