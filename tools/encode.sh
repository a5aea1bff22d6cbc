#!/usr/bin/env bash
# Builds the Linux release of KelmoraEnc (installing what the build needs) and
# encodes the given file; the output lands beside it with ".zlib" appended.
# Works from any folder: FILE is taken relative to the caller's folder, the
# build lives in the clone's build/release.
#
#   tools/encode.sh FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if (($# != 1)); then
  echo "usage: $0 SNAPSHOT-FILE" >&2
  exit 2
fi
snapshot=$1

"$top/tools/install_deps.sh" build

# The presets are read from the current folder, so CMake runs in the clone;
# the file's name is used as given, from the caller's folder.
echo "Configuring the release build in $top/build/release"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Only configuring's report is held back; its warnings (the placeholder key)
# and, on failure, everything it said are shown.
if ! (cd "$top" && cmake --preset release >"$log"); then
  cat "$log" >&2
  echo "encode.sh: configuring the build failed" >&2
  exit 1
fi

# The build's own progress lines and, when it fails, the compiler's errors.
# Only the tool itself is built, not its tests.
echo "Building KelmoraEnc"
if ! (cd "$top" && cmake --build --preset release --target KelmoraEnc); then
  echo "encode.sh: building KelmoraEnc failed; the compiler's errors are above" >&2
  exit 1
fi

# Standard input from /dev/null: the final wait for Enter ends at once.
"$top/build/release/KelmoraEnc" "$snapshot" </dev/null
