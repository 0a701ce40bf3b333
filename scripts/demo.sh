#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
source "$(dirname "$0")/common.sh"
zur_install_missing
zur_build
bash "$ZUR_ROOT/scripts/demo/refresh.sh" "$ZUR_BUILD"
