#!/usr/bin/env bash
# Builds a fuzz target of the project with clang's libFuzzer (and the address
# and undefined-behaviour checkers) in a build folder of its own, and runs it
# for a while over its seed corpus.  The normal suite only replays the seed
# corpora; this script is for running a target longer by hand.
#
#   bash scripts/fuzz.sh                 lists the fuzz targets
#   bash scripts/fuzz.sh NAME [SECONDS]  builds NAME and runs it (default 60 s)
#
# New inputs that libFuzzer finds go to a scratch folder under the build
# folder, never into the seed corpus; an input that crashes or shows undefined
# behaviour stops the run (exit status not 0) and is written to the current
# folder as crash-* and named on the way out.
source "$(dirname "$0")/common.sh"
ZUR_FUZZ_BUILD=${ZUR_FUZZ_BUILD:-$ZUR_ROOT/build-fuzz}

missing=()
for p in clang libclang-rt-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
zur_install_missing

# Every object is instrumented for coverage and checked; only the fuzz
# programs link libFuzzer's main.  Undefined behaviour (float-to-integer
# overflow included) ends the run like a crash, so that libFuzzer keeps the
# input that shows it.
checks="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow"
checks="$checks -fno-sanitize-recover=undefined,float-cast-overflow"
links="-fsanitize=address,undefined,float-cast-overflow"
CC=clang CXX=clang++ cmake -S "$ZUR_ROOT" -B "$ZUR_FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$checks" -DCMAKE_CXX_FLAGS="$checks" \
    -DCMAKE_EXE_LINKER_FLAGS="$links" -DCMAKE_SHARED_LINKER_FLAGS="$links" >/dev/null
list="$ZUR_FUZZ_BUILD/fuzzers.txt"
if [ $# -eq 0 ]; then
    echo "Fuzz targets (name, seed corpus):"
    awk '{print "  " $1 "\t" $3}' "$list"
    exit 0
fi
name=$1
seconds=${2:-60}
line=$(awk -v n="$name" '$1 == n' "$list")
if [ -z "$line" ]; then
    echo "fuzz.sh: no fuzz target named $name (run without arguments for the list)" >&2
    exit 2
fi
binary=$(echo "$line" | awk '{print $2}')
corpus=$(echo "$line" | awk '{print $3}')
cmake --build "$ZUR_FUZZ_BUILD" -j "$(nproc)" --target "$name"
work="$ZUR_FUZZ_BUILD/fuzz-work/$name"
mkdir -p "$work"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$binary" -max_total_time="$seconds" -print_final_stats=1 "$work" "$corpus"
