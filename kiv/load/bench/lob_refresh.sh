#!/usr/bin/env bash
# A full refresh by kivload of DEMO.ITEMS with a CLOB on every twentieth row,
# at several sizes: the time of each run (wall clock and the CPU time of user
# and system), its peak memory (/usr/bin/time -v)
# and the number of LOB files the export made; after each run no LOB file may
# be left in the LOB paths.  Not a test: docs/performance.md reports
# its figures.
#
#   kiv/load/bench/lob_refresh.sh BUILD_DIR [WORK_DIR] [ROWS...]
#
# ROWS default to 1000000 and 4000000 (each a multiple of 1,000,000).  WORK_DIR
# (default a new temporary folder, removed at the end) holds the instance
# and the apply path; the LOB files go to two LOB paths under the apply path,
# named in the ini file.  LOAD_TYPES (default "4 5") chooses the load types;
# CPUS (for example 6,7) pins the runs with taskset.  NOTES=0 leaves every
# CLOB null (the rows alone, as in the refresh benchmark); WRAP names a
# command that runs kivload (for example "valgrind --tool=callgrind
# --callgrind-out-file=/tmp/cg.%p" or "strace -c -o /tmp/st.txt").  RUNS=N
# runs the load types N times over (default 1); from the second run on, the
# load replaces the rows of the one before, as a refresh of a full target.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
USAGE="usage: lob_refresh.sh BUILD_DIR [WORK_DIR] [ROWS...]"
BUILD=$(cd "${1:?$USAGE}" && pwd)
shift
if [ $# -gt 0 ] && ! [[ $1 =~ ^[0-9]+$ ]]; then
    WORK=$1
    shift
    KEEP=1
else
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/lobrefresh.XXXXXX")
    KEEP=0
fi
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000000 4000000)
LOAD_TYPES=${LOAD_TYPES:-"4 5"}
PIN=()
[ -z "${CPUS:-}" ] || PIN=(taskset -c "$CPUS")
read -r -a WRAPPER <<< "${WRAP:-}"
NOTE_EVERY=20
RUNS=${RUNS:-1}
[ "${NOTES:-1}" != 0 ] || NOTE_EVERY=0
ZURADM=$BUILD/platform/libzur/zuradm
KIVLOAD=$BUILD/kiv/load/kivload
DEMO=$ROOT/scripts/demo
[ "$KEEP" = 1 ] || trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK"
APPLY=$WORK/apply
LOBS1=$APPLY/lobs1
LOBS2=$APPLY/lobs2
export ZUR_INSTANCE=$WORK/instance

# The rows of DEMO.ITEMS: MILLIONS times 1,000,000 rows, a CLOB of about 1 KB
# on every twentieth row (none with NOTES=0).
rows_sql() {
    local millions=$1 m
    echo "CREATE TABLE DEMO.DIGITS (D INTEGER NOT NULL);"
    echo "INSERT INTO DEMO.DIGITS VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);"
    echo "CREATE TABLE DEMO.MILLIONS (M INTEGER NOT NULL);"
    for ((m = 0; m < millions; ++m)); do echo "INSERT INTO DEMO.MILLIONS VALUES ($m);"; done
    cat <<EOF
INSERT INTO DEMO.ITEMS (ID, NAME, CODE, PRICE, RATIO, CREATED, CHANGED, NOTE)
  SELECT I, 'item ' || RTRIM(CHAR(I)),
         CASE WHEN MOD(I, 7) = 0 THEN NULL ELSE 'C' || RTRIM(CHAR(MOD(I, 1000))) END,
         MOD(I, 1000000) * 0.25, I / 7.0,
         DATE('2026-01-01') + MOD(I, 365) DAYS,
         TIMESTAMP('2026-01-01-00.00.00') + MOD(I, 1000000) SECONDS,
         CASE WHEN $NOTE_EVERY > 0 AND MOD(I, 20) = 0 THEN REPEAT('note ' || RTRIM(CHAR(I)) || ' ', 80) ELSE NULL END
    FROM (SELECT M.M * 1000000 + A.D * 100000 + B.D * 10000 + C.D * 1000 + E.D * 100 + F.D * 10 + G.D + 1 AS I
            FROM DEMO.MILLIONS M, DEMO.DIGITS A, DEMO.DIGITS B, DEMO.DIGITS C, DEMO.DIGITS E, DEMO.DIGITS F,
                 DEMO.DIGITS G) X;
DROP TABLE DEMO.DIGITS;
DROP TABLE DEMO.MILLIONS;
EOF
}

