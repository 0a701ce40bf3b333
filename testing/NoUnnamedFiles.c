/* NoUnnamedFiles.c - a library that the tests preload into a program to
 * give it folders whose file system makes no file without a name, as a
 * network, removable or user-space file system does: every open with
 * O_TMPFILE fails with EOPNOTSUPP, that refusal of such a file system.
 *
 * The environment may take more away:
 *   ZUR_TEST_NO_RENAME_FLAGS  set: renameat2 with any flag (an exchange, a
 *       rename that replaces nothing) fails with EINVAL, as on a file system
 *       that knows none;
 *   ZUR_TEST_NO_LINKS  set: linkat and link fail with EPERM, as on a file
 *       system that keeps no second name of a file.
 * Everything else is passed to the C library.  Not part of any product.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

static mode_t modeOf(int flags, va_list a) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(a, mode_t) : 0;
}

#define OPEN_SHIM(name)                                                       \
    int name(const char* path, int flags, ...) {                              \
        static open_fn real;                                                  \
        if (real == NULL) real = (open_fn)dlsym(RTLD_NEXT, #name);            \
        va_list a;                                                            \
        va_start(a, flags);                                                   \
        const mode_t mode = modeOf(flags, a);                                 \
        va_end(a);                                                            \
        if ((flags & O_TMPFILE) == O_TMPFILE) {                               \
            errno = EOPNOTSUPP;                                               \
            return -1;                                                        \
        }                                                                     \
        return real(path, flags, mode);                                       \
    }
#define OPENAT_SHIM(name)                                                     \
    int name(int dir, const char* path, int flags, ...) {                     \
        static openat_fn real;                                                \
        if (real == NULL) real = (openat_fn)dlsym(RTLD_NEXT, #name);          \
        va_list a;                                                            \
        va_start(a, flags);                                                   \
        const mode_t mode = modeOf(flags, a);                                 \
        va_end(a);                                                            \
        if ((flags & O_TMPFILE) == O_TMPFILE) {                               \
            errno = EOPNOTSUPP;                                               \
            return -1;                                                        \
        }                                                                     \
        return real(dir, path, flags, mode);                                  \
    }
OPEN_SHIM(open)
OPEN_SHIM(open64)
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)

int renameat2(int from, const char* old, int to, const char* new_, unsigned int flags) {
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (real == NULL) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    if (flags != 0 && getenv("ZUR_TEST_NO_RENAME_FLAGS") != NULL) {
        errno = EINVAL;
        return -1;
    }
    return real(from, old, to, new_, flags);
}

int linkat(int from, const char* old, int to, const char* new_, int flags) {
    static int (*real)(int, const char*, int, const char*, int);
    if (real == NULL) real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    if (getenv("ZUR_TEST_NO_LINKS") != NULL) {
        errno = EPERM;
        return -1;
    }
    return real(from, old, to, new_, flags);
}

int link(const char* old, const char* new_) {
    static int (*real)(const char*, const char*);
    if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    if (getenv("ZUR_TEST_NO_LINKS") != NULL) {
        errno = EPERM;
        return -1;
    }
    return real(old, new_);
}
