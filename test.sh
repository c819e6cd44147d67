#!/usr/bin/env bash
# Builds the Debug configuration with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
ruko_install_missing
ruko_build build/debug -DCMAKE_BUILD_TYPE=Debug -DRUKO_SANITIZE=ON
ctest --test-dir build/debug --output-on-failure -j "$(nproc)"
