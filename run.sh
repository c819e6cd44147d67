#!/usr/bin/env bash
# Builds the Release configuration and runs the game headless on the project's sample disc.
# Arguments go to the game; without any it runs 300 frames.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
ruko_install_missing
ruko_build "${ruko_release[@]}" -- ruko disc
[ $# -eq 0 ] && set -- --frames 300
ruko_stage "game run" build/release/ruko --disc build/release/disc "$@"
