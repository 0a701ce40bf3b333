#!/usr/bin/env python3
"""Source scan: every file that the programs and libraries create, empty or
append to is opened through the safe open (ossSafeOpen / ossSafeFopen), and
every file they remove by name is removed through the safe removal
(ossSafeRemove, which removes only this user's own regular file).

Fails, naming file and line, when product code holds
  - a raw open/open64/openat/creat call that is not plainly read-only
    (its statement names O_RDONLY and none of O_WRONLY, O_RDWR, O_CREAT,
    O_TRUNC, O_APPEND; flags in a variable count as writing),
  - an fopen/fopen64/freopen whose mode is not a plain read mode ("r", "rb"),
  - a std::ofstream or std::fstream,
  - a removal by name: unlink, unlinkat, remove or std::remove (not the
    three-argument algorithm), rename or renameat (a rename over an existing
    name removes it),
outside the safe open itself and the reviewed exceptions below.  Each
exception names the file, the text that must occur in the statement, and why
it is safe; an exception that no longer matches anything fails the scan too,
so that the list stays true.

Test, fuzz and benchmark folders (and the shared test helpers in testing/)
are not product code: they write only in private temporary folders that they
make with mkdtemp, and are not scanned.

Usage: safe_open_scan.py SOURCE_DIR
"""
import os
import re
import sys

SCANNED = ["common", "gtrace", "kiv", "engn", "catupdate", "platform"]
SKIPPED_FOLDERS = {"test", "fuzz", "bench", "build"}
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
# The one place that opens files by raw system calls on purpose.
SAFE_OPEN = "common/zide/Linux/src/ossSafeOpenLinux.cpp"

# (file or files, text in the statement, reason)
EXCEPTIONS = [
    (("common/zide/core/src/ossPrimitiveFileOp.h", "common/zide/Linux/src/ossPrimitiveFileOpLinux.cpp",
      "common/zide/Linux/src/ossTrapFile.h", "common/zide/Linux/src/ossTrapFileLinux.cpp"),
     "return open(path, static_cast<unsigned int>(flags))",
     "the forwarding overloads of OSSPrimitiveFileOp::open and OSSTrapFile::open call the member "
     "open, which opens through ossSafeOpen"),
    ("common/zide/Linux/src/ossFileLinux.cpp", "openFlags | O_NONBLOCK",
     "OSSHFile::open of an existing file only (OSS_FILE_OPEN_EXISTING: never creates, empties or "
     "appends); opened without blocking; every creating or truncating disposition goes through "
     "ossSafeOpen"),
    ("common/zide/Linux/src/ossProcessLinux.cpp", '"/dev/null"',
     "a child's standard streams on the fixed device /dev/null, in no folder that others write"),
    ("common/zide/Linux/src/ossProcessLinux.cpp", '"/dev/tty"',
     "the controlling terminal, a fixed device"),
    ("common/zide/Linux/src/ossUserLinux.cpp", "kTty",
     "the password prompt writes to the controlling terminal /dev/tty, a fixed device"),
    ("engn/sqo/zurvendMain.cpp", '"/dev/null"',
     "zurvend's unused standard streams on the fixed device /dev/null"),
    # Removals by name.
    ("common/zide/Linux/src/ossFileLinux.cpp", "(void)unlink(path)",
     "OSSHFile::open undoes the file that this open has just created (creating and not existing "
     "before) when its mode cannot be set"),
    ("common/zide/Linux/src/ossFileLinux.cpp", "if (unlink(path) != 0)",
     "OSS_FILE_FLAG_REMOVE_NAME: the name of the file this open has just opened goes, so that the "
     "file lives only as long as the descriptor; no product code asks for it"),
    ("common/zide/Linux/src/ossPathLinux.cpp", "if (unlink(path) != 0)",
     "ossFileDelete, the services' delete of the name its caller gives; its one product caller "
     "(ossFileCopy) removes the target it has just created exclusively after a failed copy"),
    ("common/zide/Linux/src/ossPathLinux.cpp", "if (rename(oldPath, newPath) != 0)",
     "ossFileRename, the services' rename of names its caller gives; no product code calls it"),
    ("common/zide/Linux/src/ossDirectoryTreeLinux.cpp", "unlinkat(dirFd, name",
     "the recursive delete of a tree its caller names, walked through descriptors without following "
     "links; product code deletes only the target tree that a failed copy has just created"),
    ("platform/libzur/src/Instance.cpp", "std::rename(tmp.c_str(), (ip + \"/dbdir\").c_str())",
     "the database directory file is replaced by its new copy, both in the instance's own folder; "
     "the old file was read through the instance files' checks first, and a rename replaces the "
     "entry, never writes through a link there"),
    ("platform/libzur/src/Instance.cpp", "std::rename((instancePath() + \"/users.tmp\").c_str()",
     "the user file is replaced by its new copy, both in the instance's own folder; the old file "
     "was read through the instance files' checks first, and a rename replaces the entry, never "
     "writes through a link there"),
]

