#!/usr/bin/env bash
# Builds the Linux release of KelmoraEnc (installing what the build needs) and
# encodes the given file; the output lands beside it with ".zlib" appended.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if (($# != 1)); then
  echo "usage: $0 SNAPSHOT-FILE" >&2
  exit 2
fi
"$top/tools/install_deps.sh" build
cmake --preset release -S "$top" >/dev/null
cmake --build --preset release >/dev/null
# Standard input from /dev/null: the final wait for Enter ends at once.
"$top/build/release/KelmoraEnc" "$1" </dev/null
