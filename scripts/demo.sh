#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
source "$(dirname "$0")/common.sh"
zur_install_missing
zur_build
echo "Build complete. kivload cannot run a full refresh yet: the demo instance and the refresh come with the load utility."
