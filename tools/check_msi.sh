#!/usr/bin/env bash
# Checks the Windows installers (.msi) that tools/make_packages.sh made, as a
# Windows user gets them: their tables read with msiinfo, then, in a wine
# prefix of their own, an older version installed silently and upgraded, the
# installed KelmoraEnc and KelmoraDec started as their "Senden an" shortcuts
# start them, the developer files added, and a silent uninstall that leaves
# nothing of the package behind. The x86-64 package under wine64, the i686
# package under the 32-bit wine (skipped with a note where this machine
# cannot run 32-bit programs).
#
#   tools/check_msi.sh PACKAGES-FOLDER KEY-HEX
#
# KEY-HEX is the build's scramble key in hex (generated/scramble_key.hex),
# for the independent reader of the tests. Every wine call has a time limit.
# KELMORA_MSI_ONLY=win64 (or win32) checks one architecture.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
packages=$(cd "$1" && pwd)
key_hex=$2
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
work=$(mktemp -d /tmp/kelmora-msi.XXXXXX)
prefixes=()
cleanup() {
  local prefix
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "check_msi.sh: $*" >&2
  exit 1
}
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }
helpers() { /usr/bin/python3 "$top/tools/msi_test_helpers.py" "$@"; }

# The codes a newer package finds an older one by: they must never change.
declare -A upgrade_codes=([win64]="{F6CA1A58-6B4F-4344-88A8-69E165A4A8A3}"
  [win32]="{3DF19D65-C641-41C2-AA16-E19B002B5785}")
declare -A templates=([win64]="x64;1031" [win32]="Intel;1031")
declare -A folders=([win64]="Kelmora-Werkzeuge" [win32]="Kelmora-Werkzeuge (32 Bit)")
declare -A program_files=([win64]="Program Files" [win32]="Program Files (x86)")

# The snapshot both package checks encode, and its payload.
# shellcheck source=tools/snapshot_fixture.sh
source "$(dirname "${BASH_SOURCE[0]}")/snapshot_fixture.sh"
fixture=$work/fixture.txt
expected=$work/expected-payload
make_snapshot_fixture "$fixture" "$expected"

check_encoded() {
  PYTHONPATH=$top/tests/cli python3 -c '
import sys, decoder
data, payload = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
problem = decoder.check_output(data, payload, bytes.fromhex(sys.argv[3]))
sys.exit(problem and print(problem) or 0)' "$1" "$expected" "$key_hex" ||
    fail "$1 is not the encoding of the fixture's payload"
}

# One table of a package as text, without its two header lines.
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
property() { table "$1" Property | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }

