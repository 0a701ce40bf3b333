#!/usr/bin/env python3
"""Test of the decoder check (decoder_objects.py): a new reader of outside
input that is not on the inventory must fail it, and a listed decoder
without a replayed corpus too.

Each object under cmake/test/data/decoder_check/ is compiled by the build
from a source with one planted door (the control source with none).  Each
must be flagged with the door of the table below and nothing else, the
control must not be, and the check's run over them with an empty inventory
must fail naming each.  With every door listed as '-' the run passes; listed
with a corpus folder that does not exist, that holds no seed or that no test
replays, it fails; listed with a replayed corpus it passes; an entry that
matches no object fails it.

Usage: decoder_objects_planted.py --objects LIST --source-dir DIR --build-dir DIR
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decoder_objects  # noqa: E402
import safe_open_objects  # noqa: E402

FOLDER = "cmake/test/data/decoder_check/"

# (planted source, the door the check must name for it: a pattern)
PLANTED = [
    ("fgets_line.cpp", r"fgets|__fgets_chk"),
    ("read_void_cast.cpp", r"read|__read_chk"),
    ("msgrcv_queue.cpp", r"msgrcv"),
    ("shmat_segment.cpp", r"shmat"),
    ("ifstream_getline.cpp", r"std::getline<char>"),
    ("istream_read.cpp", r"std::basic_istream<char>::read"),
    ("queue_get.cpp", r"OSSHIPCQueue::get"),
    ("control.cpp", None),
]
# A corpus that the suite replays, one that nothing replays (this folder of
# planted sources: it holds files, and no test names it), and one that is
# not there.
REPLAYED = "kiv/runtime/test/corpus/util"
UNREPLAYED = "cmake/test/data/decoder_check"
ABSENT = "kiv/runtime/test/corpus/no-such-corpus"


def main(argv):
    args, source_root, build_root = safe_open_objects.parse_arguments(argv, with_reviewed=False)
    rows = safe_open_objects.read_objects(args.objects)
    found, missing, _ = safe_open_objects.findings(rows, source_root, build_root,
                                                   classify=decoder_objects.door_of, exempt=set())
    failures = [f"{m}: missing (build first)" for m in missing]
    listed = {os.path.basename(r[3]).split(".")[0] for r in rows}
    for name, pattern in PLANTED:
        if name.split(".")[0] not in listed:
            failures.append(f"{name}: no object built from it")
            continue
        doors = sorted(e for (s, e) in found if s == FOLDER + name)
        print(f"{name}: {', '.join(doors) or '(none)'}")
        if pattern is None:
            if doors:
                failures.append(f"{name}: the control is flagged with {doors}")
        elif not doors or not all(re.fullmatch(pattern, d) for d in doors):
            failures.append(f"{name}: flagged with {doors or 'nothing'}, not {pattern}")

    def run_check(inventory_text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as inventory:
            inventory.write(inventory_text)
            inventory.flush()
            return safe_open_objects.run_quietly(decoder_objects.main, [
                "--objects", args.objects, "--inventory", inventory.name,
                "--source-dir", source_root, "--build-dir", build_root])

    def every(corpus):
        return "".join(f"{s} {e} {corpus} planted\n" for (s, e) in sorted(found))

    # A planted reader that is not on the inventory fails the check, by name.
    rc, out = run_check("# nothing listed\n")
    if rc != 1:
        failures.append(f"the check's run over the planted readers returned {rc}, not 1")
    for name, pattern in PLANTED:
        if pattern and f"{FOLDER}{name}: " not in out:
            failures.append(f"the check's run does not name {name}")
    # Listed, each with its corpus (or '-'): what the corpus must be.
    cases = [("-", 0, None), (REPLAYED, 0, None), (ABSENT, 1, "does not exist"),
             (UNREPLAYED, 1, "is replayed by no test")]
    for corpus, want, text in cases:
        rc, out = run_check(every(corpus))
        if rc != want or (text and text not in out):
            failures.append(f"with every reader listed with corpus {corpus} the check returned "
                            f"{rc}, not {want}:\n{out}")
    rc, out = run_check(every("-") + f"{FOLDER}control.cpp fgets - stale\n")
    if rc != 1 or "control.cpp fgets matches no object" not in out:
        failures.append("an inventory entry that matches nothing does not fail the check")
    with tempfile.TemporaryDirectory() as empty:
        rel = os.path.relpath(empty, source_root)
        rc, out = run_check(every(rel))
        if rc != 1 or "holds no seed" not in out:
            failures.append("an empty corpus folder does not fail the check")

    if failures:
        print("The decoder check misses planted readers:")
        for f in failures:
            print("  " + f)
        return 1
    print(f"The decoder check flags all {sum(1 for _, p in PLANTED if p)} planted readers and not "
          "the control.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
