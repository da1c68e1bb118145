#!/usr/bin/env bash
# How fast a key, a click or a one-pixel move ends the running saver, from the moment the input
# leaves for the X server to the end of the process: the Linux build on Xvfb and the 64-bit
# Windows build under wine64. Goals: under 100 ms on Linux, under 300 ms under wine.
#
#   bench/exit_latency.sh [RUNS]          RUNS per input kind and build, 20 unless given
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
#   TUNNIX_SCR  the Windows program (default build/win64/tunnix.scr); skipped when missing
#
# The saver runs with its settings' defaults (music on, the tune in place), as a user has it,
# and runs for a while before each input, so the tune's SoundFont is loaded when it ends. On
# Linux the tune plays into a private PulseAudio server's null sink when PulseAudio is there,
# so the process that ends holds a live synthesizer, as on a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
bin=${TUNNIX_BIN:-build/linux/tunnix}
scr=${TUNNIX_SCR:-build/win64/tunnix.scr}
[[ -x "$bin" ]] || { echo "no $bin: build the linux preset first" >&2; exit 1; }

work=$(mktemp -d /tmp/tunnix-latency-XXXXXX)
xvfb_pid= pulse_pid=
cleanup() {
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  [[ -n "${WINEPREFIX:-}" ]] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -o "$work/exit_latency" bench/exit_latency.cpp -lX11 -lXtst

# Xvfb picks a free display number and writes it once it accepts connections.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null; }
xvfb_pid=$XVFB_PID
read -r -t 60 number <&"${XVFB[0]}" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

verdict() {  # median limit
  awk -v m="$1" -v l="$2" 'BEGIN { print (m < l ? "within" : "OVER") " the " l " ms goal" }'
}

measure() {  # build limit program...
  local build=$1 limit=$2
  shift 2
  for input in key click move; do
    out=$("$work/exit_latency" "$input" "$runs" 1500 -- "$@")
    summary=$(tail -n1 <<<"$out")
    median=$(sed -E 's/.*median ([0-9.]+) ms.*/\1/' <<<"$summary")
    printf '%-7s %s  (%s)\n' "$build" "$summary" "$(verdict "$median" "$limit")"
  done
}

# Linux: a settings folder of its own, and a sound server that plays into nothing.
mkdir -p "$work/config/tunnix" "$work/run"
chmod 700 "$work/run"
cp assets/kelvaro.mid "$work/config/tunnix/"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 1\n' >"$work/config/tunnix/control.ini"
if command -v pulseaudio >/dev/null; then
  XDG_RUNTIME_DIR=$work/run HOME=$work pulseaudio --daemonize=no -n --exit-idle-time=-1 \
    --load="module-null-sink sink_name=latency" --load="module-native-protocol-unix" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do XDG_RUNTIME_DIR=$work/run HOME=$work pactl info >/dev/null 2>&1 && break; sleep 0.05; done
fi
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work measure linux 100 "$bin" /s

# Windows: a throwaway wine prefix.
if [[ -f "$scr" ]]; then
  tests/e2e/harness/make_prefix.sh "$work/prefix" >/dev/null
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
  cp "$scr" "$WINEPREFIX/drive_c/tunnix.scr"
  cp assets/kelvaro.mid "$WINEPREFIX/drive_c/windows/"
  printf '[Screen Saver.Tunnix]\r\nSpeed=1\r\nSize=0\r\nMusic=1\r\n' >"$WINEPREFIX/drive_c/windows/control.ini"
  /usr/lib/wine/wineserver -p
  measure win64 300 /usr/lib/wine/wine64 'C:\tunnix.scr' /s
else
  echo "win64: $scr is missing, skipped"
fi