lob_files_left() {
    find "$LOBS1" "$LOBS2" "$APPLY" -maxdepth 1 -type f -name 'KIVLOB*' | wc -l
}

printf '%-9s %-4s %9s %9s %12s %10s %9s %s\n' rows type seconds "CPU s" "rows/s" "peak KiB" "LOB files" \
    "left after"
for rows in "${SIZES[@]}"; do
    millions=$((rows / 1000000))
    rm -rf "$ZUR_INSTANCE" "$APPLY"
    mkdir -p "$APPLY" "$LOBS1" "$LOBS2"
    "$ZURADM" create-instance "$ZUR_INSTANCE" > /dev/null
    cp "$DEMO"/bnd/* "$ROOT/kiv/load/bnd/kival140.bnd" "$ZUR_INSTANCE/bnd/"
    for db in CNTLDB SRCDB TGTDB; do "$ZURADM" create-db "$db" > /dev/null; done
    "$ZURADM" catalog CNTL CNTLDB - SQL09074 > /dev/null
    "$ZURADM" catalog TGT TGTDB - SQL09074 > /dev/null
    "$ZURADM" catalog SRC SRCDB srchost SQL09074 > /dev/null
    "$ZURADM" sql CNTL "$DEMO/control_tables.sql" > /dev/null
    "$ZURADM" sql CNTL "$DEMO/demo_set.sql" > /dev/null
    "$ZURADM" sql SRC "$DEMO/source_tables.sql" > /dev/null
    rows_sql "$millions" | "$ZURADM" sql SRC - > /dev/null
    "$ZURADM" sql TGT "$DEMO/target_tables.sql" > /dev/null
    for alias in CNTL SRC TGT; do "$ZURADM" bind "$alias" "$ZUR_INSTANCE/bnd/kival140.bnd" > /dev/null; done
    printf '[COMMON]\nlobpath = %s/, %s/\n;\n' "$LOBS1" "$LOBS2" > "$APPLY/kivload.ini"
    for type in $(for ((r = 0; r < RUNS; ++r)); do echo $LOAD_TYPES; done); do
        rm -f "$APPLY"/*.msg
        (cd "$APPLY" && "${PIN[@]}" /usr/bin/time -v -o "$APPLY/time.txt" "${WRAPPER[@]}" "$KIVLOAD" TGT DEMOTGT ITEMS no SRC DEMO \
            ITEMS CNTL DEMOQUAL DEMOSET "$APPLY" "$type" - 0 SELECT '*' FROM DEMO.ITEMS) ||
            { cat "$APPLY/kivloadDEMOQUAL.msg" >&2; exit 1; }
        loaded=$("$ZURADM" sql TGT - <<< 'SELECT COUNT(*) FROM DEMOTGT.ITEMS')
        [ "$loaded" = "$rows" ] || { echo "the target holds $loaded rows, not $rows" >&2; exit 1; }
        wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$APPLY/time.txt")
        seconds=$(awk -v t="$wall" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }')
        cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$APPLY/time.txt")
        peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$APPLY/time.txt")
        made=$(sed -n 's/.*LOB files written: //p' "$APPLY/kivaEXPTDEMOQUAL.msg")
        printf '%-9s %-4s %9s %9s %12.0f %10s %9s %s\n' "$rows" "$type" "$seconds" "$cpu" \
            "$(awk -v r="$rows" -v s="$seconds" 'BEGIN { print r / s }')" "$peak" "$made" "$(lob_files_left)"
    done
done
