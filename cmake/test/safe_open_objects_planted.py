#!/usr/bin/env python3
"""Test of the object check (safe_open_objects.py): it must flag every
spelling of a file opened, created, removed or changed by name.

Each object under cmake/test/data/object_check/ is compiled by the build
from a source with one planted spelling (the control source with none).  The
check runs over them with an empty reviewed list; each source must be
flagged with the entry point of the table below and nothing else, the
control must not be flagged, and the check's own run must fail naming each
planted source.  With every finding reviewed the run passes; a reviewed
entry that matches nothing, or a listed object that was not built, fails it.

Usage: safe_open_objects_planted.py --objects LIST --source-dir DIR --build-dir DIR
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
    ("syscall_open.cpp", [r"syscall"]),
    ("control.cpp", []),
]


def main(argv):
    args, source_root, build_root = safe_open_objects.parse_arguments(argv, with_reviewed=False)
    rows = safe_open_objects.read_objects(args.objects)
    found, missing, _ = safe_open_objects.findings(rows, source_root, build_root)
    failures = [f"{m}: missing (build first)" for m in missing]

    listed = {os.path.basename(r[3]).split(".")[0] for r in rows}
    for name, patterns in PLANTED:
        if name.split(".")[0] not in listed:
            failures.append(f"{name}: no object built from it")
            continue
        entries = sorted(e for (s, e) in found if s == FOLDER + name)
        print(f"{name}: {', '.join(entries) or '(none)'}")
        unmatched = [e for e in entries if not any(re.fullmatch(p, e) for p in patterns)]
        for p in patterns:
            if not any(re.fullmatch(p, e) for e in entries):
                failures.append(f"{name}: not flagged as {p}")
        if unmatched:
            failures.append(f"{name}: flagged with {unmatched} besides {patterns}")
    stray = {s for (s, _) in found} - {FOLDER + name for name, _ in PLANTED}
    failures += [f"{s}: flagged but not in the table" for s in sorted(stray)]

    def run_check(objects, reviewed_text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as reviewed:
            reviewed.write(reviewed_text)
            reviewed.flush()
            return safe_open_objects.run_quietly(safe_open_objects.main, [
                "--objects", objects, "--reviewed", reviewed.name,
                "--source-dir", source_root, "--build-dir", build_root])

    # The check's own run over the planted objects fails and names each one.
    rc, out = run_check(args.objects, "# nothing reviewed\n")
    if rc != 1:
        failures.append(f"the check's run over the planted objects returned {rc}, not 1")
    for name, patterns in PLANTED:
        if patterns and f"{FOLDER}{name}: " not in out:
            failures.append(f"the check's run does not name {name}")

    # Reviewing every finding makes it pass; a reviewed entry that matches no
    # object, or an object that was not built, makes it fail.
    every = "".join(f"{s} {e} planted\n" for (s, e) in sorted(found))
    rc, out = run_check(args.objects, every)
    if rc != 0:
        failures.append(f"with every finding reviewed the check returned {rc}:\n{out}")
    rc, out = run_check(args.objects, every + f"{FOLDER}control.cpp open stale\n")
    if rc != 1 or "control.cpp open matches no object" not in out:
        failures.append("a reviewed entry that matches nothing does not fail the check")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        with open(args.objects, encoding="utf-8") as f:
            listing.write(f.read())
        listing.write(f"planted\t{source_root}\t{build_root}\t{build_root}/no-such-object.o\n")
        listing.flush()
        rc, out = run_check(listing.name, every)
    if rc != 1 or "no-such-object.o: missing (build first)" not in out:
        failures.append("an object that was not built does not fail the check")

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
