/* ChklibdepFuzz.c - fuzz target of the ELF library-dependency checker: the
 * walk over any bytes ends with a result or a format error, reading only
 * within the image.  The normal suite replays the seed corpus (corpus/,
 * written by makeSeeds.sh); built with clang the same file links with
 * libFuzzer as chklibdepFuzz. */
#include <stdlib.h>
#include <string.h>

#include "ChklibdepImage.h"

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    /* An exact-size copy, so that a read past the end is caught by the
     * address sanitizer of a fuzzing build. */
    char* image = malloc(size ? size : 1);
    if (image == NULL) {
        return 0;
    }
    if (size) {
        memcpy(image, data, size);
    }
    int flag = -1;
    const int code = chklibdepImage(image, (unsigned long)size, &flag);
    if (code != 0 && code != 8) {
        abort(); /* the walk knows no other code */
    }
    if (code == 0 && flag != 0 && flag != 1) {
        abort();
    }
    free(image);
    return 0;
}
