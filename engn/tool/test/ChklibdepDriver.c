/* ChklibdepDriver.c - runs the ELF library-dependency checker on the paths
 * it is given and prints, for each, "rc=<code> flag=<flag>" (the flag -1
 * when the check left it unset).  With "-l NAME" options before the paths
 * it checks for those libraries instead of the engine's. */
#include <stdio.h>
#include <string.h>

#include "chklibdep.h"

int main(int argc, char** argv)
{
    char const* libraries[16];
    int count = 0;
    int i = 1;
    for (; i + 1 < argc && strcmp(argv[i], "-l") == 0 && count < 15; i += 2) {
        libraries[count++] = argv[i + 1];
    }
    libraries[count] = NULL;
    for (; i < argc; ++i) {
        int flag = -1;
        const int rc = count ? checkLibraryDependency(argv[i], libraries, &flag)
                             : checkEngineLibraryDependency(argv[i], &flag);
        printf("rc=%d flag=%d\n", rc, flag);
    }
    return 0;
}
