#!/bin/bash
# bench_ratios.sh - runs the benchmarks that are each measured against an
# anchor in the same run, and prints the medians and their ratios.
#
#   bash scripts/bench_ratios.sh [BUILD_DIR]
#       [utility|refresh|stmtfetch|tracerecorder|conv|gtrace]...
#
# Without parts it runs stmtfetch, tracerecorder and gtrace; utility
# (export and import, zur_utility_bench), refresh (kivload's full refresh,
# kivload_refresh_bench; a few minutes) and conv (cpcvc, kiv_conv_bench)
# are run when named.
#
# Every measurement is five repetitions, interleaved in random order with
# its anchor's (Google Benchmark's --benchmark_enable_random_interleaving),
# pinned with taskset: to two processors (BENCH_CPUS2, default "0,1") and,
# for the trace recorder and the generic trace, also to eight (BENCH_CPUS8,
# default "0-7").  BENCH_RAW names a file that receives the benchmarks' own
# CSV output as well.  The load average is printed before and after every part,
# since the figures of a shared machine mean little without it.
#
# The generic trace's anchor is a tracepoint of the system's user-space
# tracer (gtrace_lttng_bench, built where liblttng-ust-dev is installed).
# A tracepoint records only while a tracing session has its events enabled:
# without one the anchor measures a disabled tracepoint.  The script
# therefore starts a session daemon of its own when none answers (and stops
# it afterwards), creates a snapshot session (a flight recorder: the events
# wrap in memory and nothing is written to disk while it runs, as in the
# generic trace's wrap ring) with one user-space channel in overwrite mode
# (4 sub-buffers of 1 MiB per buffer, the default per-user buffers),
# enables the events "zur_gtrace_anchor:*", starts it around every anchor
# run, records one snapshot at the end to show that it recorded, and
# destroys it.  The generic trace and the anchor alternate five times;
# their events-per-second medians are compared.
#
# Every ratio is printed with what it was measured on: the processor's
# model, the number of processors, the clock source and the load average
# at that moment.  A build folder that does not exist (or a part's name
# given in its place), an unknown part, a part's benchmark program missing
# from the build folder, or a benchmark that gives no figure is named on
# standard error, and the script exits non-zero (2 before any run, 1 after
# runs that gave no figure).
set -u

me=bench_ratios.sh
all_parts=(utility refresh stmtfetch tracerecorder conv gtrace)
is_part() { local p; for p in "${all_parts[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

build=${1:-build}
shift || true
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(stmtfetch tracerecorder gtrace)

if [ ! -d "$build" ]; then
    if is_part "$build"; then
        echo "$me: no build folder $build: $build is a part; name the build folder first" \
             "(bash scripts/bench_ratios.sh build $build)" >&2
    else
        echo "$me: no build folder $build" >&2
    fi
    exit 2
fi

# program PART: the benchmark program that the part runs.
program() {
    case $1 in
        utility) echo "$build/platform/libzur/zur_utility_bench" ;;
        refresh) echo "$build/kiv/load/kivload_refresh_bench" ;;
        stmtfetch) echo "$build/kiv/dbaccess/kiv_stmtfetch_bench" ;;
        tracerecorder) echo "$build/kiv/runtime/kiv_tracerecorder_bench" ;;
        conv) echo "$build/kiv/catalog/kiv_conv_bench" ;;
        gtrace) echo "$build/gtrace/test/gtrace_bench" ;;
    esac
}

bad=0
for p in "${parts[@]}"; do
    if ! is_part "$p"; then
        echo "$me: unknown part $p (parts: ${all_parts[*]})" >&2
        bad=1
    elif [ ! -x "$(program "$p")" ]; then
        echo "$me: $p: no benchmark program $(program "$p") (build its target first)" >&2
        bad=1
    fi
done
[ "$bad" = 0 ] || exit 2
# Set when a benchmark gave no figure: the script then exits 1.
missing=0
cpus2=${BENCH_CPUS2:-0,1}
cpus8=${BENCH_CPUS8:-0-7}
reps=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
      --benchmark_report_aggregates_only=true --benchmark_format=csv)

load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"; }

# What the figures are measured on, printed beside every ratio.
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
[ -n "$cpu_model" ] || cpu_model=$(uname -m)
clock_source=$(cat /sys/devices/system/clocksource/clocksource0/current_clocksource 2>/dev/null || echo unknown)
machine() {
    echo "[$cpu_model, $(nproc) processors, clock source $clock_source, load $(cut -d' ' -f1-3 /proc/loadavg)]"
}
echo "machine: $cpu_model, $(nproc) processors, clock source $clock_source"

# need NAME VALUE...: each VALUE must be a figure; an empty one is named and
# counts as a benchmark that gave nothing.
need() {
    local name=$1 v
    shift
    for v in "$@"; do
        if [ -z "$v" ]; then
            echo "$me: $name gave no figure" >&2
            missing=1
            return 1
        fi
    done
}

