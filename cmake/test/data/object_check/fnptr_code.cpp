// Planted use: the address of rename taken in code and handed to a caller.
#include <stdio.h>

using Renamer = int (*)(const char*, const char*);

Renamer planted() {
    Renamer volatile r = &rename;
    return r;
}
