#!/usr/bin/env bash
# Builds the Debug configuration with the sanitizers and runs every test, the fuzz targets'
# replay of their seeds and regressions among them.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/build.sh
ruko_install_missing
ruko_build "${ruko_debug[@]}"
ruko_test build/debug
