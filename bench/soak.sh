#!/usr/bin/env bash
# A long run of the Linux saver at 1920 by 1080, Size 10, music on (the tune played into a
# private PulseAudio server's null sink, so that it really plays and repeats), on Xvfb, watched
# from outside by bench/frame_watch.cpp: memory (RSS) and frames a second every minute, and the
# longest gap between two frames that reached the screen, with a line on each gap over 35 ms
# saying which side stalled (the saver's main thread, its X connection or audio threads, the X
# server, or the machine that gave none of them a core).
#
# Fails when the saver ends by itself, when its memory grows by more than 1 MB after the first
# minute, when a minute passes with no frame on the screen, when the tune is not heard on the
# sink, or when a key does not end it. As a benchmark it also fails when a gap (after the first
# 5 s) exceeds 50 ms; with --gate (the test command's soak) gaps and frames a second are only
# printed, as they depend on what else the machine runs.
#
#   bench/soak.sh [--gate] [MINUTES]     2 unless given; an hour: bench/soak.sh 60
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
gate=0
[[ "${1:-}" == --gate ]] && { gate=1; shift; }
minutes=${1:-2}
bin=${TUNNIX_BIN:-build/linux/tunnix}
need_program "$bin"
watch=$(probe frame_watch)
bench_init soak

limits=(--max-growth 1024)
((gate)) || limits+=(--max-gap 50)
if ! have_pulse || ! command -v parec >/dev/null || ! command -v sox >/dev/null; then
  echo "no PulseAudio, parec or sox: scripts/install-deps installs them" >&2
  exit 1
fi

start_xvfb 1920x1080
start_pulse
linux_settings "$work/config" 1 10 1
XDG_CONFIG_HOME=$work/config "$bin" /s >/dev/null 2>&1 &
saver_pid=$!
bench_track "$saver_pid"

echo "soak: $bin /s at 1920x1080, Size 10, music on, for $minutes min$( ((gate)) && echo ", gaps and frames a second not judged")"
status=0
"$watch" --minutes "${limits[@]}" Form1 $((minutes * 60)) "$saver_pid" "$xvfb_pid" &
watch_pid=$!
bench_track "$watch_pid"

# The tune heard on the null sink: its stream, then two seconds at a time until a sample is
# not silence. The deadlines only end a run whose tune never comes.
peak=0
deadline=$((SECONDS + 120))
until streaming "$saver_pid" || ((SECONDS >= deadline)); do sleep 0.1; done
if streaming "$saver_pid"; then
  deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    timeout 2 parec -d bench.monitor --format=s16le --rate=44100 --channels=2 >"$work/sound.raw" 2>/dev/null || true
    peak=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/sound.raw" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0) }' && break
  done
fi
echo "music: peak amplitude ${peak:-none} heard on the null sink"
wait "$watch_pid" || status=$?
if ! awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0) }'; then
  echo "FAIL: the tune was not heard"
  status=1
fi

# It must still be running, and still end on a key.
if ! kill -0 "$saver_pid" 2>/dev/null; then
  echo "FAIL: the saver ended by itself"
  exit 1
fi
xdotool key space
deadline=$((SECONDS + 30))
while kill -0 "$saver_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
if kill -0 "$saver_pid" 2>/dev/null; then
  echo "FAIL: the saver did not end on a key"
  exit 1
fi
wait "$saver_pid" || { echo "FAIL: the saver's exit status was $?"; exit 1; }
exit "$status"
