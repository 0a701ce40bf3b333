#!/usr/bin/env python3
"""Test of the object check's reading of executable memory: programs built
beside the tree, each listed as a product program would be (its objects,
and it as the one linked file), are checked with an empty reviewed list.

  - the control (linked as the build links) passes;
  - one linked with -z execstack fails, naming its file and its stack;
  - a copy of the control whose PT_GNU_STACK header is made a PT_NULL one
    (no stack header: the loader makes the stack executable) fails;
  - one with a loaded segment both writable and executable fails, naming
    the file and the segment (its object's section fails on its own too);
  - a list of imports that reviews mprotect or pkey_mprotect as 'none'
    fails, naming its line;
  - a program that imports pkey_mprotect, not on the list of imports, fails
    with the hint that names both kinds.

Each check's output is compared with the failure lines expected, as text.

Usage: safe_open_memory_planted.py --build-dir DIR --source-dir DIR
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PT_NULL, PT_GNU_STACK = 0, 0x6474E551


def run_check(build, source, name, work, imports=None, linked=None):
    """(exit status, failure lines) of the object check over the planted
    program NAME, with an empty reviewed list."""
    reviewed = os.path.join(work, "reviewed.txt")
    open(reviewed, "w", encoding="utf-8").close()
    command = [sys.executable, os.path.join(HERE, "safe_open_objects.py"),
               "--objects", os.path.join(build, f"{name}.txt"),
               "--linked", linked or os.path.join(build, f"{name}_linked.txt"),
               "--reviewed", reviewed, "--source-dir", source, "--build-dir", build]
    if imports:
        command += ["--imports", imports]
    done = subprocess.run(command, capture_output=True, text=True)
    lines = [line[2:] for line in done.stdout.splitlines() if line.startswith("  ") and
             not line.startswith("    ")]
    # The reviewed entries are printed indented too; with an empty list there are none.
    return done.returncode, lines, done.stdout + done.stderr


def target_file(build, name):
    with open(os.path.join(build, f"{name}_linked.txt"), encoding="utf-8") as f:
        return f.read().split("\t")[2].strip()


def without_stack_header(path, copy):
    """Copies the ELF file PATH to COPY with its PT_GNU_STACK header made
    PT_NULL."""
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o755)
    with open(copy, "r+b") as f:
        head = f.read(64)
        end = "<" if head[5] == 1 else ">"
        if head[4] == 2:
            phoff, = struct.unpack_from(end + "Q", head, 32)
            phentsize, phnum = struct.unpack_from(end + "HH", head, 54)
        else:
            phoff, = struct.unpack_from(end + "I", head, 28)
            phentsize, phnum = struct.unpack_from(end + "HH", head, 42)
        for k in range(phnum):
            f.seek(phoff + k * phentsize)
            typ, = struct.unpack(end + "I", f.read(4))
            if typ == PT_GNU_STACK:
                f.seek(phoff + k * phentsize)
                f.write(struct.pack(end + "I", PT_NULL))
                return
    raise RuntimeError(f"{path} has no PT_GNU_STACK header to remove")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args(argv)
    build, source = os.path.abspath(args.build_dir), os.path.abspath(args.source_dir)
    imports_list = os.path.join(HERE, "library_imports.txt")
    missed = []
    with tempfile.TemporaryDirectory() as work:
        control = target_file(build, "safe_open_planted_stack")
        execstack = target_file(build, "safe_open_planted_execstack")
        writable = target_file(build, "safe_open_planted_writable_code")

        # The copy without a stack header, listed under the control's target.
        bare = os.path.join(work, "no_stack_header")
        without_stack_header(control, bare)
        bare_linked = os.path.join(work, "bare_linked.txt")
        with open(bare_linked, "w", encoding="utf-8") as f:
            f.write(f"safe_open_planted_stack\t1\t{bare}\n")

        # A list of imports that clears the memory functions as 'none'.
        with open(imports_list, encoding="utf-8") as f:
            listed = f.read().split("\n")
        relaxed = [re.sub(r"^(libc\s+(?:mprotect|pkey_mprotect)\s+)entry(\s)", r"\1none\2", line)
                   for line in listed]
        relaxed_path = os.path.join(work, "imports_none.txt")
        with open(relaxed_path, "w", encoding="utf-8") as f:
            f.write("\n".join(relaxed))
        numbers = {m.group(1): k + 1 for k, line in enumerate(relaxed)
                   for m in [re.match(r"libc\s+(mprotect|pkey_mprotect)\s+none\s", line)] if m}
        # A list of imports without pkey_mprotect.
        unlisted_path = os.path.join(work, "imports_without.txt")
        with open(unlisted_path, "w", encoding="utf-8") as f:
            f.write("\n".join(line for line in listed if not re.match(r"libc\s+pkey_mprotect\s", line)))

        src = "cmake/test/data/object_memory/memory_import.cpp"
        hint = (f"pkey_mprotect (libc) is imported by {src} but not reviewed on the list of library imports "
                f"({unlisted_path}): review it there as 'entry' if it opens, makes, removes or changes a "
                "file or folder by a name, loads something by one, makes memory executable, maps or "
                "changes code, or writes another process's memory (each use of it then reviewed here), "
                "and as 'none' only if it does none of those things; imported in memory_import.cpp.o "
                "(64-bit)")
        cases = [
            ("Control", "safe_open_planted_stack", {}, 0, []),
            ("ExecStack", "safe_open_planted_execstack", {}, 1,
             [f"{execstack} (target safe_open_planted_execstack): its stack is executable (PT_GNU_STACK "
              "RWE); link it without -z execstack, from objects that ask for no executable stack"]),
            ("NoStackHeader", "safe_open_planted_stack", {"linked": bare_linked}, 1,
             [f"{bare} (target safe_open_planted_stack): it has no PT_GNU_STACK header, so the loader "
              "makes its stack executable; link it as the build links (no -z execstack, every object "
              "with a non-executable .note.GNU-stack)"]),
            ("WritableCode", "safe_open_planted_writable_code", {}, 1,
             [line for line in
              (f"{writable} (target safe_open_planted_writable_code): its loaded segment {k} is both "
               "writable and executable (PT_LOAD RWE); link it without -N or --omagic, and put no "
               "writable data in an executable section" for k in range(32))]),
            ("MemoryEntryNone", "safe_open_planted_stack", {"imports": relaxed_path}, 1,
             [f"{relaxed_path}:{numbers['mprotect']}: libc mprotect none: mprotect makes memory "
              "executable, maps or changes code, or writes another process's memory: it cannot be "
              "'none'; review it as 'entry'",
              f"{relaxed_path}:{numbers['pkey_mprotect']}: libc pkey_mprotect none: pkey_mprotect makes "
              "memory executable, maps or changes code, or writes another process's memory: it cannot "
              "be 'none'; review it as 'entry'"]),
            ("UnlistedMemoryImport", "safe_open_planted_memory_import", {"imports": unlisted_path}, 1, [hint]),
        ]
        for case, name, options, status, expected in cases:
            rc, lines, output = run_check(build, source, name, work, **options)
            if case == "WritableCode":
                # One segment, whichever its index; the object's own section,
                # which the compiler does not make, fails the check beside it.
                ok = rc == status and len([line for line in lines if line in expected]) == 1
            else:
                ok = rc == status and lines == expected
            print(f"{case}: exit {rc}")
            for line in lines:
                print(f"  {line}")
            if not ok:
                missed.append(case)
                print(f"The object check misses the planted case {case}: expected exit {status} with")
                for line in expected[:1] if case == "WritableCode" else expected:
                    print(f"    {line}")
                print(output)
    if missed:
        print(f"The object check misses the planted case(s) {', '.join(missed)}.")
        return 1
    print("The object check fails on each planted executable memory case and passes the control.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
