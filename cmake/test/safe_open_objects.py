#!/usr/bin/env python3
"""Object check: no product object opens, creates, removes, renames or
changes a file by name except the safe open and a reviewed list.

A scan of the source cannot see every spelling of such a call (a cast, a
macro, another stream type, a library's own open).  The compiled object can:
whatever the spelling, a call into the C library, the C++ library or SQLite
leaves an undefined symbol in the object.  This check reads the undefined
symbols of every product object file (nm -u, demangled with c++filt) and
fails on each one that opens, creates, removes, renames or changes a file by
name, unless the reviewed list names that source and that entry point with
the number of its call sites, and a reason.  The safe open's own source
(ossSafeOpenLinux.cpp) is checked as every other is: its calls inside the
folder descriptors it holds, and its by-name functions' calls of each
other, are reviewed lines, so that a by-name call or wrapper added there
fails the check too.
The list reviews uses, not names: the uses of an entry point in a source
are counted in each object of that source from the object's relocations
(object_uses.py): every call and every taking of its address is one use,
however many sit on one line, and a use inside a function that the object
calls from elsewhere (a static helper, an inline function of a header) counts
once per way the object reaches it, so that a second caller of such a helper
is a second use whether the compiler inlined it or not.  A taken address is
reviewed apart from the calls, as '&' and the entry point: a pointer to the
entry point can be called from anywhere it goes.  Every object of the source
(its 64-bit and 32-bit ones) must have the number of uses reviewed, so a new
use of a reviewed name in a reviewed source fails the check until the list's
count is raised and the reason covers it.  The failure names the source, the
entry point, the count found with each use (its line, its relocation and the
functions it is reached through), and the count reviewed.  Besides the C
library's, C++ library's and SQLite's entry points, the services' own
functions that act on a name their caller gives (SERVICE_ENTRY: the
renames, deletes, tree deletes, copies, mode and owner changes, the folder
creation and listing, the temporary name, the opens of a file by name, the
safe opens, reads and removals by name, the folder opens by name and the
opens and removal inside a folder descriptor, the library load and lookups
by name, the process start) are entry points: each product use of them is
reviewed, in the object that defines one too (a call of it, or its address
taken, from another function of its own source, whose carrier then becomes
an entry point as below).
So is, by the same rule, every product
function that carries a use (a global function through which the object
reaches it: other sources, and other functions of its own source, can call
it with a name of their own): each call of it is a use of it to review,
named by its demangled name; unless the list marks it 'closed' (CALLS
'closed': it acts only on names it does not take from its callers, such as
the kernel's fixed files).  A 'closed' line for a C++ function whose
parameters carry names by their very type (main's argv as char**, a
std::filesystem path: read from its mangled name) fails the check: such a
function takes its names from its callers.  The callers of a wrapper's reviewed call are not
followed further unless the list marks the calling function 'wrapper' (CALLS
'wrapper': it hands a name from its own callers on), whose calls are then
uses to review in turn: the check cannot tell where a name comes from, so
the chain goes as far as the review says the names travel, not through
every caller of the logging.  A closed or wrapper line for a function that
carries no use fails the check.
For the libraries whose by-name functions are entry points (SQLite,
OpenSSL's libcrypto and libssl, ICU) the check does not rely on knowing
each of them: every function a product object imports from them (found by
the libraries' own exported names) must be reviewed on the list of library
imports (library_imports.txt, or --imports), as 'none' (it opens, makes,
removes or changes no file or folder by a name, loads nothing by one, makes
no memory executable, maps or changes no code and writes no other
process's memory) or as 'entry' (an entry point like those above, each use
of it then counted and reviewed here; 'none' for one of MEMORY_ENTRIES
fails the check); a function not on it fails the check, whatever its
name.  std::filesystem is held to the same rule by FILESYSTEM_QUERIES.
So are the C and C++ runtimes (HELD_RUNTIMES: the C library with its
loader and its parts libpthread, libdl, librt, libutil and libresolv as
libc, libm, libgcc and libstdc++, by the names of the object's word size),
beside the entry points this check knows in them (C_ENTRIES, the streams'
opens, std::filesystem): a C library function nobody has reviewed (one
that lists a folder, loads a module or reads a file by a name) fails the
check instead of passing as part of a runtime; only the checkers' own
functions of a sanitizer build (__asan_*, __ubsan_*) are not held.  A
large-file or 64-bit time name (scandirat64, __utimes64) is held as the
name it stands for, and a 'none' line for an entry point of the check
fails it.  So is every other library that a program or shared library of
the build links (--linked: the build's list of them; its NEEDED entries,
resolved as the loader resolves them), but the runtimes and the
tree's own libraries: a library linked today without a by-name function in
use (GMP) is held to the list under its name (libgmp), and a library linked
tomorrow (zlib's gzopen) fails the check with each function a product
object imports from it until the list reviews it.
Every undefined symbol of a product object must be defined by a product
object (those listed, and those of --defined-by lists, which are not
checked), by the C and C++ runtimes (their shared objects and the static
parts the compiler links into every program), or by a library whose
functions the list of library imports reviews (the guarded libraries and
the other shared libraries the build links): anything else would come from
code that no source of the tree stands for (a static archive or an object
linked through the link options, which the configure refuses too) and fails
the check, named, whatever the list says.
The instructions that enter the kernel directly (syscall, sysenter, int
$0x80, and the 32-bit call through %gs:0x10) are entry points too, named
insn:syscall, insn:sysenter, insn:int0x80 and insn:gs0x10: inline assembly
can do any of the above without a call.  They are searched in every
executable section, whatever its name and ELF type, by their bytes wherever
they are: inside another instruction too (bytes:syscall...), where a jump
into that instruction's middle runs them; each such place is a use to
review (most are a jump's displacement or an immediate that no jump
reaches), and a function that holds one is not made a carrier of it.
Every instruction with a memory operand based on %gs that carries no TLS
relocation (the compiler's thread-local variables carry one) is
insn:gs0x10 too, found by disassembly: the vDSO pointer at %gs:0x10 read by
a mov and called through a register, or called with its offset in a
register.  An object with a section that the compiler does not make (by
name, type and flags) fails the check whatever the list says: the linker
places a section by its name (.stub, .gnu.linkonce.t.* into the code,
whatever their flags), so the search and the count could miss its content.
What the check cannot see: it reads imports, relocations and instruction
bytes, so code that computes a function's address at run time (from the
address of a function it may call, walked back to its library's ELF
headers and symbol table; the vDSO's kernel entry taken from the auxiliary
vector (AT_SYSINFO, read past the environment or through getauxval), which
is the same kind of road; or machine code kept as data and run from an
executable mapping) leaves nothing for it to read and is beyond a check of
imports.  The functions that lead there most directly (dlsym, dlvsym,
dl_iterate_phdr, dladdr, mmap, mprotect) are entry points, each use
reviewed; pointer arithmetic is not, and the review of a source's change
covers it.
Such an executable mapping can also be asked of the loader at link time:
every program and shared library that a product target makes (of the
--linked list) must have a PT_GNU_STACK header without PF_X (an executable
stack, or none, which the loader takes for one, fails) and no PT_LOAD
segment that is both writable and executable; the check fails naming the
file.  The configure refuses the link options that ask for those (-z
execstack, -N, --omagic).
Uses are read from the relocations of every loaded section whatever its
name (object_uses.py).  An object that imports an entry point in which no
use is counted (its only reference in a section that is not loaded) fails
the check whatever the list says: the check cannot read how it is reached.
So does an object that imports any symbol of the C library's private
version (GLIBC_PRIVATE), bound by that version by name or by a name that
the C library of its word size gives only that version: no product code has
a reason to bind to the C library's internal opens, and no list of names
could follow them.
The list counts the uses of an entry point per source; it does not tell
which call a count stands for, so a reviewed use replaced by another use of
the same entry point in the same source, the count kept, passes (a known
limit, which the review of the source's change covers).
Each object is charged to the source it was compiled from: the objects list
names each product target's sources by their full path as the build
resolved it, so a file generated into the build folder under a reviewed
source's name is checked as '<build>/...' (and one that the build marks as
generated in the source folder as '<generated>/...'), to be reviewed as
such.
An object whose uses cannot be read from its machine code's relocations
(one built with link-time optimisation holds intermediate code, whose calls
leave none; a file that is no relocatable x86-64 or i386 object) fails the
check, named.
An entry of the reviewed list that matches no object fails the check too, so
that the list stays true, whatever file it names (a test source, a header, a
text); only a product source that this configuration does not build (listed
as such by the build) is exempt.

Which objects are product objects is decided by the build
(cmake/ZurProductObjects.cmake) and handed over as a list file.  The check
reads the objects of the last build: an object in the list that is missing
fails it (build first; the test command builds everything before the tests).

Usage:
  safe_open_objects.py --objects LIST --reviewed FILE [--imports FILE] [--linked LIST] --source-dir DIR
                       --build-dir DIR

The reviewed list has one line per source and entry point:
  SOURCE  ENTRY  CALLS  REASON...
SOURCE is the source file relative to the source folder, ENTRY the entry
point as this check names it (printed for each finding; '&' before it for
the takings of its address), CALLS the number of its uses in each object of
that source (or N/M: N in each 64-bit object, M in each 32-bit one, where
the compilers place the calls differently), REASON the rest of the line.  A line
  SOURCE  FUNCTION  closed  REASON
marks a product function of SOURCE that carries uses as acting only on
names it does not take from its callers: its calls are then not uses to
review; and a line
  SOURCE  FUNCTION  wrapper  REASON
marks one that hands a name from its callers on to a wrapper it calls: its
calls are then uses to review.  Blank lines and lines starting with '#' are
ignored.
"""
import argparse
import contextlib
import io
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import object_uses  # noqa: E402


