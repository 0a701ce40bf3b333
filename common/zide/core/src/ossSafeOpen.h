// ossSafeOpen.h - the one way to open a file by name in a folder that other
// users may write (TMPDIR, an apply path, an output folder).
//
// Every program and library of the system opens a file it creates, empties
// or appends to through ossSafeOpen (or ossSafeFopen), and a file given by
// name that may be swapped under it (a copy's source, a key file read back)
// the same way.  The rules, whatever the folder:
//
//   - never through a symbolic link at the final name (O_NOFOLLOW);
//   - never blocking on a FIFO or a device: an existing file is opened with
//     O_NONBLOCK, checked on the opened descriptor (fstat: a regular file
//     only), and only then has O_NONBLOCK cleared;
//   - a file opened for writing that already exists must be this user's own
//     regular file with one name (no second hard link): another user's file
//     is neither truncated nor written; O_TRUNC is applied only after the
//     checks;
//   - a new file is created exclusively (O_CREAT|O_EXCL) with the mode the
//     caller names (less the creation mask, which can only narrow it);
//   - OSS_SAFE_REPLACE makes the file afresh: a regular file at the name
//     (another user's too) is removed and a new file is created exclusively;
//     a symbolic link, FIFO, socket or device there is refused and left
//     alone.
//
// Results follow open(2): a descriptor (close-on-exec), or -1 with errno.
// A refused file sets errno to ELOOP (a symbolic link), ENXIO (not a regular
// file) or EACCES (another user's file, or a regular file with more than one
// name); ossSafeOpenRefused tells those from other failures.  Nothing here
// allocates, logs or depends on the rest of the services, so the platform's
// stand-ins compile the same source.
//
// ossSafeRemove is the one way to remove a file by name in such a folder
// (a work file, a key file, a dump file that a program made there): only
// this user's own regular file is removed; whatever another user may have
// planted at the name is left in place.  It checks the entry and removes
// by the name again, so the product removes through ossSafeRemoveVetted
// (inside the folder as vetted); ossSafeRemove is an entry point of the
// object check, each product call of it reviewed.
#ifndef ZIDE_CORE_OSSSAFEOPEN_H
#define ZIDE_CORE_OSSSAFEOPEN_H

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

// Option bits of ossSafeOpen and ossSafeFopen.
enum : uint32_t {
    // Make the file afresh (see above); needs O_CREAT.
    OSS_SAFE_REPLACE = 0x1,
    // An existing file of root is accepted as well as one of this user (key
    // files that root's program made and other users' programs share).
    OSS_SAFE_ROOT_OK = 0x2,
    // A read-only open refuses a symbolic link at the name too and checks the
    // owner as a write does (a read-only open otherwise follows a link and
    // accepts any owner; the type is always checked).
    OSS_SAFE_OWN_ONLY = 0x4,
    // A file this call creates or an existing file it accepts for writing
    // gets exactly the caller's mode (fchmod on the descriptor), so that a
    // copy of table data is never left readable by others.  An existing file
    // of this user whose mode has a bit the caller's lacks is never narrowed
    // in place (a descriptor that another user opened while the mode let
    // them would keep reading what is written): it is made afresh, a new
    // file of exactly the mode (holding the old content unless O_TRUNC
    // empties it: as large as the file was at the open, its holes kept as
    // holes) renamed over the name; a run killed meanwhile leaves no new
    // file behind.  A file already within the mode is used as it is.
    OSS_SAFE_EXACT_MODE = 0x8,
    // An existing regular file of another user is accepted: for a file that
    // users share on purpose (the diagnostic log that every process of an
    // instance appends to), opened by a non-root user so that the file's
    // mode decides who may write.  Links, FIFOs and devices are still
    // refused.
    OSS_SAFE_SHARED = 0x10,
};

// Opens path with the open(2) flags (access mode plus O_CREAT, O_EXCL,
// O_TRUNC, O_APPEND; O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added or
// handled here) under the rules above.
int ossSafeOpen(const char* path, int flags, mode_t mode, uint32_t options);

// ossSafeOpen for a stream: fmode is fopen's ("r", "w", "a", "r+", "w+",
// "a+", each with an optional "b").  "w" and "a" create with mode.  NULL with
// errno on failure.
FILE* ossSafeFopen(const char* path, const char* fmode, mode_t mode, uint32_t options);

// True when error (an errno of ossSafeOpen) means the file at the name was
// refused: a link, not a regular file, or not this user's file.
bool ossSafeOpenRefused(int error);

// Removes the name path when it is a regular file of the effective user
// (lstat: a symbolic link at the name is never followed).  Anything else is
// left in place and refused as ossSafeOpen refuses it: a symbolic link
// (ELOOP), a FIFO, socket or device (ENXIO), a file of another user (EACCES;
// root's own files only for root), a folder (EISDIR).  0 when the name was
// removed; -1 with errno otherwise, ENOENT when nothing is at the name.
// The entry checked is the entry removed wherever only its owner may remove
// or rename it (a folder with the sticky bit, as TMPDIR is, or one that only
// this user may write).
int ossSafeRemove(const char* path);

