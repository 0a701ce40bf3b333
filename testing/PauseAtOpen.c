/* PauseAtOpen.c - a library that the tests preload into a program to hold
 * it at one exact moment of its run: right after its first successful open
 * of a given name, inside whatever the program does around that open (a
 * lock it holds, a file it reads), so that a signal sent then meets the
 * program there.
 *
 * The environment says what and when:
 *   ZUR_TEST_PAUSE_AFTER  a last name: the pause follows the program's first
 *       successful open (open, openat and their forms) of a name whose last
 *       component it is (ending in "*": whose last component begins with
 *       what comes before the "*", for a name the program makes up);
 *   ZUR_TEST_PAUSE_MARK   a path: created when the pause begins, so that the
 *       test knows the program is held;
 *   ZUR_TEST_PAUSE_MS     the longest pause in milliseconds (default 20000);
 *   ZUR_TEST_PAUSE_SKIP   how many such successful opens pass first without
 *       a pause (default 0: the first one pauses);
 *   ZUR_TEST_PAUSE_UNTIL  a path: the pause ends as soon as something is at
 *       it (looked at every 5 ms), so that a test can change what the
 *       program meets and then let it go on.
 * The pause is one wait: a signal that the program handles and returns
 * from ends it at once, and the program goes on with the open's result.
 * Each pause happens once.  Not part of any product.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "OpenInterposers.h"

static int paused;
static long skipped;

static int lastNameIs(const char* path, const char* name)
{
    if (path == NULL || name == NULL || *name == '\0') {
        return 0;
    }
    const char* slash = strrchr(path, '/');
    const char* last = slash != NULL ? slash + 1 : path;
    const size_t length = strlen(name);
    if (name[length - 1] == '*') {
        return strncmp(last, name, length - 1) == 0;
    }
    return strcmp(last, name) == 0;
}

/* After each successful open of path. */
static void opened(const char* path)
{
    const int saved = errno;
    if (paused || !lastNameIs(path, getenv("ZUR_TEST_PAUSE_AFTER"))) {
        errno = saved;
        return;
    }
    const char* skip = getenv("ZUR_TEST_PAUSE_SKIP");
    if (skip != NULL && *skip != '\0' && skipped < atol(skip)) {
        ++skipped;
        errno = saved;
        return;
    }
    paused = 1;
    const char* ms = getenv("ZUR_TEST_PAUSE_MS");
    const long wait = ms != NULL && *ms != '\0' ? atol(ms) : 20000;
    /* Every signal is held from before the mark is made until the wait has
     * begun, and the wait lets them in atomically (ppoll): a signal sent as
     * soon as the mark is seen ends the wait, however soon it comes. */
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const char* mark = getenv("ZUR_TEST_PAUSE_MARK");
    if (mark != NULL && *mark != '\0') {
        const int fd = NEXT("open", OpenFn)(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
    const char* until = getenv("ZUR_TEST_PAUSE_UNTIL");
    if (until != NULL && *until != '\0') {
        /* In slices of 5 ms, each letting the signals in as the one wait
         * does: a handled signal ends the pause. */
        struct timespec slice = {0, 5000000L};
        for (long waited = 0; waited < wait && access(until, F_OK) != 0; waited += 5) {
            if (ppoll(NULL, 0, &slice, &before) < 0 && errno == EINTR) {
                break;
            }
        }
    } else {
        struct timespec rest;
        rest.tv_sec = wait / 1000;
        rest.tv_nsec = (wait % 1000) * 1000000L;
        (void)ppoll(NULL, 0, &rest, &before);
    }
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    errno = saved;
}
