# Sourced by the package checks: make_snapshot_fixture FIXTURE EXPECTED writes
# a snapshot with a byte-order mark, CR LF inside and at the end, umlauts in
# UTF-8, every byte value and more than one Base64 line, and its payload.
make_snapshot_fixture() {
  {
    printf '\xef\xbb\xbfZeile 1\r\nZeile 2 mit \xc3\xa4\xc3\xb6\xc3\xbc\n'
    for ((i = 0; i < 256; i++)); do printf "\\x$(printf %02x $i)"; done
    printf 'Ende\r\n\n\r\n'
  } >"$1"
  tail -c +4 "$1" | head -c -5 >"$2"
}
