// ossProcLine.cpp - one value from a one-line /proc file.
#include "ossProcLine.h"

#include <string.h>

#include "ecfCodes.h"
#include "ossFile.h"
#include "ossParam.h"

namespace {

void copyCut(char* text, uint32_t size, const char* from, size_t length)
{
    // Size 0 must leave here, because size - 1 below would wrap to 4294967295 and lift the limit.
    if (size == 0 || text == nullptr) {
        return;
    }
    // With size 4, a six-character value keeps three characters and the terminator.
    if (length > size - 1) {
        length = size - 1;
    }
    memcpy(text, from, length);
    text[length] = '\0';
}

}  // namespace

EcfErrorCode ossGetProcLineValue(const char* path, uint32_t index, uint32_t size, uint32_t* probe,
                                 char* text)
{
    OSSHFile file;
    OSSFileOpenParam open = {OSS_PARAM_VERSION, path, OSS_FILE_OPEN_EXISTING,
                             OSS_FILE_ACCESS_READ, 0, 0, 0};
    EcfErrorCode rc = file.open(&open);
    if (rc != 0) {
        *probe = 10;
        return rc;
    }
    char content[256];
    // The read stops at 255 bytes, so the last zero stays and ends the text for strlen and strchr.
    memset(content, 0, sizeof content);
    uint32_t count = 0;
    OSSFileReadParam read = {OSS_PARAM_VERSION, sizeof content - 1, 0};
    rc = file.read(&read, content, &count);
    if (rc != 0 && rc != ECF_FILE_EOF && rc != ECF_FILE_SIZE_TOO_BIG) {
        // The close result is dropped so that the caller gets the read's code.
        file.close();
        *probe = 20;
        return rc;
    }
    rc = file.close();
    if (rc != 0) {
        *probe = 30;
        return rc;
    }

    const size_t length = strlen(content);
    if (strchr(content, '\t') == nullptr) {
        if (index != 0) {
            *probe = 70;
            return ECF_FAILED;
        }
        // "8192" and a newline have length 5, so four characters are copied; the test keeps an
        // empty file's length from wrapping below zero.
        copyCut(text, size, content, length > 0 ? length - 1 : 0);
        return 0;
    }
    // Fields between tabs; the last one ends at the next newline.
    const char* field = content;
    // Each pass steps over one tab: in a line of three fields, index 2 passes two tabs, and index
    // 3 finds no third and fails.
    for (uint32_t i = 0; i < index; ++i) {
        const char* tab = strchr(field, '\t');
        if (tab == nullptr) {
            *probe = 60;
            return ECF_FAILED;
        }
        field = tab + 1;
    }
    const char* end = strchr(field, '\t');
    if (end == nullptr) {
        end = strchr(field, '\n');
    }
    // With neither tab nor newline left, as when the read cut the line, the field runs to the end
    // of what was read.
    if (end == nullptr) {
        end = content + length;
    }
    copyCut(text, size, field, static_cast<size_t>(end - field));
    *probe = 50;
    return 0;
}