# C library and SQLite entry points that open, create, remove, rename or
# change a file by name (the _2 forms are the fortified opens, the __x forms
# the older C library's mknod, the __open and _IO_ forms the C library's own
# names of open and fopen).  syscall() can do any of these.
C_ENTRIES = {
    "open", "open64", "__open", "__open64", "__open_2", "__open64_2",
    "openat", "openat64", "__openat_2", "__openat64_2", "open_by_handle_at",
    "creat", "creat64",
    "fopen", "fopen64", "freopen", "freopen64", "_IO_fopen", "_IO_fopen64", "setmntent",
    "catopen",
    "mkdir", "mkdirat",
    "mkfifo", "mkfifoat",
    "mknod", "mknodat", "__xmknod", "__xmknodat",
    "unlink", "unlinkat", "remove", "rmdir",
    "rename", "renameat", "renameat2",
    "truncate", "truncate64",
    "chmod", "fchmodat", "lchmod",
    "chown", "lchown", "fchownat",
    "link", "linkat", "symlink", "symlinkat",
    "utime", "utimes", "lutimes", "futimesat", "utimensat",
    "setxattr", "lsetxattr", "removexattr", "lremovexattr",
    # Files and folders created under a name made from a template, or in
    # the temporary folder.
    "mkstemp", "mkstemp64", "mkostemp", "mkostemp64", "mkstemps", "mkstemps64",
    "mkostemps", "mkostemps64", "mkdtemp", "tmpfile", "tmpfile64",
    "sqlite3_open", "sqlite3_open16", "sqlite3_open_v2",
    # SQLite's file layer and its loader: the VFS found or registered (its
    # xOpen, xDelete, xDlOpen and xGetSystemCall act on names, with no
    # relocation at their calls), an extension library loaded and run by
    # name, the loading enabled, and sqlite3_db_config, whose option (one
    # of them SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION) the symbol cannot tell;
    # and sqlite3_file_control, whose SQLITE_FCNTL_VFS_POINTER hands out a
    # connection's VFS.
    "sqlite3_vfs_find", "sqlite3_vfs_register", "sqlite3_load_extension",
    "sqlite3_enable_load_extension", "sqlite3_db_config", "sqlite3_file_control",
    "syscall",
    # Loading, listing, running and naming shared objects by a path or name:
    # a library, a folder's entries, a program, a shell command, a POSIX
    # shared-memory segment, semaphore or message queue, and a socket bound
    # to a name (an AF_UNIX bind makes a file; the symbol cannot tell the
    # family, so every bind is reviewed).  dlsym fetches any function by its
    # name, rename and open included, so every use of it is reviewed.
    "dlopen", "dlmopen", "dlsym", "dlvsym",
    "opendir", "scandir", "scandir64", "scandirat", "nftw", "nftw64", "ftw", "ftw64",
    "fts_open", "fts64_open", "glob", "glob64",
    "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "execveat",
    "popen", "system", "wordexp", "posix_spawn", "posix_spawnp",
    "shm_open", "shm_unlink", "sem_open", "sem_unlink", "mq_open", "mq_unlink",
    "bind",
    # A program run from a descriptor that a name opened, a socket connected
    # or sent to at a name (sendto, sendmsg, and sendmmsg, whose every
    # message may carry an address; an AF_UNIX address reaches a socket file through
    # links, whoever owns it; the symbol cannot tell the family, so every
    # use is reviewed), the working folder moved to a descriptor that a name
    # opened, and quotas switched with a quota file named by path.
    "fexecve", "connect", "sendto", "sendmsg", "sendmmsg", "fchdir", "quotactl",
    # A started child's file opened or working folder changed by name; the
    # C library's own names of popen and of fopen's and open's stream opens.
    "posix_spawn_file_actions_addopen", "posix_spawn_file_actions_addchdir_np",
    "_IO_popen", "_IO_proc_open", "_IO_file_fopen", "_IO_file_open",
    # Records written to, locks created at, and file systems, swap space,
    # accounting and roots set on a name; a service bound to a local socket
    # at a name; a name turned into a handle that open_by_handle_at opens.
    "updwtmp", "updwtmpx", "utmpname", "utmpxname", "acct", "lckpwdf",
    "mount", "umount", "umount2", "swapon", "swapoff", "chroot",
    "svcunix_create", "name_to_handle_at",
    # The working folder changed by name (every relative name after it
    # moves); a folder's or file system's descriptor taken by name through
    # the mount API (any *at open in it then reaches what the name named).
    "chdir", "open_tree", "fspick", "move_mount", "fsconfig", "mount_setattr",
    # The C library's own names of its opens and of its catalogue, converter
    # and message-queue opens, which it exports beside the public ones (as
    # private symbols a product object may not import at all: see
    # glibc_private below).
    "__open_nocancel", "__open64_nocancel", "__openat_nocancel", "__openat64_nocancel",
    "__nss_files_fopen", "__open_catalog", "__gconv_open", "__mq_open_2",
    # OpenSSL's opens by name: a file made or read by name, the random seed
    # written to or read from a file, a configuration file, an engine, a
    # shared object or a provider loaded by name.
    "BIO_new_file", "RAND_write_file", "RAND_load_file", "CONF_modules_load_file",
    "CONF_modules_load_file_ex", "ENGINE_by_id", "DSO_load", "OSSL_PROVIDER_load",
    "OSSL_PROVIDER_try_load",
    # gettext: the folder its catalogues are read from, and the domain and
    # locale that are part of a catalogue's file name (DIR/LOCALE/
    # LC_MESSAGES/DOMAIN.mo, the locale from the environment): a domain or
    # a locale taken from a caller reads the file it names.
    "bindtextdomain", "wbindtextdomain", "textdomain", "gettext", "ngettext", "dgettext",
    "dcgettext", "dngettext", "dcngettext",
    # A locale by name (a name starting with '/' is a folder read as one),
    # a converter module loaded by a charset's name (from GCONV_PATH's
    # gconv-modules), a name service module loaded as libnss_NAME.so.2,
    # the time zone file that TZ names read again, and the environment
    # changed (TZ, TMPDIR, LOCPATH, GCONV_PATH, NLSPATH name the files that
    # later calls open).
    "setlocale", "newlocale", "iconv_open", "__nss_configure_lookup", "tzset",
    "setenv", "putenv", "unsetenv", "clearenv",
    # SQLite's folders for its temporary and relative database files: data,
    # whose every use is the taking of its address.
    "sqlite3_temp_directory", "sqlite3_data_directory",
}

# ICU's opens by name: a data file, resource bundle or converter package read
# from a path, and the folders where every later data file (and the time
# zone files) are looked for.  ICU gives each function its version as a
# suffix (udata_open_72), which the match leaves out.
ICU_ENTRIES = {"udata_open", "udata_openChoice", "u_setDataDirectory", "u_setTimeZoneFilesDirectory",
               "ucnv_openPackage", "ures_open", "ures_openDirect", "ures_openU", "ures_openAvailableLocales"}
ICU_VERSIONED = re.compile(r"^(\w+?)_\d+$")

# The C library's private symbols (version GLIBC_PRIVATE: its own internal
# opens, __open_nocancel, __nss_files_fopen, among them).  No product code
# has a reason to bind to one, and the list of its by-name functions cannot
# follow their every new private name, so any import of one by a product
# object fails the check, reviewed or not.  An import is private when the
# object binds it to that version by name (NAME@GLIBC_PRIVATE) or when the
# C library (or its loader) of the object's word size exports the name only
# in that version.
PRIVATE = "GLIBC_PRIVATE"
_private_names = {}


def private_names(bits):
    """The names that the C library and loader of the word size BITS
    export only as GLIBC_PRIVATE (empty where they cannot be found)."""
    if bits in _private_names:
        return _private_names[bits]
    private, public = set(), set()
    flag = ["-m32"] if bits == 32 else []
    for library in ("libc.so.6", "ld-linux-x86-64.so.2" if bits == 64 else "ld-linux.so.2"):
        try:
            path = subprocess.run(["cc"] + flag + [f"-print-file-name={library}"], check=True,
                                  capture_output=True, text=True).stdout.strip()
            if not os.path.isabs(path):
                continue
            out = subprocess.run(["objdump", "-T", path], check=True, capture_output=True,
                                 text=True).stdout
        except (OSError, subprocess.CalledProcessError):
            continue
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 4 or "*UND*" in parts or not (" DF " in line or " DO " in line):
                continue
            name, version = parts[-1], parts[-2].strip("()")
            (private if version == PRIVATE else public).add(name)
    _private_names[bits] = private - public
    return _private_names[bits]


def glibc_private(raw, bits):
    """The private C library name an import stands for, or None."""
    name, _, version = raw.partition("@")
    if version.lstrip("@") == PRIVATE or name in private_names(bits):
        return name
    return None

# The instructions that enter the kernel directly (object_uses.system_calls),
# named as entry points: inline assembly, or a copy of a system call stub,
# can open, create, remove or rename a file without any call.
INSTRUCTIONS = {"insn:syscall": "the syscall instruction", "insn:sysenter": "the sysenter instruction",
                "insn:int0x80": "the int $0x80 instruction",
                "insn:gs0x10": ("the 32-bit kernel entry through %gs:0x10 (an operand based on %gs without a TLS "
                                "relocation; in 32-bit code also one based on %fs, %es or %ds, or a write to a "
                                "segment register)")}
# The same bytes inside another instruction (object_uses.system_calls): a
# jump into the middle of that instruction runs them.  Most are part of a
# constant or an address that no jump reaches; a review clears each of
# those, and a function that holds them is not made a carrier of them (a
# real one hidden so is never to be reviewed, whatever carries it).
INSTRUCTIONS.update({"bytes:" + k.split(":")[1]: f"the bytes of {v} inside another instruction"
                     for k, v in list(INSTRUCTIONS.items())})
