#!/usr/bin/env bash
# How fast the running saver covers the screen again and lays its box out for the new size
# after the screen changes size (xrandr, 800x600 to 1280x1024 and back), and how many pixels
# of the desktop show when it does not: the Linux build on Xvfb and the 64-bit Windows build
# under wine64. Goal: followed at once, no desktop showing.
#
#   bench/screen_change.sh [RUNS]          RUNS changes each way and build, 10 unless given
#
#   TUNNIX_BIN          the Linux program (default build/linux/tunnix)
#   TUNNIX_SCR          the Windows program (default build/win64/tunnix.scr); skipped when missing
#   TUNNIX_WINE_PREFIX  a wine prefix to copy instead of making one with make_prefix.sh
#
# Size 5, music off: the picture is what is measured. The measuring tool is built by the linux
# preset (build/linux/bench/screen_change).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
scr=${TUNNIX_SCR:-build/win64/tunnix.scr}
tool=build/linux/bench/screen_change
[[ -x "$bin" ]] || { echo "no $bin: build the linux preset first" >&2; exit 1; }
[[ -x "$tool" ]] || { echo "no $tool: build the linux preset first" >&2; exit 1; }

work=$(mktemp -d /tmp/tunnix-screen-change-XXXXXX)
cleanup() {
  [[ -n "${WINEPREFIX:-}" ]] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "linux ($bin):"
mkdir -p "$work/config/tunnix" "$work/run"
chmod 700 "$work/run"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 0\n' >"$work/config/tunnix/control.ini"
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work "$tool" "$runs" -- "$bin" /s || true

if [[ -f "$scr" ]]; then
  echo "win64 ($scr):"
  if [[ -n "${TUNNIX_WINE_PREFIX:-}" ]]; then
    cp -a "$TUNNIX_WINE_PREFIX" "$work/prefix"
  else
    tests/e2e/harness/make_prefix.sh "$work/prefix" >/dev/null
  fi
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
  cp "$scr" "$WINEPREFIX/drive_c/tunnix.scr"
  printf '[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=5\r\nMusic=0\r\n' >"$WINEPREFIX/drive_c/windows/control.ini"
  "$tool" "$runs" -- /usr/lib/wine/wine64 'C:\tunnix.scr' /s || true
else
  echo "win64: $scr is missing, skipped"
fi