# median COLUMN NAME < csv: the column (3 real time, 4 CPU time, 7 items per
# second) of the NAME_median row.
median() {
    awk -F, -v col="$1" -v name="\"$2_median\"" '$1 == name { print $col }'
}

# keep < csv: appends the raw output to the file BENCH_RAW names, if any.
keep() { if [ -n "${BENCH_RAW:-}" ]; then cat >>"$BENCH_RAW"; else cat >/dev/null; fi; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

utility() {
    local bin out
    bin=$(program utility)
    out=$(taskset -c "$cpus2" "$bin" "${reps[@]}" 2>/dev/null)
    keep <<<"$out"
    local mr mc rr rc
    mr=$(median 3 BM_ExportThenImport/iterations:3 <<<"$out"); mc=$(median 4 BM_ExportThenImport/iterations:3 <<<"$out")
    rr=$(median 3 BM_SqliteAttachedCopy/iterations:3 <<<"$out"); rc=$(median 4 BM_SqliteAttachedCopy/iterations:3 <<<"$out")
    echo "export and import, 1,000,000 rows of 8 columns, cpus $cpus2 (ms, median of 5 of 3 iterations):"
    echo "  zurExport + zurImport real $mr cpu $mc; SQLite's attached copy real $rr cpu $rc"
    need "export and import (zur_utility_bench)" "$mr" "$mc" "$rr" "$rc"
    echo "  ratio: real $(ratio "$mr" "$rr"), cpu $(ratio "$mc" "$rc") $(machine)"
}

refresh() {
    local bin out
    bin=$(program refresh)
    # JSON: the kivload rows carry a counter of their own (kivload_cpu_ms,
    # the program's user and system time), which the CSV form drops when
    # the anchor's row comes first.
    out=$(taskset -c "$cpus2" "$bin" "${reps[@]}" --benchmark_format=json 2>/dev/null)
    keep <<<"$out"
    echo "kivload full refresh, 1,000,000 rows, cpus $cpus2 (ms, median of 5 of 3 iterations):"
    python3 -c '
import json, sys
machine = sys.argv[1]
try:
    runs = {b["run_name"]: b for b in json.loads(sys.stdin.read())["benchmarks"]
            if b.get("aggregate_name") == "median"}
except ValueError:
    sys.exit("bench_ratios.sh: the refresh benchmark gave no result")
copy = runs.get("BM_SqliteAttachedCopy/iterations:3/real_time")
if copy is None:
    sys.exit("bench_ratios.sh: the refresh benchmark gave no result of the anchor")
print("  SQLite attached copy (anchor) real %.0f cpu %.0f" % (copy["real_time"], copy["cpu_time"]))
failed = False
for t in (4, 5, 3):
    k = runs.get("BM_KivloadRefresh/loadtype:%d/iterations:3/real_time" % t)
    if k is None:
        print("bench_ratios.sh: the refresh of load type %d gave no result" % t, file=sys.stderr)
        failed = True
        continue
    print("  load type %d: real %.0f, kivload cpu %.0f; ratio real %.2f, cpu %.2f %s" % (
        t, k["real_time"], k["kivload_cpu_ms"], k["real_time"] / copy["real_time"],
        k["kivload_cpu_ms"] / copy["cpu_time"], machine))
sys.exit(1 if failed else 0)
' "$(machine)" <<<"$out" || missing=1
}

conv() {
    local bin out
    bin=$(program conv)
    out=$(taskset -c "$cpus2" "$bin" "${reps[@]}" 2>/dev/null)
    keep <<<"$out"
    local a b i
    a=$(median 4 CpcvcChar20 <<<"$out"); b=$(median 4 CpcvcChar20IntoBuffer <<<"$out")
    i=$(median 4 IcuTwoStep <<<"$out")
    echo "cpcvc, 1,000,000 CHAR(20) values from 37 to 1208, cpus $cpus2 (ms CPU, median of 5):"
    echo "  into the caller's buffer $b; results from the instance's arena $a; ICU's two steps $i"
    need "cpcvc (kiv_conv_bench)" "$a" "$b" "$i"
    echo "  ratio: into the buffer $(ratio "$b" "$i"), arena results $(ratio "$a" "$i") $(machine)"
}

stmtfetch() {
    local bin out
    bin=$(program stmtfetch)
    out=$(taskset -c "$cpus2" "$bin" "${reps[@]}" 2>/dev/null)
    keep <<<"$out"
    local mr mc rr rc
    mr=$(median 3 BM_StmtMgrFetch <<<"$out"); mc=$(median 4 BM_StmtMgrFetch <<<"$out")
    rr=$(median 3 BM_RawEmbeddedSqlFetch <<<"$out"); rc=$(median 4 BM_RawEmbeddedSqlFetch <<<"$out")
    echo "statement manager fetch, 1,000,000 rows, cpus $cpus2 (ms, median of 5):"
    echo "  execFetch real $mr cpu $mc; raw embedded-SQL calls real $rr cpu $rc"
    need "statement manager fetch (kiv_stmtfetch_bench)" "$mr" "$mc" "$rr" "$rc"
    echo "  ratio: cpu $(ratio "$mc" "$rc"), real $(ratio "$mr" "$rr") $(machine)"
}

tracerecorder() {
    local bin out c
    bin=$(program tracerecorder)
    for c in "$cpus2" "$cpus8"; do
        out=$(taskset -c "$c" "$bin" --benchmark_filter='RecordedEntryExit|PrivateCopy' \
              --benchmark_min_time=0.5 "${reps[@]}" 2>/dev/null)
        keep <<<"$out"
        local tr tc pr pc
        tr=$(median 3 RecordedEntryExit/threads:4 <<<"$out"); tc=$(median 4 RecordedEntryExit/threads:4 <<<"$out")
        pr=$(median 3 PrivateCopy/threads:4 <<<"$out"); pc=$(median 4 PrivateCopy/threads:4 <<<"$out")
        echo "trace recorder, 4 threads, entry and exit per iteration, cpus $c (ns, median of 5):"
        echo "  2 MB segment real $tr cpu $tc; private buffer under a mutex real $pr cpu $pc"
        need "trace recorder (kiv_tracerecorder_bench), cpus $c" "$tr" "$tc" "$pr" "$pc"
        echo "  ratio: real $(ratio "$tr" "$pr"), cpu $(ratio "$tc" "$pc") $(machine)"
    done
}

gtrace() {
    local gt=$build/gtrace/test/gtrace_bench lt=$build/gtrace/test/gtrace_lttng_bench
    if [ ! -x "$lt" ] || ! command -v lttng >/dev/null; then
        echo "generic trace: gtrace_lttng_bench or lttng is missing (liblttng-ust-dev, lttng-tools)"
        return
    fi
    local scratch daemon="" session="zurgt$$"
    scratch=$(mktemp -d /tmp/zurgtrace.XXXXXX)
    if ! lttng list >/dev/null 2>&1; then
        lttng-sessiond >"$scratch/sessiond.log" 2>&1 &
        daemon=$!
        for _ in $(seq 100); do lttng list >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    lttng create "$session" --snapshot --output="$scratch/trace" >/dev/null &&
        lttng enable-channel --userspace --session="$session" --overwrite --num-subbuf=4 \
            --subbuf-size=1M zurchan >/dev/null &&
        lttng enable-event --userspace --session="$session" --channel=zurchan \
            'zur_gtrace_anchor:*' >/dev/null || {
        echo "generic trace: no tracing session"
        lttng destroy "$session" >/dev/null 2>&1
        [ -n "$daemon" ] && kill "$daemon" && wait "$daemon" 2>/dev/null
        rm -rf "$scratch"
        return
    }
    local c one="--benchmark_format=csv --benchmark_min_time=0.5"
    for c in "$cpus2" "$cpus8"; do
        local g=() a=() k v
        for k in 1 2 3 4 5; do
            v=$(taskset -c "$c" "$gt" --benchmark_filter='BM_EntryRecord/real_time/threads:8' $one 2>/dev/null |
                awk -F, '$1 ~ /BM_EntryRecord\/real_time\/threads:8/ { print $7 }')
            g+=("$v")
            lttng start "$session" >/dev/null
            v=$(taskset -c "$c" "$lt" --benchmark_filter='BM_AnchorEntryEvent/real_time/threads:8' $one 2>/dev/null |
                awk -F, '$1 ~ /BM_AnchorEntryEvent\/real_time\/threads:8/ { print $7 }')
            lttng stop "$session" >/dev/null
            a+=("$v")
        done
        local gm am
        gm=$(printf '%s\n' "${g[@]}" | sort -g | sed -n 3p)
        am=$(printf '%s\n' "${a[@]}" | sort -g | sed -n 3p)
        echo "generic trace against the user-space tracer, 8 threads, cpus $c (events per second, median of 5 alternating runs):"
        echo "  _gtraceEntry into the wrap ring $(awk -v x="$gm" 'BEGIN { printf "%.1f M", x / 1e6 }');" \
             "tracepoint in session $session (channel zurchan, overwrite) $(awk -v x="$am" 'BEGIN { printf "%.1f M", x / 1e6 }')"
        need "generic trace (gtrace_bench, gtrace_lttng_bench), cpus $c" "$gm" "$am"
        echo "  tracer / generic trace: $(ratio "$am" "$gm") $(machine)"
    done
    # The session recorded: a snapshot of its buffers holds the anchor's
    # events.
    lttng snapshot record --session="$session" >/dev/null 2>&1
    echo "  snapshot of session $session's buffers after the runs: $(du -sk "$scratch/trace" 2>/dev/null | cut -f1) KiB"
    lttng destroy "$session" >/dev/null
    if [ -n "$daemon" ]; then
        kill "$daemon"
        wait "$daemon" 2>/dev/null
    fi
    rm -rf "$scratch"
}

for p in "${parts[@]}"; do
    load
    "$p"
    load
done
exit $missing
