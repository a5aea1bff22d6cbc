#!/usr/bin/env bash
# Makes every package (tools/make_packages.sh) and checks them as their users
# get them: the Debian packages installed with apt-get, the programs run from
# the PATH, their manual pages rendered, the example consumer built against
# the library with CMake and with pkg-config, lintian, a purge that leaves
# nothing behind; the Windows zips unpacked, their programs and the consumer
# run under wine; the Windows installers installed, used, upgraded and
# uninstalled under wine (tools/check_msi.sh); and a second build in another
# folder that must give the same bytes.
#
#   tools/check_packages.sh [CMAKE-OPTION...]
#
# The options go to tools/make_packages.sh; the CI passes
# -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON. Runs as root: it installs and purges the
# packages kelmora-tools, libkelmora1 and libkelmora-dev on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
work=$(mktemp -d /tmp/kelmora-packages.XXXXXX)
package_names=(kelmora-tools libkelmora1 libkelmora-dev)

# The packages this check installed go again however it ends.
purge_packages() {
  local installed=() name status
  for name in "${package_names[@]}"; do
    # Anything dpkg still has of it: installed, half so, or its conffiles.
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    if [[ -n $status && $status != *not-installed ]]; then installed+=("$name"); fi
  done
  ((${#installed[@]} == 0)) ||
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${installed[@]}" </dev/null >/dev/null
}
installed_here=0
cleanup() {
  ((installed_here == 0)) || purge_packages || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "check_packages.sh: $*" >&2
  exit 1
}
step() { printf '\n---- %s (%d s so far) ----\n' "$*" $((SECONDS - started)); }

[[ $(id -u) -eq 0 ]] || fail "run as root: the check installs and purges ${package_names[*]}"
"$top/tools/install_deps.sh" test >/dev/null

# Both builds take their time from the same commit, even if one is made
# while they run.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

step "Making the packages"
packages=$top/build/packages
rm -rf "$packages"
"$top/tools/make_packages.sh" --out "$packages" "$@"

shopt -s nullglob
debs=()
for name in "${package_names[@]}"; do
  found=("$packages/${name}"_*.deb)
  ((${#found[@]} == 1)) || fail "expected one ${name}_*.deb in $packages"
  debs+=("${found[0]}")
done
all_debs=("$packages"/*.deb)
((${#all_debs[@]} == ${#debs[@]})) || fail "$packages holds other .deb files: ${all_debs[*]}"
zips64=("$packages"/kelmora-tools-*-win64.zip)
zips32=("$packages"/kelmora-tools-*-win32.zip)
((${#zips64[@]} == 1 && ${#zips32[@]} == 1)) || fail "expected two zips in $packages"
deb=${debs[0]} library_deb=${debs[1]}
tree=$top/build/package-linux
programs=(KelmoraEnc)
[[ -x $tree/KelmoraDec ]] && programs+=(KelmoraDec)
echo "programs: ${programs[*]}"

step "The placeholder key marks the package"
placeholder=$(sed -n 's/^set(KELMORA_PLACEHOLDER_KEY "\(.*\)")$/\1/p' "$top/cmake/ScrambleKey.cmake")
placeholder_hex=$(printf '%s' "$placeholder" | od -An -tx1 | tr -d ' \n')
version=$(dpkg-deb -f "$deb" Version)
for package in "${debs[@]}"; do
  [[ $(dpkg-deb -f "$package" Version) == "$version" ]] || fail "$package is not version $version"
  description=$(dpkg-deb -f "$package" Description)
  if [[ $(head -n1 "$tree/generated/scramble_key.hex") == "$placeholder_hex" ]]; then
    [[ $version == *~placeholder-* && $description == *"placeholder scramble key"* ]] ||
      fail "a placeholder-key package without the mark: $(basename "$package")"
  else
    [[ $version != *placeholder* && $description != *placeholder* ]] ||
      fail "a package with a real key marked as placeholder: $(basename "$package")"
  fi
done
if cmake -S "$top" -B "$work/no-key" -G Ninja -DKELMORA_PACKAGE=ON -DKELMORA_BUILD_TESTS=OFF \
  >"$work/no-key.log" 2>&1; then
  fail "configuring packages with the placeholder key succeeded without KELMORA_ALLOW_PLACEHOLDER_KEY"
fi
grep -q "Packages are built with the real scramble key" "$work/no-key.log" ||
  fail "configuring packages without a key failed, but not with the key message: $(cat "$work/no-key.log")"
# And a real key, any one: a plain version and description.
real_key=$(python3 -c 'import random; print("".join(chr(random.randint(0x21, 0x7E)) for _ in range(39)))')
printf '%s' "$real_key" >"$work/real-key.txt"
cmake -S "$top" -B "$work/real-key" -G Ninja -DKELMORA_PACKAGE=ON -DKELMORA_BUILD_TESTS=OFF \
  -DKELMORA_SCRAMBLE_KEY_FILE="$work/real-key.txt" >"$work/real-key.log" 2>&1 ||
  fail "configuring packages with a real key failed: $(cat "$work/real-key.log")"
# The project's version stands in the library's header.
project_version=$(sed -n 's/^#define KELMORA_VERSION_STRING "\([0-9.]*\)"$/\1/p' "$top/lib/include/kelmora.h.in")
[[ -n $project_version ]] || fail "no KELMORA_VERSION_STRING in lib/include/kelmora.h.in"
grep -q -F -x "set(CPACK_PACKAGE_VERSION \"$project_version\")" "$work/real-key/CPackConfig.cmake" ||
  fail "a real-key package is not given the project's plain version $project_version"
! grep -q -i placeholder "$work/real-key/CPackConfig.cmake" || fail "a real-key package mentions the placeholder"
echo "version $version; without a key, configuring packages fails; with a real key the version is plain"

# The snapshot both package checks encode, and its payload.
# shellcheck source=tools/snapshot_fixture.sh
source "$(dirname "${BASH_SOURCE[0]}")/snapshot_fixture.sh"
fixture=$work/fixture.txt
expected=$work/expected-payload
make_snapshot_fixture "$fixture" "$expected"
key_hex=$(head -n1 "$tree/generated/scramble_key.hex")

# Runs PROGRAM ARGS... in folder DIR with standard input closed; keeps its
# console text, standard error and exit status there as TAG-console.txt,
# TAG-error.txt and TAG-status.txt.
run_in() {
  local dir=$1 tag=$2
  shift 2
  local status=0
  (cd "$dir" && "$@" </dev/null >"$tag-console.txt" 2>"$tag-error.txt") || status=$?
  echo "$status" >"$dir/$tag-status.txt"
}

# The encoder's output, checked by the independent reader of the tests.
check_encoded() {
  PYTHONPATH=$top/tests/cli python3 -c '
import sys, decoder
data, payload = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
problem = decoder.check_output(data, payload, bytes.fromhex(sys.argv[3]))
sys.exit(problem and print(problem) or 0)' "$1" "$expected" "$key_hex" ||
    fail "$1 is not the encoding of the fixture's payload"
}

same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

step "Installing ${package_names[*]} with apt-get"
file_list() {
  find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort
}
purge_packages
file_list >"$work/files-before"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" </dev/null
for name in "${package_names[@]}"; do
  dpkg -L "$name" >"$work/package-files"
  while read -r path; do
    [[ -e $path ]] || fail "dpkg lists $path ($name), which is not there"
  done <"$work/package-files"
done
# The trigger ran ldconfig: the dynamic linker knows the library by its soname.
ldconfig -p >"$work/ldconfig.txt"
grep -q "^[[:space:]]*libkelmora\.so\.1 " "$work/ldconfig.txt" || fail "ldconfig's cache lacks libkelmora.so.1"

step "The installed programs against the build tree's"
for program in "${programs[@]}"; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program on the PATH"
done
# Both in the same folder, since messages name the full path.
run=$work/run
mkdir -p "$run"
cp "$fixture" "$run/snapshot.txt"
for where in installed tree; do
  program=KelmoraEnc
  [[ $where == installed ]] || program=$tree/KelmoraEnc
  run_in "$run" "$where-encode" "$program" snapshot.txt
  mv "$run/snapshot.txt.zlib" "$run/$where.zlib"
  run_in "$run" "$where-missing" "$program" fehlt.txt
done
for case in encode missing; do
  for part in console error status; do
    same "$run/installed-$case-$part.txt" "$run/tree-$case-$part.txt" "KelmoraEnc, $case"
  done
done
same "$run/installed.zlib" "$run/tree.zlib" "KelmoraEnc's output"
check_encoded "$run/installed.zlib"
grep -q "Erfolgreich kodiert!" "$run/installed-encode-console.txt" || fail "no success line"
grep -q "EFOpenError" "$run/installed-missing-console.txt" || fail "no EFOpenError for a missing file"
echo "KelmoraEnc: the same output file, console, standard error and status"
if [[ " ${programs[*]} " == *" KelmoraDec "* ]]; then
  cp "$run/installed.zlib" "$run/snapshot.txt.zlib"
  for where in installed tree; do
    program=KelmoraDec
    [[ $where == installed ]] || program=$tree/KelmoraDec
    run_in "$run" "$where-decode" "$program" -o "$where.decoded" snapshot.txt.zlib
    run_in "$run" "$where-check" "$program" --check snapshot.txt.zlib snapshot.txt
  done
  for case in decode check; do
    for part in console error status; do
      same "$run/installed-$case-$part.txt" "$run/tree-$case-$part.txt" "KelmoraDec, $case"
    done
  done
  same "$run/installed.decoded" "$run/tree.decoded" "KelmoraDec's payload"
  same "$run/installed.decoded" "$expected" "KelmoraDec's payload"
  [[ $(cat "$run/installed-check-status.txt") == 0 ]] ||
    fail "KelmoraDec --check failed: $(cat "$run/installed-check-console.txt")"
  echo "KelmoraDec: the same payload, console and status; --check against the source passes"
fi

step "Manual pages"
for program in "${programs[@]}"; do
  page=$(man -w "$program")
  [[ $page == /usr/share/man/man1/$program.1.gz ]] || fail "man finds $program's page at $page"
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page-warnings.txt"
  [[ ! -s $work/page-warnings.txt ]] || fail "$page: $(cat "$work/page-warnings.txt")"
  grep -q "EXIT STATUS" "$work/page.txt" || fail "$page renders without its EXIT STATUS section"
  echo "$page: $(wc -l <"$work/page.txt") lines, no warnings"
done

step "The library: its symbols file, and the example consumer built against it"
library=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libkelmora.so.1
[[ $(readlink -f "$library") == "${library%.so.*}.so.$project_version" ]] ||
  fail "$library is $(readlink -f "$library"), not the file of version $project_version"
same /usr/include/kelmora.h "$tree/lib/include/kelmora.h" "the installed header"
# The symbols file names exactly what the library exports: dpkg-gensymbols
# fails at any symbol too many or too few (-c4).
symbols=$work/symbols
mkdir -p "$symbols/debian" "$symbols/package"
: >"$symbols/debian/control"
dpkg-deb -e "$library_deb" "$symbols/control"
cp "$symbols/control/symbols" "$symbols/debian/libkelmora1.symbols"
(cd "$symbols" && dpkg-gensymbols -plibkelmora1 -Ppackage -e"$library" -v"${version%-*}" -c4 -O \
  >"$symbols/result" 2>&1) || fail "the symbols file and the library differ: $(cat "$symbols/result")"
echo "symbols file: the $(grep -c '^ ' "$symbols/debian/libkelmora1.symbols") symbols the library exports"
# The library holds the tools' key and writes the bytes KelmoraEnc wrote for
# the fixture.
library_key=$(python3 -c '
import ctypes, sys
library = ctypes.CDLL(sys.argv[1])
library.kelmora_built_in_key.restype = ctypes.POINTER(ctypes.c_uint8 * 39)
key = library.kelmora_built_in_key()
data = open(sys.argv[2], "rb").read()
output, size = ctypes.POINTER(ctypes.c_uint8)(), ctypes.c_size_t()
code = library.kelmora_encode(data, ctypes.c_size_t(len(data)), key, ctypes.c_size_t(39), None,
                              ctypes.byref(output), ctypes.byref(size), None)
if code != 0:
    sys.exit("kelmora_encode answered %d" % code)
open(sys.argv[3], "wb").write(ctypes.string_at(output, size.value))
library.kelmora_free(output)
print(bytes(key.contents).hex())' "$library" "$fixture" "$work/library.zlib") ||
  fail "kelmora_encode through ctypes failed"
[[ $library_key == "$key_hex" ]] || fail "the library's key is not the build's: $library_key"
same "$work/library.zlib" "$run/installed.zlib" "the library's encoding and KelmoraEnc's"
echo "the library's key is the tools'; it encodes the fixture as KelmoraEnc does"

# The consumer encodes and decodes each sample and compares the payload with
# its own reading of the file; on a file without payload it prints the
# library's failure line and ends with 1.
no_payload=$work/no-payload.txt
printf '\r\n\r\n' >"$no_payload"
samples=("$top/examples/snapshot.txt" "$fixture")
check_consumer() {
  local name=$1
  shift
  local sample status=0
  for sample in "${samples[@]}"; do
    "$@" "$sample" >"$work/consumer.txt" 2>&1 ||
      fail "consumer ($name) on $sample: $(cat "$work/consumer.txt")"
  done
  "$@" "$no_payload" >"$work/consumer.txt" 2>&1 || status=$?
  if [[ $status != 1 ]] || ! grep -q "EReadError" "$work/consumer.txt"; then
    fail "consumer ($name) on a file without payload: status $status, $(cat "$work/consumer.txt")"
  fi
  echo "consumer ($name): ${#samples[@]} samples decoded back; a file without payload refused"
}
consumer=$top/examples/consumer
strict=(-std=c99 -Wall -Wextra -pedantic -Werror)
for linking in shared static; do
  option=OFF
  [[ $linking == shared ]] || option=ON
  if ! cmake -S "$consumer" -B "$work/consumer-cmake-$linking" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="${strict[*]}" -DCONSUMER_STATIC=$option >"$work/consumer-cmake.log" 2>&1 ||
    ! cmake --build "$work/consumer-cmake-$linking" >>"$work/consumer-cmake.log" 2>&1; then
    fail "the consumer does not build with CMake ($linking): $(cat "$work/consumer-cmake.log")"
  fi
  program=$work/consumer-cmake-$linking/consumer
  if [[ $linking == shared ]]; then
    # By way of /lib, a link to /usr/lib on a merged-/usr system.
    loaded=$(ldd "$program" | sed -n 's/^[[:space:]]*libkelmora\.so\.1 => \([^ ]*\) .*/\1/p')
    [[ -n $loaded && $(readlink -f "$loaded") == $(readlink -f "$library") ]] ||
      fail "$program does not load $library: $(ldd "$program")"
  else
    ! ldd "$program" | grep -q libkelmora || fail "$program loads libkelmora, linked statically"
  fi
  check_consumer "CMake, Kelmora::kelmora$([[ $linking == shared ]] || echo _static)" "$program"
done
# shellcheck disable=SC2046 # pkg-config's flags are words
cc "${strict[@]}" "$consumer/consumer.c" $(pkg-config --cflags --libs kelmora) -o "$work/consumer-pkg-config"
check_consumer "pkg-config" "$work/consumer-pkg-config"
# The static library inside the program, as the README gives it: no
# libkelmora loaded, and no global name of it but the API's.
# shellcheck disable=SC2046
cc "${strict[@]}" "$consumer/consumer.c" $(pkg-config --cflags --libs kelmora-static) \
  -o "$work/consumer-pkg-config-static"
! ldd "$work/consumer-pkg-config-static" | grep -q libkelmora ||
  fail "consumer-pkg-config-static loads libkelmora: $(ldd "$work/consumer-pkg-config-static")"
check_consumer "pkg-config kelmora-static" "$work/consumer-pkg-config-static"
archive=$(pkg-config --variable=libdir kelmora)/libkelmora.a
others=$(nm -g --defined-only "$archive" | awk 'NF == 3 && $3 !~ /^kelmora_/')
[[ -z $others ]] || fail "$archive defines global names beside the API's: $others"
for page in libkelmora kelmora_encode kelmora_decoder_new_comparing; do
  man -w "$page" >/dev/null 2>&1 || fail "no manual page $page(3)"
done
for doc in README.library.md examples/consumer/consumer.c; do
  [[ -f /usr/share/doc/libkelmora-dev/$doc ]] || fail "libkelmora-dev lacks $doc"
done
# Wholly static, with no more than pkg-config --static names: no library
# that some part of the static library needs may be missing from it. A
# second program takes the address of every exported function, so that
# every part any of them needs is linked.
{
  echo '#include <kelmora.h>'
  echo '#include <stdio.h>'
  echo 'int main(void) {'
  echo '  void (*all[])(void) = {'
  sed -nE 's/^([a-z_0-9]+) [0-9.]+$/    (void (*)(void))\&\1,/p' "$top/lib/kelmora.symbols"
  echo '  };'
  echo '  for (size_t i = 0; i < sizeof all / sizeof *all; ++i) printf("%d", all[i] != NULL);'
  echo '  return 0;'
  echo '}'
} >"$work/every-function.c"
for source in "$consumer/consumer.c" "$work/every-function.c"; do
  # shellcheck disable=SC2046
  cc -static "${strict[@]}" "$source" $(pkg-config --cflags --libs --static kelmora) \
    -o "$work/$(basename "$source" .c)-static" 2>"$work/static.log" ||
    fail "$(basename "$source") does not link statically with $(pkg-config --libs --static kelmora): $(cat "$work/static.log")"
  [[ ! -s $work/static.log ]] || fail "linking $(basename "$source") statically: $(cat "$work/static.log")"
done
file "$work/consumer-static" | grep -q "statically linked" || fail "consumer-static is not statically linked"
check_consumer "pkg-config --static, cc -static" "$work/consumer-static"

step "lintian"
# Shown with the overrides and the informational tags; judged without them
# (with --show-overrides lintian's status counts an override as a failure).
lintian --show-overrides --display-info "${debs[@]}" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "${debs[@]}" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"

step "Purging ${package_names[*]}"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${package_names[@]}" </dev/null
installed_here=0
file_list >"$work/files-after"
diff "$work/files-before" "$work/files-after" || fail "the purge left the system's files changed (above)"
echo "every file it installed is gone; nothing else changed"

step "The Windows zips"
wine_prefix=$top/build/package-wineprefix
wine_run() {
  local loader=$1
  shift
  env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= WINEPREFIX="$wine_prefix" "$loader" "$@"
}
# Statically linked: only DLLs that every Windows has (and, for a program
# of the library's users, the library).
system_dlls_only() {
  local objdump=$1 binary=$2 allowed="kernel32|msvcrt|user32|advapi32|bcrypt|shell32|ws2_32|ntdll|api-ms-win"
  [[ -z ${3:-} ]] || allowed+="|$3"
  if "$objdump" -p "$binary" | grep "DLL Name" | grep -v -i -E "DLL Name: ($allowed)"; then
    fail "$binary needs a DLL that is not part of Windows (above)"
  fi
}
check_zip() {
  local zip=$1 bits=$2 type=$3 triple=$4 loader=$5
  local objdump=$triple-objdump
  local dir=$work/zip-$bits
  mkdir -p "$dir"
  unzip -q "$zip" -d "$dir"
  unzip -l "$zip"
  local folders=("$dir"/*)
  ((${#folders[@]} == 1)) || fail "$zip holds more than one top folder"
  local folder=${folders[0]}
  for name in LIESMICH.txt LICENSE.txt "${programs[@]/%/.exe}" kelmora.dll lib/libkelmora.dll.a include/kelmora.h; do
    [[ -f $folder/$name ]] || fail "$zip lacks $name"
  done
  for text in LIESMICH.txt LICENSE.txt; do
    [[ $(grep -c $'\r$' "$folder/$text") == $(wc -l <"$folder/$text") ]] ||
      fail "$text in $zip has lines without CR LF"
  done
  for program in "${programs[@]}"; do
    local exe=$folder/$program.exe
    file "$exe" | grep -q "$type" || fail "$exe is not a $type file: $(file "$exe")"
    system_dlls_only "$objdump" "$exe"
  done
  local dll=$folder/kelmora.dll
  file "$dll" | grep -q "${type/executable (console)/executable (DLL) (console)}" ||
    fail "$dll is not a ${type/executable/DLL}: $(file "$dll")"
  system_dlls_only "$objdump" "$dll"
  "$objdump" -p "$dll" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_0-9]*\)$/\1/p' | LC_ALL=C sort >"$dir/exports"
  sed -nE 's/^([a-z_0-9]+) [0-9.]+$/\1/p' "$top/lib/kelmora.symbols" | LC_ALL=C sort >"$dir/listed"
  diff "$dir/listed" "$dir/exports" || fail "$dll exports other functions than lib/kelmora.symbols lists (above)"
  same "$folder/include/kelmora.h" "$tree/lib/include/kelmora.h" "the zip's header"
  # The consumer, built as LIESMICH.txt tells a MinGW user to, against the
  # zip's header and import library.
  mkdir -p "$dir/consumer"
  "$triple-gcc" "${strict[@]}" "$top/examples/consumer/consumer.c" -I"$folder/include" -L"$folder/lib" \
    -lkelmora -o "$dir/consumer/consumer.exe" || fail "the consumer does not build against $zip"
  system_dlls_only "$objdump" "$dir/consumer/consumer.exe" kelmora.dll
  echo "$bits: kelmora.dll needs only Windows' DLLs and exports the listed functions; the consumer links"
  if [[ -z $loader ]]; then
    echo "No 32-bit wine on this machine: $bits checked by its contents and file type only"
    return
  fi
  mkdir -p "$dir/run"
  cp "$fixture" "$dir/run/snapshot.txt"
  run_in "$dir/run" encode wine_run "$loader" "$folder/KelmoraEnc.exe" snapshot.txt
  same "$dir/run/snapshot.txt.zlib" "$run/tree.zlib" "KelmoraEnc.exe ($bits) against the Linux build"
  same "$dir/run/encode-console.txt" "$run/tree-encode-console.txt" "KelmoraEnc.exe's console ($bits)"
  [[ $(cat "$dir/run/encode-status.txt") == 0 ]] ||
    fail "KelmoraEnc.exe ($bits) ended with $(cat "$dir/run/encode-status.txt")"
  if [[ " ${programs[*]} " == *" KelmoraDec "* ]]; then
    run_in "$dir/run" decode wine_run "$loader" "$folder/KelmoraDec.exe" -o decoded.bin snapshot.txt.zlib
    same "$dir/run/decoded.bin" "$expected" "KelmoraDec.exe's payload ($bits)"
  fi
  echo "$bits: ${programs[*]/%/.exe} under wine give the Linux build's bytes"
  # Beside the DLL, as LIESMICH.txt has it.
  cp "$dll" "$top/examples/snapshot.txt" "$fixture" "$no_payload" "$dir/consumer/"
  (
    cd "$dir/consumer"
    samples=(snapshot.txt "$(basename "$fixture")")
    no_payload=$(basename "$no_payload")
    check_consumer "MinGW $bits, kelmora.dll under wine" wine_run "$loader" consumer.exe
  )
}
if [[ ! -e $wine_prefix/.kelmora-ready ]]; then
  wine_run /usr/lib/wine/wine64 wineboot.exe --init >/dev/null 2>&1 && touch "$wine_prefix/.kelmora-ready"
fi
check_zip "${zips64[0]}" win64 "PE32+ executable (console) x86-64" x86_64-w64-mingw32 /usr/lib/wine/wine64
loader32=
if /usr/lib/wine/wine --version >/dev/null 2>&1; then loader32=/usr/lib/wine/wine; fi
check_zip "${zips32[0]}" win32 "PE32 executable (console) Intel 80386" i686-w64-mingw32 "$loader32"

step "The Windows installers"
"$top/tools/check_msi.sh" "$packages" "$key_hex"

step "Reproducible: a second build in another folder, umask and time zone"
(umask 077 && TZ=Pacific/Auckland LC_ALL=C.UTF-8 "$top/tools/make_packages.sh" \
  --out "$work/second/packages" --build-root "$work/second/build" "$@") >"$work/second.log" 2>&1 ||
  { cat "$work/second.log"; fail "the second build failed"; }
(cd "$packages" && sha256sum -- *) >"$work/first.sha256"
(cd "$work/second/packages" && sha256sum -- *) >"$work/second.sha256"
echo "build/packages:"
cat "$work/first.sha256"
echo "second build in $work/second:"
cat "$work/second.sha256"
diff "$work/first.sha256" "$work/second.sha256" >/dev/null || fail "the two builds differ"
for binary in "$tree"/KelmoraEnc "$tree"/KelmoraDec "$tree"/lib/libkelmora.so.* "$tree"/lib/libkelmora.a \
  "$top"/build/package-windows*/*.exe "$top"/build/package-windows*/lib/kelmora.dll; do
  [[ -e $binary ]] || continue
  if strings -a "$binary" | grep -F -e "$top" -e "$work"; then fail "$binary holds a build path (above)"; fi
done
echo "the same bytes; no build folder in the programs and libraries"

step "Packages checked in $((SECONDS - started)) s"
