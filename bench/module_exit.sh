#!/usr/bin/env bash
# How fast the XScreenSaver module ends after SIGTERM (the daemon's way of stopping it), on
# Xvfb, in a 320 by 240 window of our own: the median and the worst of RUNS. Goal: 100 ms.
#
#   bench/module_exit.sh [RUNS]          20 unless given
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
#
# Music is on, the tune in place, and each run lets the module play for SETTLE_MS (1500 unless
# given) first, so that the SoundFont is loaded and the synthesizer plays when the signal
# comes; the tune plays into a private PulseAudio server's null sink when PulseAudio is there.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
settle=${SETTLE_MS:-1500}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
[[ -x "$bin" ]] || { echo "no $bin: build the linux preset first" >&2; exit 1; }

work=$(mktemp -d /tmp/tunnix-module-exit-XXXXXX)
xvfb_pid= pulse_pid=
cleanup() {
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -o "$work/module_exit" bench/module_exit.cpp -lX11

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/config/tunnix" "$work/run"
chmod 700 "$work/run"
cp assets/kelvaro.mid "$work/config/tunnix/"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 1\n' >"$work/config/tunnix/control.ini"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work
if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=no -n --exit-idle-time=-1 \
    --load="module-null-sink sink_name=module_exit" --load="module-native-protocol-unix" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
fi
"$work/module_exit" "$runs" "$settle" -- "$bin" --window-id '{}' ${EXTRA_ARGS:-}
