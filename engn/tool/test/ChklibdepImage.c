/* ChklibdepImage.c - the walk over an image in memory (see ChklibdepImage.h).
 * The abandon point is set here, in C, so that the checker's longjmp only
 * crosses C frames. */
#include "ChklibdepImage.h"

#include "chklibdep.h"

int chklibdepImage(char* image, unsigned long size, int* flag)
{
    static char const* engineLibraries[] = {"vazuredevo.so", "libzure.so", NULL};
    const int code = setjmp(jumpBuffer);
    if (code != 0) {
        return code;
    }
    *flag = chklibdep((char*)"image", engineLibraries, image, size);
    return 0;
}
