#!/usr/bin/env bash
# Builds the 64-bit parts with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own and runs their tests there.  Undefined
# behaviour ends the test that meets it; leaks are reported at exit, except
# those listed with their reason in scripts/lsan.supp.  Not part of .ci/run:
# run it before an issue is called resolved.
source "$(dirname "$0")/common.sh"
zur_install_missing
ZUR_SAN_BUILD=${ZUR_SAN_BUILD:-$ZUR_ROOT/build-sanitize}
cmake -S "$ZUR_ROOT" -B "$ZUR_SAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_SANITIZE=ON
cmake --build "$ZUR_SAN_BUILD" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ZUR_ROOT/scripts/lsan.supp:print_suppressions=0}
cd "$ZUR_SAN_BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 900
