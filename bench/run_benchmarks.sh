#!/usr/bin/env bash
# Builds the Release tree with the benchmarks, generates the inputs, measures
# KelmoraEnc against the deflate floor on each of them, checks the targets and
# runs the micro-benchmarks. See bench/README.md for the columns.
#
# usage: bench/run_benchmarks.sh [--reps N] [--seed S] [--quick]
#                                [--windows | --no-windows] [--no-micro]
#                                [--no-decoder] [--tool-env NAME=VALUE]...
#
#   --reps N      repetitions per measurement, best kept (default 3)
#   --seed S      seed of the generated inputs (default 20161210)
#   --quick       16 MiB inputs only, for a smoke test
#   --windows     also measure the Windows build under wine (built here)
#   --no-windows  skip it even when build/windows/KelmoraEnc.exe exists
#   --no-micro    skip the Google Benchmark micro-benchmarks
#   --no-decoder  skip KelmoraDec against zlib's inflate
#   --tool-env NAME=VALUE
#                 run KelmoraEnc (not the floor) with this environment
#                 variable, to try out a change of the runtime's behaviour,
#                 e.g. GLIBC_TUNABLES=glibc.malloc.hugetlb=1
#
# Environment: KELMORA_BENCH_BUILD_DIR (default build/bench), WINE (default
# /usr/lib/wine/wine64 or wine64 on PATH).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELMORA_BENCH_BUILD_DIR:-$root/build/bench}
reps=3
seed=20161210
quick=0
windows=auto
micro=1
decoder_runs=1
tool_env=()

# The tables and the targets go to standard output; progress, and the one
# line that names the stage a failure stopped, go to standard error. Exit
# status: 0 when every target is met, 1 when one is missed or a stage failed,
# 2 for a wrong command line.

log() { echo "$@" >&2; }

stage="reading the command line"
fail() {
  log "run_benchmarks.sh: $stage failed: $*"
  exit 1
}
# Any other command that fails ends the run the same way. Only the main
# shell reports: a failure inside $(...) fails the command that waits for it.
on_error() {
  [[ $BASHPID == "$$" ]] || return 0
  fail "'$2' ended with exit status $1"
}
set -E
trap 'on_error $? "$BASH_COMMAND"' ERR

usage_error() {
  log "$*"
  exit 2
}

# What a stage leaves running; stopped however the script ends.
wineserver_to_stop=''
cleanup() {
  if [[ -n $wineserver_to_stop ]]; then "$wineserver_to_stop" -k 2>/dev/null || true; fi
}
trap cleanup EXIT

parse_options() {
  while [[ $# -gt 0 ]]; do
    case $1 in
      --reps | --seed | --tool-env)
        [[ $# -ge 2 ]] || usage_error "$1 needs a value"
        ;;
    esac
    case $1 in
      --reps)
        [[ $2 =~ ^[1-9][0-9]*$ ]] || usage_error "--reps needs a whole number above 0, not '$2'"
        reps=$2
        shift 2
        ;;
      --seed) seed=$2; shift 2 ;;
      --quick) quick=1; shift ;;
      --windows) windows=yes; shift ;;
      --no-windows) windows=no; shift ;;
      --no-micro) micro=0; shift ;;
      --no-decoder) decoder_runs=0; shift ;;
      --tool-env)
        [[ $2 == [A-Za-z_]*=* ]] || usage_error "--tool-env needs NAME=VALUE, not '$2'"
        tool_env+=("$2")
        shift 2
        ;;
      -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
      *) usage_error "unknown option: $1" ;;
    esac
  done
}

# ---- Measuring helpers --------------------------------------------------------
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 > b + 0) ? a : b }'; }

