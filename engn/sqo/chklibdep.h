/* chklibdep.h - tells whether an ELF executable or shared library needs one
 * of a list of libraries.
 *
 * The file is mapped read-only, checked to be a little-endian ELF file of
 * class 32 or 64, and its needed-library entries (tag 1 of its dynamic
 * segment, named in its ".dynstr" section) are searched for the texts of the
 * list.  Every read stays within the mapped image.  A check that meets an
 * error returns to checkLibraryDependency through the process-wide
 * jumpBuffer, so one check runs at a time in the process.
 *
 * Error codes: 0 success; the system error number of a failing open, fstat,
 * mmap, munmap or close; ENOEXEC (8) for an empty file and every format
 * error.  The functions are exported by the program that carries them.
 * checkLibraryDependency serialises the checks of several threads.
 */
#ifndef ZUR_ENGN_SQO_CHKLIBDEP_H
#define ZUR_ENGN_SQO_CHKLIBDEP_H

#include <elf.h>
#include <setjmp.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The abandon point of the check in progress. */
extern jmp_buf jumpBuffer;

/* Checks path against the engine's libraries "vazuredevo.so" and
 * "libzure.so" (a version suffix after either matches too).  Returns what
 * checkLibraryDependency returns. */
int checkEngineLibraryDependency(char* path, int* result);

/* Checks path against the null-terminated list libraries.  Returns 0 and
 * sets *result to 1 (some needed library contains a text of the list) or 0
 * (none does); returns an error code, *result untouched, on failure. */
int checkLibraryDependency(char* path, char const** libraries, int* result);

/* The walk over a mapped image of size bytes: 1 or 0 as above.  On a format
 * error it leaves through jumpBuffer with ENOEXEC, so the caller must have
 * set the abandon point.  path is only carried in the error texts. */
int chklibdep(char* path, char const** libraries, char* image, unsigned long size);
int chklibdepELF64(Elf64_Ehdr const* header, char* path, char const** libraries, char* image,
                   unsigned long size);
int chklibdepELF32(Elf32_Ehdr const* header, char* path, char const** libraries, char* image,
                   unsigned long size);

/* Abandons the check in progress with code through jumpBuffer.  The text
 * and its arguments travel with the error but are not written anywhere. */
void logErrorAndExit(int code, char const* format, ...) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
