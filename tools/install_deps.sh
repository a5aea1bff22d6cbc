#!/usr/bin/env bash
# Installs the Debian packages that the given groups need, but only those that
# are missing, so a prepared machine is not touched.
#   tools/install_deps.sh build        native build of the tool
#   tools/install_deps.sh test         everything the full test run needs,
#                                      and the means to run 32-bit programs
#   tools/install_deps.sh bench        the benchmark (bench-windows: with wine)
#   tools/install_deps.sh package      the Debian package and the Windows zips
#   tools/install_deps.sh --missing GROUP
#                                      names the group's missing packages on
#                                      one line and installs nothing
#
# When another program holds the package manager's locks (a machine's own
# background updates), apt-get waits for them up to KELMORA_APT_LOCK_WAIT
# seconds (default 600) instead of failing at once.
set -euo pipefail

list_missing=0
if [[ ${1:-} == --missing ]]; then
  list_missing=1
  shift
fi

build_packages=(cmake ninja-build g++ zlib1g-dev libacl1-dev libgtest-dev googletest python3)
test_packages=("${build_packages[@]}"
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev wine64
  clang clang-tidy libclang-rt-14-dev valgrind util-linux
  acl attr strace locales)
# The 32-bit Windows tests: the 32-bit wine, and where the kernel cannot run
# 32-bit programs itself, qemu's i386 user emulation for it. Its preloader
# saves every wine start under the emulator a minute of reserving memory.
wine32_packages=(qemu-user-static binfmt-support wine32:i386 wine32-preloader:i386)
if [[ $(dpkg --print-architecture) == amd64 ]]; then
  test_packages+=("${wine32_packages[@]}")
fi
bench_packages=("${build_packages[@]}" libbenchmark-dev)
bench_windows_packages=("${bench_packages[@]}" g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64)
package_packages=("${build_packages[@]}" g++-mingw-w64-x86-64 g++-mingw-w64-i686 libz-mingw-w64-dev
  dpkg-dev file gzip git)
# The Windows installers: wixl builds them, msitools reads them, olefile
# sets their summary's time and package code.
msi_packages=(wixl msitools python3-olefile)
package_packages+=("${msi_packages[@]}")
test_packages+=("${msi_packages[@]}")
# The package checks: install, manual pages, lintian, the zips under wine,
# the example consumer built with pkg-config; the library's ABI held against
# its committed baseline (abidiff).
test_packages+=(dpkg-dev file gzip git lintian man-db unzip pkgconf abigail-tools)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  bench-windows) wanted=("${bench_windows_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  *) echo "usage: $0 [--missing] build|test|bench|bench-windows|package" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((list_missing)); then
  echo "${missing[*]}"
  exit 0
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

lock_wait=${KELMORA_APT_LOCK_WAIT:-600}
[[ $lock_wait =~ ^[0-9]+$ ]] || {
  echo "install_deps.sh: KELMORA_APT_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2
  exit 2
}
# apt-get, waiting for the locks. DPkg::Lock::Timeout covers the dpkg lock
# only: apt-get update fails at once on the package lists' lock, and install
# on the download folder's, so a run that failed on a lock is tried again
# every 5 s until the wait is used up. The C locale keeps the message that
# tells a lock apart from other failures in English.
apt_get() {
  local errors waited=0 status
  errors=$(mktemp)
  while true; do
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C \
      apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>"$errors" || status=$?
    if ((status == 0)) || ! grep -q "Could not get lock" "$errors" || ((waited >= lock_wait)); then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if ((waited == 0)); then
      echo "apt-get $1: $(grep -m1 "Could not get lock" "$errors" | sed 's/^E: //');" \
        "waiting up to $lock_wait s"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kernel's side of running 32-bit programs is not kept on disk: a new
# machine needs it again, a prepared one is left as it is. Where it cannot be
# had, one line says so and the 32-bit tests count as skipped.
wine32=/usr/lib/wine/wine
i386_handler=/proc/sys/fs/binfmt_misc/qemu-i386
enable_32bit_programs() {
  # Runs already: a kernel with 32-bit support, or the handler registered.
  "$wine32" --version >/dev/null 2>&1 && return 0
  if [[ ! -e /proc/sys/fs/binfmt_misc/register ]] &&
    ! "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
    echo "no binfmt_misc here (or no permission to mount it)"
    return 1
  fi
  if [[ ! -e $i386_handler ]]; then
    # qemu-user-static registers no handler for i386 programs on amd64. This
    # one matches 32-bit x86 ELF programs and libraries; the kernel opens the
    # emulator once (fix-binary), and set-user-id programs keep their rights.
    if update-binfmts --display qemu-i386 >/dev/null 2>&1; then
      "${sudo_cmd[@]}" update-binfmts --enable qemu-i386 >/dev/null 2>&1
    else
      "${sudo_cmd[@]}" update-binfmts --package kelmoraenc --install qemu-i386 \
        /usr/bin/qemu-i386-static \
        --magic '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
        --mask '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' \
        --credentials yes --fix-binary yes >/dev/null 2>&1
    fi || {
      echo "the i386 handler cannot be registered in binfmt_misc (no permission?)"
      return 1
    }
  fi
  "$wine32" --version >/dev/null 2>&1 || {
    echo "32-bit programs still do not start under the registered emulator"
    return 1
  }
}

if [[ " ${wanted[*]} " == *" wine32:i386 "* ]]; then
  if ! reason=$(enable_32bit_programs); then
    echo "The 32-bit Windows tests will be skipped: ${reason}."
  fi
fi
