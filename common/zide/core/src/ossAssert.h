// ossAssert.h - assertion reports and pointer probes.
//
// The services' last-resort diagnostics.  An assertion report says who
// failed and where, with a 16-frame stack trace and optional hex dumps of
// memory; it goes to the terminal and to a file, then optionally pauses and,
// for a fatal assertion, aborts.  A host program may take reports over with
// an assertion callback.  The pointer probes tell whether memory can be read
// or written without crashing the process.
//
// Environment variables: ZIDE_COREFILE_OVERRIDE ("YES" in any case, read at
// library initialisation) keeps the core-file size limit on a fatal abort;
// OSS_DEBUG_LOG_FILE names the file reports are appended to (never through
// a symbolic link); OSS_DEBUG_PAUSE (any value) pauses after each report.
#ifndef ZIDE_CORE_OSSASSERT_H
#define ZIDE_CORE_OSSASSERT_H

#include <stdarg.h>
#include <stdint.h>

// Receives (expr, file, line, memPath, fatal, dump pairs) in place of the
// report; the dump pairs are the (const void*, unsigned) arguments that
// followed fatal, ended by a NULL pointer or a zero length.
typedef void (*OSSAssertionCallback)(const char* expr, const char* file, uint32_t line,
                                     const char* memPath, uint8_t fatal, va_list dumps);

// Process-wide, set before threads start.
extern OSSAssertionCallback g_pFnAssertionCallback;
extern uint8_t g_bCoreFileSizeOverride;

// Sets g_bCoreFileSizeOverride from ZIDE_COREFILE_OVERRIDE; run once by the
// library's one-time initialisation.
void ossDebugOneTimeOnly();

// Installs (or with NULL removes) the assertion callback; last call wins.
void ossSetAssertionCallback(OSSAssertionCallback callback);

// A non-fatal report without memory path or dumps.  Returns 0.
int ossAssertFailed(const char* expr, const char* file, uint32_t line);

// A non-fatal report that goes only to the file p<pid>t<tid>.mem in the
// directory memPath (when memPath is not empty).  Returns 0.
int ossAssertMemoryFailed(const char* expr, const char* file, uint32_t line, const char* memPath);

// The report itself.  After fatal come (const void* address, unsigned
// length) pairs of memory to hex-dump, ended by a NULL address (a zero length
// also ends the list).  With a callback installed only the callback runs and
// 0 is returned, even for a fatal assertion.  Otherwise a fatal assertion
// lowers an unlimited core-file size limit to 0x7FFFFFFF (unless overridden)
// and aborts; a non-fatal one returns 0.
int ossAssertFailureAction(const char* expr, const char* file, uint32_t line,
                           const char* memPath, uint8_t fatal, ...);

// Probes: 1 when the memory is not usable, 0 when it is.  Without deep only
// the cheap checks run (a zero length; for read and write an address below
// 4,096 or one of the fill patterns 0xCCCCCCCC and 0xDDDDDDDD; for a string
// a NULL pointer).  With deep the memory is touched under a fault handler:
// the first and last byte of the range (read, or read and written back), or
// for a string its terminator within maxLength and the last byte of the
// maxLength range.  Deep probes are serialised in the process; a fault of
// another thread meanwhile goes to the handler that was installed before.
int _ossIsBadReadPtr(const void* pointer, uint32_t length, uint8_t deep);
int _ossIsBadWritePtr(void* pointer, uint32_t length, uint8_t deep);
int _ossIsBadString(const char* text, uint32_t maxLength, uint8_t deep);

#endif
