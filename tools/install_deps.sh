#!/usr/bin/env bash
# Installs the Debian packages that the given groups need, but only those that
# are missing, so a prepared machine is not touched.
#   tools/install_deps.sh build        native build of the tool
#   tools/install_deps.sh test         everything the full test run needs
#   tools/install_deps.sh bench        the benchmark (bench-windows: with wine)
set -euo pipefail

build_packages=(cmake ninja-build g++ zlib1g-dev libacl1-dev libgtest-dev googletest python3)
test_packages=("${build_packages[@]}"
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine64
  clang clang-tidy libclang-rt-14-dev valgrind util-linux
  acl attr strace locales)
bench_packages=("${build_packages[@]}" libbenchmark-dev)
bench_windows_packages=("${bench_packages[@]}" g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  bench-windows) wanted=("${bench_windows_packages[@]}") ;;
  *) echo "usage: $0 build|test|bench|bench-windows" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
