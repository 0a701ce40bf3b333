// ossDirectory.cpp - the portable part of the directory listing.
//
// The name list, the packed list, the cursor, the life cycle (end, reset,
// destruction), the dump and the wildcard matcher.  Reading a directory
// (begin) and the tree operations call the system and live in
// ossDirectoryLinux.cpp.  Every name entry, name copy and the packed list come
// from the services' allocator.
#include "ossDirectory.h"

#include <stdio.h>
#include <string.h>

#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossFileInternal.h"
#include "ossMem.h"

OSSDirectoryListing::OSSDirectoryListing()
    : m_numberOfFiles(0),
      m_firstEntry(nullptr),
      m_fileList(nullptr),
      m_iFileListSize(0),
      m_cursor(nullptr),
      m_atStart(true),
      m_begun(false),
      m_lastEntry(nullptr)
{
}

OSSDirectoryListing::~OSSDirectoryListing()
{
    // The destructor frees whatever the state, even the names a failed begin
    // left behind.
    (void)freeAll(false);
}

void OSSDirectoryListing::reset()
{
    m_numberOfFiles = 0;
    m_firstEntry = nullptr;
    m_fileList = nullptr;
    m_iFileListSize = 0;
    m_cursor = nullptr;
    m_atStart = true;
    m_begun = false;
    m_lastEntry = nullptr;
}

const char* OSSDirectoryListing::getNext()
{
    if (m_atStart) {
        m_atStart = false;
        m_cursor = m_firstEntry;
    }
    if (m_cursor == nullptr) {
        return nullptr;
    }
    const char* name = m_cursor->name;
    m_cursor = m_cursor->next;
    return name;
}

EcfErrorCode OSSDirectoryListing::appendName(const char* name)
{
    const uint32_t length = static_cast<uint32_t>(strlen(name));
    char* copy = nullptr;
    EcfErrorCode rc = ossMemAlloc(&copy, length + 1, OSS_MEM_ZERO);
    if (rc != 0) {
        return rc;
    }
    OSSDirectoryEntry* entry = nullptr;
    rc = ossMemAlloc(&entry, sizeof *entry, OSS_MEM_ZERO);
    if (rc != 0) {
        ossMemFree(&copy);
        return rc;
    }
    memcpy(copy, name, length);
    entry->name = copy;
    entry->next = nullptr;
    if (m_lastEntry == nullptr) {
        m_firstEntry = entry;
    } else {
        m_lastEntry->next = entry;
    }
    m_lastEntry = entry;
    m_numberOfFiles += 1;
    m_iFileListSize += length + 1;
    return 0;
}

EcfErrorCode OSSDirectoryListing::buildFileList()
{
    m_iFileListSize += 1;
    char* list = nullptr;
    const EcfErrorCode rc = ossMemAlloc(&list, m_iFileListSize, OSS_MEM_ZERO);
    if (rc != 0) {
        return rc;
    }
    char* at = list;
    for (const OSSDirectoryEntry* e = m_firstEntry; e != nullptr; e = e->next) {
        const size_t length = strlen(e->name) + 1;
        memcpy(at, e->name, length);
        at += length;
    }
    m_fileList = list;
    return 0;
}

EcfErrorCode OSSDirectoryListing::freeAll(bool logFailures)
{
    const EcfFunctionId fid = ECF_FID_OSSDirectoryListing_end;
    auto failed = [&](EcfErrorCode rc, uint32_t probe) {
        return logFailures ? ossFileCalleeFail(fid, ECF_FID__ossMemFree, rc, probe) : rc;
    };
    while (m_firstEntry != nullptr) {
        OSSDirectoryEntry* entry = m_firstEntry;
        if (entry->name != nullptr) {
            const EcfErrorCode rc = ossMemFree(&entry->name);
            if (rc != 0) {
                return failed(rc, 20);
            }
        }
        m_firstEntry = entry->next;
        const EcfErrorCode rc = ossMemFree(&entry);
        if (rc != 0) {
            m_firstEntry = entry;
            return failed(rc, 30);
        }
    }
    m_lastEntry = nullptr;
    if (m_fileList != nullptr) {
        const EcfErrorCode rc = ossMemFree(&m_fileList);
        if (rc != 0) {
            return failed(rc, 40);
        }
    }
    reset();
    return 0;
}

EcfErrorCode OSSDirectoryListing::end()
{
    const EcfFunctionId fid = ECF_FID_OSSDirectoryListing_end;
    OSSFuncTrace trc(fid);
    if (!m_begun) {
        return trc.exit(ossFileFail(trc, fid, ECF_INVALID_INVOCATION_SEQUENCE, 10));
    }
    return trc.exit(freeAll(true));
}

void OSSDirectoryListing::dumpFileList() const
{
    printf("========================================= \nm_iFileListSize = %u\n"
           "There is/are %u file(s) \n========> File List Dump Start <========= \n",
           m_iFileListSize, m_numberOfFiles);
    uint32_t position = 0;
    for (const OSSDirectoryEntry* e = m_firstEntry; e != nullptr; e = e->next) {
        printf("File %u : |%s|\n", ++position, e->name);
    }
    printf("========>  File List Dump End  <========= \n");
}

namespace {

// Where the pattern's rest is exactly "*.*" at a place where a match starts
// (the pattern's start, after a "?", after a "*" with its literal), it is
// cut to "*" when matching reaches that place, so that "*.*" also matches
// names without a dot.  There is at most one such place, the last three
// characters; this finds it, or gives NULL.
char* starDotStarPlace(char* pattern)
{
    char* at = pattern;
    bool matchStarts = true;
    while (*at != '\0') {
        if (matchStarts && strcmp(at, "*.*") == 0) {
            return at;
        }
        if (*at == '?') {
            ++at;
            matchStarts = true;
        } else if (*at == '*') {
            if (at[1] == '\0') {
                return nullptr;
            }
            at += 2;
            matchStarts = true;
        } else {
            ++at;
            matchStarts = false;
        }
    }
    return nullptr;
}

// The glob: "?" takes one character, "*" at the end takes the rest, "*"
// followed by a character c takes zero or more characters and then c taken
// literally (even "*" or "?"), any other character itself.  Only the latest
// "*" is a point to come back to: a later "*" can take whatever an earlier
// one could leave to it, so the time is at most the name's length times the
// pattern's.  Matching reaches a place of the pattern exactly when the part
// before it matches some start of the name, as with full back-tracking, so
// the "*.*" cut happens in the same cases.
bool matchFrom(char* pattern, const char* name)
{
    char* const cutPlace = starDotStarPlace(pattern);
    const char* p = pattern;
    const char* n = name;
    const char* backPattern = nullptr;  // the literal after the latest "*"
    const char* backName = nullptr;     // where that "*" stops for now
    for (;;) {
        if (p == cutPlace) {
            cutPlace[1] = '\0';
        }
        const bool literal = p == backPattern;
        if (!literal && *p == '*') {
            if (p[1] == '\0') {
                return true;
            }
            backPattern = p + 1;
            backName = n;
            p = backPattern;
            continue;
        }
        if (*n == '\0') {
            return *p == '\0';
        }
        if (*p != '\0' && (*p == *n || (*p == '?' && !literal))) {
            ++p;
            ++n;
            continue;
        }
        if (backPattern == nullptr) {
            return false;
        }
        // The latest "*" takes one character more (the name is not at its
        // end here, so there is one).
        p = backPattern;
        n = ++backName;
    }
}

}  // namespace

bool OSSDirectoryListing::patternMatch(char* pattern, const char* name)
{
    return matchFrom(pattern, name);
}
