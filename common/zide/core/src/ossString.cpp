// ossString.cpp - bounded formatting, blank-padded comparison, true/false words.
//
// Also holds the one out-of-line copy of each inline string wrapper of
// ossString.h, so that programs binding the services by name find them.
#include "ossString.h"

#include <stdarg.h>
#include <stdio.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLog.h"
#include "ossMem.h"

const char* const trueValues[6] = {"1", "ON", "Y", "YES", "T", "TRUE"};
const char* const falseValues[6] = {"0", "OFF", "N", "NO", "F", "FALSE"};

int ossSnprintf(char* buffer, unsigned int size, const char* format, ...)
{
    if (buffer == nullptr || size == 0) {
        return 0;  // nothing may be written outside the buffer
    }
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (written >= 0 && static_cast<unsigned int>(written) < size) {
        buffer[written] = '\0';
        return written;
    }
    // An output error or a text that did not fit: keep size - 1 characters.
    buffer[size - 1] = '\0';
    return static_cast<int>(size - 1);
}

namespace {

int compareBytes(const char* a, const char* b)
{
    const int r = strcmp(a, b);  // strcmp compares as unsigned characters
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compareTexts(const char* a, const char* b, int mode)
{
    return mode == 1 ? compareBytes(a, b) : strcasecmp(a, b);
}

}  // namespace

int ossStrCompWithPads(const char* first, const char* second, int mode)
{
    const size_t firstLength = strlen(first);
    const size_t secondLength = strlen(second);
    const bool firstLonger = firstLength >= secondLength;
    const size_t longer = firstLonger ? firstLength : secondLength;
    const size_t shorter = firstLonger ? secondLength : firstLength;
    const char* shorterText = firstLonger ? second : first;
    const uint32_t probe = firstLonger ? 10 : 20;

    char* scratch = nullptr;
    EcfErrorCode rc = ECF_NO_MEMORY;
    if (longer < UINT32_MAX) {
        rc = ossMemAlloc(&scratch, static_cast<uint32_t>(longer + 1), OSS_MEM_ZERO);
    }
    if (rc != 0) {
        uint32_t loggedLength = static_cast<uint32_t>(longer);
        ossLogRC(nullptr, ECF_FID_ossStrCompWithPads, ECF_FID_ossMemAlloc, rc, 0, probe,
                 OSS_LOG_LEVEL_ERROR, 1, static_cast<const void*>(&loggedLength),
                 static_cast<uint32_t>(sizeof loggedLength), OSS_LOG_ITEM_UINT);
        return -1;
    }

    // The shorter text padded with blanks to the longer's length.
    memcpy(scratch, shorterText, shorter);
    memset(scratch + shorter, ' ', longer - shorter);
    scratch[longer] = '\0';

    const int result =
        firstLonger ? compareTexts(first, scratch, mode) : compareTexts(scratch, second, mode);
    ossMemFree(&scratch);
    return result;
}

EcfErrorCode ossStrToBoolean(const char* text, bool* flag)
{
    for (const char* word : trueValues) {
        if (strcasecmp(text, word) == 0) {
            *flag = true;
            return 0;
        }
    }
    for (const char* word : falseValues) {
        if (strcasecmp(text, word) == 0) {
            *flag = false;
            return 0;
        }
    }
    *flag = false;
    return ECF_OSS_NOT_BOOLEAN_STRING;
}

// The out-of-line copies of the inline wrappers: taking their addresses here
// makes this library carry (and export) one copy of each.
__attribute__((used)) static const void* const g_ossStringOutOfLineCopies[] = {
    reinterpret_cast<const void*>(&ossStrCompNInternal),
    reinterpret_cast<const void*>(&ossStrCaseCompInternal),
    reinterpret_cast<const void*>(&ossStrCaseCompNInternal),
    reinterpret_cast<const void*>(&ossStrNCopyInternal),
    reinterpret_cast<const void*>(&ossStrToSint32),
    reinterpret_cast<const void*>(&ossStrToUint32),
    reinterpret_cast<const void*>(&ossStrlenAllowNull),
    reinterpret_cast<const void*>(&ossMemSetInternal),
    reinterpret_cast<const void*>(&ossThreadIDToInt),
    reinterpret_cast<const void*>(&ossThreadIDAsInt),
    reinterpret_cast<const void*>(&ossStrTok),
};
