#!/usr/bin/env bash
# Builds and tests everything: the Linux release build, the same with the
# POSIX fallbacks, the sanitized debug build, the Windows x86-64 build under
# wine64, the 32-bit Windows build under the 32-bit wine, valgrind's memcheck,
# clang-tidy, a short fuzz run and the packages (installed, linted, run and
# built twice). Ends with the time each step took.
#
#   tools/test_all.sh                 every step
#   tools/test_all.sh --list          the steps' names, one a line
#   tools/test_all.sh --only STEP...  only these steps (in the order of --list)
#
# Runs as any user. The steps that change the machine's packages (install,
# packages) need root: run by another user they say so and count as skipped,
# never as passed. The first failing step ends the run.
# Environment: KELMORA_FUZZ_SECONDS (per fuzzer, default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fuzz_seconds=${KELMORA_FUZZ_SECONDS:-60}

steps=(install dev posix-fallbacks debug windows windows-x86 valgrind clang-tidy fuzz packages)
declare -A titles=(
  [install]="Installing what the tests need"
  [dev]="Linux release build (warnings as errors) and tests"
  [posix-fallbacks]="Linux release build with the plain POSIX files in place of the Linux- and glibc-only ones, and the plain code in place of SSSE3"
  [debug]="Linux debug build with AddressSanitizer and UndefinedBehaviorSanitizer, then the parallel deflate's tests under ThreadSanitizer"
  [windows]="Windows x86-64 build, tests under wine64"
  [windows-x86]="Windows i686 build, tests under the 32-bit wine"
  [valgrind]="valgrind memcheck of command-line cases (the dev step's build)"
  [clang-tidy]="clang-tidy"
  [fuzz]="Fuzzing for ${fuzz_seconds} s per fuzzer"
  [packages]="Packages: the three Debian packages installed and purged, lintian, the example consumer built against them and against the zips, the zips under wine, the Windows installers installed, upgraded and uninstalled under wine, reproducible"
)
declare -A root_reasons=(
  [install]="it installs packages with apt-get"
  [packages]="it installs and purges the packages kelmora-tools, libkelmora1 and libkelmora-dev"
)

usage() { echo "usage: $0 [--list | --only STEP...]   (steps: ${steps[*]})"; }
is_step() {
  local step
  for step in "${steps[@]}"; do [[ $step == "$1" ]] && return 0; done
  return 1
}
# "a, b, c"
join() {
  local text
  text=$(printf '%s, ' "$@")
  echo "${text%, }"
}

selected=("${steps[@]}")
case ${1:-} in
  "") ;;
  --list)
    (($# == 1)) || { usage >&2; exit 2; }
    for name in "${steps[@]}"; do
      printf '%-16s %s%s\n' "$name" "${titles[$name]}" "${root_reasons[$name]:+ (needs root)}"
    done
    exit 0
    ;;
  --only)
    shift
    (($# > 0)) || { echo "test_all.sh: --only needs at least one step" >&2; usage >&2; exit 2; }
    for name in "$@"; do
      is_step "$name" || { echo "test_all.sh: no step '$name'" >&2; usage >&2; exit 2; }
    done
    selected=()
    for name in "${steps[@]}"; do
      [[ " $* " == *" $name "* ]] && selected+=("$name")
    done
    ;;
  -h | --help) usage; exit 0 ;;
  *) echo "test_all.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac

step_install() { "$top/tools/install_deps.sh" test; }
# The dev preset is the release build with warnings as errors.
step_dev() { cmake --workflow --preset dev; }
step_posix_fallbacks() { cmake --workflow --preset posix-fallbacks; }
step_debug() { cmake --workflow --preset debug && cmake --workflow --preset threads; }
step_windows() { cmake --workflow --preset windows; }
step_windows_x86() { cmake --workflow --preset windows-x86; }
step_valgrind() { "$top/tools/run_valgrind.sh" "$top/build/dev"; }
step_clang_tidy() { "$top/tools/run_clang_tidy.sh"; }
step_fuzz() { "$top/fuzz/run_fuzz.sh" "$fuzz_seconds"; }
step_packages() { "$top/tools/check_packages.sh" -DKELMORA_ALLOW_PLACEHOLDER_KEY=ON; }

is_root=0
[[ $(id -u) -eq 0 ]] && is_root=1
timings=()
passed=()
skipped=()
notes=""

print_times() {
  printf '\n==== Time of each part ====\n'
  printf '%s\n' "${timings[@]}"
  printf '%5d s  in all\n' "$SECONDS"
}

for name in "${selected[@]}"; do
  printf '\n==== %s ====\n' "${titles[$name]}"
  if [[ -n ${root_reasons[$name]:-} ]] && ((!is_root)); then
    line="Skipped: needs root, as ${root_reasons[$name]}"
    if [[ $name == install ]]; then
      missing=$("$top/tools/install_deps.sh" --missing test)
      if [[ -n $missing ]]; then line+=" (missing here: $missing)"; else line+=" (all of them are here)"; fi
    fi
    echo "$line."
    timings+=("$(printf '%7s  %s' skipped "$name")")
    skipped+=("$name (needs root)")
    continue
  fi
  if [[ $name == windows-x86 ]] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    # install_deps.sh has said why when this machine cannot run 32-bit
    # programs; ctest then counts those tests as skipped.
    notes+=" (the 32-bit Windows tests were skipped)"
  fi
  started=$SECONDS
  # In a subshell with -e of its own, so that its status can be kept: run
  # under `if` or `||` instead, the step's commands would lose -e.
  set +e
  (
    set -e
    "step_${name//-/_}"
  )
  status=$?
  set -e
  timings+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
  if ((status != 0)); then
    print_times
    printf '\n==== Step %s failed (exit status %d) ====\n' "$name" "$status"
    exit "$status"
  fi
  passed+=("$name")
done

print_times
if ((${#passed[@]} == ${#steps[@]})); then
  printf '\n==== All checks passed%s ====\n' "$notes"
else
  summary="Passed: $(join "${passed[@]}")"
  ((${#passed[@]} > 0)) || summary="Passed: none"
  ((${#skipped[@]} == 0)) || summary+="; skipped: $(join "${skipped[@]}")"
  printf '\n==== %s%s ====\n' "$summary" "$notes"
fi
