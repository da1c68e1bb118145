#!/bin/bash
# Makes the wine prefix that every Windows end-to-end test copies: created once per test run,
# at 120 DPI, with wine's own window frames (there is no window manager on Xvfb) and without
# its desktop-integration and crash-dialog helpers. It must be made after the 32-bit loader
# (wine32:i386) is installed: a prefix made before has an empty syswow64 and cannot start
# 32-bit programs ("could not load kernel32.dll").
#   make_prefix.sh DIR        create DIR afresh
#   make_prefix.sh --remove DIR
set -euo pipefail
PATH=/usr/lib/wine:$PATH

if [[ "${1:-}" == "--remove" ]]; then
  rm -rf -- "$2" "$2.lock"
  exit 0
fi
target=$1
[[ -x /usr/lib/wine/wine ]] || { echo "no 32-bit wine loader: scripts/install-deps installs wine32:i386" >&2; exit 1; }
mkdir -p -- "$(dirname -- "$target")"
# Made beside the target and renamed into place, so that a test never copies half a prefix.
prefix=$(mktemp -d "$target.new.XXXXXX")
log=$(mktemp "$target.log.XXXXXX")

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# wineboot wants a display: a private Xvfb that goes away with this script. Xvfb writes its
# display number to the pipe once it accepts connections.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null; }
xvfb=$XVFB_PID
cleanup() {
  status=$?
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf -- "$prefix"
  # What wine said, for a run that failed.
  [[ $status -eq 0 ]] || { echo "failed at line ${failed_line:-?}:" >&2; cat -- "$log" >&2; }
  rm -f -- "$log"
}
trap 'failed_line="$LINENO (exit $?)"' ERR
trap cleanup EXIT
read -r -t 60 number <&"${XVFB[0]}" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

timeout 300 wine64 wineboot -i >>"$log" 2>&1
wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >>"$log" 2>&1
wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >>"$log" 2>&1
wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$log" 2>&1
timeout 120 wineserver -w
test -f "$prefix/drive_c/windows/system32/kernel32.dll"
# Some kernels are built or run without 32-bit support: the loader is installed but cannot
# start (the shell says 126). The prefix then has no 32-bit system and the 32-bit tests skip,
# saying why; anywhere else an empty syswow64 is a fault.
rc=0
/usr/lib/wine/wine --version >/dev/null 2>&1 || rc=$?
if [[ $rc -eq 126 ]]; then
  echo "this machine's kernel cannot run 32-bit programs: the prefix is 64-bit only"
else
  test -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ||
    { echo "syswow64 is empty: the 32-bit loader was not found by wineboot" >&2; exit 1; }
fi
# Written last: a template without it is half made.
touch "$prefix/tunnix-template-ready"
rm -rf -- "$target"
mv -- "$prefix" "$target"
echo "prefix ready: $target"
