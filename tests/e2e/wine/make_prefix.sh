#!/bin/bash
# Makes the wine prefix that every Windows end-to-end test copies: created once per test run,
# at 120 DPI, with wine's own window frames (there is no window manager on Xvfb) and without
# its desktop-integration and crash-dialog helpers.
#   make_prefix.sh DIR        create DIR afresh
#   make_prefix.sh --remove DIR
set -euo pipefail
PATH=/usr/lib/wine:$PATH

if [[ "${1:-}" == "--remove" ]]; then
  rm -rf -- "$2"
  exit 0
fi
prefix=$1
rm -rf -- "$prefix"
mkdir -p -- "$(dirname -- "$prefix")"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# wineboot wants a display; a private Xvfb that goes away with this script.
fd_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp >"$fd_file" 2>/dev/null &
xvfb=$!
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f -- "$fd_file"
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  [[ -s "$fd_file" ]] && break
  sleep 0.05
done
[[ -s "$fd_file" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$fd_file")

timeout 300 wine64 wineboot -i >/dev/null 2>&1
wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
timeout 120 wineserver -w
test -d "$prefix/drive_c/windows/system32"
echo "prefix ready: $prefix"
