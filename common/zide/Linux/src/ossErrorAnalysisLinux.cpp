// ossErrorAnalysisLinux.cpp - the facts of the self-diagnosis that come
// straight from the system: the process's identities and its program break.
#include "ossErrorAnalysis.h"

#include <inttypes.h>
#include <stdint.h>
#include <unistd.h>

#include "ossString.h"

void ossErrorAnalysisIdentities(char* out, uint32_t size)
{
    ossSnprintf(out, size,
                "  Real user ID of current process       = %u\n"
                "  Effective user ID of current process  = %u\n"
                "  Real group ID of current process      = %u\n"
                "  Effective group ID of current process = %u\n",
                static_cast<unsigned>(getuid()), static_cast<unsigned>(geteuid()),
                static_cast<unsigned>(getgid()), static_cast<unsigned>(getegid()));
}

void ossErrorAnalysisProgramBreak(char* out, uint32_t size)
{
    const uintptr_t current = reinterpret_cast<uintptr_t>(sbrk(0));
#if defined(ZUR_BUILD_32)
    ossSnprintf(out, size, "current sbrk(0) value: 0x%08x", static_cast<unsigned>(current));
#else
    // Addresses print at their full width.
    ossSnprintf(out, size, "current sbrk(0) value: 0x%016" PRIxPTR, current);
#endif
}
