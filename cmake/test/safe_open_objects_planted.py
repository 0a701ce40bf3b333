#!/usr/bin/env python3
"""Test of the object check (safe_open_objects.py): it must flag every
spelling of a file opened, created, removed or changed by name, and every
call beyond the number reviewed.

Each object under cmake/test/data/object_check/ is compiled by the build
from a source with one planted spelling (the control source with none).

Without --case (CTest SafeOpen.ObjectCheckFindsPlantedSpellings), the check
runs over them with an empty reviewed list; each source must be flagged with
the entry point of the table below and nothing else, the control must not be
flagged, and the check's own run must fail naming each planted source.  With
every finding reviewed (with its number of calls) the run passes; a reviewed
entry that matches nothing, or a listed object that was not built, fails it.

With --case NAME (CTest SafeOpen.ObjectCheckFails.NAME), one case of CASES
below: the check must fail on it, naming what changed, and pass once it is
reviewed.  The cases that add a call to a reviewed product source run the
check over the product objects (--product-objects) and the reviewed list
(--reviewed) with the planted object counted as one more object of that
source.

Usage: safe_open_objects_planted.py --objects LIST --source-dir DIR --build-dir DIR
           [--case NAME --product-objects LIST --reviewed FILE --inventory FILE]
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decoder_objects  # noqa: E402
import safe_open_objects  # noqa: E402

FOLDER = "cmake/test/data/object_check/"

# (planted source, entries the check must name for it: a pattern each)
PLANTED = [
    ("fs_copy_file.cpp", [r"std::filesystem::copy_file"]),
    ("fs_remove.cpp", [r"std::filesystem::remove"]),
    ("fs_rename.cpp", [r"std::filesystem::rename"]),
    ("open_void_cast.cpp", [r"open"]),
    ("open_int_cast.cpp", [r"open"]),
    ("open_in_sum.cpp", [r"open"]),
    ("open_in_macro.cpp", [r"open"]),
    ("fopen_later_literal.cpp", [r"fopen(64)?"]),
    ("filebuf_open.cpp", [r"std::basic_filebuf<char>::open"]),
    # The stream's constructor may be inlined into the buffer's open.
    ("basic_ofstream.cpp", [r"std::basic_(ofstream|filebuf)<char>::(basic_ofstream|open)"]),
    ("wofstream.cpp", [r"std::basic_(ofstream|filebuf)<wchar_t>::(basic_ofstream|open)"]),
    ("ifstream.cpp", [r"std::basic_(ifstream|filebuf)<char>::(basic_ifstream|open)"]),
    ("mkfifo.cpp", [r"mkfifo"]),
    ("mkdir.cpp", [r"mkdir"]),
    ("truncate.cpp", [r"truncate(64)?"]),
    ("chmod.cpp", [r"chmod"]),
    ("symlink.cpp", [r"symlink"]),
    ("link.cpp", [r"link"]),
    ("unlink.cpp", [r"unlink"]),
    ("std_rename.cpp", [r"rename"]),
    ("sqlite3_open_v2.cpp", [r"sqlite3_open_v2"]),
    ("two_sqlite3_open_v2.cpp", [r"sqlite3_open_v2"]),
    ("added_sqlite3_open_v2.cpp", [r"sqlite3_open_v2"]),
    ("added_fopen_write.cpp", [r"fopen(64)?"]),
    ("syscall_open.cpp", [r"syscall"]),
    ("dlopen.cpp", [r"dlopen"]),
    ("opendir.cpp", [r"opendir"]),
    ("execv.cpp", [r"execv"]),
    ("execve.cpp", [r"execve"]),
    ("popen.cpp", [r"popen"]),
    ("posix_spawn.cpp", [r"posix_spawn"]),
    ("shm_open.cpp", [r"shm_open"]),
    ("sem_open.cpp", [r"sem_open"]),
    ("bind_unix.cpp", [r"bind"]),
    ("oss_file_rename.cpp", [r"ossFileRename"]),
    ("oss_file_delete.cpp", [r"ossFileDelete"]),
    ("oss_file_set_permissions.cpp", [r"ossFileSetPermissions"]),
    ("oss_file_set_ownership.cpp", [r"ossFileSetOwnership"]),
    ("osshfile_open.cpp", [r"OSSHFile::open"]),
    ("control.cpp", []),
]

# Planted objects that each stand for one added entry point: the check over
# that object alone fails naming it, and passes with its one call reviewed.
ENTRY_CASES = {
    "Dlopen": ("dlopen.cpp", "dlopen"),
    "Opendir": ("opendir.cpp", "opendir"),
    "Execv": ("execv.cpp", "execv"),
    "Execve": ("execve.cpp", "execve"),
    "Popen": ("popen.cpp", "popen"),
    "PosixSpawn": ("posix_spawn.cpp", "posix_spawn"),
    "ShmOpen": ("shm_open.cpp", "shm_open"),
    "SemOpen": ("sem_open.cpp", "sem_open"),
    "UnixBind": ("bind_unix.cpp", "bind"),
    "OssFileRename": ("oss_file_rename.cpp", "ossFileRename"),
    "OssFileDelete": ("oss_file_delete.cpp", "ossFileDelete"),
    "OssFileSetPermissions": ("oss_file_set_permissions.cpp", "ossFileSetPermissions"),
    "OssFileSetOwnership": ("oss_file_set_ownership.cpp", "ossFileSetOwnership"),
    "OSSHFileOpen": ("osshfile_open.cpp", "OSSHFile::open"),
}

# A planted call counted as one more call of a reviewed product source:
# (planted source, product source, entry point).
ADDED_CALL_CASES = {
    "SecondSqliteOpenInConnection": ("added_sqlite3_open_v2.cpp", "platform/libzur/src/Connection.cpp",
                                     "sqlite3_open_v2"),
    "SecondFopenInUserServices": ("added_fopen_write.cpp", "common/zide/Linux/src/ossUserLinux.cpp", "fopen"),
}

# A stale entry that names an existing file which is no product object.
STALE_CASES = {
    "StaleTestSource": "common/zide/Linux/test/ossSafeOpenTest.cpp",
    "StaleHeader": "common/zide/core/src/ossSafeOpen.h",
    "StaleReadme": "README.md",
}


class Run:
    """The planted objects and the runs of the check over them."""

    def __init__(self, args, source_root, build_root):
        self.args = args
        self.source_root = source_root
        self.build_root = build_root
        self.rows = safe_open_objects.read_objects(args.objects)
        self.found, self.missing, _ = safe_open_objects.findings(self.rows, source_root, build_root)

    def check(self, objects, reviewed_text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as reviewed:
            reviewed.write(reviewed_text)
            reviewed.flush()
            return safe_open_objects.run_quietly(safe_open_objects.main, [
                "--objects", objects, "--reviewed", reviewed.name,
                "--source-dir", self.source_root, "--build-dir", self.build_root])

    def every(self, found=None):
        """A reviewed list naming each finding with its number of calls."""
        found = self.found if found is None else found
        return "".join(f"{s} {e} {len(safe_open_objects.call_sites(w))} planted\n"
                       for (s, e), w in sorted(found.items()))

    def rows_of(self, name):
        return [r for r in self.rows if os.path.basename(r[3]).split(".")[0] == name.split(".")[0]]


def write_rows(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def spellings(run):
    """Every planted source flagged with its entry and nothing else; the
    check's run over all of them fails naming each, passes with all
    reviewed, fails on a stale entry and on an object not built."""
    failures = [f"{m}: missing (build first)" for m in run.missing]
    listed = {os.path.basename(r[3]).split(".")[0] for r in run.rows}
    for name, patterns in PLANTED:
        if name.split(".")[0] not in listed:
            failures.append(f"{name}: no object built from it")
            continue
        entries = sorted(e for (s, e) in run.found if s == FOLDER + name)
        print(f"{name}: {', '.join(entries) or '(none)'}")
        unmatched = [e for e in entries if not any(re.fullmatch(p, e) for p in patterns)]
        for p in patterns:
            if not any(re.fullmatch(p, e) for e in entries):
                failures.append(f"{name}: not flagged as {p}")
        if unmatched:
            failures.append(f"{name}: flagged with {unmatched} besides {patterns}")
    stray = {s for (s, _) in run.found} - {FOLDER + name for name, _ in PLANTED}
    failures += [f"{s}: flagged but not in the table" for s in sorted(stray)]

    rc, out = run.check(run.args.objects, "# nothing reviewed\n")
    if rc != 1:
        failures.append(f"the check's run over the planted objects returned {rc}, not 1")
    for name, patterns in PLANTED:
        if patterns and f"{FOLDER}{name}: " not in out:
            failures.append(f"the check's run does not name {name}")

    every = run.every()
    rc, out = run.check(run.args.objects, every)
    if rc != 0:
        failures.append(f"with every finding reviewed the check returned {rc}:\n{out}")
    rc, out = run.check(run.args.objects, every + f"{FOLDER}control.cpp open 1 stale\n")
    if rc != 1 or "control.cpp open matches no object" not in out:
        failures.append("a reviewed entry that matches nothing does not fail the check")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        with open(run.args.objects, encoding="utf-8") as f:
            listing.write(f.read())
        listing.write(f"planted\t{run.source_root}\t{run.build_root}\t{run.build_root}/no-such-object.o\n")
        listing.flush()
        rc, out = run.check(listing.name, every)
    if rc != 1 or "no-such-object.o: missing (build first)" not in out:
        failures.append("an object that was not built does not fail the check")
    return failures


def entry_case(run, name):
    """One added entry point: flagged over its object alone with nothing
    reviewed, passing with its one call reviewed."""
    planted, entry = ENTRY_CASES[name]
    rows = run.rows_of(planted)
    if not rows:
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        rc, out = run.check(objects, "# nothing reviewed\n")
        print(out)
        if rc != 1 or f"{FOLDER}{planted}: {entry} (" not in out:
            failures.append(f"{planted}: the check returned {rc} without naming {entry}")
        rc, out = run.check(objects, f"{FOLDER}{planted} {entry} 1 reviewed\n")
        if rc != 0:
            failures.append(f"{planted}: with its one call of {entry} reviewed the check returned {rc}:\n{out}")
    return failures


def added_call_case(run, name):
    """One more call of a reviewed entry point in a reviewed product source:
    the product objects with the planted object counted as one more object
    of that source fail the real reviewed list, naming the source, the entry
    point and both counts; without it that line is not there."""
    planted, source, entry = ADDED_CALL_CASES[name]
    args = run.args
    if not (args.product_objects and args.reviewed):
        return ["--product-objects and --reviewed are needed"]
    product = safe_open_objects.read_objects(args.product_objects)
    own = [r for r in product
           if safe_open_objects.source_of(*r, run.source_root, run.build_root) == source]
    rows = run.rows_of(planted)
    if not own or not rows:
        return [f"no object of {source}" if not own else f"{planted}: no object built from it"]
    reviewed = safe_open_objects.read_reviewed(args.reviewed)
    calls = [c for s, e, c, _, _ in reviewed if (s, e) == (source, entry)]
    if len(calls) != 1:
        return [f"{args.reviewed} reviews {source} {entry} {len(calls)} times, not once"]
    failures = []
    want = re.compile(re.escape(f"{source} {entry}: {calls[0] + 1} call sites (") + r"[^)]*" +
                      re.escape(os.path.basename(planted)) + r":\d+[^)]*" +
                      re.escape(f"), {calls[0]} reviewed"))
    with tempfile.TemporaryDirectory() as tmp:
        # The planted object as another object of the source's target, at the
        # place the target's objects have below its build folder.
        target, srcdir, bindir, obj = own[0]
        marker = os.path.join(bindir, "CMakeFiles", target + ".dir") + os.sep
        copy = os.path.join(tmp, "CMakeFiles", target + ".dir", obj[len(marker):])
        os.makedirs(os.path.dirname(copy))
        shutil.copyfile(rows[0][3], copy)
        objects = os.path.join(tmp, "objects.txt")
        shutil.copyfile(args.product_objects, objects)
        with open(objects, "a", encoding="utf-8") as f:
            f.write("\t".join((target, srcdir, tmp, copy)) + "\n")
        rc, out = safe_open_objects.run_quietly(safe_open_objects.main, [
            "--objects", objects, "--reviewed", args.reviewed,
            "--source-dir", run.source_root, "--build-dir", run.build_root])
        print(out)
        if rc != 1 or not want.search(out):
            failures.append(f"the added call in {source} does not fail the check with "
                            f"{want.pattern}")
    rc, out = safe_open_objects.run_quietly(safe_open_objects.main, [
        "--objects", args.product_objects, "--reviewed", args.reviewed,
        "--source-dir", run.source_root, "--build-dir", run.build_root])
    if f"{source} {entry}: " in out:
        failures.append(f"without the added call the check still names {source} {entry}:\n{out}")
    return failures


def second_call_case(run):
    """Two calls of one entry point in one source: one reviewed fails, naming
    both lines; two reviewed pass."""
    planted = "two_sqlite3_open_v2.cpp"
    rows = run.rows_of(planted)
    if not rows:
        return [f"{planted}: no object built from it"]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        objects = os.path.join(tmp, "objects.txt")
        write_rows(objects, rows)
        rc, out = run.check(objects, f"{FOLDER}{planted} sqlite3_open_v2 1 one call reviewed\n")
        print(out)
        if rc != 1 or not re.search(r"sqlite3_open_v2: 2 call sites \(two_sqlite3_open_v2\.cpp:\d+, "
                                    r"two_sqlite3_open_v2\.cpp:\d+\), 1 reviewed", out):
            failures.append(f"a second call with one reviewed does not fail the check ({rc})")
        rc, out = run.check(objects, f"{FOLDER}{planted} sqlite3_open_v2 2 both calls reviewed\n")
        if rc != 0:
            failures.append(f"with both calls reviewed the check returned {rc}:\n{out}")
    return failures


def stale_case(run, name):
    """A reviewed entry, and a decoder inventory entry, naming an existing
    file that is no product object fail their checks; the same entry for a
    product source that the build lists as not built passes."""
    named = STALE_CASES[name]
    if not os.path.exists(os.path.join(run.source_root, named)):
        return [f"{named} is not there"]
    failures = []
    every = run.every()
    rc, out = run.check(run.args.objects, every + f"{named} open 1 stale\n")
    print(out)
    if rc != 1 or f"{named} open matches no object" not in out:
        failures.append(f"a reviewed entry naming {named} does not fail the check")
    with tempfile.TemporaryDirectory() as tmp:
        inventory = os.path.join(tmp, "inventory.txt")
        with open(inventory, "w", encoding="utf-8") as f:
            f.write(f"{named} read - stale\n")
        rc, out = safe_open_objects.run_quietly(decoder_objects.main, [
            "--objects", run.args.objects, "--inventory", inventory,
            "--source-dir", run.source_root, "--build-dir", run.build_root])
        print(out)
        if rc != 1 or f"{named} read matches no object" not in out:
            failures.append(f"a decoder inventory entry naming {named} does not fail that check")
        # Listed by the build as a product source it does not build: kept.
        objects = os.path.join(tmp, "objects.txt")
        shutil.copyfile(run.args.objects, objects)
        with open(objects, "a", encoding="utf-8") as f:
            f.write(f"<unbuilt>\t{run.source_root}\t-\t{os.path.join(run.source_root, named)}\n")
        rc, out = run.check(objects, every + f"{named} open 1 not built here\n")
        if rc != 0:
            failures.append(f"an entry of a source the build lists as not built fails the check:\n{out}")
    return failures


def cases():
    table = {name: (lambda run, n=name: entry_case(run, n)) for name in ENTRY_CASES}
    table.update({name: (lambda run, n=name: added_call_case(run, n)) for name in ADDED_CALL_CASES})
    table.update({name: (lambda run, n=name: stale_case(run, n)) for name in STALE_CASES})
    table["SecondCallInOneSource"] = second_call_case
    return table


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--case")
    parser.add_argument("--product-objects")
    parser.add_argument("--reviewed")
    parser.add_argument("--list-cases", action="store_true")
    args = parser.parse_args(argv)
    if args.list_cases:
        print(";".join(sorted(cases())))
        return 0
    run = Run(args, os.path.abspath(args.source_dir), os.path.abspath(args.build_dir))
    if args.case:
        table = cases()
        if args.case not in table:
            print(f"no case {args.case}; the cases: {', '.join(sorted(table))}")
            return 2
        failures = table[args.case](run)
        if failures:
            print(f"The object check misses the planted case {args.case}:")
            for f in failures:
                print("  " + f)
            return 1
        print(f"The object check fails on the planted case {args.case} and passes it reviewed.")
        return 0
    failures = spellings(run)
    if failures:
        print("The object check misses planted spellings:")
        for f in failures:
            print("  " + f)
        return 1
    print(f"The object check flags all {sum(1 for _, p in PLANTED if p)} planted spellings "
          "and not the control.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