HIDDEN_BYTES = "bytes:"

# The names a 32-bit C library gives an entry point when time_t (or with it
# off_t) is 64 bits wide (_TIME_BITS=64): __utimes64, __utimensat64,
# __nftw64_time64, __glob64_time64, __fts64_open_time64...  Any "__" NAME
# "64" or "__" NAME "_time64" of an entry point NAME is that entry point.
TIME64 = re.compile(r"^__(\w+?)(?:_time64|64)$")
# The names of the large-file interface (_FILE_OFFSET_BITS=64), which a
# 32-bit object imports for a plain call (scandirat64 for scandirat) and a
# 64-bit one may call by name: NAME "64" of an entry point NAME is that
# entry point, and NAME "64" of a function reviewed on the list of library
# imports is held as NAME is.
LFS64 = re.compile(r"^(\w+?)64$")


def plain_names(name):
    """The names an import may stand for, itself first: NAME for __NAME64,
    __NAME_time64 and NAME64."""
    names = [name]
    for pattern in (TIME64, LFS64):
        m = pattern.match(name)
        if m and m.group(1) not in names:
            names.append(m.group(1))
    return names

# The services' own functions that open, create, remove, rename, change,
# list, load or run what a name their caller gives names, matched on the
# demangled name: each product call of them is reviewed as a call of the C
# library's entry points is.  (OSSHFile::open creates only through the safe
# open; an existing file it opens by name like open(2).  The tree deletes and
# the copies remove and write by name; the folder creation makes folders of
# any mode; the listing opens a folder; the working-folder change moves every
# relative name after it; osstmpnam creates a file in the temporary folder;
# the one-line read, the disk information, the shared-object word size and
# the log facility open a file by name; the proc root moves the kernel files
# the services read; a library load runs the library, and a lookup by name
# in it also searches the libraries it depends on, the C library's open and
# unlink included; a process start runs the program named.)  The safe opens
# by name that vet no folder (ossSafeOpen, ossSafeFopen, ossSafeOpenRead,
# ossSafeFopenRead) are entry points too: each guards the name it is given,
# not the folder that name lies in, so each product call is reviewed for
# where its name comes from and whether its folder was vetted; so is the
# safe removal by name (ossSafeRemove), which
# checks the entry at the name and removes by the name again: where others
# may rename entries of the folder, the two may meet different files; and
# so, by the carriers' rule below, are the services'
# functions that hand their caller's name to one of them (the primitive
# file's opens, the trap file's).  The vetted opens that write by a name
# their caller gives (ossSafeOpenVetted, ossSafeFopenVetted) are entry
# points as well: the folder rule accepts every folder of root's, so such a
# call creates or empties (and with OSS_SAFE_REPLACE removes and remakes)
# whatever file its name reaches there; each product call is reviewed for
# where its name comes from.  For the same reason so are the vetted reads
# (ossSafeOpenReadVetted, ossSafeFopenReadVetted: they read whatever file
# of root's their name reaches, a secret included), the vetted removal
# (ossSafeRemoveVetted: it removes the file at its name in any folder of
# root's), the folder opens by name (ossSafeFolderOpen,
# ossSafeFileFolderOpen: the descriptor they hand back reaches every file of
# the folder named) and the opens and the removal inside a folder
# descriptor (ossSafeOpenAt, ossSafeOpenReadAt, ossSafeRemoveAt: whatever
# folder the descriptor holds, root's own included, they create, empty,
# remake, read or remove the entry their caller names there).  Only the
# folder checks (ossSafeFolderCheck, ossSafeFileFolderCheck), which open
# nothing but the walk's own O_PATH descriptors and hand none back, are no
# entry points.
SERVICE_ENTRY = re.compile(r"^(ossFileRename|ossFileDelete|ossFileSetPermissions|ossFileSetOwnership|"
                           r"ossFileCopy|oss_copy|ossDirectoryCopy|ossDirectoryCreate|ossDirectoryDelete|"
                           r"oss_directory_delete|oss_directory_delete_recursive|ossDirectorySetCurrent|"
                           r"osstmpnam|ossGetProcLineValue|ossGetDiskInfo|ossCheckForEXT4FS|"
                           r"ossQueryUnixSharedObjectBitNess|ossLogFacOpen|ossSysInfoSetProcRoot|"
                           r"OSSHLibrary__load|OSSHFile::open|OSSHLibrary::load|"
                           r"OSSHLibrary::getFuncAddress|OSSHLibrary::getFunctionAddresses|"
                           r"OSSHProcess::create|OSSHProcess::createProcess|"
                           r"OSSDirectoryListing::begin|"
                           r"ossSafeOpen|ossSafeFopen|ossSafeOpenRead|ossSafeFopenRead|ossSafeRemove|"
                           r"ossSafeOpenVetted|ossSafeFopenVetted|ossSafeOpenReadVetted|ossSafeFopenReadVetted|"
                           r"ossSafeRemoveVetted|ossSafeFolderOpen|ossSafeFileFolderOpen|ossSafeOpenAt|"
                           r"ossSafeOpenReadAt|ossSafeRemoveAt)(\(|$)")

# C++ library entry points, matched on the demangled name.  The file
# streams: every open and every constructor that takes a name (the default,
# move and copy constructors open nothing), for any character type.
STREAMS = r"(?:basic_filebuf|basic_ifstream|basic_ofstream|basic_fstream|__basic_file)"
STREAM_OPEN = re.compile(r"^std::(?:__cxx11::)?(" + STREAMS + r")<(\w+)[^()]*>::open\(")
STREAM_CTOR = re.compile(r"^std::(?:__cxx11::)?(" + STREAMS + r")<(\w+)[^()]*>::\1\((.+)\)$")
NAME_ARGUMENT = re.compile(r"\bchar const\*|\bwchar_t const\*|basic_string|filesystem::(?:__cxx11::)?path")
# std::filesystem: every function of it is an entry point (copy, copy_file,
# remove, remove_all, rename, create_directory, permissions, resize_file, the
# folder iterators and whatever else acts on a name), except the paths'
# own functions and the queries that neither open nor change a file.
FILESYSTEM = re.compile(r"^std::(?:experimental::)?(?:__fs::)?filesystem::(?:v1::)?(?:__cxx11::)?"
                        r"([\w:~]+?(?:operator\W+)?)\((.*)\)(?: const)?$")
FILESYSTEM_QUERIES = {
    "status", "symlink_status", "exists", "is_block_file", "is_character_file", "is_directory",
    "is_empty", "is_fifo", "is_other", "is_regular_file", "is_socket", "is_symlink", "file_size",
    "hard_link_count", "equivalent", "space", "canonical", "weakly_canonical", "absolute",
    "relative", "proximate", "read_symlink", "current_path", "temp_directory_path",
    "status_known", "hash_value", "last_write_time",
}
FILESYSTEM_TYPES_WITHOUT_FILES = ("path::", "filesystem_error::", "directory_entry::", "__detail::")
FILESYSTEM_ITERATOR_MEMBERS_WITHOUT_FILES = re.compile(
    r"::(~\w+|operator\*|operator->|operator=|depth|options|recursion_pending|"
    r"disable_recursion_pending)$")


def filesystem_entry(demangled):
    """The std::filesystem entry point a demangled name stands for, or None."""
    m = FILESYSTEM.match(demangled)
    if not m:
        return None
    name, arguments = m.group(1), m.group(2)
    if name.startswith(FILESYSTEM_TYPES_WITHOUT_FILES) or name.startswith("operator"):
        return None
    if FILESYSTEM_ITERATOR_MEMBERS_WITHOUT_FILES.search(name):
        return None
    # last_write_time changes a file only when it is given a time, and
    # current_path changes the working folder (every relative name after it
    # moves) when it is given a path.
    if name in FILESYSTEM_QUERIES and not (name == "last_write_time" and "time_point" in arguments) and \
            not (name == "current_path" and "path" in arguments):
        return None
    return f"std::filesystem::{name}"


# The libraries whose by-name functions are entry points (SQLite, OpenSSL's
# libcrypto and libssl, ICU): a product object may import from them only
# the functions that the list of library imports (library_imports.txt)
# reviews, each either as 'none' (it opens, makes, removes or changes no
# file or folder by a name, loads nothing by a name, sets no folder that
# later opens use, makes no memory executable, maps or changes no code and
# writes no other process's memory) or as 'entry' (an entry point: each product use of it is
# then reviewed in the reviewed list like any other).  So a function of
# these libraries that no one has looked at yet fails the check the first
# time a product object imports it, whatever its name: the check does not
# rely on a list of the libraries' by-name functions being complete.  The
# library of an import is found by the libraries' own exported names (those
# of the word size of the machine; the 32-bit objects use the same names).
# std::filesystem is held to the same rule in FILESYSTEM_QUERIES above:
# every function of it but the reviewed queries is an entry point.
GUARDED_LIBRARIES = {
    "SQLite": ("libsqlite3.so",),
    "OpenSSL": ("libcrypto.so", "libssl.so"),
    "ICU": ("libicuuc.so", "libicui18n.so", "libicuio.so", "libicutu.so"),
}
IMPORTS_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "library_imports.txt")

# The C and C++ runtimes, which use_linked does not record as other
# libraries: their functions are held to the list of imports under the
# labels of HELD_RUNTIMES below.  The checkers' runtimes of a sanitizer
# build are among them (they stand in for the C library's functions they
# wrap, whose names stay the C library's, and add only their own
# instrumentation, __asan_* and __ubsan_*, which is not held).
RUNTIMES = re.compile(r"^(libc|libm|libpthread|libdl|librt|libutil|libresolv|libstdc\+\+|libgcc_s|"
                      r"libasan|libubsan|liblsan|libtsan|"
                      r"ld-linux(-x86-64)?)\.so(\.[\w.]+)?$|^linux-(vdso|gate)\.so")
