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
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-3}
play_s=${TUNNIX_PLAY_S:-5}
programs=()
[[ -n "${TUNNIX_BEFORE:-}" ]] && programs+=("before=$TUNNIX_BEFORE")
programs+=("now=${TUNNIX_BIN:-build/linux/tunnix}")
for p in "${programs[@]}"; do need_program "${p#*=}"; done
bench_init memory
have_pulse || { echo "no PulseAudio: scripts/install-deps installs it" >&2; exit 1; }

start_xvfb 1280x1024
linux_settings "$work/on" 1 5 1
linux_settings "$work/off" 1 5 0
start_pulse

kb() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$2/status"; }

# measure PROGRAM on|off -> "RSS MB / peak MB"
measure() {
  local bin=$1 music=$2 pid
  XDG_CONFIG_HOME=$work/$music "$bin" /s &
  pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null
  if [[ $music == on ]]; then
    for _ in $(seq 1200); do streaming "$pid" && break; sleep 0.05; done
    streaming "$pid" || { echo "no stream"; kill "$pid"; wait "$pid" || true; return; }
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
