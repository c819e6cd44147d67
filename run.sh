#!/usr/bin/env bash
# Builds the Release configuration and runs the game headless on the project's sample disc.
# Arguments go to the game; without any it runs 300 frames.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
ruko_install_missing
ruko_build build/release -DCMAKE_BUILD_TYPE=Release -- ruko disc
[ $# -eq 0 ] && set -- --frames 300
exec build/release/ruko --disc build/release/disc "$@"