# Another library's label on the list of imports: its shared object's name
# up to ".so" (libgmp for libgmp.so.10).
OTHER_LABEL = re.compile(r"lib[\w+-]+")
# {label: path} of the other libraries the build links (use_linked).
_other = {}
NONE = "none"
ENTRY = "entry"
# The runtime functions that make memory executable, map or change code, or
# write another process's memory: bytes written at run time then run with no
# call, relocation or instruction for the check to read, so the list of
# imports may review them as 'entry' only.
MEMORY_ENTRIES = frozenset({"mmap", "mprotect", "pkey_mprotect", "shmat", "mremap", "remap_file_pages",
                            "personality", "process_vm_writev", "ptrace"})
_imports = {}
_exports = {}


def icu_plain(name):
    """An ICU function's name without the version suffix (udata_open_72)."""
    m = ICU_VERSIONED.match(name)
    return m.group(1) if m else name


def use_imports(path):
    """Reads the list of library imports at path: {function: (function,
    kind, library, line number)} (ICU's without their version suffix)."""
    _imports.clear()
    _imports["<path>"] = path
    for library, function, kind, _, number in read_list(path, ["LIBRARY", "FUNCTION", "KIND", "REASON"]):
        if not (library in GUARDED_LIBRARIES or OTHER_LABEL.fullmatch(library)) or kind not in (NONE, ENTRY):
            raise SystemExit(f"{path}:{number}: want LIBRARY ({', '.join(GUARDED_LIBRARIES)}, or another "
                             f"library's name as libNAME) FUNCTION {NONE}|{ENTRY} REASON, got: {library} "
                             f"{function} {kind}")
        if function in _imports:
            raise SystemExit(f"{path}:{number}: {function} is listed twice")
        _imports[function] = (function, kind, library, number)


def imports():
    """The list of library imports (read from IMPORTS_LIST unless
    use_imports named another)."""
    if not _imports:
        use_imports(IMPORTS_LIST)
    return _imports


def _library_path(library):
    """The path the compiler finds a library at (raises OSError)."""
    path = subprocess.run(["cc", f"-print-file-name={library}"], check=True,
                          capture_output=True, text=True).stdout.strip()
    if not os.path.isabs(path):
        raise OSError(f"{library} not found")
    return path


