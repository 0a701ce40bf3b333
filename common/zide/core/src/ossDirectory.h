// ossDirectory.h - directory listing and directory tree operations.
//
// OSSDirectoryListing reads one directory into memory in a single call to
// begin and then hands out the names one at a time (getNext) or as one packed
// list (getFileList).  A listing may keep only the entries of one file type
// and, with a type given, only the names that match a wildcard pattern taken
// from the last component of the path ("*" and "?").
//
// The tree operations create a directory (alone or with its missing
// parents), copy a directory tree and delete a directory alone or with
// everything below it.  They stop at the first failure: the copy then removes
// what it created, the delete leaves what it had not yet removed.
#ifndef ZIDE_CORE_OSSDIRECTORY_H
#define ZIDE_CORE_OSSDIRECTORY_H

#include <stdint.h>

#include "ecf.h"

// Type filters of OSSDirectoryListingParam: the system's file-mode type
// values.  Note that the regular-file filter tests one bit, so it also keeps
// symbolic links and sockets, and the socket filter keeps every type but
// FIFOs and character devices (callers rely on these bit tests).
enum : uint32_t {
    OSS_DIR_FILTER_ALL = 0,
    OSS_DIR_FILTER_FIFO = 0010000,
    OSS_DIR_FILTER_CHAR_DEVICE = 0020000,
    OSS_DIR_FILTER_DIRECTORY = 0040000,
    OSS_DIR_FILTER_BLOCK_DEVICE = 0060000,
    OSS_DIR_FILTER_REGULAR = 0100000,
    OSS_DIR_FILTER_SYMLINK = 0120000,
    OSS_DIR_FILTER_SOCKET = 0140000,
    OSS_DIR_FILTER_SYMLINK_OR_DIRECTORY = 0160000,
    OSS_DIR_FILTER_INVALID = 0170000,  // the whole type mask: refused
};

struct OSSDirectoryListingParam {
    uint32_t version;
    const char* path;     // a directory, or a directory, "/" and a pattern
    uint32_t typeFilter;  // OSS_DIR_FILTER_*
    uint32_t reserved;    // reported in failure records only
};

// One name of a listing, in a singly linked list in directory order.
struct OSSDirectoryEntry {
    char* name;
    OSSDirectoryEntry* next;
};

class OSSDirectoryListing {
public:
    // An empty listing: at start, not begun, no names.
    OSSDirectoryListing();
    // Frees every name whatever the state; failures are ignored.
    ~OSSDirectoryListing();
    OSSDirectoryListing(const OSSDirectoryListing&) = delete;
    OSSDirectoryListing& operator=(const OSSDirectoryListing&) = delete;

    // Reads the directory of param->path.  With a type filter other than 0,
    // only entries of that type (judged without following links) whose name
    // matches the pattern are kept; a path whose last component holds no "*"
    // or "?" lists that directory with the pattern "*"; a pattern without a
    // directory part lists the current directory.  With filter 0 every entry,
    // "." and ".." included, is kept and no pattern is applied.
    // Returns 0; ECF_INVALID_PARAMETER / ECF_INVALID_VERSION (record checks,
    // logged at 1111 / 1112); ECF_INVALID_PARAMETER for the filter
    // OSS_DIR_FILTER_INVALID (probe 110); ECF_INVALID_INVOCATION_SEQUENCE
    // for a listing already begun (probe 40); ECF_FILE_PATH_TOO_LONG for a
    // path of 4096 bytes or more (probe 20); the allocator's code (the
    // listing is then not begun and holds no names); or the mapped code of a
    // failed opendir (probe 50) or directory read (probe 70).  After a failed
    // read the names read so far stay in the listing, which is not begun; a
    // later begin starts from an empty list.
    EcfErrorCode begin(const OSSDirectoryListingParam* param);

    // The next name, or NULL after the last one.  Names stay valid until end
    // or destruction.
    const char* getNext();
    // The next getNext starts again from the first name.
    void rewind() { m_atStart = true; }
    uint32_t getNumberOfFiles() const { return m_numberOfFiles; }
    // Every name followed by its terminator, then one more terminator; NULL
    // before begin has finished.  Its size is m_iFileListSize.
    const char* getFileList() const { return m_fileList; }
    uint32_t getFileListSize() const { return m_iFileListSize; }

