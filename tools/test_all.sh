#!/usr/bin/env bash
# Builds and tests everything: the Linux release build, the same with the
# POSIX fallbacks, the sanitized debug build, the Windows x86-64 build under
# wine64, the 32-bit Windows build under the 32-bit wine, a short fuzz run,
# clang-tidy, valgrind's memcheck and the packages (installed, linted, run and
# built twice). Ends with the time each part took.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fuzz_seconds=${KELMORA_FUZZ_SECONDS:-60}

timings=()
current=""
started=$SECONDS
finish_step() {
  if [[ -n $current ]]; then
    timings+=("$(printf '%5d s  %s' $((SECONDS - started)) "$current")")
  fi
  started=$SECONDS
}
step() {
  finish_step
  current=$*
  printf '\n==== %s ====\n' "$*"
}

step "Installing what the tests need"
"$top/tools/install_deps.sh" test

# The dev preset is the release build with warnings as errors.
step "Linux release build (warnings as errors) and tests"
cmake --workflow --preset dev

step "Linux release build with the plain POSIX files in place of the Linux- and glibc-only ones"
cmake --workflow --preset posix-fallbacks

step "Linux debug build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset debug

step "Windows x86-64 build, tests under wine64"
cmake --workflow --preset windows

step "Windows i686 build, tests under the 32-bit wine"
# install_deps.sh has said why when this machine cannot run 32-bit programs;
# ctest then counts those tests as skipped.
x86_skipped=""
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  x86_skipped=" (the 32-bit Windows tests were skipped)"
fi
cmake --workflow --preset windows-x86

step "valgrind memcheck of command-line cases"
"$top/tools/run_valgrind.sh" "$top/build/dev"

step "clang-tidy"
"$top/tools/run_clang_tidy.sh"

step "Fuzzing for ${fuzz_seconds} s"
"$top/fuzz/run_fuzz.sh" "$fuzz_seconds"

step "Packages: the Debian package installed and purged, lintian, the zips under wine, reproducible"
"$top/tools/check_packages.sh" -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON

finish_step
printf '\n==== Time of each part ====\n'
printf '%s\n' "${timings[@]}"
printf '%5d s  in all\n' "$SECONDS"
printf '\n==== All checks passed%s ====\n' "$x86_skipped"
