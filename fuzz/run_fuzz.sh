#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each from a copy of its seed corpus
# for a fixed time, one after the other. Exits non-zero when libFuzzer reports
# a finding; the input that caused it is left in the run's folder, which is
# removed after a run without findings.
#
#   fuzz/run_fuzz.sh [SECONDS] [CMAKE_OPTION...]
#
# SECONDS (per fuzzer) defaults to 60. CMAKE_OPTIONs go to the configure step, for example
# -DKELMORA_SCRAMBLE_KEY=... to fuzz a build with another key.
# Environment: KELMORA_FUZZ_BUILD_DIR (default build/fuzz),
# KELMORA_FUZZ_MAX_LEN (longest input libFuzzer makes; default 4096),
# KELMORA_FUZZ_TARGETS (default "pipeline_fuzzer decoder_fuzzer deflate_fuzzer").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "run_fuzz.sh: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
build=${KELMORA_FUZZ_BUILD_DIR:-$top/build/fuzz}
max_len=${KELMORA_FUZZ_MAX_LEN:-4096}
read -r -a targets <<<"${KELMORA_FUZZ_TARGETS:-pipeline_fuzzer decoder_fuzzer deflate_fuzzer}"

CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELMORA_BUILD_FUZZERS=ON -DKELMORA_BUILD_TESTS=OFF \
  -DKELMORA_WARNINGS_AS_ERRORS=ON "$@"
cmake --build "$build" --target "${targets[@]}"

# Each fuzzer's seeds: fuzz/corpus for the pipeline, fuzz/decoder_corpus for
# the decoder.
seeds_of() {
  case $1 in
    decoder_fuzzer) echo "$top/fuzz/decoder_corpus" ;;
    deflate_fuzzer) echo "$top/fuzz/deflate_corpus" ;;
    *) echo "$top/fuzz/corpus" ;;
  esac
}

# The corpus grows while fuzzing; the seeds in the repository stay as they are.
# A run's folder is kept only when its fuzzer reports a finding.
run=''
keep_run=false
trap '[[ -z $run ]] || $keep_run || rm -rf "$run"' EXIT
for target in "${targets[@]}"; do
  run=$(mktemp -d "$build/run-$target-$(date +%Y%m%d-%H%M%S)-XXXX")
  cp -R "$(seeds_of "$target")" "$run/corpus"
  echo "Fuzzing $target for ${seconds} s in $run"
  status=0
  "$build/fuzz/$target" \
    -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$run/" "$run/corpus" 2>&1 | tee "$run/fuzz.log" || status=$?
  if ((status != 0)); then
    keep_run=true
    echo "run_fuzz.sh: $target reported a finding (status $status); see $run" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+[[:space:]]+DONE' "$run/fuzz.log" || true
  rm -rf "$run"
  run=''
done
