#!/usr/bin/env python3
"""Object check: no product object opens, creates, removes, renames or
changes a file by name except the safe open and a reviewed list.

A scan of the source cannot see every spelling of such a call (a cast, a
macro, another stream type, a library's own open).  The compiled object can:
whatever the spelling, a call into the C library, the C++ library or SQLite
leaves an undefined symbol in the object.  This check reads the undefined
symbols of every product object file (nm -u, demangled with c++filt) and
fails on each one that opens, creates, removes, renames or changes a file by
name, unless
  - the object is the safe open's own (ossSafeOpenLinux.cpp, 64-bit and
    32-bit), or
  - the reviewed list names that source and that entry point with the
    number of its call sites, and a reason.
The list reviews calls, not names: the call sites of an entry point in a
source are counted from the object's relocations, each placed at its source
line by the object's debug information (the 64-bit and 32-bit objects of a
source, and every copy the compiler inlined, count a source line once), so a
new call of a reviewed name in a reviewed source fails the check until the
list's count is raised and the reason covers it.  The failure names the
source, the entry point, the count found with each call site's line, and the
count reviewed.  Besides the C library's, C++ library's and SQLite's entry
points, the services' own functions that act on a name their caller gives
(ossFileRename, ossFileDelete, ossFileSetPermissions, ossFileSetOwnership,
OSSHFile::open) are entry points: each product call of them is reviewed.
An entry of the reviewed list that matches no object fails the check too, so
that the list stays true, whatever file it names (a test source, a header, a
text); only a product source that this configuration does not build (listed
as such by the build) is exempt.

Which objects are product objects is decided by the build
(cmake/ZurProductObjects.cmake) and handed over as a list file.  The check
reads the objects of the last build: an object in the list that is missing
fails it (build first; the test command builds everything before the tests).

Usage:
  safe_open_objects.py --objects LIST --reviewed FILE --source-dir DIR --build-dir DIR

The reviewed list has one line per source and entry point:
  SOURCE  ENTRY  CALLS  REASON...
SOURCE is the source file relative to the source folder, ENTRY the entry
point as this check names it (printed for each finding), CALLS the number of
its call sites in that source, REASON the rest of the line.  Blank lines and
lines starting with '#' are ignored.
"""
import argparse
import contextlib
import io
import os
import re
import subprocess
import sys

# The safe open itself: the one place that opens files by raw system calls
# on purpose.
SAFE_OPEN_SOURCES = {"common/zide/Linux/src/ossSafeOpenLinux.cpp"}

# C library and SQLite entry points that open, create, remove, rename or
# change a file by name (the _2 forms are the fortified opens, the __x forms
# the older C library's mknod).  syscall() can do any of these.
C_ENTRIES = {
    "open", "open64", "__open_2", "__open64_2",
    "openat", "openat64", "__openat_2", "__openat64_2",
    "creat", "creat64",
    "fopen", "fopen64", "freopen", "freopen64",
    "mkdir", "mkdirat",
    "mkfifo", "mkfifoat",
    "mknod", "mknodat", "__xmknod", "__xmknodat",
    "unlink", "unlinkat", "remove", "rmdir",
    "rename", "renameat", "renameat2",
    "truncate", "truncate64",
    "chmod", "fchmodat", "lchmod",
    "chown", "lchown", "fchownat",
    "link", "linkat", "symlink", "symlinkat",
    "utime", "utimes", "lutimes", "utimensat",
    "sqlite3_open", "sqlite3_open16", "sqlite3_open_v2",
    "syscall",
    # Loading, listing, running and naming shared objects by a path or name:
    # a library, a folder's entries, a program, a shell command, a POSIX
    # shared-memory segment, semaphore or message queue, and a socket bound
    # to a name (an AF_UNIX bind makes a file; the symbol cannot tell the
    # family, so every bind is reviewed).
    "dlopen", "dlmopen",
    "opendir", "scandir", "scandir64", "nftw", "nftw64",
    "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe",
    "popen", "system", "posix_spawn", "posix_spawnp",
    "shm_open", "shm_unlink", "sem_open", "sem_unlink", "mq_open", "mq_unlink",
    "bind",
}

