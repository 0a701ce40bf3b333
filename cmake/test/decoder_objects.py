#!/usr/bin/env python3
"""Decoder check: every product object that takes bytes in from outside the
process is on the inventory of decoders, and every decoder on it has a seed
corpus that the suite replays through its fuzz target.

Bytes come in from outside through a few doors: the C library's reads
(read, pread, fread, fgets, getline, fgetc, fscanf, ...), the System V
message queue and shared memory (msgrcv, shmat), sockets, file mappings, the
C++ library's stream extraction, and the services' own doors built on them
(OSSHIPCQueue::get, OSSHIPCMemory::attach, OSSHFile::read and map,
OSSPrimitiveFileOp's read, ossGetProcLineValue).  Whatever the spelling,
such a call leaves an undefined symbol in the object that makes it, so this
check reads the undefined symbols of every product object (nm -u, demangled;
the list of product objects and the reading are those of the safe-open
check, safe_open_objects.py) and fails on each door that the inventory does
not name for that source.

The inventory (cmake/test/decoder_inventory.txt) has one line per source
and door:
  SOURCE  ENTRY  CORPUS  REASON...
CORPUS is the seed corpus folder (relative to the source folder) of the
fuzz target that reads what comes through that door, or '-' when what comes
in is not outside input (a kernel file, a fixed device, the process's own
pipe to a child it started, ...); REASON says which decoder and input, or
why it is not one.  The check fails when
  - a product object uses a door that the inventory does not name for its
    source;
  - an entry names a door that no object of its source uses (remove it),
    whatever file it names (a test source, a header, a text); only a
    product source that this configuration does not build is exempt;
  - an entry's corpus folder is missing or empty, or no test replays it
    (a test source that names the folder, as zurtest::sourcePath does, or
    a test target that is given it as a compile definition).
Corpora that scripts/fuzz.sh cannot run (no zur_add_fuzzer names them) are
listed, not failed: the 32-bit decoder's target is built 32-bit only.

Usage:
  decoder_objects.py --objects LIST --inventory FILE --source-dir DIR --build-dir DIR
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import safe_open_objects  # noqa: E402

# C library entry points that take bytes in from a descriptor, a stream, a
# queue, a segment or a socket (_chk: the fortified forms).
C_DOORS = {
    "read", "__read_chk", "pread", "pread64", "__pread_chk", "__pread64_chk",
    "readv", "preadv", "preadv64", "preadv2", "preadv64v2",
    "fread", "__fread_chk", "fread_unlocked", "__fread_unlocked_chk",
    "fgets", "__fgets_chk", "fgets_unlocked", "__fgets_unlocked_chk",
    "getline", "getdelim", "__getdelim",
    "fgetc", "getc", "_IO_getc", "getc_unlocked", "fgetc_unlocked", "getchar",
    "fscanf", "__isoc99_fscanf", "vfscanf", "__isoc99_vfscanf", "scanf", "__isoc99_scanf",
    "msgrcv", "shmat",
    "recv", "__recv_chk", "recvfrom", "__recvfrom_chk", "recvmsg",
    "mmap", "mmap64",
}

# The C++ library's extraction from a stream, on the demangled name.
ISTREAM = re.compile(
    r"^std::(?:__cxx11::)?basic_istream<(\w+)[^()]*>::(read|readsome|getline|get|operator>>|_M_extract)"
    r"(?:<[^()]*>)?\(")
GETLINE = re.compile(r"\bstd::(?:__cxx11::)?getline<(\w+)")
# The services' doors (their own objects are the product code that
# implements them and use the C library's doors, listed there).
SERVICE_DOORS = re.compile(
    r"^(OSSHIPCQueue::get|OSSHIPCMemory::attach|OSSHFile::read|OSSHFile::map|"
    r"OSSPrimitiveFileOp::read|OSSPrimitiveFileOp__read|ossGetProcLineValue)\(")


def door_of(raw, demangled):
    """The door a symbol stands for, or None when it takes nothing in."""
    if raw in C_DOORS:
        return raw
    m = ISTREAM.match(demangled)
    if m:
        return f"std::basic_istream<{m.group(1)}>::{m.group(2)}"
    m = GETLINE.search(demangled)
    if m:
        return f"std::getline<{m.group(1)}>"
    m = SERVICE_DOORS.match(demangled)
    if m:
        return m.group(1)
    return None


def read_inventory(path):
    """[(source, entry, corpus, reason, line number)]"""
    return safe_open_objects.read_list(path, ["SOURCE", "ENTRY", "CORPUS", "REASON"])


TEST_FOLDERS = {"test", "fuzz", "convtest"}
CURRENT_DIR = re.compile(r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/([^\s\")]+)")
FUZZER_CORPUS = re.compile(r"zur_add_fuzzer\(\s*(\w+)[^)]*?CORPUS\s+\$\{CMAKE_CURRENT_SOURCE_DIR\}/([^\s)]+)",
                           re.S)


def corpus_references(source_root):
    """(replayed, fuzzed): the corpus folders (relative) that a test names,
    and {folder: fuzz target} of those that zur_add_fuzzer lists for
    scripts/fuzz.sh."""
    replayed, fuzzed = set(), {}
    for top in safe_open_objects_tops(source_root):
        for folder, dirs, files in os.walk(os.path.join(source_root, top)):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "corpus"]
            rel_folder = os.path.relpath(folder, source_root)
            in_test = bool(TEST_FOLDERS & set(rel_folder.split(os.sep)))
            for name in files:
                path = os.path.join(folder, name)
                if name == "CMakeLists.txt":
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                    for target, sub in FUZZER_CORPUS.findall(text):
                        fuzzed[os.path.normpath(os.path.join(rel_folder, sub))] = target
                    # A folder handed to a test as a compile definition (any
                    # mention but the CORPUS argument of zur_add_fuzzer).
                    plain = FUZZER_CORPUS.sub("", text)
                    for sub in CURRENT_DIR.findall(plain):
                        replayed.add(os.path.normpath(os.path.join(rel_folder, sub)))
                elif in_test and name.endswith((".cpp", ".c", ".h")):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        for quoted in re.findall(r'"([\w./-]+)"', f.read()):
                            replayed.add(os.path.normpath(quoted))
    return replayed, fuzzed


def safe_open_objects_tops(source_root):
    return [t for t in ("common", "gtrace", "kiv", "engn", "catupdate", "platform")
            if os.path.isdir(os.path.join(source_root, t))]


def corpus_failures(corpus, source_root, replayed):
    """Why a listed corpus does not do (empty: it does)."""
    path = os.path.join(source_root, corpus)
    if not os.path.isdir(path):
        return [f"corpus {corpus} does not exist"]
    if not [n for n in os.listdir(path) if not n.startswith(".")]:
        return [f"corpus {corpus} holds no seed"]
    if os.path.normpath(corpus) not in replayed:
        return [f"corpus {corpus} is replayed by no test"]
    return []


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--objects", required=True)
    parser.add_argument("--inventory", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args(argv)
    source_root = os.path.abspath(args.source_dir)
    build_root = os.path.abspath(args.build_dir)

    rows = safe_open_objects.read_objects(args.objects)
    unbuilt = safe_open_objects.read_unbuilt(args.objects, source_root)
    inventory = read_inventory(args.inventory)
    found, missing, built = safe_open_objects.findings(
        rows, source_root, build_root, classify=door_of, exempt=set(),
        sources=safe_open_objects.read_sources(args.objects))
    replayed, fuzzed = corpus_references(source_root)
    failures = [f"{obj}: missing (build first)" for obj in missing]
    if not rows:
        failures.append(f"{args.objects}: lists no object")
    listed = {(s, e) for s, e, _, _, _ in inventory}
    for (source, entry), where in sorted(found.items()):
        if (source, entry) not in listed:
            failures.append(f"{source}: {entry} ({where[0][1]}) takes bytes in but is not on the "
                            "decoder inventory")
    unfuzzed = set()
    for source, entry, corpus, reason, number in inventory:
        if safe_open_objects.stale(source, entry, found, built, unbuilt):
            failures.append(f"{args.inventory}:{number}: {source} {entry} matches no object; remove it")
        if corpus != "-":
            failures += [f"{args.inventory}:{number}: {source} {entry}: {why}"
                         for why in corpus_failures(corpus, source_root, replayed)]
            if os.path.normpath(corpus) not in fuzzed:
                unfuzzed.add(corpus)
    print(f"Checked {len(rows) - len(missing)} product objects.")
    print("Decoders and their corpora:")
    for source, entry, corpus, reason, _ in inventory:
        if corpus != "-":
            print(f"  {source} {entry}: {corpus} ({fuzzed.get(os.path.normpath(corpus), 'no fuzz.sh target')})")
    for corpus in sorted(unfuzzed):
        print(f"Note: no zur_add_fuzzer lists {corpus} for scripts/fuzz.sh.")
    if failures:
        print("Outside input read outside the decoder inventory or without a replayed corpus "
              "(give the decoder a fuzz target and corpus, and list it):")
        for f in failures:
            print("  " + f)
        return 1
    print("Every door for outside input is on the decoder inventory, and every decoder has a "
          "replayed corpus.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
