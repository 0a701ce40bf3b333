#!/usr/bin/env bash
# The full refresh by kivload (load type 4, export then load) and SQLite's
# own copy of the same rows at several sizes, each size in one run of
# kivload_refresh_bench (repetitions interleaved at random with the copy's,
# medians), and how each grows against the first size.  Not a test:
# docs/performance.md reports its figures.
#
#   kiv/load/bench/refresh_sizes.sh [BUILD_DIR] [MILLIONS...]
#
# MILLIONS default to 1 and 4 (times 1,000,000 rows).  REPS (default 3) is
# the number of repetitions of three iterations; CPUS (default 0,1) pins the
# runs with taskset; LOAD_TYPES (default 4) chooses the load types.  Each size
# makes its own instance (about a minute per million rows on a quiet machine).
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
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for m in "${sizes[@]}"; do
    ZUR_REFRESH_MILLIONS=$m taskset -c "$cpus" "$bin" --benchmark_filter="$filter" \
        --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
m = int(sys.argv[1])
runs = json.load(sys.stdin)["benchmarks"]
medians = [b for b in runs if b.get("aggregate_name") == "median"]
for b in medians or runs:  # one repetition: no aggregates
    cpu = b.get("kivload_cpu_ms", b["cpu_time"])
    print(m, b["run_name"].split("/iterations")[0], "%.0f" % b["real_time"], "%.0f" % cpu)
' "$m" >>"$out"
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) after $m million rows"
done
python3 - "$out" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
base = {}
print("%-9s %-34s %10s %10s %14s %14s" % ("rows", "what", "wall ms", "CPU ms", "wall / first", "CPU / first"))
for m, name, wall, cpu in rows:
    m, wall, cpu = int(m), float(wall), float(cpu)
    if name not in base:
        base[name] = (m, wall, cpu)
    b = base[name]
    print("%-9s %-34s %10.0f %10.0f %14.2f %14.2f" % ("%d,000,000" % m, name, wall, cpu, wall / b[1], cpu / b[2]))
PY
