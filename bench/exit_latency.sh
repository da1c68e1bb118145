#!/usr/bin/env bash
# How fast a key, a click or a one-pixel move ends the running saver, from the moment the input
# leaves for the X server to the end of the process (bench/end_time.cpp): the Linux build on
# Xvfb and the 64-bit Windows build under wine64. Goals: under 100 ms on Linux, under 300 ms
# under wine.
#
#   bench/exit_latency.sh [RUNS]          RUNS per input kind and build, 20 unless given
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
#   TUNNIX_SCR  the Windows program (default build/win64/tunnix.scr); skipped when missing
#
# The saver runs with its settings' defaults (music on, the tune in place), as a user has it,
# and runs for 1.5 s before each input, so the tune's SoundFont is loaded when it ends. On
# Linux the tune plays into a private PulseAudio server's null sink when PulseAudio is there,
# so the process that ends holds a live synthesizer, as on a desktop.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-20}
bin=${TUNNIX_BIN:-build/linux/tunnix}
scr=${TUNNIX_SCR:-build/win64/tunnix.scr}
need_program "$bin"
end_time=$(probe end_time)
bench_init latency

verdict() {  # median limit
  awk -v m="$1" -v l="$2" 'BEGIN { print (m < l ? "within" : "OVER") " the " l " ms goal" }'
}

measure() {  # build limit program...
  local build=$1 limit=$2 input out summary median
  shift 2
  for input in key click move; do
    out=$("$end_time" "$input" "$runs" 1500 -- "$@")
    summary=$(tail -n1 <<<"$out")
    median=$(sed -E 's/.*median ([0-9.]+) ms.*/\1/' <<<"$summary")
    printf '%-7s %s  (%s)\n' "$build" "$summary" "$(verdict "$median" "$limit")"
  done
}

start_xvfb 800x600
# Linux: a settings folder of its own, and a sound server that plays into nothing.
linux_settings "$work/config" 1 0 1
start_pulse || echo "no PulseAudio: the Linux program runs silent"
XDG_CONFIG_HOME=$work/config measure linux 100 "$bin" /s
stop_pulse

# Windows: a throwaway wine prefix.
if [[ -f "$scr" ]]; then
  wine_prefix
  cp "$scr" "$WINEPREFIX/drive_c/tunnix.scr"
  windows_settings 1 0 1
  /usr/lib/wine/wineserver -p
  measure win64 300 /usr/lib/wine/wine64 'C:\tunnix.scr' /s
else
  echo "win64: $scr is missing, skipped"
fi