    // Frees every name and the packed list; the listing can begin again.
    // Returns 0; ECF_INVALID_INVOCATION_SEQUENCE when not begun (probe 10,
    // nothing freed); or the code of a failed free (logged with ossLogRC at
    // probe 20, 30 or 40; the rest stays allocated and the listing begun).
    EcfErrorCode end();

    // Sets every field to its constructed value without freeing anything.
    // Meant for a listing that holds no names.
    void reset();

    // Prints the listing on standard output.
    void dumpFileList() const;

    // True when name matches pattern ("*" any run of characters ending on
    // the literal character that follows it, "?" one character; "*.*" also
    // matches names without a dot).  The pattern may be shortened in place.
    static bool patternMatch(char* pattern, const char* name);

private:
    friend EcfErrorCode ossDirectoryListingRead(OSSDirectoryListing* listing, int32_t dirFd,
                                                const OSSDirectoryListingParam* param,
                                                bool literalDirectory);
    EcfErrorCode appendName(const char* name);
    EcfErrorCode buildFileList();
    EcfErrorCode freeAll(bool logFailures);

    uint32_t m_numberOfFiles;
    OSSDirectoryEntry* m_firstEntry;
    char* m_fileList;
    uint32_t m_iFileListSize;
    OSSDirectoryEntry* m_cursor;
    bool m_atStart;
    bool m_begun;
    OSSDirectoryEntry* m_lastEntry;  // the tail of the list, for appending
};

// How of OSSDirectoryCreateParam.
enum : uint32_t {
    OSS_DIR_CREATE_LAST_ONLY = 1,  // create the path's last directory only
    OSS_DIR_CREATE_PARENTS = 2,    // create every missing directory, accept existing ones
    // any other value: walk like 2 but an existing directory is a failure
};

struct OSSDirectoryCreateParam {
    uint32_t version;
    const char* path;
    uint32_t permissions;  // exact mode of every created directory; 0: 0755 less the mask
    uint32_t how;          // OSS_DIR_CREATE_*
};

// Flags of OSSDirectoryDeleteParam.
#define OSS_DIR_DELETE_TREE 0x1u  // delete everything below the directory too

struct OSSDirectoryDeleteParam {
    uint32_t version;
    const char* path;
    uint32_t flags;  // OSS_DIR_DELETE_TREE
};

// Creates param->path (how 1) or every missing directory of it.  Each new
// directory gets exactly param->permissions (when not 0), set on the new
// directory without following links; existing directories keep their mode.
// Returns 0; the record checks' codes; ECF_FILE_PATH_TOO_LONG for a path of
// 4096 bytes or more; the mapped code of the failed mkdir (directories made
// before it stay); or the code of the failed mode change.
EcfErrorCode ossDirectoryCreate(const OSSDirectoryCreateParam* param);

// Copies the directory tree source to the new path target (whose parent must
// exist), following symbolic links; directories and files get their source's
// permission bits.  Returns 0; ECF_INVALID_PARAMETER for equal paths, an
// existing target or a target inside the source (nothing written);
// ECF_FILE_NOT_A_DIRECTORY when source is no directory;
// ECF_FILE_TOO_MANY_SYMLINKS when a directory of the source is reached again
// below itself (a link to an ancestor); ECF_FILE_PATH_TOO_LONG; or the code
// of the failed step.  A failure after the target was created removes the
// whole target tree.
EcfErrorCode ossDirectoryCopy(const char* source, const char* target);

// Removes param->path: an empty directory, or with OSS_DIR_DELETE_TREE the
// whole tree (first every symbolic link, dangling ones included, then
// everything else; no link is followed).  Returns 0 or the code of the
// failed step; what was not yet removed stays.
EcfErrorCode ossDirectoryDelete(const OSSDirectoryDeleteParam* param);

// Removes one empty directory.  Returns 0 or the mapped code of rmdir.
EcfErrorCode oss_directory_delete(const char* path);

// The walk of the tree delete: removes every entry below path that
// typeFilter keeps (a value of the listing's table), depth first, working
// relative to a descriptor of each directory so that a link is removed as a
// link and never entered.  With filter 0 the directories themselves are
// removed too, path included.  Returns 0; ECF_INVALID_PARAMETER for
// "/dev/null"; ECF_FILE_NOT_A_DIRECTORY when path (links followed) is no
// directory; ECF_FILE_PATH_TOO_LONG; or the code of the failed step.
EcfErrorCode oss_directory_delete_recursive(const char* path, uint32_t typeFilter);

#endif