CALL = re.compile(r"(?:^|[=(,!{};&|?]|\breturn)\s*(?:::)?(open|open64|openat|creat)\s*\(")
FOPEN = re.compile(r"(?:^|[^\w.>:])(?:std::|::)?(fopen|fopen64|freopen)\s*\(")
STREAM = re.compile(r"\b(?:std::)?(ofstream|fstream)\b")
WRITE_FLAGS = re.compile(r"\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
REMOVAL = re.compile(r"(?:^|[^\w.>:])(?:std::|::)?(unlink|unlinkat|remove|rename|renameat)\s*\(")


def top_level_commas(text):
    """The commas of a call's argument list, text starting after its '('."""
    depth, commas = 0, 0
    for c in text:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                break
            depth -= 1
        elif c == "," and depth == 0:
            commas += 1
    return commas


def strip_comments(text):
    """Blanks out comments (keeping line breaks and string literals)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif c == "#" and text[text.rfind("\n", 0, i) + 1:i].strip() == "":
            # A preprocessor line (its continuation lines included).
            j = i
            while True:
                j = text.find("\n", j)
                if j < 0 or text[j - 1] != "\\":
                    break
                j += 1
            j = n if j < 0 else j
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def statements(text):
    """(first line number, statement text) for each ';'/'{'/'}'-ended piece."""
    line = 1
    start_line = 1
    current = []
    for c in text:
        if not current and c.isspace():
            if c == "\n":
                line += 1
            continue
        if not current:
            start_line = line
        current.append(c)
        if c == "\n":
            line += 1
        if c in ";{}":
            yield start_line, "".join(current)
            current = []
    if current:
        yield start_line, "".join(current)


def findings(rel, text):
    for line, stmt in statements(strip_comments(text)):
        flat = " ".join(stmt.split())
        if CALL.search(flat):
            plainly_read = "O_RDONLY" in flat and not WRITE_FLAGS.search(flat)
            if not plainly_read:
                yield line, flat, "open(2) that is not plainly read-only"
        m = FOPEN.search(flat)
        if m:
            modes = STRING.findall(flat[m.end():])
            mode = modes[-1] if modes else None
            if mode is None or any(ch in mode for ch in "wa+"):
                yield line, flat, "fopen for writing"
        if STREAM.search(flat):
            yield line, flat, "file stream for writing"
        for m in REMOVAL.finditer(flat):
            # std::remove(first, last, value) is the algorithm, not a removal.
            if m.group(1) == "remove" and top_level_commas(flat[m.end():]) >= 2:
                continue
            yield line, flat, "removal by name"
            break


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    used = [False] * len(EXCEPTIONS)
    failures = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS)
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if rel == SAFE_OPEN:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line, stmt, what in findings(rel, text):
                    excused = False
                    for k, (file, needle, _) in enumerate(EXCEPTIONS):
                        files = (file,) if isinstance(file, str) else file
                        if rel in files and needle in stmt:
                            used[k] = True
                            excused = True
                    if not excused:
                        place = "the safe removal" if what == "removal by name" else "the safe open"
                        failures.append(f"{rel}:{line}: {what} outside {place}: {stmt[:160]}")
    print("Reviewed exceptions:")
    for (file, needle, reason), hit in zip(EXCEPTIONS, used):
        file = file if isinstance(file, str) else ", ".join(file)
        print(f"  {file} [{needle}]: {reason}")
        if not hit:
            failures.append(f"{file}: the exception [{needle}] matches nothing; remove it")
    if failures:
        print("Opens for writing outside the safe open (use ossSafeOpen or ossSafeFopen) or removals "
              "by name outside the safe removal (use ossSafeRemove):")
        for f in failures:
            print("  " + f)
        return 1
    print("No open for writing outside the safe open.")
    print("No removal by name outside the safe removal.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
