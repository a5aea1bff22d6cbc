#!/bin/sh
# Runs a 32-bit Windows program under the 32-bit wine: the emulator command of
# the i686 build (CMAKE_CROSSCOMPILING_EMULATOR), which puts the wine settings
# before it with env.
#
# wine is started through its preloader and told not to start itself anew: a
# wine that re-executes itself drops on the way the signals its caller ignored,
# and a program that must see a file-size limit as a failed write would then
# die by SIGXFSZ. The preloader also reserves the program's address range
# before anything else can take it, which under an emulator is otherwise slow.
#
# Exits with status 77 when this machine cannot run 32-bit programs, so that
# the tests count as skipped, not as passed or failed.
loaders=/usr/lib/wine
skip=77

if [ ! -x "$loaders/wine-preloader" ] || [ ! -x "$loaders/wine" ]; then
  echo "wine32-launcher: no 32-bit wine in $loaders (tools/install_deps.sh test installs it)" >&2
  exit $skip
fi

# The project's handler for 32-bit programs (tools/install_deps.sh) is read
# without starting a process; anything else, such as a kernel that runs them
# itself, is asked once.
state=
if [ -r /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  read -r state </proc/sys/fs/binfmt_misc/qemu-i386
fi
if [ "$state" != enabled ] && ! "$loaders/wine" --version >/dev/null 2>&1; then
  echo "wine32-launcher: this machine cannot run 32-bit programs" \
    "(no i386 handler in binfmt_misc; tools/install_deps.sh test registers one)" >&2
  exit $skip
fi

# A program that crashes would start wine's debugger, which under the
# emulator never finishes; the crash then holds up everything that waits for
# wine to go idle. Without it the crashed program just ends, with its
# exception code as exit status.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d"
WINELOADERNOEXEC=1
export WINEDLLOVERRIDES WINELOADERNOEXEC
exec "$loaders/wine-preloader" "$loaders/wine" "$@"
