#!/usr/bin/env bash
# Installs what is missing, builds everything (64-bit and 32-bit) and runs every test.
source "$(dirname "$0")/common.sh"
zur_install_missing
zur_build
cd "$ZUR_BUILD"
rc=0
ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit Testing/ctest-junit.xml || rc=$?
# CTest lists the skipped tests; this adds their count and each one's reason.
python3 "$ZUR_ROOT/scripts/skipped_tests.py" Testing/ctest-junit.xml || true
exit $rc
