#!/usr/bin/env python3
"""Prints the tests that CTest reports as skipped, with the reason each gave.

Reads the JUnit file written by `ctest --output-junit FILE`.  A GoogleTest
skip prints "<file>:<line>: Skipped" and then its message; the message is the
reason shown here.  Skips because of user-mode emulation (their message says
so) are counted apart.
"""
import sys
import xml.etree.ElementTree as ET


def reason_of(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            where = line.rsplit("/", 1)[-1][: -len(": Skipped")]
            text = []
            for follow in lines[i + 1:]:
                if follow.startswith("[  SKIPPED ]"):
                    break
                text.append(follow.strip())
            return where, " ".join(t for t in text if t) or "(no reason given)"
    return "", "(no reason given)"


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"skipped tests: cannot read {path}: {e}", file=sys.stderr)
        return 1
    skipped = []
    for case in root.iter("testcase"):
        if case.find("skipped") is None:
            continue
        out = case.find("system-out")
        where, why = reason_of(out.text if out is not None and out.text else "")
        skipped.append((case.get("name", "?"), where, why))
    emulated = sum(1 for _, _, why in skipped if "emulat" in why.lower())
    print(f"Skipped tests: {len(skipped)} ({emulated} under user-mode emulation)")
    for name, where, why in skipped:
        print(f"  {name} [{where}]: {why}" if where else f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: skipped_tests.py JUNIT_FILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
