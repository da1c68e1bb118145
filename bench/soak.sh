#!/usr/bin/env bash
# A long run of the Linux saver at 1920 by 1080, Size 10, music on (the tune in the settings
# folder, played into a private PulseAudio server's null sink, so the tune really plays and
# repeats; without PulseAudio it runs silent), on Xvfb, watched from outside by
# bench/tick_watch.cpp: memory (RSS) and ticks per second every minute, and the longest gap
# between two ticks that reached the screen, with a line on each gap over 35 ms saying which
# side stalled (the saver's main thread, its X connection or audio threads, the X server, or the
# machine that gave none of them a core). Fails when memory grows by more than 1 MB after the
# first minute, or a gap (after the first 5 s) exceeds 50 ms.
#
#   bench/soak.sh [MINUTES]            2 unless given (CI); an hour: bench/soak.sh 60
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-2}
bin=${TUNNIX_BIN:-build/linux/tunnix}
[[ -x "$bin" ]] || { echo "no $bin: build the linux preset first" >&2; exit 1; }

work=$(mktemp -d /tmp/tunnix-soak-XXXXXX)
xvfb_pid= saver_pid= pulse_pid=
cleanup() {
  [[ -n "$saver_pid" ]] && kill -9 "$saver_pid" 2>/dev/null || true
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -o "$work/tick_watch" bench/tick_watch.cpp -lX11 -lXdamage

# Xvfb picks a free display number and writes it once it accepts connections.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null; }
xvfb_pid=$XVFB_PID
read -r -t 60 number <&"${XVFB[0]}" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

mkdir -p "$work/config/tunnix" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run HOME=$work
if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --load="module-null-sink sink_name=soak" \
    --load="module-native-protocol-unix" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
fi
cp assets/kelvaro.mid "$work/config/tunnix/"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 10\nMusic= 1\n' >"$work/config/tunnix/control.ini"
XDG_CONFIG_HOME=$work/config "$bin" /s >/dev/null 2>&1 &
saver_pid=$!

echo "soak: $bin /s at 1920x1080, Size 10, music on, for $minutes min"
status=0
"$work/tick_watch" "$saver_pid" $((minutes * 60)) Form1 "$xvfb_pid" &
watch_pid=$!
# What the null sink heard for two seconds, once the tune has had time to start.
if [[ -n "$pulse_pid" ]] && command -v parec >/dev/null && command -v sox >/dev/null; then
  sleep 10
  timeout 2 parec -d soak.monitor --format=s16le --rate=44100 --channels=2 >"$work/sound.raw" 2>/dev/null || true
  peak=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/sound.raw" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
  echo "music: peak amplitude ${peak:-none} heard on the null sink"
fi
wait "$watch_pid" || status=$?

# It must still be running, and still end on a key.
if ! kill -0 "$saver_pid" 2>/dev/null; then
  echo "FAIL: the saver ended by itself"
  exit 1
fi
xdotool key space
for _ in $(seq 100); do kill -0 "$saver_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$saver_pid" 2>/dev/null; then
  echo "FAIL: the saver did not end on a key"
  exit 1
fi
wait "$saver_pid" || { echo "FAIL: the saver's exit status was $?"; exit 1; }
saver_pid=
exit "$status"
