#!/usr/bin/env bash
# Makes every package (tools/make_packages.sh) and checks them as their users
# get them: the Debian package installed with apt-get, its programs run from
# the PATH, its manual pages rendered, lintian, a purge that leaves nothing
# behind; the Windows zips unpacked and their programs run under wine; and a
# second build in another folder that must give the same bytes.
#
#   tools/check_packages.sh [CMAKE-OPTION...]
#
# The options go to tools/make_packages.sh; the CI passes
# -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON. Runs as root: it installs and purges the
# package kelmora-tools on this machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
work=$(mktemp -d /tmp/kelmora-packages.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_packages.sh: $*" >&2
  exit 1
}
step() { printf '\n---- %s (%d s so far) ----\n' "$*" $((SECONDS - started)); }

[[ $(id -u) -eq 0 ]] || fail "run as root: the check installs and purges kelmora-tools"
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
debs=("$packages"/kelmora-tools_*.deb)
zips64=("$packages"/kelmora-tools-*-win64.zip)
zips32=("$packages"/kelmora-tools-*-win32.zip)
((${#debs[@]} == 1 && ${#zips64[@]} == 1 && ${#zips32[@]} == 1)) ||
  fail "expected one .deb and two zips in $packages"
deb=${debs[0]}
tree=$top/build/package-linux
programs=(KelmoraEnc)
[[ -x $tree/KelmoraDec ]] && programs+=(KelmoraDec)
echo "programs: ${programs[*]}"

step "The placeholder key marks the package"
placeholder=$(sed -n 's/^set(KELMORA_PLACEHOLDER_KEY "\(.*\)")$/\1/p' "$top/cmake/ScrambleKey.cmake")
placeholder_hex=$(printf '%s' "$placeholder" | od -An -tx1 | tr -d ' \n')
version=$(dpkg-deb -f "$deb" Version)
description=$(dpkg-deb -f "$deb" Description)
if [[ $(head -n1 "$tree/generated/scramble_key.hex") == "$placeholder_hex" ]]; then
  [[ $version == *~placeholder-* && $description == *"placeholder scramble key"* ]] ||
    fail "a placeholder-key package without the mark: version $version"
else
  [[ $version != *placeholder* && $description != *placeholder* ]] ||
    fail "a package with a real key marked as placeholder: version $version"
fi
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
grep -q '^set(CPACK_PACKAGE_VERSION "'"$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"'")$' \
  "$work/real-key/CPackConfig.cmake" || fail "a real-key package is not given the project's plain version"
! grep -q -i placeholder "$work/real-key/CPackConfig.cmake" || fail "a real-key package mentions the placeholder"
echo "version $version; without a key, configuring packages fails; with a real key the version is plain"

# A snapshot with a byte-order mark, CR LF inside and at the end, umlauts in
# UTF-8, every byte value and more than one Base64 line.
fixture=$work/fixture.txt
expected=$work/expected-payload
{
  printf '\xef\xbb\xbfZeile 1\r\nZeile 2 mit \xc3\xa4\xc3\xb6\xc3\xbc\n'
  for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x $i)"; done
  printf 'Ende\r\n\n\r\n'
} >"$fixture"
tail -c +4 "$fixture" | head -c -5 >"$expected"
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

step "Installing $(basename "$deb") with apt-get"
file_list() {
  find /usr /etc /opt /var/lib/dpkg/info -xdev 2>/dev/null | LC_ALL=C sort
}
if dpkg-query -W -f='${Status}' kelmora-tools 2>/dev/null | grep -q installed; then
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelmora-tools >/dev/null
fi
file_list >"$work/files-before"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" </dev/null
dpkg -L kelmora-tools >"$work/package-files"
while read -r path; do
  [[ -e $path ]] || fail "dpkg lists $path, which is not there"
done <"$work/package-files"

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

step "lintian"
# Shown with the overrides and the informational tags; judged without them
# (with --show-overrides lintian's status counts an override as a failure).
lintian --show-overrides --display-info "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
echo "lintian: no error, no warning"

step "Purging kelmora-tools"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelmora-tools </dev/null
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
check_zip() {
  local zip=$1 bits=$2 type=$3 objdump=$4 loader=$5
  local dir=$work/zip-$bits
  mkdir -p "$dir"
  unzip -q "$zip" -d "$dir"
  unzip -l "$zip"
  local folder=("$dir"/*)
  ((${#folder[@]} == 1)) || fail "$zip holds more than one top folder"
  for name in LIESMICH.txt LICENSE.txt "${programs[@]/%/.exe}"; do
    [[ -f $folder/$name ]] || fail "$zip lacks $name"
  done
  for text in LIESMICH.txt LICENSE.txt; do
    [[ $(grep -c $'\r$' "$folder/$text") == $(wc -l <"$folder/$text") ]] ||
      fail "$text in $zip has lines without CR LF"
  done
  for program in "${programs[@]}"; do
    local exe=$folder/$program.exe
    file "$exe" | grep -q "$type" || fail "$exe is not a $type file: $(file "$exe")"
    # Statically linked: only DLLs that every Windows has.
    if "$objdump" -p "$exe" | grep "DLL Name" | grep -v -i -E "kernel32|msvcrt|user32|advapi32|bcrypt|shell32|ws2_32|ntdll|api-ms-win"; then
      fail "$exe needs a DLL that is not part of Windows (above)"
    fi
  done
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
}
if [[ ! -e $wine_prefix/.kelmora-ready ]]; then
  wine_run /usr/lib/wine/wine64 wineboot.exe --init >/dev/null 2>&1 && touch "$wine_prefix/.kelmora-ready"
fi
check_zip "${zips64[0]}" win64 "PE32+ executable (console) x86-64" x86_64-w64-mingw32-objdump /usr/lib/wine/wine64
loader32=
if /usr/lib/wine/wine --version >/dev/null 2>&1; then loader32=/usr/lib/wine/wine; fi
check_zip "${zips32[0]}" win32 "PE32 executable (console) Intel 80386" i686-w64-mingw32-objdump "$loader32"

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
for binary in "$tree"/KelmoraEnc "$tree"/KelmoraDec "$top"/build/package-windows*/*.exe; do
  [[ -e $binary ]] || continue
  if strings -a "$binary" | grep -F -e "$top" -e "$work"; then fail "$binary holds a build path (above)"; fi
done
echo "the same bytes; no build folder in the programs"

step "Packages checked in $((SECONDS - started)) s"
