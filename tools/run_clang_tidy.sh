#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the tool's sources
# and tests, from the compile commands of a native clang build. Any warning
# fails the run.
#
#   tools/run_clang_tidy.sh [BUILD_DIR]     (default build/tidy)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/tidy}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)

# Configuring is enough: the compile commands and the generated key source
# are written then. clang++ so that every flag is one clang-tidy knows, and
# so that the fuzzer can be configured and checked too.
CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DKELMORA_BUILD_TESTS=ON -DKELMORA_BUILD_FUZZERS=ON >/dev/null

jobs=$(nproc 2>/dev/null || echo 2)
"$runner" -clang-tidy-binary "$tidy" -p "$build" -j "$jobs" -quiet \
  "^$top/(app|base|core|encoder|platform/posix|tests|fuzz)/"