# The services' own functions that act on a name their caller gives, matched
# on the demangled name: each product call of them is reviewed as a call of
# the C library's entry points is.  (OSSHFile::open creates only through the
# safe open; an existing file it opens by name like open(2).)
SERVICE_ENTRY = re.compile(r"^(ossFileRename|ossFileDelete|ossFileSetPermissions|ossFileSetOwnership|"
                           r"OSSHFile::open)\(")

# C++ library entry points, matched on the demangled name.  The file
# streams: every open and every constructor that takes a name (the default,
# move and copy constructors open nothing), for any character type.
STREAMS = r"(?:basic_filebuf|basic_ifstream|basic_ofstream|basic_fstream|__basic_file)"
STREAM_OPEN = re.compile(r"^std::(?:__cxx11::)?(" + STREAMS + r")<(\w+)[^()]*>::open\(")
STREAM_CTOR = re.compile(r"^std::(?:__cxx11::)?(" + STREAMS + r")<(\w+)[^()]*>::\1\((.+)\)$")
NAME_ARGUMENT = re.compile(r"\bchar const\*|\bwchar_t const\*|basic_string|filesystem::(?:__cxx11::)?path")
# std::filesystem: the operations that create, remove, rename or change.
FILESYSTEM = re.compile(
    r"^std::(?:experimental::)?filesystem::(?:__cxx11::|v1::)?"
    r"(copy|copy_file|copy_symlink|create_directory|create_directories|create_directory_symlink|"
    r"create_hard_link|create_symlink|remove|remove_all|rename|resize_file|permissions|"
    r"last_write_time)\((.*)\)$")


def entry_of(raw, demangled):
    """The entry point a symbol stands for, or None when it touches no file
    by name."""
    if raw in C_ENTRIES:
        return raw
    m = SERVICE_ENTRY.match(demangled)
    if m:
        return m.group(1)
    m = STREAM_OPEN.match(demangled)
    if m:
        return f"std::{m.group(1)}<{m.group(2)}>::open"
    m = STREAM_CTOR.match(demangled)
    if m and NAME_ARGUMENT.search(m.group(3)) and "&&" not in m.group(3):
        return f"std::{m.group(1)}<{m.group(2)}>::{m.group(1)}"
    m = FILESYSTEM.match(demangled)
    if m:
        # last_write_time only changes a file when it is given a time.
        if m.group(1) == "last_write_time" and "time_point" not in m.group(2):
            return None
        return f"std::filesystem::{m.group(1)}"
    return None


# The target field of a line of the objects list that names a product
# source this configuration does not build (its target is left out of the
# default build: the 32-bit parts where 32-bit programs cannot be built).
UNBUILT = "<unbuilt>"


