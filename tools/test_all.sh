#!/usr/bin/env bash
# Builds and tests everything: the Linux release build, the same with the
# POSIX fallbacks, the sanitized debug build, the Windows x86-64 build under
# wine, the 32-bit Windows build (built only), a short fuzz run, clang-tidy and
# valgrind's memcheck.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fuzz_seconds=${KELMORA_FUZZ_SECONDS:-60}

"$top/tools/install_deps.sh" test

step() { printf '\n==== %s ====\n' "$*"; }

# The dev preset is the release build with warnings as errors.
step "Linux release build (warnings as errors) and tests"
cmake --workflow --preset dev

step "Linux release build with the plain POSIX files in place of the Linux- and glibc-only ones"
cmake --workflow --preset posix-fallbacks

step "Linux debug build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset debug

step "Windows x86-64 build, tests under wine64"
cmake --workflow --preset windows

step "Windows i686 build (built only: this kernel cannot run 32-bit programs)"
cmake --preset windows-x86
cmake --build --preset windows-x86

step "valgrind memcheck of command-line cases"
"$top/tools/run_valgrind.sh" "$top/build/dev"

step "clang-tidy"
"$top/tools/run_clang_tidy.sh"

step "Fuzzing for ${fuzz_seconds} s"
"$top/fuzz/run_fuzz.sh" "$fuzz_seconds"

step "All checks passed"
