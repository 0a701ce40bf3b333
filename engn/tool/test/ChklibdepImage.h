/* ChklibdepImage.h - runs the checker's walk over an image in memory, with
 * the abandon point set in C, for the tests and the fuzz target. */
#ifndef ZUR_ENGN_TOOL_TEST_CHKLIBDEPIMAGE_H
#define ZUR_ENGN_TOOL_TEST_CHKLIBDEPIMAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The walk of chklibdep over image (size bytes) with the engine's
 * libraries: 0 with *flag set to the result, or the code the check was
 * abandoned with (*flag untouched). */
int chklibdepImage(char* image, unsigned long size, int* flag);

/* The fuzz target: the walk over a copy of data. */
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
