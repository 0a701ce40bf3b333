#!/usr/bin/env bash
# The full refresh by kivload (load type 4, export then load) and SQLite's
# own copy of the same rows at several sizes, all in one run of
# kivload_refresh_bench (the repetitions of every size and of the copy
# interleaved at random, medians), and how each grows against the first
# size.  Not a test: docs/performance.md reports its figures.
#
#   kiv/load/bench/refresh_sizes.sh [BUILD_DIR] [MILLIONS...]
#
# MILLIONS default to 1 and 4 (times 1,000,000 rows).  REPS (default 3) is
# the number of repetitions of three iterations; CPUS (default 0,1) pins the
# run with taskset; LOAD_TYPES (default 4) chooses the load types.  Each size
# has its own instance, made first (about a minute per million rows on a
# quiet machine).
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 4)
reps=${REPS:-3}
cpus=${CPUS:-0,1}
types=${LOAD_TYPES:-4}
bin=$build/kiv/load/kivload_refresh_bench
filter="BM_SqliteAttachedCopy"
for t in $types; do filter+="|BM_KivloadRefresh/loadtype:$t/"; done
list=$(IFS=,; echo "${sizes[*]}")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
ZUR_REFRESH_MILLIONS=$list taskset -c "$cpus" "$bin" --benchmark_filter="$filter" \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, re, sys
runs = json.load(sys.stdin)["benchmarks"]
medians = [b for b in runs if b.get("aggregate_name") == "median"]
rows = []
for b in medians or runs:  # one repetition: no aggregates
    m = int(re.search(r"millions:(\d+)", b["run_name"]).group(1))
    name = re.sub(r"/millions:\d+|/iterations.*", "", b["run_name"])
    rows.append((name, m, b["real_time"], b.get("kivload_cpu_ms", b["cpu_time"])))
rows.sort()
base = {}
print("%-9s %-30s %10s %10s %14s %14s" % ("rows", "what", "wall ms", "CPU ms", "wall / first", "CPU / first"))
for name, m, wall, cpu in rows:
    b = base.setdefault(name, (wall, cpu))
    print("%-9s %-30s %10.0f %10.0f %14.2f %14.2f" % ("%d,000,000" % m, name, wall, cpu, wall / b[0], cpu / b[1]))
'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
