// ossSigMask.h - signal-mask helpers of the operating-system services.
//
// Thin wrappers that the assertion, probe and process code use, kept in the
// Linux part because their arguments are the system's signal sets.
#ifndef ZIDE_LINUX_OSSSIGMASK_H
#define ZIDE_LINUX_OSSSIGMASK_H

#include <signal.h>

// Changes the calling thread's signal mask as pthread_sigmask does (how is
// SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK).  Returns 0 or the system error
// number.
int ossSigMask(int how, const sigset_t* set, sigset_t* oldSet);

// As sigprocmask: 0, or -1 with errno set.
int oss_sigprocmask(int how, const sigset_t* set, sigset_t* oldSet);

#endif
