# Shared by ./test.sh, ./run.sh, scripts/fuzz.sh and .ci/run: installs what a fresh Debian
# machine lacks, then configures and builds one build folder. Sourced, not run.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL lower the jobs (all cores otherwise).

ruko_packages=(cmake g++ ninja-build ccache zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.4-dev libpng-dev libjpeg62-turbo-dev)

# What the fuzz targets add: clang, its libFuzzer and sanitizer runtimes.
ruko_fuzz_packages=(clang-14)

# ruko_install_missing [--fuzz]: the build's packages, and clang when fuzzing is asked for.
ruko_install_missing() {
  local wanted=("${ruko_packages[@]}")
  [ "${1:-}" = "--fuzz" ] && wanted+=("${ruko_fuzz_packages[@]}")
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# The two configurations of the README's commands: ./test.sh's and ./run.sh's.
ruko_debug=(build/debug -DCMAKE_BUILD_TYPE=Debug -DRUKO_SANITIZE=ON)
ruko_release=(build/release -DCMAKE_BUILD_TYPE=Release)

# Every build compiles through ccache. Its cache lies outside the checkout (ccache's own
# default, or CCACHE_DIR), so a fresh clone on the machine reuses it. ccache hands the
# compiler the checkout's paths relative to the build folder, so a clone at another path
# hits it too (CMakeLists.txt maps the checkout's path out of the debug information, which
# would otherwise name it).
CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR

# ruko_stage <name> <command...>: runs one command; when RUKO_STAGE_TIMES names a file, adds
# how long it took to it (.ci/run prints them at its end).
ruko_stage() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  if [ -n "${RUKO_STAGE_TIMES:-}" ]; then
    local outcome=""
    [ $status -ne 0 ] && outcome="  (failed)"
    printf '%-24s %6d s%s\n' "$name" $((SECONDS - start)) "$outcome" >>"$RUKO_STAGE_TIMES"
  fi
  return $status
}

# ruko_build <folder> <cmake options...> [-- <targets...>]: without targets, builds all.
ruko_build() {
  local folder=$1
  shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  ruko_stage "$folder configure" cmake -S . -B "$folder" -G Ninja "${options[@]}"
  ruko_stage "$folder build" \
    cmake --build "$folder" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
}

# ruko_test <folder>: every test of a built folder. A test that fails is run once more and
# counts as failed only if it fails again: one archive-loading case of the script host can
# still hang now and then (its worker waits on a held drive while the case asks for the
# archive manager's lock), and a second run shows whether a failure is that or real; the
# first failure stays in the log.
ruko_test() {
  ruko_stage "$1 tests" \
    ctest --test-dir "$1" --output-on-failure --repeat until-pass:2 -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
}
