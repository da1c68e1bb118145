#!/usr/bin/env bash
# The saver's resident memory with the tune playing: 1280x1024, Size 5, music on, the tune
# playing into a private PulseAudio server's null sink, against the same saver with music off.
# Read from /proc/PID/status (VmRSS now, VmHWM the peak) once the tune's stream has played for
# a few seconds. Goal: under 100 MB with music on.
#
#   bench/music_memory.sh [RUNS]     RUNS per program and setting, 3 unless given
#
#   TUNNIX_BIN     the program (default build/linux/tunnix)
#   TUNNIX_BEFORE  another build to measure side by side (for instance the one before a change)
#   TUNNIX_PLAY_S  seconds the tune plays before the reading (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
play_s=${TUNNIX_PLAY_S:-5}
programs=()
[[ -n "${TUNNIX_BEFORE:-}" ]] && programs+=("before=$TUNNIX_BEFORE")
programs+=("now=${TUNNIX_BIN:-build/linux/tunnix}")
for p in "${programs[@]}"; do [[ -x "${p#*=}" ]] || { echo "no ${p#*=}" >&2; exit 1; }; done

work=$(mktemp -d /tmp/tunnix-memory-XXXXXX)
xvfb_pid= pulse_pid=
cleanup() {
  [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/on/tunnix" "$work/off/tunnix" "$work/run" "$work/home"
chmod 700 "$work/run"
cp assets/kelvaro.mid "$work/on/tunnix/"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 1\n' >"$work/on/tunnix/control.ini"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 5\nMusic= 0\n' >"$work/off/tunnix/control.ini"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home

pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
  --load="module-null-sink sink_name=memory" --load="module-native-protocol-unix" >/dev/null 2>&1 &
pulse_pid=$!
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

kb() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$2/status"; }

# measure PROGRAM on|off -> "RSS MB / peak MB"
measure() {
  local bin=$1 music=$2 pid
  XDG_CONFIG_HOME=$work/$music "$bin" /s &
  pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null
  if [[ $music == on ]]; then
    for _ in $(seq 1200); do [[ -n "$(pactl list short sink-inputs 2>/dev/null)" ]] && break; sleep 0.05; done
    [[ -n "$(pactl list short sink-inputs 2>/dev/null)" ]] || { echo "no stream"; kill "$pid"; wait "$pid" || true; return; }
  fi
  sleep "$play_s"
  local rss hwm
  rss=$(kb VmRSS "$pid") hwm=$(kb VmHWM "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v r="$rss" -v h="$hwm" 'BEGIN { printf "%.0f MB / %.0f MB", r / 1024, h / 1024 }'
}

printf '%-8s %-6s %s\n' program music "resident now / peak, each run"
for p in "${programs[@]}"; do
  name=${p%%=*} bin=${p#*=}
  for music in off on; do
    results=()
    for _ in $(seq "$runs"); do results+=("$(measure "$bin" "$music")"); done
    printf '%-8s %-6s %s\n' "$name" "$music" "$(IFS=,; echo "${results[*]}" | sed 's/,/, /g')"
  done
done
