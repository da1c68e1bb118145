#!/usr/bin/env bash
# How long the saver takes to end while the audio side is stuck, and whether it keeps drawing
# meanwhile. Faults:
#   off      music off (the baseline)
#   healthy  the tune playing into a private PulseAudio server's null sink
#   stopped  the same, then the server stopped (SIGSTOP)
#   silent   PULSE_SERVER naming a socket that accepts and never answers; measured once the
#            player has connected to it
#   fifo     a FIFO in the SoundFont's place (/usr/share/sounds/sf2/FluidR3_GM.sf2, which
#            default-GM.sf2 points to), bind-mounted in a private mount namespace: needs root
#            or user namespaces, skipped otherwise
# Each fault is held for a second, during which the frames the saver draws are counted (X DAMAGE
# reports on its window), then the saver is ended by SIGTERM, SIGINT, a key or a click. The time
# runs from the moment the ending left (bench/end_time.cpp) to the end of the process. Goal:
# under 100 ms whatever the audio server does, the frames going on at full rate.
#
#   bench/audio_hang.sh [RUNS]       RUNS per case and program, 3 unless given
#
#   TUNNIX_BIN     the program (default build/linux/tunnix)
#   TUNNIX_BEFORE  another build to measure side by side (for instance the one before a change)
#   TUNNIX_FAULTS  the faults to run (default: off healthy stopped silent fifo)
#   TUNNIX_ENDS    the endings (default: SIGTERM SIGINT key click)
#   TUNNIX_CAP     seconds after which a saver that has not ended is killed (default 30)
#   BENCH_DIR      where the probes were built (default build/linux/bench)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-3}
cap=${TUNNIX_CAP:-30}
programs=()
[[ -n "${TUNNIX_BEFORE:-}" ]] && programs+=("before=$TUNNIX_BEFORE")
programs+=("now=${TUNNIX_BIN:-build/linux/tunnix}")
for p in "${programs[@]}"; do need_program "${p#*=}"; done
end_time=$(probe end_time)
frame_watch=$(probe frame_watch)
bench_init hang
saver_pid='' silent_pid=''
bench_on_exit '[[ -n "$saver_pid" ]] && kill -KILL "$saver_pid" 2>/dev/null'
bench_on_exit '[[ -n "$silent_pid" ]] && kill "$silent_pid" 2>/dev/null'
have_pulse || { echo "no PulseAudio: scripts/install-deps installs it" >&2; exit 1; }

start_xvfb 800x600
linux_settings "$work/config" 1 0 1
linux_settings "$work/quiet" 1 0 0
export XDG_CONFIG_HOME=$work/config

# A socket that accepts every connection, holds it and never answers; one line in a log per
# connection, so that a case can wait for the player to get there.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(64)
held = []
while True:
    c, _ = s.accept(); held.append(c)
    with open(sys.argv[2], "a") as log: log.write("connected\n")' "$work/silent" "$work/silent.log" &
silent_pid=$!
for _ in $(seq 200); do [[ -S "$work/silent" ]] && break; sleep 0.05; done
connections() { [[ -f "$work/silent.log" ]] && wc -l <"$work/silent.log" || echo 0; }

mkfifo "$work/fifo.sf2"
fifo_ok=0
unshare -m --propagation private true 2>/dev/null && fifo_ok=1

# run_case PROGRAM FAULT END -> "<ms> ms <fps> fps", or ">CAP s (killed)"
run_case() {
  local bin=$1 fault=$2 end=$3 before
  case $fault in
    off) start_pulse; XDG_CONFIG_HOME=$work/quiet "$bin" /s & saver_pid=$! ;;
    healthy|stopped) start_pulse; "$bin" /s & saver_pid=$! ;;
    silent) before=$(connections); PULSE_SERVER=unix:$work/silent "$bin" /s & saver_pid=$! ;;
    fifo)
      start_pulse
      unshare -m --propagation private sh -c \
        'mount --bind "$1" /usr/share/sounds/sf2/FluidR3_GM.sf2 && exec "$2" /s' sh "$work/fifo.sf2" "$bin" &
      saver_pid=$! ;;
  esac
  timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null
  case $fault in
    healthy|stopped)  # the tune plays: its stream is on the server
      for _ in $(seq 1200); do streaming && break; sleep 0.05; done
      streaming || echo "no stream" >&2
      [[ $fault == stopped ]] && kill -STOP "$pulse_pid" ;;
    silent)  # the player has connected and waits for an answer
      for _ in $(seq 600); do (( $(connections) > before )) && break; sleep 0.05; done ;;
  esac
  # The fault holds for this second (the player's buffer runs dry, the FIFO is met): the
  # frames drawn meanwhile.
  local fps
  fps=$("$frame_watch" Form1 1 "$saver_pid" | awk '{ print $6 }')
  local took
  took=$("$end_time" "$end" "$saver_pid" "$((cap * 1000))")
  if [[ $took == none ]]; then
    kill -KILL "$saver_pid" 2>/dev/null || true
    wait "$saver_pid" 2>/dev/null || true
    echo ">${cap} s (killed)"
  else
    wait "$saver_pid" 2>/dev/null || true
    echo "$took ms $fps fps"
  fi
  saver_pid=
  stop_pulse
}

printf '%-7s %-8s %-8s %s\n' program fault end "time to end, frames per second in the second before, each run"
for p in "${programs[@]}"; do
  name=${p%%=*} bin=${p#*=}
  for fault in ${TUNNIX_FAULTS:-off healthy stopped silent fifo}; do
    if [[ $fault == fifo && $fifo_ok == 0 ]]; then echo "$name fifo: no private mount namespace here, skipped"; continue; fi
    for end in ${TUNNIX_ENDS:-SIGTERM SIGINT key click}; do
      results=()
      for _ in $(seq "$runs"); do results+=("$(run_case "$bin" "$fault" "$end")"); done
      printf '%-7s %-8s %-8s %s\n' "$name" "$fault" "$end" "$(IFS=,; echo "${results[*]}" | sed 's/,/, /g')"
    done
  done
done
