#!/usr/bin/env bash
# What the saver's frames cost on Wayland, against the floor and against the X path, in one run:
# on headless sway (pixman renderer, one output, run as an unprivileged user when started as
# root, as the end-to-end tests do) the saver (`tunnix /s`) and bench/wl_floor_probe.cpp (a bare
# layer-shell client putting the same enlargement of the same cells into wl_shm buffers on every
# frame callback) take turns, and on an Xvfb of the same size the X path's saver and
# bench/floor_probe.cpp (as bench/frame_cost.sh measures them) take turns with them; at
# 1920x1080 and 3840x2160, the output at 120 Hz, Size 10, Speed 1, music off. Then the saver
# and the probe with the output at 1920x1080 and 60 Hz.
# For each turn: frames a second (Wayland: wl_surface commits, counted inside the client by
# bench/commit_count.c loaded with LD_PRELOAD; X: frames reaching the X server, through
# DAMAGE), processor time of the program and of the compositor or X server over the span (from
# /proc/PID/stat, percent of one core), and per frame, program and server together, in ms.
# Goals at 120 Hz: at least 98 frames a second, the saver's cost a frame at most 1.25 times
# the probe's. The probe is paced by the compositor alone, so its rate is the most sway lets
# through at that size: where it is short of 120 so is the saver's ceiling. At 60 Hz the
# saver commits at most once a refresh and its processor time a second is well below its 120 Hz
# figure: the timer's ticks that cannot be shown only move the frame index on.
#
#   bench/wayland_cost.sh [SECONDS]
#
#   SECONDS     the span measured for each program, 10 unless given (after 3 s of warming up)
#   ROUNDS      how many turns each program takes at each setting (default 3)
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
#   BENCH_DIR   where the probes were built (default build/linux/bench)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
seconds=${1:-10}
rounds=${ROUNDS:-3}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
need_program "$bin"
wl_probe=$(realpath "$(probe wl_floor_probe)")
commit_count=$(realpath "$bench_dir/commit_count.so")
[[ -f "$commit_count" ]] || { echo "no $commit_count: build the linux preset first" >&2; exit 1; }
x_probe=$(probe floor_probe)
probe frame_watch >/dev/null
for tool in sway swaymsg Xvfb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
bench_init wayland-cost
export XDG_CONFIG_HOME=$work/config
hz=$(getconf CLK_TCK)
mkdir -p "$work/xrun"
chmod 700 "$work/xrun"

cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
commits() { od -An -t u8 -N8 "$work/commits" | tr -d ' '; }

# Runs a Wayland client as sway's user with its commits counted, waits for its first commit,
# lets it warm up, then measures SECONDS; prints "fps program server total" (percent of one core).
wl_measure() {  # command...
  head -c 8 /dev/zero >"$work/commits"
  give_to_user "$work/config" "$work/commits"
  "${as_user[@]}" env "${wl_env[@]}" TUNNIX_COMMIT_COUNTER="$work/commits" LD_PRELOAD="$commit_count" "$@" >/dev/null 2>&1 &
  program_pid=$!
  local deadline=$((SECONDS + 60))
  until (($(commits) > 0)); do
    ((SECONDS < deadline)) && kill -0 "$program_pid" 2>/dev/null || { echo "$1 made no commit" >&2; exit 1; }
    sleep 0.05
  done
  sleep 3  # the warm-up: what is measured is the steady state
  local c0 p0 s0 t0 c1 p1 s1 t1
  c0=$(commits) p0=$(cpu_ticks "$program_pid") s0=$(cpu_ticks "$sway_pid") t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(commits) p1=$(cpu_ticks "$program_pid") s1=$(cpu_ticks "$sway_pid") t1=$(date +%s%N)
  kill -9 "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  sleep 0.5
  awk -v c=$((c1 - c0)) -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v ns=$((t1 - t0)) -v hz="$hz" 'BEGIN {
    t = ns / 1e9; printf "%.1f %.1f %.1f %.1f", c / t, 100 * p / hz / t, 100 * s / hz / t, 100 * (p + s) / hz / t }'
}

# One turn of one program; prints "fps program server total".
turn() {  # who size
  case $1 in
    probe) wl_measure "$wl_probe" "$2" ;;
    saver) linux_settings "$work/config" 1 "$2" 0; wl_measure "$bin" /s ;;
    x-probe) x_fields "$(x_measure "$seconds" floor-probe "$x_probe" "$2" 0)" ;;
    # A runtime folder of its own: the Wayland turns' one is sway's user's.
    x-saver) linux_settings "$work/config" 1 "$2" 0
      x_fields "$(x_measure "$seconds" Form1 env XDG_RUNTIME_DIR="$work/xrun" "$bin" /s)" ;;
  esac
}

