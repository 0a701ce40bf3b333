// ossRlimit.cpp - the text report of the process's resource limits.
#include "ossRlimit.h"

#include "ossParam.h"
#include "ossString.h"

namespace {

// One pair: "<soft> / <hard>", each "%lu" or "unlimited"; at most 41
// characters.
void formatPair(char* out, unsigned int size, const OSSRlimitPair& pair)
{
    int at = 0;
    // All bits set has to be caught here, since %lu would print it as an ordinary number,
    // 18446744073709551615 in a 64-bit build.
    if (pair.soft == OSS_RLIMIT_UNLIMITED) {
        at = ossSnprintf(out, size, "unlimited / ");
    } else {
        at = ossSnprintf(out, size, "%lu / ", static_cast<unsigned long>(pair.soft));
    }
    if (pair.hard == OSS_RLIMIT_UNLIMITED) {
        // The hard part overwrites the NUL after the soft part: after "unlimited / " at is 12,
        // leaving 30 of 42 bytes.
        ossSnprintf(out + at, size - at, "unlimited");
    } else {
        ossSnprintf(out + at, size - at, "%lu", static_cast<unsigned long>(pair.hard));
    }
}

}  // namespace

void OSSRlimitInfo::toString(toStringParam* param) const
{
    if (param == nullptr || param->version < OSS_PARAM_VERSION_V95) {
        return;
    }
    const unsigned int kPairSize = 42;
    char pairs[8][kPairSize];
    // This order must match the labels in the format below, where as prints as mem; a swap would
    // compile and mislabel the limits.
    const OSSRlimitPair* all[8] = {&as, &core, &cpu, &data, &fsize, &nofile, &stack, &rss};
    for (int i = 0; i < 8; ++i) {
        formatPair(pairs[i], kPairSize, *all[i]);
    }
    // The fixed text takes 211 characters and eight pairs of at most 41 add 328, so the longest
    // report, 539, fits text.
    ossSnprintf(param->text, sizeof param->text,
                "Current process limits (unit in bytes except for nofiles) :\n"
                "  mem     (S/H) = %s\n"
                "  core    (S/H) = %s\n"
                "  cpu     (S/H) = %s\n"
                "  data    (S/H) = %s\n"
                "  fsize   (S/H) = %s\n"
                "  nofiles (S/H) = %s\n"
                "  stack   (S/H) = %s\n"
                "  rss     (S/H) = %s",
                pairs[0], pairs[1], pairs[2], pairs[3], pairs[4], pairs[5], pairs[6], pairs[7]);
}
