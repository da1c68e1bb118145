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
# Size 5, music off: the picture is what is measured. The probe (bench/screen_change.cpp)
# starts an X server of its own, through the end-to-end tests' harness.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-10}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
scr=${TUNNIX_SCR:-build/win64/tunnix.scr}
need_program "$bin"
tool=$(probe screen_change)
bench_init screen-change

echo "linux ($bin):"
linux_settings "$work/config" 1 5 0
XDG_CONFIG_HOME=$work/config "$tool" "$runs" -- "$bin" /s || true

if [[ -f "$scr" ]]; then
  echo "win64 ($scr):"
  wine_prefix
  cp "$scr" "$WINEPREFIX/drive_c/tunnix.scr"
  windows_settings 1 5 0
  "$tool" "$runs" -- /usr/lib/wine/wine64 'C:\tunnix.scr' /s || true
else
  echo "win64: $scr is missing, skipped"
fi