# What a Windows user or an administrator's tool reads from the package.
check_tables() {
  local msi=$1 bits=$2 version=$3
  local tables
  tables=$(msiinfo tables "$msi" | LC_ALL=C sort | tr '\n' ' ')
  echo "$(basename "$msi"): tables $tables"
  for name in Component Directory Feature FeatureComponents File Media Property Registry RemoveFile \
    Shortcut Upgrade LaunchCondition InstallExecuteSequence; do
    [[ " $tables " == *" $name "* ]] || fail "$msi has no $name table"
  done
  [[ $(property "$msi" ProductVersion) == "$version" ]] ||
    fail "$msi: ProductVersion $(property "$msi" ProductVersion), not $version"
  [[ $(property "$msi" UpgradeCode) == "${upgrade_codes[$bits]}" ]] ||
    fail "$msi: UpgradeCode $(property "$msi" UpgradeCode), not ${upgrade_codes[$bits]}"
  # Per user unless the command line says ALLUSERS=1.
  [[ $(property "$msi" ALLUSERS) == 2 && $(property "$msi" MSIINSTALLPERUSER) == 1 ]] ||
    fail "$msi: ALLUSERS '$(property "$msi" ALLUSERS)', MSIINSTALLPERUSER '$(property "$msi" MSIINSTALLPERUSER)'"
  [[ $(property "$msi" ProductLanguage) == 1031 && $(property "$msi" Manufacturer) == "The Kelmora authors" ]] ||
    fail "$msi: language $(property "$msi" ProductLanguage), maker $(property "$msi" Manufacturer)"
  [[ $(property "$msi" ProductName) == "Kelmora-Werkzeuge ("* ]] || fail "$msi: name $(property "$msi" ProductName)"
  # The summary's texts are in the code page it names, 1252.
  msiinfo suminfo "$msi" | iconv -f CP1252 -t UTF-8 >"$work/suminfo"
  grep -q -x "Comments: Kodiert Kelmora-Snapshot-Dateien und prüft sie" "$work/suminfo" ||
    fail "$msi: $(grep Comments "$work/suminfo")"
  grep -q -x "Template: ${templates[$bits]}" "$work/suminfo" || fail "$msi: $(grep Template "$work/suminfo")"
  grep -q -x "Title: Installationsdatenbank" "$work/suminfo" || fail "$msi: $(grep Title "$work/suminfo")"
  # Source 10: compressed, and no administrator rights needed.
  grep -q -x "Source: 10 (a)" "$work/suminfo" || fail "$msi: $(grep Source "$work/suminfo")"
  local created
  created=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y' | tr -s ' ')
  [[ $(TZ=UTC msiinfo suminfo "$msi" | sed -n 's/^Created: //p' | tr -s ' ') == "$created" ]] ||
    fail "$msi: created $(grep Created "$work/suminfo"), not $created"
  # The shortcuts and what they start.
  table "$msi" Shortcut | awk -F'\t' '{ print $2 "\t" $3 "\t" $5 "\t" $6 }' | LC_ALL=C sort >"$work/shortcuts"
  printf '%s\n' $'MENUDIR\tLIESMICH.lnk\t[INSTALLDIR]LIESMICH.txt\t' \
    $'SendToFolder\tKelmora-Datei prüfen.lnk\t[INSTALLDIR]KelmoraDec.exe\t--check' \
    $'SendToFolder\tKelmora-Snapshot kodieren.lnk\t[INSTALLDIR]KelmoraEnc.exe\t' | LC_ALL=C sort >"$work/shortcuts-expected"
  diff "$work/shortcuts-expected" "$work/shortcuts" || fail "$msi: other shortcuts (above)"
  # The developer files are off by default: above INSTALLLEVEL.
  table "$msi" Feature | awk -F'\t' '$1 == "Entwicklerdateien" { exit !($6 > 1) }' ||
    fail "$msi: Entwicklerdateien is on by default"
  table "$msi" LaunchCondition | grep -q "Eine neuere Version von \[ProductName\] ist bereits installiert" ||
    fail "$msi: no German message for a downgrade"
  # Installed again, it repairs (wine repairs anyway; Windows needs this).
  table "$msi" CustomAction | grep -q -x $'RepairWhenInstalledAgain\t51\tREINSTALL\tALL\t' ||
    fail "$msi: installed again, it would not repair"
  echo "$(basename "$msi"): version $version, upgrade code ${upgrade_codes[$bits]}, per user, German, shortcuts as meant"
}

