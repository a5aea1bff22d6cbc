#!/usr/bin/env bash
# shellcheck disable=SC2016  # each case's arguments are expanded by eval in run()
# Runs command-line cases of a native (unsanitized) build under valgrind's
# memcheck and fails on any memcheck error: invalid reads or writes, use of
# uninitialised values, bad frees, and definitely lost blocks.
#
#   tools/run_valgrind.sh BUILD_DIR   (runs BUILD_DIR/KelmoraEnc, then
#                                      BUILD_DIR/KelmoraDec on its output)
#
# The tool ends through _exit, so blocks that static objects still hold are
# "still reachable". When a failure escapes to the last-resort report, _exit
# runs inside the handler while the failure object is in flight; its blocks
# are only "possibly lost". Neither kind counts as an error here.
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
for program in "$build/KelmoraEnc" "$build/KelmoraDec"; do
  if [[ ! -x $program ]]; then
    echo "run_valgrind.sh: no program at $program" >&2
    exit 2
  fi
  if ldd "$program" | grep -q 'libasan\|libubsan'; then
    echo "run_valgrind.sh: $program is built with sanitizers; valgrind needs a plain build" >&2
    exit 2
  fi
done
program=$build/KelmoraEnc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME EXPECTED_TEXT [redirections and arguments as a shell snippet]
# EXPECTED_TEXT must appear in the tool's standard output or error, so that a
# case which silently took another road does not pass unnoticed.
run() {
  local name=$1 expected=$2 invocation=$3 status=0
  local log="$work/$name.valgrind" out="$work/$name.out"
  eval "valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --show-leak-kinds=definite \
    --track-origins=yes --log-file=\"\$log\" \"\$program\" $invocation" >"$out" 2>&1 || status=$?
  if ((status == 99)) || ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
    echo "FAIL $name: memcheck reported errors"
    cat "$log"
    failures=$((failures + 1))
  elif ((status >= 128)); then
    echo "FAIL $name: the tool died from signal $((status - 128))"
    cat "$out" "$log"
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" "$out"; then
    echo "FAIL $name: expected '$expected' in the tool's output"
    cat "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name (exit status $status; $(grep -o 'in use at exit: .*' "$log"))"
  fi
}

printf 'Hallo Kelmora\r\n' >"$work/small.txt"
# Random bytes: text well past one 61,440-byte piece and a compressed
# output past one 64 KiB buffer.
head -c 120000 /dev/urandom >"$work/large.bin"
printf '\xef\xbb\xbf\r\n' >"$work/bom_only.txt"
: >"$work/empty.txt"
printf 'A\n' >"$work/blocked.txt"
mkdir "$work/blocked.txt.zlib"

run success_small "Erfolgreich kodiert!" '"$work/small.txt" </dev/null'
[[ -s $work/small.txt.zlib ]] || { echo "FAIL success_small: no output file"; failures=$((failures + 1)); }
run success_large "Erfolgreich kodiert!" '"$work/large.bin" </dev/null'
run empty_payload "Erfolgreich kodiert!" '"$work/bom_only.txt" </dev/null'
run missing_file "EFOpenError" '"$work/missing.txt" </dev/null'
run no_argument "EFOpenError" '</dev/null'
run empty_input "EReadError" '"$work/empty.txt" </dev/null'
run output_is_folder "EFCreateError" '"$work/blocked.txt" </dev/null'
run stdin_closed "EInOutError" '"$work/small.txt" <&-'
run stdout_full "EInOutError" '"$work/small.txt" </dev/null >/dev/full'

# KelmoraDec over what KelmoraEnc has just written.
program=$build/KelmoraDec
mv "$work/large.bin" "$work/large.orig"
# Cut short inside the deflate stream, and whole but for one flipped bit in
# the Adler-32 at its end: one ends inside the stream, the other fails the
# last check, after everything was decoded.
head -c 1000 "$work/large.bin.zlib" >"$work/damaged.zlib"
cp "$work/large.bin.zlib" "$work/checksum.zlib"
size=$(stat -c %s "$work/checksum.zlib")
last=$(tail -c 1 "$work/checksum.zlib" | od -An -tu1 | tr -d ' ')
printf '%b' "\\x$(printf %02x $((last ^ 1)))" |
  dd of="$work/checksum.zlib" bs=1 seek=$((size - 1)) conv=notrunc status=none
run decode_large "Erfolgreich dekodiert!" '"$work/large.bin.zlib" </dev/null'
cmp -s "$work/large.bin" "$work/large.orig" ||
  { echo "FAIL decode_large: the payload did not come back"; failures=$((failures + 1)); }
run decode_existing "existiert bereits" '"$work/large.bin.zlib" </dev/null'
run decode_forced "Erfolgreich dekodiert!" '-f "$work/large.bin.zlib" </dev/null'
# The payload alone on standard output, the console lines on standard error.
run decode_to_stdout "Erfolgreich dekodiert!" '-o - "$work/small.txt.zlib" </dev/null >"$work/stdout.bin"'
cmp -s "$work/stdout.bin" <(printf 'Hallo Kelmora') ||
  { echo "FAIL decode_to_stdout: the payload on standard output is not 'Hallo Kelmora'"; failures=$((failures + 1)); }
run decode_check "Erfolgreich geprüft!" '--check "$work/large.bin.zlib" "$work/large.orig" </dev/null'
run decode_check_mismatch "EPayloadMismatch" '--check "$work/large.bin.zlib" "$work/small.txt" </dev/null'
run decode_damaged "EZDecompressionError" '-o "$work/damaged.out" "$work/damaged.zlib" </dev/null'
run decode_checksum "Adler-32-Prüfsumme falsch" '-o "$work/checksum.out" "$work/checksum.zlib" </dev/null'
for left in damaged.out checksum.out; do
  [[ ! -e $work/$left ]] || { echo "FAIL: a failed decode left $left behind"; failures=$((failures + 1)); }
done
run decode_usage "Aufruf:" '--bogus </dev/null'

if ((failures > 0)); then
  echo "run_valgrind.sh: $failures case(s) failed" >&2
  exit 1
fi
echo "run_valgrind.sh: no memcheck errors"
