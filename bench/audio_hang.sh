#!/usr/bin/env bash
# How long the saver takes to end while the audio side is stuck: the tune playing through a
# PulseAudio server that is then stopped (SIGSTOP), a PULSE_SERVER socket that accepts and
# never answers, and a FIFO in the SoundFont's place (bind-mounted in a private mount
# namespace: needs root or user namespaces; skipped otherwise). Each is ended by SIGTERM,
# SIGINT and a key; music off and a healthy server give the usual times. The time runs from the signal (or the key) to the end of the process.
# Goal: under 100 ms whatever the audio server does.
#
#   bench/audio_hang.sh [RUNS]       RUNS per case and program, 3 unless given
#
#   TUNNIX_BIN     the program (default build/linux/tunnix)
#   TUNNIX_BEFORE  another build to measure side by side (for instance the one before a change)
#   TUNNIX_FAULTS  the cases to run (default: off healthy stopped silent fifo)
#   TUNNIX_CAP     seconds after which a saver that has not ended is killed (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
cap=${TUNNIX_CAP:-30}
programs=()
[[ -n "${TUNNIX_BEFORE:-}" ]] && programs+=("before=$TUNNIX_BEFORE")
programs+=("now=${TUNNIX_BIN:-build/linux/tunnix}")
for p in "${programs[@]}"; do [[ -x "${p#*=}" ]] || { echo "no ${p#*=}" >&2; exit 1; }; done

work=$(mktemp -d /tmp/tunnix-hang-XXXXXX)
xvfb_pid= pulse_pid= silent_pid=
cleanup() {
  [[ -n "$pulse_pid" ]] && { kill -CONT "$pulse_pid"; kill "$pulse_pid"; } 2>/dev/null || true
  [[ -n "$silent_pid" ]] && kill "$silent_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

mkdir -p "$work/config/tunnix" "$work/run" "$work/home"
chmod 700 "$work/run"
cp assets/kelvaro.mid "$work/config/tunnix/"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 1\n' >"$work/config/tunnix/control.ini"
mkdir -p "$work/quiet/tunnix"
printf '[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n' >"$work/quiet/tunnix/control.ini"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work/home

start_pulse() {
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=hang" --load="module-native-protocol-unix" >/dev/null 2>&1 &
  pulse_pid=$!
  for _ in $(seq 200); do pactl info >/dev/null 2>&1 && return; sleep 0.05; done
  echo "PulseAudio did not start" >&2; exit 1
}
stop_pulse() { kill -CONT "$pulse_pid" 2>/dev/null; kill "$pulse_pid" 2>/dev/null; wait "$pulse_pid" 2>/dev/null || true; pulse_pid=; }

# A socket that accepts (the kernel's backlog does) and never answers.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(64)
while True: time.sleep(3600)' "$work/silent" &
silent_pid=$!
for _ in $(seq 200); do [[ -S "$work/silent" ]] && break; sleep 0.05; done

mkfifo "$work/fifo.sf2"
fifo_ok=0
unshare -m --propagation private true 2>/dev/null && fifo_ok=1

ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'; }

# run_case PROGRAM FAULT END -> prints the milliseconds, or ">CAP s"
run_case() {
  local bin=$1 fault=$2 end=$3 pid
  case $fault in
    off) start_pulse; XDG_CONFIG_HOME=$work/quiet "$bin" /s & pid=$! ;;
    healthy|stopped) start_pulse; "$bin" /s & pid=$! ;;
    silent) PULSE_SERVER=unix:$work/silent "$bin" /s & pid=$! ;;
    fifo)
      start_pulse
      unshare -m --propagation private sh -c \
        'mount --bind "$1" /usr/share/sounds/sf2/FluidR3_GM.sf2 && exec "$2" /s' sh "$work/fifo.sf2" "$bin" &
      pid=$! ;;
  esac
  timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null
  case $fault in
    healthy|stopped)  # playing: the stream is on the server; then the server stops
      for _ in $(seq 600); do [[ -n "$(pactl list short sink-inputs 2>/dev/null)" ]] && break; sleep 0.05; done
      sleep 0.5
      [[ $fault == stopped ]] && kill -STOP "$pulse_pid" ;;
    off) sleep 1 ;;
    *) sleep 1 ;;  # the worker reaches the socket or the FIFO
  esac
  local t0 t1
  t0=$EPOCHREALTIME
  case $end in
    SIGTERM) kill -TERM "$pid" ;;
    SIGINT) kill -INT "$pid" ;;
    key) xdotool key a ;;
  esac
  # bash's wait returns as soon as one of its children ends: the saver, or the cap.
  sleep "$cap" &
  local cap_pid=$! killed=0
  wait -n "$pid" "$cap_pid" 2>/dev/null || true
  t1=$EPOCHREALTIME
  if kill -0 "$cap_pid" 2>/dev/null; then kill "$cap_pid"; else kill -KILL "$pid"; killed=1; fi
  wait "$pid" "$cap_pid" 2>/dev/null || true
  [[ $fault != silent ]] && stop_pulse
  if (( killed )); then echo ">${cap} s (killed)"; else echo "$(ms "$t0" "$t1") ms"; fi
}

printf '%-8s %-8s %-8s %s\n' program fault end "time to end, each run"
for p in "${programs[@]}"; do
  name=${p%%=*} bin=${p#*=}
  for fault in ${TUNNIX_FAULTS:-off healthy stopped silent fifo}; do
    if [[ $fault == fifo && $fifo_ok == 0 ]]; then echo "$name fifo: no private mount namespace here, skipped"; continue; fi
    for end in SIGTERM SIGINT key; do
      results=()
      for _ in $(seq "$runs"); do results+=("$(run_case "$bin" "$fault" "$end")"); done
      printf '%-8s %-8s %-8s %s\n' "$name" "$fault" "$end" "$(IFS=,; echo "${results[*]}" | sed 's/,/, /g')"
    done
  done
done