# Runs COMMAND (standard input from /dev/null) and keeps the first COUNT
# fields of its one output line in the array `figures`. A program that fails,
# prints fewer figures or something other than numbers ends the run with a
# line that names WHAT.
figures=()
read_figures() {  # what count command...
  local what=$1 count=$2 output status=0 figure
  shift 2
  output=$("$@" </dev/null) || status=$?
  ((status == 0)) || fail "$what: $(basename "$1") ended with exit status $status"
  read -r -a figures <<<"${output//$'\r'/}"
  ((${#figures[@]} >= count)) ||
    fail "$what: expected $count figures from $(basename "$1"), got '$output'"
  for figure in "${figures[@]:0:count}"; do
    [[ $figure =~ ^[0-9]+(\.[0-9]+)?$ ]] ||
      fail "$what: $(basename "$1") printed '$output', not $count numbers"
  done
}

# One tool run, kept in `run`: wall s, CPU s, peak KiB, output bytes. The
# output file is removed, so that every run creates it anew; with keep_output
# set, it is moved there instead.
run=()
decoder_rows=()
keep_output=''
run_tool() {  # program input argument [wrapper...]
  local program=$1 input=$2 argument=$3
  shift 3
  rm -f "$input.zlib"
  read_figures "$(basename "$program") on $(basename "$input")" 4 \
    env "${tool_env[@]}" "$measure" "$@" "$program" "$argument"
  local status=${figures[3]}
  if [[ $status != 0 || ! -f $input.zlib ]]; then
    fail "KelmoraEnc failed on $input (exit status $status)"
  fi
  run=("${figures[0]}" "${figures[1]}" "${figures[2]}" "$(stat -c %s "$input.zlib")")
  if [[ -n $keep_output ]]; then
    mv -f "$input.zlib" "$keep_output"
  else
    rm -f "$input.zlib"
  fi
}

# One KelmoraDec run, kept in `run`: wall s, CPU s, peak KiB.
run_decoder() {  # arguments...
  read_figures "KelmoraDec $*" 4 "$measure" "$decoder" "$@"
  [[ ${figures[3]} == 0 ]] || fail "KelmoraDec $* failed (exit status ${figures[3]})"
  run=("${figures[0]}" "${figures[1]}" "${figures[2]}")
}

# ---- Build --------------------------------------------------------------------
install_and_build() {
  stage="installing the packages"
  local group=bench
  [[ $windows == yes ]] && group=bench-windows
  "$root/tools/install_deps.sh" "$group" || fail "tools/install_deps.sh $group ended with exit status $?"

  stage="building the Release tree"
  log "== Building the Release tree in $build"
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKELMORA_BUILD_BENCHMARKS=ON -DKELMORA_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; fail "cmake could not configure $build (its output above)"; }
  cmake --build "$build" --target KelmoraEnc deflate_floor generate_input measure_run \
    micro_benchmarks KelmoraDec decoder_vs_inflate >"$build/build.log" 2>&1 ||
    { cat "$build/build.log" >&2; fail "cmake --build $build failed (its output above)"; }

  tool=$build/KelmoraEnc
  floor=$build/bench/deflate_floor
  measure=$build/bench/measure_run
  decoder=$build/KelmoraDec
}

# ---- Inputs -------------------------------------------------------------------
input_path() {  # kind MiB
  local ext=txt
  [[ $1 == random ]] && ext=bin
  echo "$inputs/$1-$2MiB-seed$seed.$ext"
}

generate_input() {  # kind MiB
  local path
  path=$(input_path "$1" "$2")
  if [[ ! -f $path || $(stat -c %s "$path") -ne $(($2 << 20)) ]]; then
    log "== Generating $(basename "$path")"
    "$build/bench/generate_input" "$1" "${2}M" "$seed" "$path" ||
      fail "generate_input $1 ${2}M $seed ended with exit status $?"
  fi
}

generate_inputs() {
  stage="generating the inputs"
  inputs=$build/inputs
  mkdir -p "$inputs"
  if [[ $quick == 1 ]]; then
    specs=("text 16" "compressible 16" "random 16")
  else
    specs=("text 16" "text 64" "text 256" "compressible 16" "compressible 64" "compressible 256"
      "random 16" "random 64" "random 256")
  fi
  local entry kind mib
  for entry in "${specs[@]}"; do
    read -r kind mib <<<"$entry"
    generate_input "$kind" "$mib"
  done
}

# ---- Tool against floor ---------------------------------------------------------
# The processors this script may use; the tool uses as many (at most 16). With
# two or more, each repetition also runs the tool held to one of them
# (taskset -c <first>), where it runs the same deflate on one thread.
cores=1
one_core=''
find_cores() {
  cores=$(nproc)
  if ((cores >= 2)) && command -v taskset >/dev/null; then
    one_core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
  fi
}

# Runs the tool on path (with wrapper...), then checks its file against the
# floor's; leaves the figures in `run`.
run_tool_checked() {  # kind MiB path floor-file [wrapper...]
  local kind=$1 mib=$2 path=$3 floor_file=$4
  shift 4
  keep_output=$path.tool.zlib
  run_tool "$tool" "$path" "$path" "$@"
  keep_output=''
  # The tool's file must be zlib's stream, byte for byte, whatever the
  # threads it used.
  cmp -s "$path.tool.zlib" "$floor_file" ||
    fail "$kind $mib MiB: the tool's ${run[3]} bytes ($*) differ from zlib's"
  rm -f "$path.tool.zlib"
}

# Fills `results`: "kind MiB tool-s floor-s peak-KiB tool-CPU-s floor-CPU-s
# one-core-s one-core-CPU-s one-core-peak-KiB", the last three '-' on one
# processor.
measure_encoder() {
  stage="measuring KelmoraEnc and the deflate floor"
  results=()
  find_cores
  log "== Measuring KelmoraEnc ($cores processors${one_core:+, and on processor $one_core alone})" \
    "and the deflate floor, best of $reps"
  local entry kind mib path r t tc rss f fc ot otc orss
  local best_tool best_floor best_tool_cpu best_floor_cpu peak best_one best_one_cpu one_peak
  for entry in "${specs[@]}"; do
    read -r kind mib <<<"$entry"
    path=$(input_path "$kind" "$mib")
    best_tool='' best_floor='' best_tool_cpu='' best_floor_cpu='' peak=''
    best_one='-' best_one_cpu='-' one_peak='-'
    for ((r = 1; r <= reps; r++)); do
      # Interleaved, so that a slow spell of the machine hits all alike.
      read_figures "deflate_floor on $(basename "$path")" 4 "$floor" "$path" 1 "$path.floor.zlib"
      f=${figures[0]} fc=${figures[1]}
      run_tool_checked "$kind" "$mib" "$path" "$path.floor.zlib"
      t=${run[0]} tc=${run[1]} rss=${run[2]}
      local one_line=''
      if [[ -n $one_core ]]; then
        run_tool_checked "$kind" "$mib" "$path" "$path.floor.zlib" taskset -c "$one_core"
        ot=${run[0]} otc=${run[1]} orss=${run[2]}
        best_one=$(min "$ot" "${best_one#-}")
        best_one_cpu=$(min "$otc" "${best_one_cpu#-}")
        one_peak=$(max "$orss" "${one_peak#-}")
        one_line="; one processor ${ot} s (CPU $otc s), peak $((orss / 1024)) MiB"
      fi
      rm -f "$path.floor.zlib"
      log "   $kind $mib MiB, run $r: tool ${t} s (CPU $tc s), peak $((rss / 1024)) MiB;" \
        "floor ${f} s (CPU $fc s)$one_line"
      best_tool=$(min "$t" "$best_tool")
      best_floor=$(min "$f" "$best_floor")
      best_tool_cpu=$(min "$tc" "$best_tool_cpu")
      best_floor_cpu=$(min "$fc" "$best_floor_cpu")
      peak=$(max "$rss" "$peak")
    done
    results+=("$kind $mib $best_tool $best_floor $peak $best_tool_cpu $best_floor_cpu \
$best_one $best_one_cpu $one_peak")
  done
}

print_machine() {
  echo
  echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), \
$(awk '/MemTotal/ { printf "%.0f GiB RAM", $2 / 1048576 }' /proc/meminfo); \
zlib $(awk '/#define ZLIB_VERSION/ { gsub(/"/, "", $3); print $3 }' /usr/include/zlib.h); \
$(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Code: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)\
$(git -C "$root" diff --quiet HEAD -- app core encoder platform 2>/dev/null || echo ' with local changes')\
${tool_env[*]:+; tool run with ${tool_env[*]}}"
}

print_encoder_table() {
  echo
  echo "KelmoraEnc on $cores processor(s) against the floor:"
  echo
  echo "| input | size | tool time | floor time | ratio | peak memory | memory ÷ size |" \
    "tool ns/byte | tool CPU | floor CPU | CPU ratio |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  local row kind mib t f rss tc fc ot otc orss
  for row in "${results[@]}"; do
    read -r kind mib t f rss tc fc ot otc orss <<<"$row"
    awk -v kind="$kind" -v mib="$mib" -v t="$t" -v f="$f" -v rss="$rss" -v tc="$tc" -v fc="$fc" '
      BEGIN {
        bytes = mib * 1048576
        printf "| %s | %d MiB | %.3f s | %.3f s | %.3f | %.1f MiB | %.3f | %.2f | %.3f s | %.3f s | %.3f |\n",
          kind, mib, t, f, t / f, rss / 1024, rss * 1024 / bytes, t * 1e9 / bytes, tc, fc, tc / fc
      }'
  done
  [[ -n $one_core ]] || return 0
  echo
  echo "Both ways against the same floor (best of $reps each; peaks the highest):"
  echo
  echo "| input | size | floor time | $cores processors: time | ratio | CPU ratio | peak |" \
    "one processor: time | ratio | CPU ratio | peak |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for row in "${results[@]}"; do
    read -r kind mib t f rss tc fc ot otc orss <<<"$row"
    awk -v kind="$kind" -v mib="$mib" -v t="$t" -v f="$f" -v rss="$rss" -v tc="$tc" -v fc="$fc" \
      -v ot="$ot" -v otc="$otc" -v orss="$orss" '
      BEGIN {
        printf "| %s | %d MiB | %.3f s | %.3f s | %.3f | %.3f | %.1f MiB | %.3f s | %.3f | %.3f | %.1f MiB |\n",
          kind, mib, f, t, t / f, tc / fc, rss / 1024, ot, ot / f, otc / fc, orss / 1024
      }'
  done
}

# ---- Decoder against inflate ------------------------------------------------------
# Each input's .zlib file, made once by KelmoraEnc and kept beside it. The
# engine and zlib's inflate run alternately in one process (decoder_vs_inflate);
# the whole run is "KelmoraDec --check", which reads and decodes everything and
# writes nothing. Decoding into a file is measured beside it: the writing and
# its flush to the disk are costs that inflate in memory has no part of, so
# it is shown, not held to the target.
# Fills `decoder_rows`: "kind MiB inflate-s inflate-CPU-s engine-s engine-CPU-s
# check-s check-CPU-s check-peak-KiB file-s file-CPU-s file-peak-KiB".
measure_decoder() {
  stage="measuring KelmoraDec against zlib's inflate"
  decoder_rows=()
  log "== Measuring KelmoraDec against zlib's inflate, best of $reps"
  local entry kind mib path zlib_file r t tc rss iw ic dw dc
  local best_run best_run_cpu run_peak best_file best_file_cpu file_peak
  for entry in "${specs[@]}"; do
    read -r kind mib <<<"$entry"
    path=$(input_path "$kind" "$mib")
    zlib_file=$path.kelmora.zlib
    if [[ ! -f $zlib_file ]]; then
      "$tool" "$path" </dev/null >/dev/null || fail "KelmoraEnc $path ended with exit status $?"
      mv "$path.zlib" "$zlib_file"
    fi
    # Each repetition measures inflate, the engine and both runs back to back,
    # so that a slower spell of this shared machine weighs on all of them.
    # decoder_vs_inflate keeps the better of two passes: the first in a fresh
    # process also pays for its first touches of memory.
    iw='' ic='' dw='' dc=''
    best_run='' best_run_cpu='' run_peak=''
    best_file='' best_file_cpu='' file_peak=''
    for ((r = 1; r <= reps; r++)); do
      read_figures "decoder_vs_inflate on $(basename "$zlib_file")" 4 \
        "$build/bench/decoder_vs_inflate" "$zlib_file" 2
      iw=$(min "${figures[0]}" "$iw") ic=$(min "${figures[1]}" "$ic")
      dw=$(min "${figures[2]}" "$dw") dc=$(min "${figures[3]}" "$dc")
      run_decoder --check "$zlib_file"
      t=${run[0]} tc=${run[1]} rss=${run[2]}
      best_run=$(min "$t" "$best_run") best_run_cpu=$(min "$tc" "$best_run_cpu")
      run_peak=$(max "$rss" "$run_peak")
      run_decoder -f -o "$zlib_file.decoded" "$zlib_file"
      t=${run[0]} tc=${run[1]} rss=${run[2]}
      rm -f "$zlib_file.decoded"
      best_file=$(min "$t" "$best_file") best_file_cpu=$(min "$tc" "$best_file_cpu")
      file_peak=$(max "$rss" "$file_peak")
    done
    decoder_rows+=("$kind $mib $iw $ic $dw $dc $best_run $best_run_cpu $run_peak \
$best_file $best_file_cpu $file_peak")
  done
}

print_decoder_table() {
  echo
  echo "| input | size | inflate alone | decoder | ratio | CPU ratio | KelmoraDec --check | run ratio |" \
    "run CPU ratio | peak memory | KelmoraDec -o FILE | its CPU ratio | its peak |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  local row kind mib iw ic dw dc t tc rss ft ftc frss
  for row in "${decoder_rows[@]}"; do
    read -r kind mib iw ic dw dc t tc rss ft ftc frss <<<"$row"
    awk -v kind="$kind" -v mib="$mib" -v iw="$iw" -v ic="$ic" -v dw="$dw" -v dc="$dc" \
      -v t="$t" -v tc="$tc" -v rss="$rss" -v ft="$ft" -v ftc="$ftc" -v frss="$frss" '
      BEGIN {
        printf "| %s | %d MiB | %.3f s | %.3f s | %.3f | %.3f | %.3f s | %.3f | %.3f | %.1f MiB",
          kind, mib, iw, dw, dw / iw, dc / ic, t, t / iw, tc / ic, rss / 1024
        printf " | %.3f s | %.3f | %.1f MiB |\n", ft, ftc / ic, frss / 1024
      }'
  done
}

# ---- Targets --------------------------------------------------------------------
misses=0
check() {  # description condition-as-awk-expression
  if awk "BEGIN { exit !($2) }"; then
    echo "  ok    $1"
  else
    echo "  MISS  $1"
    misses=$((misses + 1))
  fi
}

# zlib's deflate is the run's one irreducible cost. On one processor
# everything else the tool does must hide within 3 % of it, on the most
# compressible input too, where deflate is fastest. With more, the tool
# computes zlib's stream on all of them: within 0.55 of the floor's time on
# two, at most 1.15 × its CPU time over all threads, and each thread beyond
# the first may hold a work area of its own.
check_one_processor() {  # label kind MiB time floor CPU floor-CPU peak-KiB
  local label=$1 kind=$2 mib=$3 t=$4 f=$5 tc=$6 fc=$7 rss=$8 limit=1.03
  check "$kind $mib MiB$label: time $(awk -v t="$t" -v f="$f" 'BEGIN { printf "%.3f", t / f }') × floor ≤ $limit" \
    "$t / $f <= $limit"
  check "$kind $mib MiB$label: CPU time $(awk -v t="$tc" -v f="$fc" 'BEGIN { printf "%.3f", t / f }') × floor ≤ $limit" \
    "$tc / $fc <= $limit"
  check "$kind $mib MiB$label: peak $((rss / 1024)) MiB ≤ 2.4 × size + 16 MiB = \
$(awk -v m="$mib" 'BEGIN { printf "%.1f", 2.4 * m + 16 }') MiB" \
    "$rss / 1024 <= 2.4 * $mib + 16"
}

work_area_mib=4
check_encoder_targets() {
  local row kind mib t f rss tc fc ot otc orss threads time_limit
  for row in "${results[@]}"; do
    read -r kind mib t f rss tc fc ot otc orss <<<"$row"
    if ((cores < 2)); then
      check_one_processor "" "$kind" "$mib" "$t" "$f" "$tc" "$fc" "$rss"
      continue
    fi
    threads=$((cores < 16 ? cores : 16))
    time_limit=0.55
    check "$kind $mib MiB, $threads threads: time $(awk -v t="$t" -v f="$f" 'BEGIN { printf "%.3f", t / f }') × floor ≤ $time_limit" \
      "$t / $f <= $time_limit"
    check "$kind $mib MiB, $threads threads: CPU time $(awk -v t="$tc" -v f="$fc" 'BEGIN { printf "%.3f", t / f }') × floor ≤ 1.15" \
      "$tc / $fc <= 1.15"
    check "$kind $mib MiB, $threads threads: peak $((rss / 1024)) MiB ≤ 2.4 × size + 16 MiB + \
$((threads - 1)) × $work_area_mib MiB = \
$(awk -v m="$mib" -v n="$threads" -v a="$work_area_mib" 'BEGIN { printf "%.1f", 2.4 * m + 16 + (n - 1) * a }') MiB" \
      "$rss / 1024 <= 2.4 * $mib + 16 + ($threads - 1) * $work_area_mib"
    check_one_processor ", one processor" "$kind" "$mib" "$ot" "$f" "$otc" "$fc" "$orss"
  done
}

check_decoder_targets() {
  local row kind mib iw ic dw dc t tc rss ft ftc frss
  for row in "${decoder_rows[@]}"; do
    read -r kind mib iw ic dw dc t tc rss ft ftc frss <<<"$row"
    check "$kind $mib MiB: decoder $(awk -v a="$dw" -v b="$iw" 'BEGIN { printf "%.3f", a / b }') \
× inflate ≤ 1.10 (CPU time $(awk -v a="$dc" -v b="$ic" 'BEGIN { printf "%.3f", a / b }') ×)" \
      "$dw / $iw <= 1.10"
    check "$kind $mib MiB: KelmoraDec --check $(awk -v a="$t" -v b="$iw" 'BEGIN { printf "%.3f", a / b }') \
× inflate ≤ 1.10 (CPU time $(awk -v a="$tc" -v b="$ic" 'BEGIN { printf "%.3f", a / b }') ×)" \
      "$t / $iw <= 1.10"
    check "$kind $mib MiB: KelmoraDec --check peak $((rss / 1024)) MiB ≤ 16 MiB" "$rss <= 16384"
    check "$kind $mib MiB: KelmoraDec -o FILE peak $((frss / 1024)) MiB ≤ 16 MiB" "$frss <= 16384"
  done
}

# Flat per byte: the largest per-byte figure of the text inputs over the
# smallest. CPU time is checked, as the other processes on a shared machine
# shift wall times by more than the growth this looks for.
check_flat_per_byte() {
  local row text_rows=() spreads wall_spread cpu_spread mem_spread
  for row in "${results[@]}"; do
    if [[ $row == text* ]]; then text_rows+=("$row"); fi
  done
  ((${#text_rows[@]} >= 2)) || return 0
  spreads=$(printf '%s\n' "${text_rows[@]}" | awk '
    { bytes = $2 * 1048576; w = $3 / bytes; c = $6 / bytes; m = $5 / bytes
      if (NR == 1 || w > wmax) wmax = w; if (NR == 1 || w < wmin) wmin = w
      if (NR == 1 || c > cmax) cmax = c; if (NR == 1 || c < cmin) cmin = c
      if (NR == 1 || m > mmax) mmax = m; if (NR == 1 || m < mmin) mmin = m }
    END { printf "%.3f %.3f %.3f\n", wmax / wmin, cmax / cmin, mmax / mmin }')
  read -r wall_spread cpu_spread mem_spread <<<"$spreads"
  check "CPU time per byte over the text sizes: largest ÷ smallest = $cpu_spread ≤ 1.15 \
(wall time: $wall_spread)" "$cpu_spread <= 1.15"
  check "memory per byte over the text sizes: largest ÷ smallest = $mem_spread ≤ 1.10" \
    "$mem_spread <= 1.10"
}

check_targets() {
  stage="checking the targets"
  echo
  echo "Targets:"
  check_encoder_targets
  check_decoder_targets
  check_flat_per_byte
}

# ---- Micro-benchmarks -----------------------------------------------------------
run_micro_benchmarks() {
  stage="running the micro-benchmarks"
  echo
  echo "Micro-benchmarks (payload bytes per second, best of $reps):"
  local csv=$build/micro_benchmarks.csv rates name rate
  rm -f "$csv"
  "$build/bench/micro_benchmarks" --benchmark_repetitions="$reps" \
    --benchmark_out="$csv" --benchmark_out_format=csv >/dev/null ||
    fail "micro_benchmarks ended with exit status $?"
  [[ -f $csv ]] || fail "micro_benchmarks wrote no $csv"
  # Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,
  # bytes_per_second,...; aggregate rows (mean, median, ...) are skipped.
  rates=$(awk -F, 'NR > 1 && $1 ~ /^"BM_/ && $1 !~ /_(mean|median|stddev|cv)"$/ {
             gsub(/"/, "", $1)
             if ($6 > best[$1]) best[$1] = $6
           }
           END { for (n in best) printf "%s %.0f\n", n, best[n] }' "$csv" | sort)
  [[ -n $rates ]] || fail "no benchmark rows in $csv"
  while read -r name rate; do
    check "$name: $(awk -v r="$rate" 'BEGIN { printf "%.2f", r / 1e9 }') GB/s ≥ 1 GB/s" \
      "$rate >= 1e9"
  done <<<"$rates"
}

# ---- Windows build under wine -------------------------------------------------------
# Sets wine, wineserver, wtool and wfloor (empty when only build/windows's
# KelmoraEnc.exe could be had); fails when there is no Windows build at all.
build_windows() {
  wine=${WINE:-}
  if [[ -z $wine ]]; then
    if [[ -x /usr/lib/wine/wine64 ]]; then wine=/usr/lib/wine/wine64; else wine=wine64; fi
  fi
  wineserver=$(dirname "$(command -v "$wine")")/wineserver
  [[ -x $wineserver ]] || wineserver=wineserver
  local toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
  local wbuild=${build}-windows
  wtool='' wfloor=''
  # A changed toolchain file may name other compilers, which only a fresh
  # tree picks up.
  if [[ -f $wbuild/CMakeCache.txt && $toolchain -nt $wbuild/CMakeCache.txt ]]; then
    rm -rf "$wbuild"
  fi
  if [[ -f $toolchain ]] && cmake -S "$root" -B "$wbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKELMORA_BUILD_BENCHMARKS=ON \
      -DKELMORA_BUILD_TESTS=OFF >/dev/null 2>&1 &&
      cmake --build "$wbuild" --target KelmoraEnc deflate_floor stage_times >/dev/null 2>&1; then
    wtool=$wbuild/KelmoraEnc.exe
    wfloor=$wbuild/bench/deflate_floor.exe
  elif [[ -f $root/build/windows/KelmoraEnc.exe ]]; then
    log "   the Windows build in $wbuild failed; using build/windows/KelmoraEnc.exe, no floor"
    wtool=$root/build/windows/KelmoraEnc.exe
  else
    return 1
  fi
}

# Fills `windows_row`: the best times and CPU times of the four programs,
# both peaks and wine's start-up time, for print_windows_table.
measure_windows() {
  # No offer to install wine's .NET and HTML add-ons into a new prefix.
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  local path
  path=$(input_path text 64)
  if [[ ! -f $path ]]; then
    "$build/bench/generate_input" text 64M "$seed" "$path" ||
      fail "generate_input text 64M $seed ended with exit status $?"
  fi
  # wine maps drive Z: to the root of the file system.
  local wpath="Z:${path//\//\\}"
  # The first run sets up the prefix and is not counted; then one server
  # stays up for all runs, so that no run pays for starting it.
  "$wine" "$wtool" "$wpath" </dev/null >/dev/null 2>&1 || true
  rm -f "$path.zlib"
  "$wineserver" -w
  # Its own channels on /dev/null, so that it holds no pipe of the caller
  # open; ended when the script ends, however it ends.
  "$wineserver" -p </dev/null >/dev/null 2>&1
  wineserver_to_stop=$wineserver
  # What wine costs before the program's own work: a run without an argument
  # ends after its failure line.
  # The first run after the server restart starts wine's services again.
  local startup='' r
  "$measure" "$wine" "$wtool" >/dev/null
  for ((r = 1; r <= reps; r++)); do
    read_figures "wine's start-up" 1 "$measure" "$wine" "$wtool"
    startup=$(min "${figures[0]}" "$startup")
  done

  local best_wt='' best_wf='' best_lt='' best_lf='' best_wtc='' best_wfc='' best_ltc='' best_lfc=''
  local wt wtc wrss wpeak='' lrss lpeak='' wf='-' wfc='' lt ltc lf lfc
  for ((r = 1; r <= reps; r++)); do
    run_tool "$wtool" "$path" "$wpath" "$wine"
    wt=${run[0]} wtc=${run[1]} wrss=${run[2]}
    best_wt=$(min "$wt" "$best_wt")
    wpeak=$(max "$wrss" "$wpeak")
    best_wtc=$(min "$wtc" "$best_wtc")
    if [[ -n $wfloor ]]; then
      read_figures "deflate_floor.exe under wine" 2 "$wine" "$wfloor" "$wpath"
      wf=${figures[0]} wfc=${figures[1]}
      best_wf=$(min "$wf" "$best_wf")
      best_wfc=$(min "$wfc" "$best_wfc")
    fi
    run_tool "$tool" "$path" "$path"
    lt=${run[0]} ltc=${run[1]} lrss=${run[2]}
    best_lt=$(min "$lt" "$best_lt")
    lpeak=$(max "$lrss" "$lpeak")
    best_ltc=$(min "$ltc" "$best_ltc")
    read_figures "deflate_floor on $(basename "$path")" 2 "$floor" "$path"
    lf=${figures[0]} lfc=${figures[1]}
    best_lf=$(min "$lf" "$best_lf")
    best_lfc=$(min "$lfc" "$best_lfc")
    log "   run $r: Windows tool $wt s (CPU $wtc s), floor $wf s (CPU ${wfc:--} s);" \
      "Linux tool $lt s (CPU $ltc s), floor $lf s (CPU $lfc s)"
  done
  "$wineserver" -k || true
  wineserver_to_stop=''
  windows_row=(-v wt="$best_wt" -v wf="$best_wf" -v lt="$best_lt" -v lf="$best_lf"
    -v startup="$startup" -v wpeak="$wpeak" -v lpeak="$lpeak"
    -v wtc="$best_wtc" -v wfc="$best_wfc" -v ltc="$best_ltc" -v lfc="$best_lfc")
  windows_peak=$wpeak
}

print_windows_table() {
  awk "${windows_row[@]}" 'BEGIN {
    bytes = 64 * 1048576
    printf "| build | tool time | tool ns/byte | floor time | ratio | tool CPU | floor CPU | CPU ratio | peak memory | memory ÷ size |\n"
    printf "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
    printf "| Linux | %.3f s | %.2f | %.3f s | %.3f | %.3f s | %.3f s | %.3f | %.1f MiB | %.3f |\n",
      lt, lt * 1e9 / bytes, lf, lt / lf, ltc, lfc, ltc / lfc, lpeak / 1024, lpeak / 65536
    if (wf != "")
      printf "| Windows (wine) | %.3f s | %.2f | %.3f s | %.3f | %.3f s | %.3f s | %.3f | %.1f MiB | %.3f |\n",
        wt, wt * 1e9 / bytes, wf, wt / wf, wtc, wfc, wtc / wfc, wpeak / 1024, wpeak / 65536
    else
      printf "| Windows (wine) | %.3f s | %.2f | - | - | %.3f s | - | - | %.1f MiB | %.3f |\n",
        wt, wt * 1e9 / bytes, wtc, wpeak / 1024, wpeak / 65536
    printf "\nwine start-up and exit (KelmoraEnc.exe without an argument): %.3f s\n", startup
    printf "Windows ÷ Linux per byte: tool %.3f (CPU %.3f)", wt / lt, wtc / ltc
    if (wf != "")
      printf "; floor %.3f (CPU %.3f), the part that zlib as built for Windows and wine explain",
        wf / lf, wfc / lfc
    printf "\n"
  }'
  check "Windows (wine) text 64 MiB: peak $((windows_peak / 1024)) MiB (wine itself included) ≤ \
2.4 × size + 16 MiB = 169.6 MiB" "$windows_peak / 1024 <= 2.4 * 64 + 16"
}

run_windows() {
  stage="measuring the Windows build under wine"
  echo
  echo "Windows build under wine, text 64 MiB, best of $reps:"
  log "== Measuring the Windows build under wine"
  if ! build_windows; then
    echo "  Windows build: not available (the cross build failed)"
    return 0
  fi
  measure_windows
  print_windows_table
}

main() {
  parse_options "$@"
  install_and_build
  generate_inputs
  measure_encoder
  print_machine
  print_encoder_table
  if [[ $decoder_runs == 1 ]]; then
    measure_decoder
    print_decoder_table
  fi
  check_targets
  if [[ $micro == 1 ]]; then run_micro_benchmarks; fi
  if [[ $windows == yes || ($windows == auto && -f $root/build/windows/KelmoraEnc.exe) ]]; then
    run_windows
  fi
  if ((misses > 0)); then
    log "run_benchmarks.sh: $misses target(s) missed (MISS above)"
    exit 1
  fi
}

main "$@"