// ossSafeOpenRead is the one way to read a file by name that a program
// looks up in a folder others may write (kivload.ini and the password file
// in an apply path, a work file read back).  The file is opened inside its
// folder (openat on the folder's descriptor, so the folder checked is the
// folder read from):
//
//   - never through a symbolic link at the final name, whatever the folder;
//     a link in a folder component before the final name is followed, as
//     everywhere;
//   - never anything but a regular file: the entry is looked at first
//     (a FIFO, socket or device is refused without being opened), then
//     opened with O_NONBLOCK and checked again on the descriptor;
//   - where the folder is writable by others than its owner (a group or
//     other write bit; a named user's write in an access control list shows
//     as the group bits), only a file of this user or of root with one name
//     is read: another user's file may be planted there, and a second name
//     of a file may be a hard link to a file that the planter cannot read.
//     The sticky bit does not change this: it keeps others from removing a
//     file, not from making one.
//   - in a folder that only its owner may write, any owner's regular file is
//     read, as a plain open would read it.
//
// Returns a descriptor (close-on-exec, blocking) or -1 with errno.  A
// refused file sets errno to ELOOP (a symbolic link), ENXIO (a FIFO, socket
// or device), EPERM (another user's file where others may write the folder)
// or EMLINK (a file with more than one name there); ossSafeOpenReason gives
// the text for a trace or a message.  A folder at the name gives EISDIR.
int ossSafeOpenRead(const char* path);

// ossSafeOpenRead for a stream, opened for reading ("r").  NULL with errno.
FILE* ossSafeFopenRead(const char* path);

// Why ossSafeOpenRead refused a file, for a trace or a message, when error
// is one of its refusals (ELOOP, ENXIO, EPERM, EMLINK); NULL for any other
// error, which strerror describes.
const char* ossSafeOpenReason(int error);

// Why an exact-mode open (OSS_SAFE_EXACT_MODE, with mode) of path failed
// with error when the file is this user's own, with one name, wider than
// mode, in a folder this user may not write: such a file is never narrowed
// in place but made afresh, which needs a new name in its folder.  Writes
// the reason (what the mode lets others do, and how to go on: chmod it to
// mode, or name a file in a folder of one's own) into text and returns
// true; false for any other failure.
bool ossSafeAfreshRefusal(const char* path, int error, mode_t mode, char* text, size_t size);

// ---- The folder a program works in ------------------------------------------
//
// The rules above guard a name, not the folder it lies in: in a folder where
// another user may rename or remove this user's files, that user can take a
// file the program wrote away and put an older one of the program's own in
// its place.  So every folder that a program works in by name (an apply
// path, the folder of a trace, dump or output file) is vetted once, where it
// is named, by ossSafeFolderCheck:
//
//   - the folder must belong to the effective user or to root;
//   - a folder that every user may write must have the sticky bit (as TMPDIR
//     has), which keeps others from renaming or removing this user's files;
//     the per-file rules above then hold for what they may plant;
//   - a folder that its group may write is accepted as the folder named:
//     whom the group holds is the administrator's choice of whom to trust
//     with the folder's files;
//   - a symbolic link at the folder's name is followed only when it belongs
//     to the effective user or root (another user's link could be pointed
//     elsewhere after the check); the folder it leads to is vetted as above;
//   - every folder on the way to it, from "/" down (through the current
//     folder for a relative name, through the targets of links), is vetted
//     by the same rule and, besides, may not be one that its group may write
//     unless it has the sticky bit (ossSafeFolderEntriesRenamable): a
//     member of the group could rename the folder named (or a folder above
//     it) away and put a folder of its own at its name between the check
//     and a later use of the whole path, and the programs name their files
//     by the whole path again;
//   - every symbolic link on the way is followed only as the link at the
//     folder's name is, its target walked the same way: another user's link
//     could be pointed elsewhere between the check and the use.
//
// The walk opens each component relative to the folder before it without
// following a link (O_PATH | O_NOFOLLOW) and checks it on its descriptor.
// With message NULL it makes no allocation and formats nothing, so that a
// signal handler may call it.

// True when users other than the owner of a folder of mode may rename or
// remove its entries: its group or every user may write it (an access
// control list that lets a named user write shows in the group bits) and it
// has no sticky bit.  The rule of a folder on the way, which the stand-in
// applies as well to the folders that hold a database's files.
bool ossSafeFolderEntriesRenamable(mode_t mode);