# Xvfb has no refresh of its own.
shown_rate() { if [[ $1 == x-* ]]; then echo -; else echo "$2"; fi; }  # who hz
row() { printf '%-8s %-10s %4s %-8s %7s %8s %8s %8s %9s %6s   (%s)\n' "$@"; }

# The programs take turns ROUNDS times at one setting; each turn and the medians are printed.
# Sets the medians by who@screen@hz: fps_of, prog_of and cpu_of (the program's and the total
# percent of a core), ms_of (a frame).
declare -A fps_of cpu_of prog_of ms_of
rounds_at() {  # screen hz who...
  local screen=$1 rate=$2 who r
  shift 2
  local whos=("$@")
  declare -A f p s t
  for who in "${whos[@]}"; do f[$who]= p[$who]= s[$who]= t[$who]=; done
  for ((r = 1; r <= rounds; r++)); do
    for who in "${whos[@]}"; do
      local a b c d path=wayland
      [[ $who == x-* ]] && path=x
      read -r a b c d <<<"$(turn "$who" 10)" || true
      [[ -n "$d" ]] || { echo "the $who turn at $screen failed" >&2; exit 1; }
      f[$who]+="$a " p[$who]+="$b " s[$who]+="$c " t[$who]+="$d "
      row "$path" "$screen" "$(shown_rate "$who" "$rate")" "${who#x-}" "$a" "$b%" "$c%" "$d%" "$(per_frame "$a" "$d")" "" \
        "round $r"
    done
  done
  for who in "${whos[@]}"; do
    local mf mp ms mt path=wayland ratio= base=probe
    [[ $who == x-* ]] && path=x base=x-probe
    # shellcheck disable=SC2086
    mf=$(median ${f[$who]}) mp=$(median ${p[$who]}) ms=$(median ${s[$who]}) mt=$(median ${t[$who]})
    fps_of[$who@$screen@$rate]=$mf cpu_of[$who@$screen@$rate]=$mt prog_of[$who@$screen@$rate]=$mp
    ms_of[$who@$screen@$rate]=$(per_frame "$mf" "$mt")
    [[ $who != "$base" ]] && ratio=$(awk -v s="${ms_of[$who@$screen@$rate]}" -v p="${ms_of[$base@$screen@$rate]}" \
      'BEGIN { printf "%.2f", s / p }')
    row "$path" "$screen" "$(shown_rate "$who" "$rate")" "${who#x-}" "$mf" "$mp%" "$ms%" "$mt%" "${ms_of[$who@$screen@$rate]}" "$ratio" \
      "median of $rounds"
  done
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); $(nproc) cores; ${seconds} s a program, $rounds rounds"
echo "server: sway (pixman) on Wayland, Xvfb on X; ms/frame: program and server; ratio: a frame's cost over the probe's"
printf '%-8s %-10s %4s %-8s %7s %9s %9s %9s %9s %6s\n' path screen Hz who fps program server total ms/frame ratio
mkdir -p "$work/config"
start_sway
for screen in 1920x1080 3840x2160; do
  sway_mode "$screen" 120
  start_xvfb "$screen"
  rounds_at "$screen" 120 probe saver x-probe x-saver
done
stop_xvfb
sway_mode 1920x1080 60
rounds_at 1920x1080 60 probe saver

echo
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
for screen in 1920x1080 3840x2160; do
  sf=${fps_of[saver@$screen@120]} pf=${fps_of[probe@$screen@120]}
  ratio=$(awk -v s="${ms_of[saver@$screen@120]}" -v p="${ms_of[probe@$screen@120]}" 'BEGIN { printf "%.2f", s / p }')
  echo "$screen at 120 Hz: the saver $sf frames a second (goal 98: $(verdict "$sf >= 98"); the probe, paced by sway alone, $pf), a frame's cost $ratio times the probe's (goal at most 1.25: $(verdict "$ratio <= 1.25"))"
done
f60=${fps_of[saver@1920x1080@60]} p60=${prog_of[saver@1920x1080@60]} p120=${prog_of[saver@1920x1080@120]}
c60=${cpu_of[saver@1920x1080@60]} c120=${cpu_of[saver@1920x1080@120]}
echo "1920x1080 at 60 Hz: the saver $f60 commits a second (at most one a refresh: $(verdict "$f60 <= 61")); the saver itself $p60% of a core against $p120% at 120 Hz ($(awk -v a="$p60" -v b="$p120" 'BEGIN { printf "%.2f", a / b }') of it), with sway $c60% against $c120%"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
