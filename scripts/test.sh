#!/usr/bin/env bash
# Installs what is missing, builds everything (64-bit and 32-bit) and runs every test.
source "$(dirname "$0")/common.sh"
zur_install_missing
zur_build
cd "$ZUR_BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