// Vets the folder path ("" is the current folder).  Returns 0 when the folder
// may be used; else -1 with errno: ENOENT (nothing at the name, or at a name
// on the way), ENOTDIR (not a folder), EPERM (a folder of another user),
// EACCES (every user may write it and it has no sticky bit, or a folder on
// the way its group may write without the sticky bit), ELOOP (a
// symbolic link of another user, or too many links), or the system call's own
// error.  When message is not NULL, a refusal or failure writes there (cut to
// size) the text that names the folder and why, in the form "the folder NAME
// is refused: REASON", or, for a folder or link on the way, "the folder NAME
// is refused: its path passes through WAY: REASON" (WAY as the walk reached
// it, links resolved); see the reasons in ossSafeOpenLinux.cpp.
int ossSafeFolderCheck(const char* path, char* message, size_t size);

// ossSafeFolderCheck of the folder that the file name path lies in: the part
// before its last "/" ("/" for a name directly under it, the current folder
// for a name without a "/").
int ossSafeFileFolderCheck(const char* path, char* message, size_t size);

// ---- Opening a file in the folder vetted ------------------------------------
//
// A folder vetted by name and a file then opened by name can be two
// different folders: the folder may be missing at the check (which a caller
// might let pass) and another user's folder at the open, or be renamed away
// in between.  So a file in a folder that a program works in is opened
// through the descriptor that the folder's walk ended on: the folder vetted
// is the folder opened in, whatever happens to its name afterwards, and a
// folder that is missing is refused like any other (ENOENT, "it does not
// exist"): nothing is opened in it.

// ossSafeFolderCheck that returns, instead of 0, a descriptor of the folder
// vetted (O_PATH, close-on-exec: good for the *At opens below and for fstat,
// not for reading): the folder the walk ended on.  -1 with errno and message
// as ossSafeFolderCheck.
int ossSafeFolderOpen(const char* path, char* message, size_t size);

// ossSafeFolderOpen of the folder that the file name path lies in (as
// ossSafeFileFolderCheck names it); *base, when base is not NULL, points at
// the final name within path.
int ossSafeFileFolderOpen(const char* path, const char** base, char* message, size_t size);

// ossSafeOpen and ossSafeOpenRead of name inside the folder descriptor
// folder (from ossSafeFolderOpen), under the same rules.  name is one
// component: a "/" in it is refused (EINVAL), "." and ".." (EISDIR).
// folder is a descriptor: AT_FDCWD (the current folder, which nobody
// vetted: an open by name) is refused (EBADF).
int ossSafeOpenAt(int folder, const char* name, int flags, mode_t mode, uint32_t options);
int ossSafeOpenReadAt(int folder, const char* name);
// ossSafeRemove of name inside the folder descriptor folder (a folder as
// vetted: ossSafeFolderOpen), so that the entry checked and the entry
// removed are in the folder that was vetted, whatever is renamed
// meanwhile.  Same rules, results and errno as ossSafeRemove; a name with
// "/" (EINVAL) and AT_FDCWD (EBADF) are refused as ossSafeOpenAt refuses
// them.
int ossSafeRemoveAt(int folder, const char* name);

// The file name path opened in its folder as vetted: ossSafeFileFolderOpen,
// then ossSafeOpenAt (ossSafeOpenVetted, ossSafeFopenVetted) or
// ossSafeOpenReadAt (ossSafeOpenReadVetted, ossSafeFopenReadVetted) in the
// descriptor it returns.  Results and errno as the opens above.  message
// (when not NULL) is emptied, and holds the folder check's text when it is
// the folder that is refused or missing ("the folder NAME is refused: it
// does not exist"); a failure of the file itself leaves it empty (errno and
// ossSafeOpenReason then tell why).
int ossSafeOpenVetted(const char* path, int flags, mode_t mode, uint32_t options, char* message, size_t size);
FILE* ossSafeFopenVetted(const char* path, const char* fmode, mode_t mode, uint32_t options, char* message,
                         size_t size);
int ossSafeOpenReadVetted(const char* path, char* message, size_t size);
FILE* ossSafeFopenReadVetted(const char* path, char* message, size_t size);
// ossSafeRemoveAt of path's last name in its folder as vetted
// (ossSafeFileFolderOpen): the removal of a work file, key file or dump by
// name where others may write the folder, so that the entry checked and
// the entry removed lie in the folder vetted.  0 when removed; else -1 with
// errno as ossSafeRemove (ENOENT when nothing is at the name), message as
// the vetted opens fill it.
int ossSafeRemoveVetted(const char* path, char* message, size_t size);

// For the tests only (none in every program): sets the function that the
// four opens above call between the folder's walk and the file's open, with
// the path given, so that a test can swap the folder's name for another
// folder at exactly that point and show that the file is opened in the
// folder vetted.  NULL removes it.  A setter rather than a variable, since
// a tool links this source statically beside the shared services and two
// definitions of one variable would be two variables.
void ossSafeSetVettedOpenTestHook(void (*hook)(const char* path));

// For the tests only: sets the function that the exact mode's making of a
// file afresh calls once the new file holds its content and mode, before it
// is given the file's name, with its descriptor, so that a test can end the
// process there and show that nothing is left beside the file.  NULL
// removes it.
void ossSafeSetAfreshTestHook(void (*hook)(int fd));

#endif
