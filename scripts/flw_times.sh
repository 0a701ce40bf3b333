#!/bin/bash
# flw_times.sh - times the trace command's flow listing (kivtrc flw -fn) of
# one trace file of interleaved threads, with a work file in the temporary
# folder and without one (TMPDIR names a folder that does not exist), for
# two builds of kivtrc in the same run, and checks that every listing is
# the same byte for byte.
#
#   bash scripts/flw_times.sh BEFORE_KIVTRC AFTER_KIVTRC [RECORDS [THREADS]]
#
# The file holds RECORDS entry and exit records (default 4,000,000) of
# THREADS threads (default 65,536) taking turns, so that every thread's
# records run from the start of the file to its end: the layout where a
# listing that reads the records again for each group of threads costs the
# records times the groups.  The load average is printed before and after,
# since the figures of a shared machine mean little without it.  Exits 1
# when a listing differs from the first one or a listing fails.
set -u
if [ $# -lt 2 ]; then
    echo "usage: flw_times.sh BEFORE_KIVTRC AFTER_KIVTRC [RECORDS [THREADS]]" >&2
    exit 2
fi
before=$1 after=$2 records=${3:-4000000} threads=${4:-65536}
for b in "$before" "$after"; do
    [ -x "$b" ] || { echo "not a program: $b" >&2; exit 2; }
done
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
python3 - "$work/trace.trc" "$records" "$threads" <<'EOF'
import struct, sys
path, n, t = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# The control block at the head of a trace file (100,720 bytes): identity,
# the trace's run information, the offsets of the records, empty thread tables.
head = bytearray(100720)
head[0:5] = b"Linux"; head[16:20] = b"0012"; head[24:28] = b"0024"
struct.pack_into("<HH", head, 32, 54, 250)
head[36:41] = b"trace"; struct.pack_into("<hh", head, 46, 8, 1)
head[53:72] = b"inst1.SAMPLE.Q1.APP"
head[272:281] = b"kivsample"
struct.pack_into("<q", head, 656, 1000000000)
size = 48 * n
struct.pack_into("<IIIIIII", head, 2264, 100720, size, 0, size, n, 0, 0)
for table in (33520, 67120):
    for k in range(150):
        struct.pack_into("<I", head, table + 224 * k + 216, 0xFFFFFFFF)
with open(path, "wb") as f:
    f.write(head)
    chunk = bytearray()
    for i in range(n):
        # Record i is thread i % t's: an entry, then an exit, in turns.
        rec = bytearray(48)
        struct.pack_into("<IHHHHIQ", rec, 0, 48, 1, 0, 1, 1, 4242, 0x10000 + i % t)
        struct.pack_into("<qI", rec, 24, 1000000000 + i // 1000000, i % 1000000)
        rec[40] = 1 if (i // t) % 2 == 0 else 2
        chunk += rec
        if len(chunk) >= 1 << 20:
            f.write(chunk)
            chunk = bytearray()
    f.write(chunk)
EOF
echo "trace file: $records records of $threads threads, $(stat -c %s "$work/trace.trc") bytes"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0 first=""
for run in "before:$before:$work/tmp" "before:$before:$work/none" "after:$after:$work/tmp" \
           "after:$after:$work/none"; do
    IFS=: read -r name program tmpdir <<<"$run"
    what="work file in TMPDIR"
    [ -d "$tmpdir" ] || what="no usable TMPDIR    "
    start=$(date +%s.%N)
    TMPDIR=$tmpdir "$program" flw -fn "$work/trace.trc" > "$work/out" 2>&1
    rc=$?
    end=$(date +%s.%N)
    sum=$(md5sum < "$work/out" | cut -c1-32)
    [ -n "$first" ] || first=$sum
    same=same
    [ "$sum" = "$first" ] || { same=DIFFERENT; status=1; }
    [ $rc -eq 0 ] || status=1
    printf '%-6s %s: %8.1f s  exit %d  %d lines  md5 %s (%s)\n' "$name" "$what" \
        "$(echo "$end - $start" | bc)" $rc "$(wc -l < "$work/out")" "$sum" "$same"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
