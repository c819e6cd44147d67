# Shared by ./test.sh and ./run.sh: installs what a fresh Debian machine lacks, then
# configures and builds one build folder. Sourced, not run.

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

# ruko_build <folder> <cmake options...> [-- <targets...>]: without targets, builds all.
ruko_build() {
  local folder=$1
  shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  cmake -S . -B "$folder" -G Ninja "${options[@]}"
  cmake --build "$folder" -j "$(nproc)" "${targets[@]}"
}
