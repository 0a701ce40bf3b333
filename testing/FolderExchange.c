/* FolderExchange.c - a library that the tests preload into a program to
 * exchange two folders at one exact moment of its run, as another user who
 * may rename entries of their parent folder would between a program's
 * check of a folder and its use.
 *
 * The environment says what and when:
 *   ZUR_TEST_EXCHANGE_A, ZUR_TEST_EXCHANGE_B  the two folders' paths (one
 *       file system), exchanged with renameat2(RENAME_EXCHANGE);
 *   ZUR_TEST_EXCHANGE_AFTER  a last name: the folders are exchanged right
 *       after the program's first successful open (open, openat and their
 *       forms, O_PATH included) of a name whose last component it is;
 *   ZUR_TEST_EXCHANGE_AFTER_OPEN  a count N (optional): after its Nth such
 *       open instead of its first;
 *   ZUR_TEST_EXCHANGE_AFTER_CHECK  a count N (optional): the folders are
 *       exchanged instead right after the program's Nth successful check by
 *       name of such a name without following a link (lstat, or fstatat
 *       from the current folder or of a whole path), the moment between a
 *       program's check of a file by its whole path and its next use;
 *   ZUR_TEST_EXCHANGE_BACK   a last name (optional): they are exchanged
 *       back right after the first successful open of such a name that
 *       follows the exchange;
 *   ZUR_TEST_EXCHANGE_MOVE  1 (optional): A is moved to B (a plain rename,
 *       B not there before) instead of exchanged, so that nothing is left at
 *       A's name, as when another user takes a file away;
 *   ZUR_TEST_EXCHANGE_IN_SIGNAL  a signal number (optional): only opens made
 *       while that signal is blocked in the calling thread count, as it is
 *       in its own handler (a dump written when a program faults).
 * Each exchange happens once.  The program's own opens are passed on
 * unchanged (the next definition found after this library), so that what
 * the program opens is decided by its own code; only the moment of the
 * exchange is chosen here.  Not part of any product.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "OpenInterposers.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int exchanged; /* 0 before, 1 after the exchange, 2 after the exchange back */

static int lastNameIs(const char* path, const char* name)
{
    if (path == NULL || name == NULL || *name == '\0') {
        return 0;
    }
    const char* slash = strrchr(path, '/');
    return strcmp(slash != NULL ? slash + 1 : path, name) == 0;
}

static void exchange(void)
{
    const char* a = getenv("ZUR_TEST_EXCHANGE_A");
    const char* b = getenv("ZUR_TEST_EXCHANGE_B");
    if (a == NULL || b == NULL) {
        return;
    }
    const char* move = getenv("ZUR_TEST_EXCHANGE_MOVE");
    const unsigned flags = move != NULL && strcmp(move, "1") == 0 ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    if (syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, flags) != 0) {
        static const char note[] = "FolderExchange: the exchange failed\n";
        ssize_t ignored = write(2, note, sizeof note - 1);
        (void)ignored;
    }
}

/* Whether the open counts: always, or while the signal named is blocked. */
static int counts(void)
{
    const char* in = getenv("ZUR_TEST_EXCHANGE_IN_SIGNAL");
    if (in == NULL || *in == '\0') {
        return 1;
    }
    sigset_t blocked;
    return pthread_sigmask(SIG_BLOCK, NULL, &blocked) == 0 && sigismember(&blocked, atoi(in)) == 1;
}

/* The count of checks by name that the first exchange waits for (0: it
 * waits for an open instead). */
static int checksToWait(void)
{
    const char* n = getenv("ZUR_TEST_EXCHANGE_AFTER_CHECK");
    return n != NULL ? atoi(n) : 0;
}

/* Called after each successful check by name of path. */
static void checked(const char* path)
{
    static int checks;
    const int saved = errno;
    if (exchanged == 0 && checksToWait() > 0 && counts() && lastNameIs(path, getenv("ZUR_TEST_EXCHANGE_AFTER")) &&
        ++checks == checksToWait()) {
        exchanged = 1;
        exchange();
    }
    errno = saved;
}

/* The count of opens that the first exchange waits for. */
static int opensToWait(void)
{
    const char* n = getenv("ZUR_TEST_EXCHANGE_AFTER_OPEN");
    return n != NULL && atoi(n) > 0 ? atoi(n) : 1;
}

/* Called after each successful open of path. */
static void opened(const char* path)
{
    static int opens;
    const int saved = errno;
    if (!counts()) {
        errno = saved;
        return;
    }
    if (exchanged == 0 && checksToWait() == 0 && lastNameIs(path, getenv("ZUR_TEST_EXCHANGE_AFTER")) &&
        ++opens == opensToWait()) {
        exchanged = 1;
        exchange();
    } else if (exchanged == 1 && lastNameIs(path, getenv("ZUR_TEST_EXCHANGE_BACK"))) {
        exchanged = 2;
        exchange();
    }
    errno = saved;
}

typedef int (*LstatFn)(const char*, void*);
typedef int (*FstatatFn)(int, const char*, void*, int);

#define DEFINE_LSTAT(name, type)                                     \
    int name(const char* path, type* st)                             \
    {                                                                \
        const int rc = NEXT(#name, LstatFn)(path, st);               \
        if (rc == 0) {                                               \
            checked(path);                                           \
        }                                                            \
        return rc;                                                   \
    }

#define DEFINE_FSTATAT(name, type)                                   \
    int name(int dir, const char* path, type* st, int flags)         \
    {                                                                \
        const int rc = NEXT(#name, FstatatFn)(dir, path, st, flags); \
        if (rc == 0 && (flags & AT_SYMLINK_NOFOLLOW) != 0 &&         \
            (dir == AT_FDCWD || path[0] == '/')) {                   \
            checked(path);                                           \
        }                                                            \
        return rc;                                                   \
    }

DEFINE_LSTAT(lstat, struct stat)
DEFINE_LSTAT(lstat64, struct stat64)
DEFINE_FSTATAT(fstatat, struct stat)
DEFINE_FSTATAT(fstatat64, struct stat64)
