#!/bin/bash
# What scripts/bench_ratios.sh does with arguments it cannot measure: each
# case names what is missing on standard error, with the exit status given,
# and measures nothing.  No benchmark runs here: the build folders are
# made up in a scratch folder (one whose "benchmark" prints nothing, as a
# benchmark that fails does).
#
#   bench_ratios_args.sh SOURCE_DIR
set -u
script=$1/scripts/bench_ratios.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/benchargs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/empty" "$scratch/silent/kiv/catalog"
printf '#!/bin/sh\nexit 1\n' > "$scratch/silent/kiv/catalog/kiv_conv_bench"
chmod +x "$scratch/silent/kiv/catalog/kiv_conv_bench"

# arguments | exit status | standard error, exactly
cases=(
"nosuch|2|bench_ratios.sh: no build folder nosuch"
"utility|2|bench_ratios.sh: no build folder utility: utility is a part; name the build folder first (bash scripts/bench_ratios.sh build utility)"
"refresh conv|2|bench_ratios.sh: no build folder refresh: refresh is a part; name the build folder first (bash scripts/bench_ratios.sh build refresh)"
"empty bogus|2|bench_ratios.sh: unknown part bogus (parts: utility refresh stmtfetch tracerecorder conv gtrace)"
"empty conv|2|bench_ratios.sh: conv: no benchmark program empty/kiv/catalog/kiv_conv_bench (build its target first)"
"silent conv|1|bench_ratios.sh: cpcvc (kiv_conv_bench) gave no figure"
)
failures=0
for c in "${cases[@]}"; do
    IFS='|' read -r args status expected <<< "$c"
    read -r -a argv <<< "$args"
    err=$(cd "$scratch" && bash "$script" "${argv[@]}" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" != "$status" ] || [ "$err" != "$expected" ]; then
        echo "FAIL: bench_ratios.sh $args: exit $rc (want $status), standard error:"
        echo "  got:  $err"
        echo "  want: $expected"
        failures=$((failures + 1))
    fi
done
if [ "$failures" = 0 ]; then
    echo "bench_ratios.sh named what was missing in all ${#cases[@]} cases."
fi
exit $((failures > 0))
