/* OpenInterposers.h - the opens that a test library preloaded into a
 * program stands in front of (open, openat and their 64-bit and fortified
 * forms): each passes the call on unchanged to the next definition found
 * after the library and then, when the open succeeded, tells the
 * including library through its own opened(path).  Included once, by the
 * library's source, before its definition of opened.  Not part of any
 * product.
 */
#ifndef ZUR_TESTING_OPENINTERPOSERS_H
#define ZUR_TESTING_OPENINTERPOSERS_H

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

/* Called after each successful open of path (defined by the includer). */
static void opened(const char* path);

#define NEXT(name, type) ((type)dlsym(RTLD_NEXT, name))

typedef int (*OpenFn)(const char*, int, ...);

static mode_t modeOf(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, unsigned) : 0;
}

typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*Open2Fn)(const char*, int);
typedef int (*OpenAt2Fn)(int, const char*, int);

#define DEFINE_OPEN(name)                                            \
    int name(const char* path, int flags, ...)                       \
    {                                                                \
        va_list ap;                                                  \
        va_start(ap, flags);                                         \
        const mode_t mode = modeOf(flags, ap);                       \
        va_end(ap);                                                  \
        const int fd = NEXT(#name, OpenFn)(path, flags, mode);       \
        if (fd >= 0) {                                               \
            opened(path);                                            \
        }                                                            \
        return fd;                                                   \
    }

#define DEFINE_OPENAT(name)                                          \
    int name(int dir, const char* path, int flags, ...)              \
    {                                                                \
        va_list ap;                                                  \
        va_start(ap, flags);                                         \
        const mode_t mode = modeOf(flags, ap);                       \
        va_end(ap);                                                  \
        const int fd = NEXT(#name, OpenAtFn)(dir, path, flags, mode); \
        if (fd >= 0) {                                               \
            opened(path);                                            \
        }                                                            \
        return fd;                                                   \
    }

#define DEFINE_OPEN_2(name)                                          \
    int name(const char* path, int flags)                            \
    {                                                                \
        const int fd = NEXT(#name, Open2Fn)(path, flags);            \
        if (fd >= 0) {                                               \
            opened(path);                                            \
        }                                                            \
        return fd;                                                   \
    }

#define DEFINE_OPENAT_2(name)                                        \
    int name(int dir, const char* path, int flags)                   \
    {                                                                \
        const int fd = NEXT(#name, OpenAt2Fn)(dir, path, flags);     \
        if (fd >= 0) {                                               \
            opened(path);                                            \
        }                                                            \
        return fd;                                                   \
    }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)
DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)
DEFINE_OPENAT_2(__openat_2)
DEFINE_OPENAT_2(__openat64_2)

#endif
