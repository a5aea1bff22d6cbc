#!/usr/bin/env bash
# Holds the built shared library's ABI against the baseline kept in the
# repository (lib/abi/libkelmora.abi, abidw's description of the released
# ABI): any change to what the baseline holds (a function gone, a parameter
# or a struct's layout changed, a symbol in another version node) fails; an
# addition is reported and passes.
#   tools/check_abi.sh LIBRARY HEADERS            compare
#   tools/check_abi.sh --update LIBRARY HEADERS   write the baseline anew (a new release)
# HEADERS is the folder of the build's kelmora.h (BUILD/lib/include: the
# header is written at configure time).
# The library needs its debugging information (the build gives the API's
# objects -g); the baseline describes x86-64 only.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
baseline=$top/lib/abi/libkelmora.abi
update=0
if [[ ${1:-} == --update ]]; then
  update=1
  shift
fi
[[ $# -eq 2 ]] || { echo "usage: $0 [--update] LIBRARY HEADERS" >&2; exit 2; }
library=$1
headers=$2
[[ -f $headers/kelmora.h ]] || { echo "no kelmora.h in $headers" >&2; exit 2; }

if ((update)); then
  # Only what the header declares, without places or paths, so that the
  # baseline does not depend on the folder or compiler version it came from.
  abidw --headers-dir "$headers" --drop-private-types --exported-interfaces-only \
    --no-show-locs --no-corpus-path --no-comp-dir-path --no-elf-needed --type-id-style hash \
    "$library" | sed "s|path='$top/|path='|" >"$baseline"
  echo "wrote $baseline"
  exit 0
fi

# The library as it is, against the baseline filtered as it was written.
# Additions are left out of the verdict: a function, a code or a field in a
# reserved place that a later release adds breaks no program built before.
status=0
abidiff --no-added-syms --no-show-locs "$baseline" "$library" || status=$?
# abidiff's status is a bit field: 1 an error of its own, 2 a usage error,
# 4 an ABI change, 8 an incompatible one (a function gone).
if ((status & 3)); then
  echo "abidiff failed (status $status)" >&2
  exit 1
fi
if ((status != 0)); then
  echo "$library changes the ABI of $baseline (above)" >&2
  exit 1
fi
if ! abidiff --no-show-locs "$baseline" "$library" >/dev/null; then
  abidiff --no-show-locs "$baseline" "$library" || true
  echo "$library adds to the ABI of $baseline (above): give the additions their version in" \
    "lib/kelmora.symbols, and renew the baseline with --update when they are released"
fi
echo "$library keeps the ABI of $baseline"
