// ossString.h - bounded formatting and string helpers of the services.
//
// ossSnprintf is the one formatter of the services and of the programs that
// import them: it always terminates its buffer and its result never reaches
// the buffer size, so callers may add it to a running position.  Beside it: a
// blank-padded comparison, a reader of true/false words, and thin wrappers
// over the platform's string functions.  The wrappers ending in Internal take
// the caller's source file name and line as two trailing arguments, unused
// here, so that a checking build can report the caller; they are defined
// inline below, each with one out-of-line copy in ossString.cpp.
#ifndef ZIDE_CORE_OSSSTRING_H
#define ZIDE_CORE_OSSSTRING_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "ecf.h"
#include "ossThread.h"

// Formats into buffer (size bytes, at least 1) as snprintf does.  Returns the
// number of characters stored, terminator not counted: at most size - 1.  An
// over-long text is cut to size - 1 characters; an output error gives the
// same result as a cut.  With size 0 nothing is written and 0 is returned.
int ossSnprintf(char* buffer, unsigned int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Compares two texts as if the shorter had trailing blanks up to the longer's
// length.  Mode 1 compares bytes as unsigned characters and returns exactly
// -1, 0 or 1; any other mode compares without regard to case and returns a
// value whose sign is meaningful.  Returns -1 (and logs the failure) when the
// scratch copy cannot be allocated.  Both texts must be non-NULL.
int ossStrCompWithPads(const char* first, const char* second, int mode);

// Reads a true/false word, ignoring case: "1", "ON", "Y", "YES", "T", "TRUE"
// store true; "0", "OFF", "N", "NO", "F", "FALSE" store false; both return 0.
// Anything else (surrounding blanks included) stores false and returns
// ECF_OSS_NOT_BOOLEAN_STRING.  *flag is written in every case.
EcfErrorCode ossStrToBoolean(const char* text, bool* flag);

// The words of ossStrToBoolean, in the order they are tried.
extern const char* const trueValues[6];
extern const char* const falseValues[6];

inline int ossStrCompNInternal(const char* a, const char* b, unsigned int n, const char*,
                               unsigned int)
{
    return strncmp(a, b, n);
}

inline int ossStrCaseCompInternal(const char* a, const char* b, const char*, unsigned int)
{
    return strcasecmp(a, b);
}

inline int ossStrCaseCompNInternal(const char* a, const char* b, unsigned int n, const char*,
                                   unsigned int)
{
    return strncasecmp(a, b, n);
}

// n of 0 copies nothing and returns NULL.  Otherwise copies as strncpy with
// limit n and terminates at index n - 1 whatever the source length, so a
// source of n or more characters keeps its first n - 1.
inline char* ossStrNCopyInternal(char* destination, const char* source, unsigned int n,
                                 const char*, unsigned int)
{
    if (n == 0) {
        return nullptr;
    }
    strncpy(destination, source, n);
    destination[n - 1] = '\0';
    return destination;
}

inline int32_t ossStrToSint32(const char* text, char** end, int base)
{
    return static_cast<int32_t>(strtol(text, end, base));
}

inline uint32_t ossStrToUint32(const char* text, char** end, int base)
{
    return static_cast<uint32_t>(strtoul(text, end, base));
}

// Length of text; 0 for NULL.
inline size_t ossStrlenAllowNull(const char* text)
{
    return text == nullptr ? 0 : strlen(text);
}

inline void* ossMemSetInternal(void* area, int fill, unsigned int count, const char*, unsigned int)
{
    return memset(area, fill, count);
}

// The thread id zero-extended to an unsigned 64-bit integer.
inline uint64_t ossThreadIDToInt(OSSThreadID id)
{
    return static_cast<uint64_t>(id);
}

inline uint64_t ossThreadIDAsInt()
{
    return ossThreadIDToInt(ossThreadID());
}

// Continuation state of ossStrTok, owned by the caller and passed unchanged
// from call to call.
typedef char* OSS_STRTOK_DATA;

// The next token of text (NULL to continue) separated by the delimiters, or
// NULL at the end; as strtok_r with the caller's record as its save pointer.
inline char* ossStrTok(char* text, const char* delimiters, OSS_STRTOK_DATA* state)
{
    return strtok_r(text, delimiters, state);
}

// Convenience forms that supply the caller's file and line.
#define ossStrCompN(a, b, n) ossStrCompNInternal((a), (b), (n), __FILE__, __LINE__)
#define ossStrCaseComp(a, b) ossStrCaseCompInternal((a), (b), __FILE__, __LINE__)
#define ossStrCaseCompN(a, b, n) ossStrCaseCompNInternal((a), (b), (n), __FILE__, __LINE__)
#define ossStrNCopy(d, s, n) ossStrNCopyInternal((d), (s), (n), __FILE__, __LINE__)
#define ossMemSet(a, c, n) ossMemSetInternal((a), (c), (n), __FILE__, __LINE__)

#endif
