#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the tool's sources
# and tests, from the compile commands of a native clang build, on every core.
# Prints only findings (and one closing line); any finding fails the run. A
# file whose last check was clean and whose preprocessed text, compile command
# and settings are unchanged is not checked again (cache in BUILD_DIR).
#
#   tools/run_clang_tidy.sh [BUILD_DIR]     (default build/tidy)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/tidy}

missing=()
tidy=$(command -v clang-tidy-14 || command -v clang-tidy) || missing+=(clang-tidy)
command -v clang++ >/dev/null || missing+=(clang)
command -v python3 >/dev/null || missing+=(python3)
if ((${#missing[@]} > 0)); then
  echo "run_clang_tidy.sh: missing ${missing[*]}; install with: apt-get install ${missing[*]}" \
    "(or tools/install_deps.sh test)" >&2
  exit 2
fi

# Configuring is enough: the compile commands and the generated key source
# are written then. clang++ so that every flag is one clang-tidy knows, and
# so that the fuzzer can be configured and checked too.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DKELMORA_BUILD_TESTS=ON -DKELMORA_BUILD_FUZZERS=ON >"$log" 2>&1; then
  cat "$log" >&2
  echo "run_clang_tidy.sh: configuring $build failed" >&2
  exit 1
fi

# Generated sources and headers (in the build tree) are not the project's to
# tidy; every header of the project's folders is, in subfolders too
# (app/common, platform/posix). The checkout's path is taken
# literally, whatever characters it holds.
top_pattern=$(printf '%s' "$top" | sed 's/[].*^$()+?{}|[\]/\\&/g')
python3 "$top/tools/clang_tidy_files.py" "$tidy" "$build" \
  "^$top_pattern/(app/|base/|lib/|core/|decoder/|encoder/|format/|platform/posix/|platform/[^/]+\.cpp$|tests/|fuzz/)" \
  "^$top_pattern/(app|base|bench|core|decoder|encoder|format|fuzz|lib|platform|tests)/.*\.h$"
