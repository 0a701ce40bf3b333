#!/usr/bin/env python3
"""Test of the build tree's run paths: no program or shared library that the
build makes has a run path (DT_RUNPATH or DT_RPATH) entry that is empty or
relative.  The loader reads an empty entry as the current folder and a
relative one from it, so a program of the build tree started in a folder
that others may write (an apply path, a test's folder) would load a library
of theirs, before main, with the rights of whoever runs it.  An entry is an
absolute folder, $ORIGIN or $ORIGIN/...

The files are those of the list that the build writes
(zur_write_linked_files): every program and shared library of the tree,
product and test alike; one built by default that is missing fails (build
first), one left out of the default build is read where it was built.

Usage: run_paths.py --files LIST
"""
import argparse
import struct
import sys

DT_NULL, DT_STRTAB, DT_RPATH, DT_RUNPATH = 0, 5, 15, 29
PT_LOAD, PT_DYNAMIC = 1, 2


def run_paths(path):
    """[(tag name, run path string)] of the ELF file PATH's dynamic section."""
    with open(path, "rb") as f:
        d = f.read()
    if d[:4] != b"\x7fELF":
        raise ValueError("not an ELF file")
    is64 = d[4] == 2
    end = "<" if d[5] == 1 else ">"
    if is64:
        phoff, = struct.unpack_from(end + "Q", d, 32)
        phentsize, phnum = struct.unpack_from(end + "HH", d, 54)
        phfmt, dynfmt, dynsize = end + "IIQQQQQQ", end + "qQ", 16
    else:
        phoff, = struct.unpack_from(end + "I", d, 28)
        phentsize, phnum = struct.unpack_from(end + "HH", d, 42)
        phfmt, dynfmt, dynsize = end + "IIIIIIII", end + "iI", 8
    loads, dynamic = [], None
    for k in range(phnum):
        ph = struct.unpack_from(phfmt, d, phoff + k * phentsize)
        if is64:
            typ, offset, vaddr, filesz = ph[0], ph[2], ph[3], ph[5]
        else:
            typ, offset, vaddr, filesz = ph[0], ph[1], ph[2], ph[4]
        if typ == PT_LOAD:
            loads.append((vaddr, offset, filesz))
        elif typ == PT_DYNAMIC:
            dynamic = (offset, filesz)
    if dynamic is None:
        return []
    entries = []
    for k in range(dynamic[1] // dynsize):
        tag, value = struct.unpack_from(dynfmt, d, dynamic[0] + k * dynsize)
        if tag == DT_NULL:
            break
        entries.append((tag, value))
    strtab = next((v for t, v in entries if t == DT_STRTAB), None)
    if strtab is None:
        return []
    # The string table's address, as a file offset.
    base = next((strtab - vaddr + offset for vaddr, offset, size in loads if vaddr <= strtab < vaddr + size),
                None)
    if base is None:
        raise ValueError("its string table lies in no loaded segment")
    found = []
    for tag, value in entries:
        if tag in (DT_RPATH, DT_RUNPATH):
            at = base + value
            text = d[at:d.index(b"\0", at)].decode("utf-8", "replace")
            found.append(("RUNPATH" if tag == DT_RUNPATH else "RPATH", text))
    return found


def bad_entries(text):
    """The entries of a run path string that are empty or relative."""
    return [e for e in text.split(":")
            if not (e.startswith("/") or e in ("$ORIGIN", "${ORIGIN}") or
                    e.startswith(("$ORIGIN/", "${ORIGIN}/")))]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", required=True)
    args = parser.parse_args(argv)
    failures = []
    checked = 0
    with open(args.files, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for target, built, path in rows:
        try:
            found = run_paths(path)
        except FileNotFoundError:
            if built == "1":
                failures.append(f"{path} (target {target}): missing (build first)")
            continue
        except ValueError as e:
            failures.append(f"{path} (target {target}): {e}")
            continue
        checked += 1
        for tag, text in found:
            bad = bad_entries(text)
            if bad:
                what = ", ".join("an empty entry" if not e else f"the relative entry '{e}'"
                                 for e in dict.fromkeys(bad))
                failures.append(f"{path} (target {target}): its {tag} [{text}] has {what}")
    print(f"Checked the run paths of {checked} programs and libraries.")
    if not rows:
        failures.append(f"{args.files}: lists no file")
    if failures:
        print("Run path entries that the loader reads from the current folder:")
        for line in failures:
            print("  " + line)
        return 1
    print("Every run path entry is an absolute folder or $ORIGIN-based.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