# Runs the Windows program PATH... with the prefix's wine, time-limited, with
# one line end on standard input for the wait at the end.
wine_call() {
  local limit=$1
  shift
  printf '\r\n' | timeout -k 10 "$limit" env WINEPREFIX="$prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" "${loader[@]}" "$@"
}
msiexec() {
  local status=0
  wine_call 300 msiexec "$@" /qn '/l*v' "$(winepath_of "$work/msiexec-$bits.log")" >/dev/null 2>&1 || status=$?
  ((status == 0)) || fail "msiexec $* ($bits) ended with $status; the end of its log:
$(tail -n 30 "$work/msiexec-$bits.log" 2>/dev/null)"
}
# Z: is the whole file system in a wine prefix.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }
# The registry files hold what the server knew when it last wrote them.
settle() { WINEPREFIX=$prefix timeout 60 "$wineserver" -w || fail "wineserver did not end"; }
listing() { (cd "$prefix/drive_c" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }

check_installs() {
  local bits=$1 msi=$2 older=$3 zip=$4
  shift 4
  local loader=("$@")
  local prefix=$top/build/msi-wineprefix-$bits
  prefixes+=("$prefix")
  rm -rf "$prefix"
  mkdir -p "$prefix"
  local wineserver=/usr/lib/wine/wineserver
  timeout -k 10 300 env WINEPREFIX="$prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" /usr/lib/wine/wine64 wineboot.exe --init \
    >/dev/null 2>&1 || fail "making the wine prefix $prefix failed"

  # The zip's programs and what its KelmoraEnc makes of the fixture.
  local zip_dir=$work/zip-$bits
  mkdir -p "$zip_dir/run"
  unzip -q "$zip" -d "$zip_dir"
  local zip_files=("$zip_dir"/kelmora-tools-*)
  cp "$fixture" "$zip_dir/run/snapshot.txt"
  (cd "$zip_dir/run" && wine_call 120 "${zip_files[0]}/KelmoraEnc.exe" snapshot.txt >/dev/null 2>&1) ||
    fail "the zip's KelmoraEnc.exe ($bits) failed"

  # The user's snapshot, in a folder the package has nothing to do with.
  local data=$prefix/drive_c/Daten
  mkdir -p "$data"
  cp "$fixture" "$data/snapshot.txt"
  # A user's SendTo folder holds Windows' own entries; a fresh prefix's is
  # empty, and wine's uninstall would take the empty folder away with the
  # package's shortcuts.
  local user_folders=("$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/SendTo)
  ((${#user_folders[@]} == 1)) || fail "not one user's SendTo folder in $prefix: ${user_folders[*]}"
  local user_folder=${user_folders[0]%/SendTo}
  cp "$fixture" "$user_folder/SendTo/Eigener Eintrag.txt"
  settle
  listing >"$work/before-$bits"
  [[ -z $(helpers registry "$prefix" kelmora) ]] || fail "the fresh prefix knows Kelmora already"

  msiexec /i "$(winepath_of "$older")"
  msiexec /i "$(winepath_of "$msi")"
  settle
  helpers products "$prefix" Kelmora-Werkzeuge >"$work/products"
  [[ $(wc -l <"$work/products") == 1 && $(cut -d' ' -f2 "$work/products") == "$version" ]] ||
    fail "after the upgrade, installed ($bits): $(cat "$work/products")"
  echo "$bits: installed $older_version, then $version over it: one product, $(cat "$work/products")"
  # In the registry: Windows Installer's own records, the uninstall entry and
  # the values that stand for the shortcuts; nothing else.
  local arch=x64
  [[ $bits == win64 ]] || arch=x86
  helpers registry "$prefix" kelmora | grep -v -E -e '^Software\\Classes\\Installer\\' \
    -e '\\CurrentVersion\\Installer\\' -e '\\CurrentVersion\\Uninstall\\\{' \
    -e "^Software\\\\Kelmora\\\\Kelmora-Werkzeuge\\\\$arch\$" >"$work/registry-$bits" &&
    fail "more in the registry than the package needs ($bits): $(cat "$work/registry-$bits")"
  # Going back is refused, in German, and changes nothing.
  local status attempt
  for attempt in 1 2; do
    status=0
    wine_call 300 msiexec /i "$(winepath_of "$older")" /qn '/l*v' \
      "$(winepath_of "$work/downgrade-$bits.log")" >/dev/null 2>&1 || status=$?
    # Once in a while wine ends msiexec before it has opened its log (seen
    # once in CI, status not kept): that run said nothing of the package.
    [[ -f $work/downgrade-$bits.log ]] && break
    echo "$bits: msiexec ended with status $status before it wrote its log; once more"
    settle
  done
  ((status != 0)) || fail "$older_version ($bits) installed over $version"
  # (wine does not log the message of a silent install; the table holds it)
  grep -a -q "LaunchConditions" "$work/downgrade-$bits.log" ||
    fail "the refused downgrade ($bits) did not come to the launch conditions: $work/downgrade-$bits.log"
  settle
  helpers products "$prefix" Kelmora-Werkzeuge | diff "$work/products" - || fail "the refused downgrade ($bits) changed the products"
  echo "$bits: $older_version over $version is refused by its launch condition (status $status)"

  # The shortcuts, in the user's folders.
  local encode_link="$user_folder/SendTo/Kelmora-Snapshot kodieren.lnk"
  local check_link="$user_folder/SendTo/Kelmora-Datei prüfen.lnk"
  local menu_link="$user_folder/Start Menu/Programs/${folders[$bits]}/LIESMICH.lnk"
  local installed="C:\\${program_files[$bits]}\\${folders[$bits]}\\"
  local link
  for link in "$encode_link" "$check_link" "$menu_link"; do
    [[ -f $link ]] || fail "no shortcut $link"
  done
  helpers shortcut "$encode_link" >"$work/link"
  printf '%s\n' "${installed}KelmoraEnc.exe" "" "$installed" | diff - "$work/link" || fail "$encode_link (above)"
  helpers shortcut "$check_link" >"$work/link"
  printf '%s\n' "${installed}KelmoraDec.exe" "--check" "$installed" | diff - "$work/link" || fail "$check_link (above)"
  helpers shortcut "$menu_link" >"$work/link"
  printf '%s\n' "${installed}LIESMICH.txt" "" "$installed" | diff - "$work/link" || fail "$menu_link (above)"

  # Each file in place, the zip's bytes; the developer files only when asked for.
  local folder="$prefix/drive_c/${program_files[$bits]}/${folders[$bits]}"
  for name in KelmoraEnc.exe KelmoraDec.exe kelmora.dll LIESMICH.txt LICENSE.txt; do
    same "$folder/$name" "${zip_files[0]}/$name" "$name ($bits), installed and in the zip"
  done
  [[ ! -e $folder/include && ! -e $folder/lib ]] || fail "the developer files were installed unasked ($bits)"
  echo "$bits: the zip's files in $installed, shortcuts in SendTo and the Start menu"

  # Started as Explorer starts a SendTo shortcut: the link's target in its
  # working folder, the chosen file as the last argument.
  status=0
  helpers shortcut "$encode_link" >"$work/link"
  (cd "$folder" && wine_call 120 "$(sed -n 1p "$work/link")" 'C:\Daten\snapshot.txt' \
    >"$work/encode-$bits.txt" 2>&1) || status=$?
  ((status == 0)) || fail "KelmoraEnc through its shortcut ($bits) ended with $status: $(cat "$work/encode-$bits.txt")"
  grep -q "Erfolgreich kodiert!" "$work/encode-$bits.txt" || fail "no success line ($bits)"
  same "$data/snapshot.txt.zlib" "$zip_dir/run/snapshot.txt.zlib" "the installed KelmoraEnc's output and the zip's ($bits)"
  check_encoded "$data/snapshot.txt.zlib"
  helpers shortcut "$check_link" >"$work/link"
  (cd "$folder" && wine_call 120 "$(sed -n 1p "$work/link")" "$(sed -n 2p "$work/link")" \
    'C:\Daten\snapshot.txt.zlib' >"$work/check-$bits.txt" 2>&1) || status=$?
  ((status == 0)) || fail "KelmoraDec --check through its shortcut ($bits) ended with $status: $(cat "$work/check-$bits.txt")"
  # ... and it does look: a damaged copy fails.
  cp "$data/snapshot.txt.zlib" "$work/damaged.zlib"
  printf 'X' | dd of="$work/damaged.zlib" bs=1 seek=20 conv=notrunc status=none
  (cd "$folder" && wine_call 120 "$(sed -n 1p "$work/link")" "$(sed -n 2p "$work/link")" \
    "$(winepath_of "$work/damaged.zlib")" >"$work/damaged-$bits.txt" 2>&1) || status=$?
  ((status == 1)) || fail "KelmoraDec --check passed a damaged file ($bits): $(cat "$work/damaged-$bits.txt")"
  echo "$bits: through the shortcuts, KelmoraEnc writes the zip's bytes and KelmoraDec --check passes them"

  # The same package again repairs: what went missing comes back.
  rm "$folder/KelmoraEnc.exe" "$encode_link"
  msiexec /i "$(winepath_of "$msi")"
  same "$folder/KelmoraEnc.exe" "${zip_files[0]}/KelmoraEnc.exe" "KelmoraEnc.exe ($bits), repaired"
  [[ -f $encode_link ]] || fail "installing $version again ($bits) did not put back $encode_link"
  echo "$bits: installing the same package again puts back a deleted program and shortcut"

  # The developer files, added to the installed product.
  msiexec /i "$(winepath_of "$msi")" ADDLOCAL=Entwicklerdateien
  same "$folder/include/kelmora.h" "${zip_files[0]}/include/kelmora.h" "kelmora.h ($bits)"
  same "$folder/lib/libkelmora.dll.a" "${zip_files[0]}/lib/libkelmora.dll.a" "libkelmora.dll.a ($bits)"
  echo "$bits: ADDLOCAL=Entwicklerdateien adds kelmora.h and libkelmora.dll.a"

  msiexec /x "$(winepath_of "$msi")"
  settle
  listing >"$work/after-$bits"
  # The encoded file stays; nothing else of the package does.
  echo "./Daten/snapshot.txt.zlib" | LC_ALL=C sort -m - "$work/before-$bits" >"$work/before-and-output-$bits"
  diff "$work/before-and-output-$bits" "$work/after-$bits" || fail "the uninstall ($bits) left other files (above)"
  helpers registry "$prefix" kelmora >"$work/registry-$bits"
  [[ ! -s $work/registry-$bits ]] || fail "the uninstall ($bits) left registry keys: $(cat "$work/registry-$bits")"
  echo "$bits: uninstalled: no file, shortcut, folder or registry key left; the .zlib beside the snapshot stays"
  WINEPREFIX=$prefix timeout 30 "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}

shopt -s nullglob
for bits in ${KELMORA_MSI_ONLY:-win64 win32}; do
  msis=("$packages"/kelmora-tools-*-"$bits".msi)
  zips=("$packages"/kelmora-tools-*-"$bits".zip)
  ((${#msis[@]} == 1 && ${#zips[@]} == 1)) || fail "expected one .msi and one .zip for $bits in $packages"
  msi=${msis[0]}
  version=$(property "$msi" ProductVersion)
  # An older version of the same build to upgrade from.
  IFS=. read -r major minor patch <<<"$version"
  if ((patch > 0)); then
    older_version=$major.$minor.$((patch - 1))
  elif ((minor > 0)); then
    older_version=$major.$((minor - 1)).0
  else
    older_version=$((major - 1)).0.0
  fi
  mkdir -p "$work/older"
  older=$(/usr/bin/python3 "$top/tools/make_msi.py" --version "$older_version" "${zips[0]}" "$work/older")
  check_tables "$msi" "$bits" "$version"
  check_tables "$older" "$bits" "$older_version"
  [[ $(property "$msi" ProductCode) != "$(property "$older" ProductCode)" ]] ||
    fail "$bits: the product code is the same in two versions"

  if [[ $bits == win64 ]]; then
    check_installs "$bits" "$msi" "$older" "${zips[0]}" /usr/lib/wine/wine64
  else
    runs32=0
    /usr/lib/wine/wine --version >/dev/null 2>&1 && runs32=1
    if ((runs32)); then
      check_installs "$bits" "$msi" "$older" "${zips[0]}" "$top/cmake/wine32-launcher.sh"
    else
      echo "No 32-bit wine on this machine: $(basename "$msi") checked by its tables only"
    fi
  fi
done
