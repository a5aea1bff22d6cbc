#!/usr/bin/env bash
# Makes every package into one folder: the Debian packages of the Linux build
# (kelmora-tools, libkelmora1, libkelmora-dev), the zips of the x86-64 and
# i686 Windows builds and the Windows installers (.msi) made from them.
#
#   tools/make_packages.sh [--out DIR] [--build-root DIR] [CMAKE-OPTION...]
#
# The CMake options go to all three builds; the scramble key is one of them:
#   tools/make_packages.sh -DKELMORA_SCRAMBLE_KEY_FILE=/path/to/key.txt
# A test package with the placeholder key: -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON.
# The packages land in build/packages, the builds in build/package-*.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/packages
build_root=$top/build

while (($# > 0)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --build-root) build_root=$2; shift 2 ;;
    *) break ;;
  esac
done

"$top/tools/install_deps.sh" package

# The packages' file times: the last commit's, so that the same sources give
# the same bytes whenever they are packed.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

# The modes of the files that cpack makes itself (and writes into the .deb's
# ar headers) follow the umask.
umask 022
mkdir -p "$out"
out=$(cd "$out" && pwd)

make_one() {
  local name=$1 toolchain=$2
  shift 2
  local dir=$build_root/package-$name
  local toolchain_option=()
  [[ -z $toolchain ]] || toolchain_option=("-DCMAKE_TOOLCHAIN_FILE=$top/cmake/toolchains/$toolchain")
  printf '\n==== package: %s ====\n' "$name"
  # --fresh: a changed toolchain file's initial flags reach a build made before.
  cmake --fresh -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMORA_BUILD_TESTS=OFF \
    -DKELMORA_PACKAGE=ON "${toolchain_option[@]}" "$@"
  cmake --build "$dir"
  rm -rf "$dir/cpack"
  (cd "$dir" && cpack -B "$dir/cpack")
  cp "$dir"/cpack/*.deb "$dir"/cpack/*.zip "$out/" 2>/dev/null || true
}

make_one linux "" "$@"
make_one windows mingw-w64-x86_64.cmake "$@"
make_one windows-x86 mingw-w64-i686.cmake "$@"

# The Windows installers hold the zips' files, byte for byte.
make_installers() {
  local zip
  printf '\n==== package: Windows installers ====\n'
  for zip in "$build_root"/package-windows/cpack/*.zip "$build_root"/package-windows-x86/cpack/*.zip; do
    # Debian's python3, with python3-olefile.
    /usr/bin/python3 "$top/tools/make_msi.py" "$zip" "$out"
  done
}
make_installers

printf '\nPackages in %s:\n' "$out"
ls -l "$out"
