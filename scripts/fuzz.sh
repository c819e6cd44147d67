#!/usr/bin/env bash
# The fuzz targets in fuzz/, built with clang-14 and libFuzzer (installed when missing) in
# build/fuzz.
#   scripts/fuzz.sh [SECONDS]  runs every target for SECONDS (default 60) from its seed
#                              corpus and prints, per target, executions, coverage and any
#                              crash with the path of its reproducer.
# The replay of the seeds and regressions is no part of it: every build runs that through
# ctest (./test.sh, so CI).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build.sh

seconds=${1:-60}
case $seconds in
  "" | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac

ruko_install_missing --fuzz
folder=build/fuzz
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DRUKO_FUZZ=ON >/dev/null
out=$folder/fuzz
mapfile -t targets < <(grep -v '^$' "$out/targets.txt")
cmake --build "$folder" -j "$(nproc)" --target fuzz_corpora "${targets[@]}"

# Reproducers kept in the tree (fuzz/regressions/TARGET/) join the ones the writer makes.
regressions_of() {
  local target=$1 dirs=()
  [ -d "$out/regressions/$target" ] && dirs+=("$out/regressions/$target")
  [ -d "fuzz/regressions/$target" ] && dirs+=("fuzz/regressions/$target")
  echo "${dirs[@]}"
}

failed=0
for target in "${targets[@]}"; do
  mkdir -p "$out/work/$target" "$out/crashes/$target"
  log=$out/work/$target.log
  status=0
  # shellcheck disable=SC2046
  "$out/$target" -max_total_time="$seconds" -artifact_prefix="$out/crashes/$target/" \
    "$out/work/$target" "$out/corpus/$target" $(regressions_of "$target") >"$log" 2>&1 || status=$?
  stats=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$stats")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$stats")
  echo "$target: ${execs:-0} executions, coverage ${cov:-0}"
  if [ "$status" -ne 0 ]; then
    reproducer=$(sed -nE 's/.*Test unit written to (.*)/\1/p' "$log" | tail -n 1)
    echo "  CRASH (log: $log) reproducer: ${reproducer:-none written}"
    failed=1
  fi
done
exit $failed