def _exported(path):
    """The names a shared object exports."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "TtWwDdBbRrVviu":
            names.add(parts[2].split("@")[0])
    return names


def use_linked(list_file):
    """Reads the build's list of programs and shared libraries (target, built
    by default, file) and records as other libraries those that they link
    (their NEEDED entries, resolved as the loader resolves them for the
    file) but the runtimes, the guarded libraries and the tree's own.
    Returns the failures: a linked file or library that cannot be read."""
    _other.clear()
    failures = []
    files = []
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[2] and os.path.exists(parts[2]):
                files.append(parts[2])
    own = {os.path.realpath(f) for f in files}
    guarded = set()
    for label, libraries in GUARDED_LIBRARIES.items():
        for library in libraries:
            with contextlib.suppress(OSError, subprocess.CalledProcessError):
                guarded.add(os.path.realpath(_library_path(library)))
    for path in files:
        try:
            dynamic = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                                     text=True).stdout
            resolved = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            failures.append(f"{path}: the check cannot read the libraries it links: {e}")
            continue
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        where = dict(re.findall(r"^\s*(\S+) => (\S+)", resolved, re.M))
        for soname in needed:
            if RUNTIMES.match(soname):
                continue
            found = where.get(soname)
            if not found or not os.path.isabs(found):
                failures.append(f"{path}: links {soname}, which the check cannot find: it cannot tell "
                                "what a product object imports from it")
                continue
            real = os.path.realpath(found)
            if real in own or real in guarded:
                continue
            _other.setdefault(soname.split(".so")[0], real)
    return failures


def library_exports():
    """({exported name: library label} of the guarded libraries and the
    other libraries linked (use_linked), [the libraries that cannot be
    read]).  A name that the C or C++ runtimes export too stays theirs."""
    key = tuple(sorted(_other.items()))
    if key not in _exports:
        names, unread = {}, []
        for label, files in GUARDED_LIBRARIES.items():
            for library in files:
                try:
                    exported = _exported(_library_path(library))
                except (OSError, subprocess.CalledProcessError) as e:
                    unread.append(f"{library} ({label}): {e}")
                    continue
                for name in exported:
                    names.setdefault(name, label)
        if _other:
            runtime = set()
            for library in ("libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"):
                with contextlib.suppress(OSError, subprocess.CalledProcessError):
                    runtime |= _exported(_library_path(library))
            for label, path in sorted(_other.items()):
                try:
                    exported = _exported(path)
                except (OSError, subprocess.CalledProcessError) as e:
                    unread.append(f"{path} ({label}): {e}")
                    continue
                for name in exported - runtime:
                    names.setdefault(name, label)
        _exports[key] = (names, unread)
    return _exports[key]


# The C and C++ runtimes whose functions are held to the list of imports as
# the guarded libraries' are: {label: the files the compiler links for them}
# (a static archive's members and a shared object's exports alike).  Every
# function that a product object imports from them must be reviewed there
# as 'none' or 'entry' (or be an entry point this check knows: C_ENTRIES,
# the streams, std::filesystem), so that a C library function nobody has
# looked at (one that lists a folder, loads a module or reads a file by a
# name) fails the check instead of passing as part of a runtime.  The
# names are those of the object's word size: the 32-bit C library has
# names of its own (__divdi3, the large-file and 64-bit time names).
HELD_RUNTIMES = {
    "libc": ("libc.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1", "libutil.so.1", "libresolv.so.2",
             "<loader>", "libc_nonshared.a"),
    "libm": ("libm.so.6",),
    "libstdc++": ("libstdc++.so.6",),
    "libgcc": ("libgcc_s.so.1", "<libgcc>"),
}
_held = {}


def held_runtime_names(bits):
    """({name: label} of the functions and data that the held runtimes of
    the word size BITS define, [the runtimes that cannot be read])."""
    if bits not in _held:
        flag = ["-m32"] if bits == 32 else []
        names, unread = {}, []
        for label, files in HELD_RUNTIMES.items():
            for library in files:
                if library == "<libgcc>":
                    ask = ["-print-libgcc-file-name"]
                else:
                    if library == "<loader>":
                        library = "ld-linux-x86-64.so.2" if bits == 64 else "ld-linux.so.2"
                    ask = [f"-print-file-name={library}"]
                try:
                    path = subprocess.run(["cc"] + flag + ask, check=True, capture_output=True,
                                          text=True).stdout.strip()
                    if not os.path.isabs(path) or not os.path.exists(path):
                        raise OSError(f"{library} not found")
                    path = os.path.realpath(path)
                    defined = _exported(path) if ".so" in os.path.basename(path) else _defined_in([path])
                except (OSError, subprocess.CalledProcessError) as e:
                    # libpthread, libdl, librt and libutil are parts of the
                    # C library itself in newer ones; a missing one of those
                    # holds nothing.
                    if library in ("libc.so.6", "libstdc++.so.6", "libm.so.6"):
                        unread.append(f"{library} ({label}, {bits}-bit): {e}")
                    continue
                for name in defined:
                    names.setdefault(name, label)
        _held[bits] = (names, unread)
    return _held[bits]


def reviewed_import(name):
    """The list of imports' line for an import (NAME for __NAME64,
    __NAME_time64 and NAME64 when the name itself has none), or None."""
    for plain in plain_names(name):
        if plain in imports():
            return imports()[plain]
    return None


def unreviewed_imports(objects):
    """Failures for each (source, function) of a guarded library that a
    product object imports and that the list of library imports does not
    review (an entry point known to the check is reviewed by the reviewed
    list instead), and for a guarded library the check cannot read."""
    exports, unread = library_exports()
    held = {bits: held_runtime_names(bits) for bits in (32, 64)
            if any((32 if is_32bit(o) else 64) == bits for o in objects.symbols)}
    for _, missing in held.values():
        unread += missing
    failures = [f"the check cannot read the functions of {u}, so it cannot tell what a product object "
                "imports from it" for u in unread]
    found = {}
    for obj, symbols in objects.symbols.items():
        bits = 32 if is_32bit(obj) else 64
        for raw, demangled in symbols:
            name = raw.split("@")[0]
            library = exports.get(name) or held[bits][0].get(name)
            # The C library's private names fail on their own (glibc_private).
            if library is None or entry_of(raw, demangled) or glibc_private(raw, bits):
                continue
            plain = icu_plain(name) if library == "ICU" else name
            if (reviewed_import(plain) if library in HELD_RUNTIMES else imports().get(plain)) is None:
                found.setdefault((plain, library), {}).setdefault(objects.source[obj], set()).add(
                    f"{os.path.basename(obj)} ({bits}-bit)")
    for (function, library), sources in sorted(found.items()):
        shown = function if not function.startswith("_Z") else f"{function} ({_demangle_full(function)})"
        failures.append(f"{function} ({library}) is imported by {', '.join(sorted(sources))} but not reviewed on "
                        f"the list of library imports ({imports()['<path>']}): review it there as '{ENTRY}' if it "
                        f"opens, makes, removes or changes a file or folder by a name, loads something by one, "
                        f"makes memory executable, maps or changes code, or writes another process's memory "
                        f"(each use of it then reviewed here), and as '{NONE}' only if it does none of those "
                        f"things; "
                        f"{'the function ' + shown + ' is ' if shown != function else ''}imported in "
                        f"{', '.join(sorted(o for objs in sources.values() for o in objs))}")
    return failures


def _demangle_full(name):
    """A C++ name demangled with its parameters."""
    return subprocess.run(["c++filt"], input=name + "\n", check=True, capture_output=True,
                          text=True).stdout.strip()


def entry_marked_none():
    """Failures for each line of the list of imports that reviews as 'none'
    a function that this check knows to be an entry point (C_ENTRIES, or
    the large-file or 64-bit time name of one): the list cannot clear it."""
    failures = []
    for function, (_, kind, library, number) in sorted((k, v) for k, v in imports().items() if k != "<path>"):
        if kind != NONE:
            continue
        known = [p for p in plain_names(function) if p in C_ENTRIES]
        memory = [p for p in plain_names(function) if p in MEMORY_ENTRIES]
        if known:
            failures.append(f"{imports()['<path>']}:{number}: {library} {function} {NONE}: {known[0]} opens, "
                            f"lists, loads or changes by name (an entry point of the check): it cannot be "
                            f"'{NONE}'; remove the line")
        elif memory:
            failures.append(f"{imports()['<path>']}:{number}: {library} {function} {NONE}: {memory[0]} makes "
                            f"memory executable, maps or changes code, or writes another process's memory: "
                            f"it cannot be '{NONE}'; review it as '{ENTRY}'")
    return failures


# Where a product object's undefined symbol may be defined: by a product
# object, by the C and C++ runtimes (their shared objects, and the static
# parts that the compiler links into every program: libgcc.a,
# libc_nonshared.a, the start files), or by a library whose functions the
# list of library imports reviews (the guarded libraries, and the other
# shared libraries the build links: use_linked).  Anything else comes from
# code that no source of the tree stands for and no list reviews, a static
# archive or an object linked through the link options among them
# (-Wl,--whole-archive,libz.a: its gzopen would open by name unseen), and
# fails the check.  The linker defines a few names itself.
RUNTIME_SHARED = ("libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1", "libutil.so.1",
                  "libresolv.so.2", "libstdc++.so.6", "libgcc_s.so.1", "libasan.so", "libubsan.so",
                  "liblsan.so", "libtsan.so")
RUNTIME_STATIC = ("libc_nonshared.a", "crtbeginS.o", "crtbegin.o", "crtendS.o", "crti.o", "crtn.o")
LINKER_DEFINED = {"_GLOBAL_OFFSET_TABLE_", "_DYNAMIC", "__dso_handle", "__ehdr_start", "__executable_start",
                  "_etext", "etext", "_edata", "edata", "_end", "end", "__bss_start", "__init_array_start",
                  "__init_array_end", "__fini_array_start", "__fini_array_end", "__preinit_array_start",
                  "__preinit_array_end", "__TMC_END__"}
LINKER_SECTION_BOUND = re.compile(r"^__(start|stop)_[A-Za-z_]\w*$")
_runtime_defined = {}


_defined_cache = {}


def _defined_in(paths):
    """The global names that the files at paths (objects, archives or shared
    objects) define, read with nm (a shared object's dynamic names); each
    file read once while it is unchanged."""
    names = set()
    unread = {}
    for path in paths:
        key = (path, os.stat(path).st_mtime_ns)
        if key in _defined_cache:
            names |= _defined_cache[key]
        else:
            unread.setdefault(".so" in os.path.basename(path), []).append((path, key))
    for shared, files in unread.items():
        for start in range(0, len(files), 200):
            chunk = files[start:start + 200]
            out = subprocess.run(["nm", "-A", "-P", "--defined-only"] + (["-D"] if shared else []) +
                                 [path for path, _ in chunk], check=True, capture_output=True, text=True).stdout
            found = {path: set() for path, _ in chunk}
            for line in out.splitlines():
                # "file: name type ..." or "archive[member]: name type ..."
                where, _, rest = line.rpartition(": ")
                parts = rest.split()
                if len(parts) >= 2 and len(parts[1]) == 1 and parts[1] not in "Nn?":
                    found.setdefault(re.sub(r"\[[^\]]*\]$", "", where), set()).add(parts[0].split("@")[0])
            for path, key in chunk:
                _defined_cache[key] = found.get(path, set())
                names |= _defined_cache[key]
    return names


def runtime_defined(bits):
    """The names that the C and C++ runtimes of the word size BITS define
    (RUNTIME_SHARED, RUNTIME_STATIC, libgcc.a and the loader); the
    libraries the compiler cannot find are left out."""
    if bits not in _runtime_defined:
        flag = ["-m32"] if bits == 32 else []
        paths = []
        loader = "ld-linux-x86-64.so.2" if bits == 64 else "ld-linux.so.2"
        for library in RUNTIME_SHARED + RUNTIME_STATIC + (loader,):
            with contextlib.suppress(OSError, subprocess.CalledProcessError):
                path = subprocess.run(["cc"] + flag + [f"-print-file-name={library}"], check=True,
                                      capture_output=True, text=True).stdout.strip()
                if os.path.isabs(path) and os.path.exists(path):
                    paths.append(os.path.realpath(path))
        with contextlib.suppress(OSError, subprocess.CalledProcessError):
            path = subprocess.run(["cc"] + flag + ["-print-libgcc-file-name"], check=True,
                                  capture_output=True, text=True).stdout.strip()
            if os.path.isabs(path) and os.path.exists(path):
                paths.append(path)
        _runtime_defined[bits] = _defined_in(sorted(set(paths)))
    return _runtime_defined[bits]


def undefined_elsewhere(objects, definers):
    """Failures for each undefined symbol of a product object (objects.every)
    that neither a product object (definers: the objects whose definitions
    count, those checked among them) nor the runtimes nor a library on the
    list of library imports (library_exports) defines."""
    defined = {32: set(), 64: set()}
    by_bits = {32: [], 64: []}
    for obj in sorted(set(definers)):
        if os.path.exists(obj):
            by_bits[32 if is_32bit(obj) else 64].append(obj)
    for bits, paths in by_bits.items():
        for start in range(0, len(paths), 200):
            defined[bits] |= _defined_in(paths[start:start + 200])
    exports, _ = library_exports()
    found = {}
    for obj, (source, symbols) in sorted(objects.every.items()):
        bits = 32 if is_32bit(obj) else 64
        for raw, demangled in symbols:
            name = raw.split("@")[0]
            # A TLS init function (_ZTH) is referenced weakly by every user
            # of a thread-local variable of another object and defined only
            # where the variable needs a dynamic initialisation: where none
            # is defined, the reference stays null and nothing is called.
            if name.startswith("_ZTH") or name in defined[bits] or name in exports or name in LINKER_DEFINED or \
                    LINKER_SECTION_BOUND.match(name) or name in runtime_defined(bits):
                continue
            found.setdefault((source, demangled.split("@")[0]), set()).add(
                f"{os.path.basename(obj)} ({bits}-bit)")
    return [f"{source}: {name} is undefined in {', '.join(sorted(objs))} and defined by no product object, "
            "runtime or library of the list of library imports: code linked from outside the tree's "
            "sources (a static archive or an object given in the link options) that the check cannot "
            "read; link its library as a shared library and review its functions on the list of library "
            "imports, or build it from sources of the tree"
            for (source, name), objs in sorted(found.items())]


def entry_of(raw, demangled):
    """The entry point a symbol stands for, or None when it touches no file
    by name.  A symbol bound to a version of its library (open@GLIBC_2.2.5)
    stands for the same entry point."""
    raw = raw.split("@")[0]
    if raw in C_ENTRIES:
        return raw
    listed = imports().get(raw) or imports().get(icu_plain(raw))
    if listed and listed[1] == ENTRY:
        return listed[0]
    m = ICU_VERSIONED.match(raw)
    if raw in ICU_ENTRIES or (m and m.group(1) in ICU_ENTRIES):
        return m.group(1) if m and m.group(1) in ICU_ENTRIES else raw
    for plain in plain_names(raw)[1:]:
        if plain in C_ENTRIES:
            return plain
        listed = imports().get(plain)
        if listed and listed[1] == ENTRY:
            return listed[0]
    m = SERVICE_ENTRY.match(demangled)
    if m:
        return m.group(1)
    m = STREAM_OPEN.match(demangled)
    if m:
        return f"std::{m.group(1)}<{m.group(2)}>::open"
    m = STREAM_CTOR.match(demangled)
    if m and NAME_ARGUMENT.search(m.group(3)) and "&&" not in m.group(3):
        return f"std::{m.group(1)}<{m.group(2)}>::{m.group(1)}"
    return filesystem_entry(demangled)


# The target field of a line of the objects list that names a product
# source this configuration does not build (its target is left out of the
# default build: the 32-bit parts where 32-bit programs cannot be built).
UNBUILT = "<unbuilt>"


# The target field of a line of the objects list that names a source of a
# product target: <source> <TAB> target <TAB> generated (1 or 0) <TAB> the
# source's full path as the build resolved it.
SOURCE = "<source>"


def read_objects(list_file):
    """(target, source folder, build folder, object) for each listed object."""
    rows = []
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4 and parts[3] and not parts[0].startswith("<"):
                rows.append(tuple(parts))
    return rows


def read_sources(list_file):
    """{target: [(full path, generated)]} of the sources that the objects
    list names for each product target (none in a list without them)."""
    sources = {}
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4 and parts[0] == SOURCE and parts[3]:
                sources.setdefault(parts[1], []).append((os.path.normpath(parts[3]), parts[2] == "1"))
    return sources


def read_unbuilt(list_file, source_root):
    """The product sources (relative to the source folder) that the objects
    list names as not built in this configuration."""
    unbuilt = set()
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4 and parts[0] == UNBUILT and parts[3]:
                unbuilt.add(os.path.relpath(os.path.normpath(parts[3]), source_root))
    return unbuilt


def stale(source, entry, found, built, unbuilt):
    """True when a list's entry for (source, entry) matches no object: it
    must name an entry point found in a built source, unless its source is a
    product source that this configuration does not build."""
    if (source, entry) in found:
        return False
    return source in built or source not in unbuilt


class Wrappers:
    """The product functions that carry a use of an entry point (a global
    function through which the object reaches the use: other objects, and
    other functions of its own, can call it with a name of their own), and
    the uses of those that are entry points themselves.

    raw: {mangled name: demangled name} of the carriers made entry points;
    services: {mangled name: demangled name} of the services' entry points
    (SERVICE_ENTRY) that product objects define, whose calls in their own
    objects are uses too;
    defined_in: {mangled name: objects defining it} for both;
    carriers: {mangled name: (demangled name, source, {entry keys carried},
    objects)} of every carrier found."""

    def __init__(self):
        self.raw = {}
        self.services = {}
        self.defined_in = {}
        self.carriers = {}
        self._uses = {}

    def name(self, raw):
        """The entry point a defined function that is chosen stands for."""
        return self.raw.get(raw) or self.services.get(raw)

    def uses(self, obj, raws):
        """object_uses.uses of obj for the undefined symbols in raws and the
        wrappers it defines, computed once per question."""
        defined = frozenset(w for w, objs in self.defined_in.items() if obj in objs)
        key = (obj, frozenset(raws), defined)
        if key not in self._uses:
            self._uses[key] = object_uses.uses(obj, raws.__contains__, defined=defined.__contains__)
        return self._uses[key]


def entry_uses(found, wrappers=None):
    """{(source, key): {object: [site]}} for findings (source, entry):
    [(object, demangled, raw)], key being the entry point for its calls and
    '&' + entry point for the takings of its address; a site is one way the
    object reaches one relocation against the entry point (object_uses.py),
    named by the source line of the relocation and the functions it is
    reached through.  With WRAPPERS (a Wrappers), the calls of a wrapper
    from other functions of the object that defines it are uses of the
    wrapper too, and the carriers of every use found are recorded in it."""
    wrappers = wrappers if wrappers is not None else Wrappers()
    wanted = {}
    for (source, entry), where in found.items():
        for obj, _, raw in where:
            wanted.setdefault(obj, {})[raw] = (source, entry)
    result = {}
    for obj, raws in sorted(wanted.items()):
        own_source = next(iter(raws.values()))[0]
        for (source, entry) in set(raws.values()):
            for key in (entry, "&" + entry):
                result.setdefault((source, key), {})[obj] = []
        found_uses = wrappers.uses(obj, raws)
        # Every object that defines a wrapper counts its calls of it, none
        # included, so that the 64-bit and 32-bit objects are both compared.
        for raw, objs in wrappers.defined_in.items():
            if obj in objs:
                for key in (wrappers.name(raw), "&" + wrappers.name(raw)):
                    result.setdefault((own_source, key), {})[obj] = []
        lines = _lines(obj, found_uses)
        _demangle_all({f.name for u in found_uses for path in u.paths for f, _ in path if f is not None} |
                      {u.symbol for u in found_uses})
        for u in found_uses:
            source, entry = raws.get(u.symbol) or (own_source, wrappers.name(u.symbol) or _demangle(u.symbol))
            key = entry if u.kind == "call" else "&" + entry
            for path in u.paths:
                site = lines[(u.section, u.offset)]
                if u.function is None:
                    site += f" ({_demangle(u.symbol)}'s address in {u.section})"
                else:
                    site += f" ({u.reloc} in " + object_uses.describe(path, _demangle) + ")"
                result.setdefault((source, key), {}).setdefault(obj, []).append(site)
                outer = path[-1][0] if path and path[-1] else None
                if outer is not None and outer.is_global and outer.name != u.symbol:
                    carrier = wrappers.carriers.setdefault(outer.name, (_demangle(outer.name), own_source,
                                                                        set(), set()))
                    carrier[2].add(key)
                    carrier[3].add(obj)
    return result


def wrapper_uses(found, objects, closed, wrappers, declared=frozenset()):
    """Adds to found (findings) the uses of the carriers that become entry
    points, and returns entry_uses with them.  A carrier of a use of an
    entry point that is no wrapper itself (a function whose body, or a
    static helper of it, holds the C library's, SQLite's, the C++ library's
    or the services' call, or a kernel entry instruction) becomes one, so
    that every call of it from another object, or from another function of
    its own, is a use to review; unless it is closed (closed: {(source,
    demangled)} of the reviewed list's 'closed' lines: it acts only on names
    it does not take from its callers) or is an entry point already (the
    services' by-name functions).  A carrier of a wrapper's use becomes one
    only where the list says so (declared: {(source, demangled)} of its
    'wrapper' lines: it hands on a name from its own callers), so that the
    chain is followed as far as the names travel, not through every caller
    of the logging.  The services' entry points are counted in the objects
    that define them too (own_services): a function beside one that calls it,
    or takes its address, is a use of it to review, and carries it."""
    own_services(found, objects, wrappers)
    while True:
        used = entry_uses(found, wrappers)
        names = set(wrappers.raw.values())
        new = {raw: name for raw, (name, source, keys, _) in wrappers.carriers.items()
               if raw not in wrappers.raw and (source, name) not in closed and not entry_of(raw, name) and
               ((source, name) in declared or
                any(k.lstrip("&") not in names and not k.startswith(HIDDEN_BYTES) for k in keys))}
        if not new:
            # The calls of a wrapper from its own source are findings too.
            for (source, key), objs in used.items():
                name = key.lstrip("&")
                if name in wrappers.raw.values() and any(objs.values()) and (source, name) not in found:
                    found[(source, name)] = [(obj, f"a call of {name}", raw) for obj in objs
                                             for raw, n in wrappers.raw.items() if n == name]
            return used
        for raw, name in new.items():
            wrappers.raw[raw] = name
            wrappers.defined_in[raw] = set(wrappers.carriers[raw][3])
        for obj, symbols in objects.symbols.items():
            for raw, demangled in symbols:
                if raw in new:
                    found.setdefault((objects.source[obj], new[raw]), []).append((obj, demangled, raw))


# What a finding of a service's entry point in the object that defines it
# says (its own object imports nothing of it).
OWN_SERVICE = "a call or address of {} in the object that defines it"


def own_services(found, objects, wrappers):
    """Adds to found, and to wrappers.services, each service's entry point
    (SERVICE_ENTRY) that a checked object defines: every call of it and
    every taking of its address from another function of that object is a
    use of it, as it is from another object, so that a function beside it
    that hands its caller's name on (or a table of its address) is counted
    and, as a carrier of it, becomes an entry point in turn."""
    if wrappers.services:
        return
    defined = defined_functions(sorted(objects.symbols))
    for obj, functions in sorted(defined.items()):
        for raw, demangled in functions:
            m = SERVICE_ENTRY.match(demangled)
            if not m:
                continue
            name = m.group(1)
            wrappers.services[raw] = name
            wrappers.defined_in.setdefault(raw, set()).add(obj)
            found.setdefault((objects.source[obj], name), []).append((obj, OWN_SERVICE.format(name), raw))


def defined_functions(objects):
    """{object: [(raw, demangled)]} of the global functions that each of
    objects defines (nm -g --defined-only: types T, W and i)."""
    found = {o: [] for o in objects}
    for start in range(0, len(objects), 200):
        chunk = objects[start:start + 200]
        out = subprocess.run(["nm", "-g", "--defined-only", "-A", "-P"] + chunk, check=True,
                             capture_output=True, text=True).stdout
        pairs = []
        for line in out.splitlines():
            obj, _, rest = line.rpartition(": ")
            parts = rest.split()
            if obj in found and len(parts) >= 2 and parts[1] in ("T", "W", "i"):
                pairs.append((obj, parts[0]))
        demangled = subprocess.run(["c++filt"], input="\n".join(s for _, s in pairs), check=True,
                                   capture_output=True, text=True).stdout.split("\n") if pairs else []
        for k, (obj, sym) in enumerate(pairs):
            found[obj].append((sym, demangled[k] if k < len(demangled) else sym))
    return found


_lines_read = {}


def _lines(obj, found):
    """{(section, offset): 'file:line'} of uses, from the object's debug
    information ('section+offset' where it has none); read once per object
    and set of uses."""
    key = (obj, frozenset((u.section, u.offset) for u in found))
    if key not in _lines_read:
        _lines_read[key] = _read_lines(obj, found)
    return _lines_read[key]


def _read_lines(obj, found):
    by_section = {}
    for u in found:
        by_section.setdefault(u.section, []).append(u.offset)
    lines = {}
    for section, offsets in by_section.items():
        out = subprocess.run(["addr2line", "-e", obj, "-j", section] + [hex(o) for o in offsets],
                             check=True, capture_output=True, text=True).stdout.splitlines()
        for k, offset in enumerate(offsets):
            text = out[k].split(" (discriminator")[0].strip() if k < len(out) else "??:0"
            path, _, number = text.rpartition(":")
            if path in ("", "??") or number in ("", "0", "?"):
                lines[(section, offset)] = f"{section}+{offset:#x}"
            else:
                lines[(section, offset)] = f"{os.path.basename(path)}:{number}"
    return lines


_demangled = {}


def _demangle_all(names):
    """Demangles names into the cache of _demangle, in one run of c++filt."""
    names = sorted(n for n in names if n not in _demangled)
    if not names:
        return
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.split("\n")
    for k, name in enumerate(names):
        text = (out[k] if k < len(out) else "") or name
        text = text.replace("(anonymous namespace)", "{anonymous}")
        while True:
            shorter = re.sub(r"\([^()]*\)", "", text)
            if shorter == text:
                break
            text = shorter
        _demangled[name] = text.replace("{anonymous}", "(anonymous namespace)").removesuffix(" const")


def _demangle(name):
    """A function's demangled name without its argument lists."""
    _demangle_all([name])
    return _demangled[name]


def source_of(target, srcdir, bindir, obj, source_root, build_root, sources=None):
    """The source an object was compiled from, relative to the source folder
    (or '<build>/...' for a source generated into the build folder, or
    '<generated>/...' for one the build marks as generated in the source
    folder).  Where the objects list names the target's sources (sources:
    read_sources), the object is matched to the one source of the target
    whose object it is, by the source's full path as the build resolved it:
    a generated file named like a source of the source folder is not taken
    for it.  A target's object that matches none of its sources is
    '<unmatched>/...'."""
    marker = os.path.join(bindir, "CMakeFiles", target + ".dir") + os.sep
    rel = obj[len(marker):] if obj.startswith(marker) else os.path.basename(obj)
    rel = re.sub(r"\.o(bj)?$", "", rel)
    rel = "/".join(".." if part == "__" else part for part in rel.split("/"))
    if sources and target in sources:
        wanted = {os.path.normpath(os.path.join(base, rel)) for base in (srcdir, bindir)}
        matched = [(path, generated) for path, generated in sources[target] if path in wanted]
        if len(matched) != 1:
            return "<unmatched>/" + os.path.relpath(obj, build_root)
        path, generated = matched[0]
        real = os.path.realpath(path)
        if real.startswith(os.path.join(os.path.realpath(build_root), "")):
            return "<build>/" + os.path.relpath(real, os.path.realpath(build_root))
        if not real.startswith(os.path.join(os.path.realpath(source_root), "")):
            return "<unmatched>/" + os.path.relpath(obj, build_root)
        rel_source = os.path.relpath(real, os.path.realpath(source_root))
        return ("<generated>/" if generated else "") + rel_source
    for base in (srcdir, bindir):
        path = os.path.normpath(os.path.join(base, rel))
        if os.path.exists(path):
            if path.startswith(os.path.join(build_root, "")):
                return "<build>/" + os.path.relpath(path, build_root)
            return os.path.relpath(path, source_root)
    return "<build>/" + os.path.relpath(obj, build_root)


def undefined_symbols(objects):
    """{object: [(raw, demangled)]} for the objects' undefined symbols."""
    found = {o: [] for o in objects}
    for start in range(0, len(objects), 200):
        chunk = objects[start:start + 200]
        out = subprocess.run(["nm", "-u", "-A", "-P"] + chunk, check=True,
                             capture_output=True, text=True).stdout
        pairs = []
        for line in out.splitlines():
            # "object: symbol U" (the object name may hold ': ' only at its end)
            obj, _, rest = line.rpartition(": ")
            sym = rest.split(" ")[0]
            if obj in found and sym:
                pairs.append((obj, sym))
        names = "\n".join(sym for _, sym in pairs)
        demangled = subprocess.run(["c++filt"], input=names, check=True, capture_output=True,
                                   text=True).stdout.split("\n") if pairs else []
        for k, (obj, sym) in enumerate(pairs):
            found[obj].append((sym, demangled[k] if k < len(demangled) else sym))
    return found


def read_list(path, names):
    """[(field, ..., last field, line number)] of a list file: blank lines and
    '#' lines are skipped; each other line holds the named fields, split at
    blanks, the last one taking the rest of the line."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            parts = text.split(None, len(names) - 1)
            if len(parts) < len(names):
                raise SystemExit(f"{path}:{number}: want {' '.join(names)}, got: {text}")
            entries.append(tuple(parts) + (number,))
    return entries


def read_reviewed(path):
    """[(source, entry, calls, reason, line number)], calls being the number
    of uses in each 64-bit object and in each 32-bit one of the source
    (CALLS 'N' for both, or 'N/M'), or 'closed' or 'wrapper' for a line
    that marks a product function of the source that carries uses: closed,
    it acts only on names it does not take from its callers; a wrapper, it
    hands on a name from its callers to a wrapper it calls."""
    entries = read_list(path, ["SOURCE", "ENTRY", "CALLS", "REASON"])
    result = []
    for source, entry, calls, reason, number in entries:
        if calls in (CLOSED, WRAPPER):
            result.append((source, entry, calls, reason, number))
            continue
        m = re.fullmatch(r"(\d+)(?:/(\d+))?", calls)
        counts = (int(m.group(1)), int(m.group(2) if m.group(2) is not None else m.group(1))) if m else None
        if counts is None or max(counts) < 1:
            raise SystemExit(f"{path}:{number}: {source} {entry}: CALLS must be the number of uses "
                             f"(1 or more), or the numbers in the 64-bit and the 32-bit objects "
                             f"(N/M), or {CLOSED} or {WRAPPER}, not {calls}")
        result.append((source, entry, counts, reason, number))
    return result


CLOSED = "closed"
WRAPPER = "wrapper"


def calls_text(counts):
    """CALLS as the list writes it."""
    if isinstance(counts, str):
        return counts
    return str(counts[0]) if counts[0] == counts[1] else f"{counts[0]}/{counts[1]}"


def is_32bit(obj):
    """True for a 32-bit ELF object."""
    with open(obj, "rb") as f:
        return f.read(5)[4:5] == b"\x01"


def run_quietly(main, argv):
    """(return code, printed text) of main(argv) with its output captured."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        rc = main(argv)
    return rc, out.getvalue()


class Objects:
    """What findings() read: {object: source} and {object: [(raw,
    demangled)]} of the undefined symbols of the objects present."""

    def __init__(self):
        self.source = {}
        self.symbols = {}
        # {object: (source, [(raw, demangled)])} of every object present.
        self.every = {}


def findings(rows, source_root, build_root, classify=None, exempt=frozenset(), sources=None,
             objects=None):
    """{(source, entry): [(object, symbol, raw symbol)]} for every object
    outside the exempt sources (none unless given) that imports an entry point
    that classify (entry_of: a file touched by name) names, or (for the
    file check, classify not given) holds an instruction that enters the
    kernel directly; the objects that are missing; and the sources built.
    OBJECTS (an Objects), when given, is filled with what was read."""
    instructions = classify is None
    classify = classify or entry_of
    objects = objects if objects is not None else Objects()
    missing = [r[3] for r in rows if not os.path.exists(r[3])]
    present = [r for r in rows if os.path.exists(r[3])]
    symbols = undefined_symbols([r[3] for r in present])
    found = {}
    built = set()
    for target, srcdir, bindir, obj in present:
        source = source_of(target, srcdir, bindir, obj, source_root, build_root, sources)
        built.add(source)
        objects.every[obj] = (source, symbols[obj])
        if source in exempt:
            continue
        objects.source[obj] = source
        objects.symbols[obj] = symbols[obj]
        bits = 32 if is_32bit(obj) else 64
        for raw, demangled in symbols[obj]:
            private = glibc_private(raw, bits) if instructions else None
            entry = f"{private}@{PRIVATE}" if private else classify(raw, demangled)
            if entry:
                found.setdefault((source, entry), []).append((obj, demangled, raw))
        if instructions:
            for entry in sorted({name for _, _, name in object_uses.system_calls(obj)}):
                found.setdefault((source, entry), []).append((obj, INSTRUCTIONS[entry], entry))
    return found, missing, built


def unreadable_objects(rows, source_root, build_root, sources=None):
    """A failure for each listed object whose uses cannot be read from its
    machine code's relocations (object_uses.unreadable): an object built
    with link-time optimisation (INTERPROCEDURAL_OPTIMIZATION, -flto) holds
    its calls in intermediate code, and would pass whatever it calls."""
    failures = []
    for target, srcdir, bindir, obj in rows:
        if not os.path.exists(obj):
            continue
        why = object_uses.unreadable(obj)
        if why:
            source = source_of(target, srcdir, bindir, obj, source_root, build_root, sources)
            advice = ("; build product targets without link-time optimisation "
                      "(no INTERPROCEDURAL_OPTIMIZATION, no -flto)" if "link-time optimisation" in why
                      else "; put code and data only where the compiler does (no section attribute, "
                      "no .section or .pushsection in assembly)")
            failures.append(f"{obj} ({source}, target {target}): the check cannot read its uses: "
                            f"{why}{advice}")
    return failures


def uses_text(sites):
    """'2 uses (site, site)' for a message."""
    return f"{len(sites)} use{'s' if len(sites) != 1 else ''} ({', '.join(sorted(sites))})"


def parse_arguments(argv, with_reviewed=True):
    """The arguments, with the source and build folders made absolute."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    if with_reviewed:
        parser.add_argument("--reviewed", required=True)
        parser.add_argument("--imports", default=IMPORTS_LIST)
        parser.add_argument("--linked")
        parser.add_argument("--defined-by", action="append")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args(argv)
    return args, os.path.abspath(args.source_dir), os.path.abspath(args.build_dir)


def found_text(source, key, found, wrappers):
    """What a finding is, for its message."""
    if key.startswith("&"):
        return f"the address of {key[1:]} taken"
    for (s, e), where in found.items():
        if (s, e) == (source, key) and key not in wrappers.raw.values():
            return where[0][1]
    carried = sorted({(c[1], k) for c in wrappers.carriers.values() if c[0] == key for k in c[2]})
    return (f"a call of the product function {key}, which carries "
            f"{', '.join(f'{k} in {s}' for s, k in carried)}: review each call, or mark it "
            f"'{CLOSED}' where it acts only on names it does not take from its callers")


# Parameters that carry names from a caller: a vector of strings as main's
# argv (char**, char const**, char* const*...), and a std::filesystem path.
NAME_PARAMETER = re.compile(r"\b(?:char|wchar_t|char8_t|char16_t|char32_t)(?: const)?\*(?: const)?\*|"
                            r"\bfilesystem::(?:__cxx11::)?path\b")


def parameters(raw):
    """The parameter list of a C++ function from its mangled name (the text
    between the outer parentheses of its full demangled name), or None for
    a name that carries no types (a C function)."""
    if not raw.startswith("_Z"):
        return None
    text = subprocess.run(["c++filt"], input=raw + "\n", check=True, capture_output=True,
                          text=True).stdout.strip()
    text = re.sub(r"( const| volatile|&|&&)+$", "", text)
    if not text.endswith(")"):
        return None
    depth = 0
    for k in range(len(text) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(text[k], 0)
        if depth == 0:
            return text[k + 1:-1]
    return None


def closed_taking_names(reviewed, wrappers, path):
    """Failures for each 'closed' line whose function takes names from its
    callers by its very parameters (NAME_PARAMETER: main's argv, a path):
    such a function hands its callers' names on, so each call of it is to
    be reviewed ('wrapper').  The parameters are read from the mangled name
    of a C++ function; a C function's name carries no types, and a name
    inside a text parameter or a structure cannot be told from its type."""
    failures = []
    for source, entry, counts, _, number in reviewed:
        if counts != CLOSED:
            continue
        for raw, carrier in sorted(wrappers.carriers.items()):
            if (carrier[1], carrier[0]) != (source, entry):
                continue
            params = parameters(raw)
            if params is not None and NAME_PARAMETER.search(params):
                failures.append(f"{path}:{number}: {source} {entry} closed: its parameters ({params}) take "
                                f"names from its callers; mark it '{WRAPPER}' and review each call of it")
                break
    return failures


# Program header types and segment flags (elf.h).
PT_LOAD, PT_GNU_STACK = 1, 0x6474E551
PF_X, PF_W, PF_R = 1, 2, 4


def _segment_text(flags):
    """'RW', 'RWE'... of a segment's flags, as readelf shows them."""
    return "".join(c for c, bit in (("R", PF_R), ("W", PF_W), ("E", PF_X)) if flags & bit) or "none"


def segments(path):
    """[(type, flags, index)] of the program headers of the ELF file PATH."""
    with open(path, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF" or head[4] not in (1, 2) or head[5] not in (1, 2):
            raise ValueError("not an ELF file")
        end = "<" if head[5] == 1 else ">"
        if head[4] == 2:
            phoff, = struct.unpack_from(end + "Q", head, 32)
            phentsize, phnum = struct.unpack_from(end + "HH", head, 54)
        else:
            phoff, = struct.unpack_from(end + "I", head, 28)
            phentsize, phnum = struct.unpack_from(end + "HH", head, 42)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    if phnum == 0 or len(table) < phentsize * phnum:
        raise ValueError("it has no complete program header table")
    found = []
    for k in range(phnum):
        # p_flags is the second word in a 64-bit header, the seventh in a 32-bit one.
        typ, = struct.unpack_from(end + "I", table, k * phentsize)
        at = 4 if head[4] == 2 else 24
        flags, = struct.unpack_from(end + "I", table, k * phentsize + at)
        found.append((typ, flags, k))
    return found


def executable_memory(list_file, products):
    """Failures for each program and shared library of the build's list of
    them (target, built by default, file) that a product target of PRODUCTS
    makes and that asks the loader for memory both writable and executable:
    an executable stack (PT_GNU_STACK with PF_X, or no PT_GNU_STACK, which
    the loader takes as an executable stack), or a loaded segment both
    writable and executable (text and data in one segment).  Bytes that the
    program writes there at run time run with no import, relocation or
    instruction in any object for the check to read; the link options that
    ask for it (-z execstack, -N, --omagic) are refused by the configure,
    and this reads what the link made, whatever asked for it."""
    failures = []
    with open(list_file, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    for row in rows:
        if len(row) != 3 or row[0] not in products or not row[2]:
            continue
        target, built, path = row
        if not os.path.exists(path):
            if built == "1":
                failures.append(f"{path} (target {target}): missing (build first)")
            continue
        try:
            headers = segments(path)
        except (OSError, ValueError, struct.error) as e:
            failures.append(f"{path} (target {target}): the check cannot read its program headers: {e}")
            continue
        stacks = [flags for typ, flags, _ in headers if typ == PT_GNU_STACK]
        if not stacks:
            failures.append(f"{path} (target {target}): it has no PT_GNU_STACK header, so the loader "
                            "makes its stack executable; link it as the build links (no -z execstack, "
                            "every object with a non-executable .note.GNU-stack)")
        elif any(flags & PF_X for flags in stacks):
            failures.append(f"{path} (target {target}): its stack is executable (PT_GNU_STACK "
                            f"{_segment_text(stacks[0])}); link it without -z execstack, from objects "
                            "that ask for no executable stack")
        for typ, flags, index in headers:
            if typ == PT_LOAD and flags & PF_W and flags & PF_X:
                failures.append(f"{path} (target {target}): its loaded segment {index} is both writable "
                                f"and executable (PT_LOAD {_segment_text(flags)}); link it without -N or "
                                "--omagic, and put no writable data in an executable section")
    return failures


def main(argv):
    args, source_root, build_root = parse_arguments(argv)
    use_imports(args.imports)
    linked_failures = use_linked(args.linked) if args.linked else []
    if not args.linked:
        _other.clear()
    rows = read_objects(args.objects)
    unbuilt = read_unbuilt(args.objects, source_root)
    sources = read_sources(args.objects)
    reviewed = read_reviewed(args.reviewed)
    objects = Objects()
    found, missing, built = findings(rows, source_root, build_root, sources=sources, objects=objects)
    failures = [f"{obj}: missing (build first)" for obj in missing]
    if not rows:
        failures.append(f"{args.objects}: lists no object")
    failures += unreadable_objects(rows, source_root, build_root, sources)
    failures += linked_failures
    if args.linked:
        failures += executable_memory(args.linked, {r[0] for r in rows})
    failures += unreviewed_imports(objects)
    failures += entry_marked_none()
    definers = [r[3] for r in rows]
    for listed in args.defined_by or []:
        definers += [r[3] for r in read_objects(listed)]
    failures += undefined_elsewhere(objects, definers)
    allowed = {(s, e): (c, n) for s, e, c, _, n in reviewed if not isinstance(c, str)}
    closed = {(s, e) for s, e, c, _, _ in reviewed if c == CLOSED}
    declared = {(s, e) for s, e, c, _, _ in reviewed if c == WRAPPER}
    wrappers = Wrappers()
    used = {key: objs for key, objs in wrapper_uses(found, objects, closed, wrappers, declared).items()
            if any(objs.values())}
    # An entry point that an object imports but in which no use is counted
    # is reached in a way the check cannot read: it fails, reviewed or not.
    for (source, entry), where in sorted(found.items()):
        for obj in sorted({w[0] for w in where if w[1] not in (f"a call of {entry}", OWN_SERVICE.format(entry))}):
            if not any(used.get((source, key), {}).get(obj) for key in (entry, "&" + entry)):
                failures.append(f"{source}: {entry} is imported by {os.path.basename(obj)} but no use "
                                "of it is found: the check cannot read how it is reached; call it "
                                "plainly from code, or not at all")
    for (source, key), objs in sorted(used.items()):
        if key.lstrip("&").endswith("@" + PRIVATE):
            sites = max(objs.values(), key=len)
            failures.append(f"{source}: {key} (the C library's private {key.lstrip('&').split('@')[0]}) "
                            f"imported: {uses_text(sites)}; no product object may bind to a "
                            f"{PRIVATE} symbol, reviewed or not")
            continue
        if (source, key) not in allowed:
            sites = max(objs.values(), key=len)
            failures.append(f"{source}: {key} ({found_text(source, key, found, wrappers)}) outside the "
                            f"safe open and the reviewed list: {uses_text(sites)}")
            continue
        counts, number = allowed[(source, key)]
        shown = set()
        for obj, sites in sorted(objs.items()):
            bits = 32 if is_32bit(obj) else 64
            calls = counts[1] if bits == 32 else counts[0]
            text = uses_text(sites)
            if len(sites) != calls and text not in shown:
                shown.add(text)
                where = f" in {os.path.basename(obj)} ({bits}-bit)" if len(objs) > 1 else ""
                failures.append(f"{args.reviewed}:{number}: {source} {key}: {text}{where}, "
                                f"{calls} reviewed; review each use and set the count")
    failures += closed_taking_names(reviewed, wrappers, args.reviewed)
    for source, entry, counts, _, number in reviewed:
        if counts in (CLOSED, WRAPPER):
            if not any((c[1], c[0]) == (source, entry) for c in wrappers.carriers.values()) and \
                    (source in built or source not in unbuilt):
                failures.append(f"{args.reviewed}:{number}: {source} {entry} {counts}: no function of "
                                "that name in that source carries a use; remove it")
        elif stale(source, entry, used, built, unbuilt):
            failures.append(f"{args.reviewed}:{number}: {source} {entry} matches no object; "
                            "remove it")
    print(f"Checked {len(rows) - len(missing)} product objects.")
    print("Reviewed entries:")
    for source, entry, calls, reason, _ in reviewed:
        print(f"  {source} {entry} ({calls_text(calls)}): {reason}")
    if failures:
        print("Files opened, created, removed, renamed or changed by name outside the safe open "
              "(open in a folder as vetted with the ossSafe...Vetted or ossSafe...At opens, remove with "
              "ossSafeRemoveVetted or ossSafeRemoveAt, and review each use with where its name comes from):")
        for f in failures:
            print("  " + f)
        return 1
    print("No file opened or changed by name outside the safe open and the reviewed list.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
