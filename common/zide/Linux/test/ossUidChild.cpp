// ossUidChild.cpp - a program the effective-user tests start set-user-id root
// as another user: it becomes root through its saved user and then asks for
// the switch to a safe user that was never set.  The switch must end the
// process with status 255; reaching the end prints "still running".
#include <stdio.h>
#include <unistd.h>

#include "ossUser.h"

int main()
{
    if (setresuid(0, 0, 0) != 0) {
        return 5;
    }
    uint32_t saved = 0;
    ossSetEffectiveUID(&saved);
    printf("still running\n");
    return 0;
}