def read_objects(list_file):
    """(target, source folder, build folder, object) for each listed object."""
    rows = []
    with open(list_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 4 and parts[3] and parts[0] != UNBUILT:
                rows.append(tuple(parts))
    return rows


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


def call_sites(where):
    """The call sites of one entry point in one source: {site: objects}, a
    site being 'file:line' of the call (innermost: an inlined copy counts at
    the line written), or 'section+offset' where the object has no line for
    it.  where: [(object, demangled, raw symbol)]."""
    wanted = {}
    for obj, _, raw in where:
        wanted.setdefault(obj, set()).add(raw)
    sites = {}
    for obj, raws in sorted(wanted.items()):
        out = subprocess.run(["readelf", "-rW", obj], check=True, capture_output=True,
                             text=True).stdout
        offsets = {}
        section = None
        for line in out.splitlines():
            m = re.match(r"^Relocation section '\.rela?(\.[^']*)'", line)
            if m:
                section = m.group(1)
                continue
            fields = line.split()
            if section is None or len(fields) < 5 or section.startswith((".debug", ".eh_frame")):
                continue
            if any(f in raws for f in fields[4:]):
                offsets.setdefault(section, []).append(fields[0])
        for section, offs in sorted(offsets.items()):
            lines = subprocess.run(["addr2line", "-e", obj, "-j", section] + ["0x" + o for o in offs],
                                   check=True, capture_output=True, text=True).stdout.splitlines()
            for k, off in enumerate(offs):
                text = lines[k].split(" (discriminator")[0].strip() if k < len(lines) else "??:0"
                path, _, number = text.rpartition(":")
                if path in ("", "??") or number in ("", "0", "?"):
                    site = f"{section}+0x{int(off, 16):x}"
                else:
                    site = f"{os.path.basename(path)}:{number}"
                sites.setdefault(site, set()).add(obj)
    return sites


def source_of(target, srcdir, bindir, obj, source_root, build_root):
    """The source an object was compiled from, relative to the source folder
    (or '<build>/...' for a source generated into the build folder)."""
    marker = os.path.join(bindir, "CMakeFiles", target + ".dir") + os.sep
    rel = obj[len(marker):] if obj.startswith(marker) else os.path.basename(obj)
    rel = re.sub(r"\.o(bj)?$", "", rel)
    rel = "/".join(".." if part == "__" else part for part in rel.split("/"))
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
    """[(source, entry, calls, reason, line number)]"""
    entries = read_list(path, ["SOURCE", "ENTRY", "CALLS", "REASON"])
    for source, entry, calls, _, number in entries:
        if not calls.isdigit() or int(calls) < 1:
            raise SystemExit(f"{path}:{number}: {source} {entry}: CALLS must be a number of call "
                             f"sites (1 or more), not {calls}")
    return [(s, e, int(c), r, n) for s, e, c, r, n in entries]


def run_quietly(main, argv):
    """(return code, printed text) of main(argv) with its output captured."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        rc = main(argv)
    return rc, out.getvalue()


def findings(rows, source_root, build_root, classify=None, exempt=SAFE_OPEN_SOURCES):
    """{(source, entry): [(object, symbol)]} for every object outside the
    exempt sources (the safe open's) that imports an entry point that
    classify (entry_of: a file touched by name) names; and the objects that
    are missing."""
    classify = classify or entry_of
    missing = [r[3] for r in rows if not os.path.exists(r[3])]
    present = [r for r in rows if os.path.exists(r[3])]
    symbols = undefined_symbols([r[3] for r in present])
    found = {}
    built = set()
    for target, srcdir, bindir, obj in present:
        source = source_of(target, srcdir, bindir, obj, source_root, build_root)
        built.add(source)
        if source in exempt:
            continue
        for raw, demangled in symbols[obj]:
            entry = classify(raw, demangled)
            if entry:
                found.setdefault((source, entry), []).append((obj, demangled, raw))
    return found, missing, built


def parse_arguments(argv, with_reviewed=True):
    """The arguments, with the source and build folders made absolute."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    if with_reviewed:
        parser.add_argument("--reviewed", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args(argv)
    return args, os.path.abspath(args.source_dir), os.path.abspath(args.build_dir)


def main(argv):
    args, source_root, build_root = parse_arguments(argv)
    rows = read_objects(args.objects)
    unbuilt = read_unbuilt(args.objects, source_root)
    reviewed = read_reviewed(args.reviewed)
    found, missing, built = findings(rows, source_root, build_root)
    failures = [f"{obj}: missing (build first)" for obj in missing]
    if not rows:
        failures.append(f"{args.objects}: lists no object")
    allowed = {(s, e): (c, n) for s, e, c, _, n in reviewed}
    for (source, entry), where in sorted(found.items()):
        if (source, entry) not in allowed:
            failures.append(f"{source}: {entry} ({where[0][1]}) outside the safe open and the "
                            "reviewed list")
            continue
        calls, number = allowed[(source, entry)]
        sites = call_sites(where)
        if len(sites) != calls:
            failures.append(f"{args.reviewed}:{number}: {source} {entry}: {len(sites)} call "
                            f"site{'s' if len(sites) != 1 else ''} ({', '.join(sorted(sites))}), "
                            f"{calls} reviewed; review each call and set the count")
    for source, entry, _, _, number in reviewed:
        if stale(source, entry, found, built, unbuilt):
            failures.append(f"{args.reviewed}:{number}: {source} {entry} matches no object; "
                            "remove it")
    print(f"Checked {len(rows) - len(missing)} product objects.")
    print("Reviewed entries:")
    for source, entry, calls, reason, _ in reviewed:
        print(f"  {source} {entry} ({calls}): {reason}")
    if failures:
        print("Files opened, created, removed, renamed or changed by name outside the safe open "
              "(use ossSafeOpen, ossSafeFopen or ossSafeRemove, or review the use):")
        for f in failures:
            print("  " + f)
        return 1
    print("No file opened or changed by name outside the safe open and the reviewed list.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
