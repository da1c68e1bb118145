#!/usr/bin/env bash
# What pacing the pictures to the display saves, and what the saver costs while the display is
# off, in one run: the saver as built (`paced`) and a build that draws every 10 ms tick
# (`before`, TUNNIX_BEFORE, e.g. main's commit 0089587 built in a `git worktree add` of it) take
# turns, Size 10, Speed 1, music off.
#   X: Xorg's dummy driver with one 60 Hz mode at 1920x1080 and 3840x2160; each program with the
#      display on, then with the server's own screen saver on (`xset s activate`, as the
#      server puts the display off). Frames a second reaching the server (DAMAGE) and processor
#      time of the program and of Xorg (percent of one core, /proc/PID/stat).
#   Wayland: headless sway (pixman, run as an unprivileged user when started as root) with its
#      output at 60 Hz, the same sizes; commits a second (bench/commit_count.c) and processor
#      time of the program and of sway. With the output's power off (`swaymsg output HEADLESS-1
#      dpms off`) for TUNNIX_WL_OFF (default the program as built). sway 1.7 on its headless
#      backend answers success but leaves the output on, so that part shows nothing here.
# Goals: at 60 Hz the paced program and its server at most 0.65 of before's; with the display
# off under 0.5% of one core.
#
#   TUNNIX_BEFORE=/tmp/before/build/linux/tunnix bench/display_pacing.sh [SECONDS]
#
#   SECONDS        the span measured for each turn, 10 unless given (after 3 s of warming up)
#   ROUNDS         how many turns each program takes at each setting (default 3)
#   TUNNIX_BIN     the paced program (default build/linux/tunnix)
#   TUNNIX_BEFORE  the every-tick program (required)
#   TUNNIX_WL_OFF  the program measured with sway's output off (see above); "" skips that part
#   PATHS          which displays: "x wl" (default), "x" or "wl"
#   BENCH_DIR      where the probes were built (default build/linux/bench)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
seconds=${1:-10}
rounds=${ROUNDS:-3}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
need_program "$bin"
[[ -n "${TUNNIX_BEFORE:-}" ]] || { echo "TUNNIX_BEFORE: the every-tick build to compare with" >&2; exit 1; }
before=$(realpath "$TUNNIX_BEFORE")
need_program "$before"
wl_off=${TUNNIX_WL_OFF-$bin}
[[ -z "$wl_off" || -x "$wl_off" ]] || wl_off=
commit_count=$(realpath "$bench_dir/commit_count.so")
[[ -f "$commit_count" ]] || { echo "no $commit_count: build the linux preset first" >&2; exit 1; }
watch=$(probe frame_watch)
for tool in Xorg xset sway swaymsg; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
bench_init display-pacing
export XDG_CONFIG_HOME=$work/config
hz=$(getconf CLK_TCK)
mkdir -p "$work/xrun"
chmod 700 "$work/xrun"
linux_settings "$work/config" 1 10 0

cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
commits() { od -An -t u8 -N8 "$work/commits" | tr -d ' '; }

# One X turn: the program on the Xorg, its window awaited, the server's screen saver put on
# when state is off, 3 s of warming up, then SECONDS measured; prints "fps program server total".
x_turn() {  # program on|off
  env XDG_RUNTIME_DIR="$work/xrun" "$1" /s >/dev/null 2>&1 &
  program_pid=$!
  "$watch" Form1 0.1 >/dev/null
  [[ $2 == off ]] && xset s activate
  sleep 3
  local line
  line=$("$watch" Form1 "$seconds" "$program_pid" "$xvfb_pid")
  [[ $2 == off ]] && xset s reset
  kill -9 "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  sleep 0.5
  x_fields "$line"
}

# One Wayland turn, the program as sway's user with its commits counted: its first commit
# awaited, the output's power off when state is off, 3 s of warming up, then SECONDS measured.
wl_turn() {  # program on|off
  head -c 8 /dev/zero >"$work/commits"
  give_to_user "$work/config" "$work/commits"
  "${as_user[@]}" env "${wl_env[@]}" TUNNIX_COMMIT_COUNTER="$work/commits" LD_PRELOAD="$commit_count" "$1" /s \
    >/dev/null 2>&1 &
  program_pid=$!
  local deadline=$((SECONDS + 60))
  until (($(commits) > 0)); do
    ((SECONDS < deadline)) && kill -0 "$program_pid" 2>/dev/null || { echo "$1 made no commit" >&2; exit 1; }
    sleep 0.05
  done
  [[ $2 == off ]] && env "${wl_env[@]}" swaymsg output HEADLESS-1 dpms off >/dev/null
  sleep 3
  local c0 p0 s0 t0 c1 p1 s1 t1
  c0=$(commits) p0=$(cpu_ticks "$program_pid") s0=$(cpu_ticks "$sway_pid") t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(commits) p1=$(cpu_ticks "$program_pid") s1=$(cpu_ticks "$sway_pid") t1=$(date +%s%N)
  [[ $2 == off ]] && env "${wl_env[@]}" swaymsg output HEADLESS-1 dpms on >/dev/null
  kill -9 "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  sleep 0.5
  awk -v c=$((c1 - c0)) -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v ns=$((t1 - t0)) -v hz="$hz" 'BEGIN {
    t = ns / 1e9; printf "%.1f %.1f %.1f %.1f", c / t, 100 * p / hz / t, 100 * s / hz / t, 100 * (p + s) / hz / t }'
}

row() { printf '%-8s %-10s %-4s %-7s %7s %9s %9s %9s %7s   (%s)\n' "$@"; }

# The programs take turns ROUNDS times at one setting; each turn and the medians are printed,
# with the ratio of each total to the first program's.
rounds_at() {  # path screen display who=program...
  local path=$1 screen=$2 state=$3 r pair
  shift 3
  local pairs=("$@") first_total=
  declare -A f p s t
  for pair in "${pairs[@]}"; do f[$pair]= p[$pair]= s[$pair]= t[$pair]=; done
  for ((r = 1; r <= rounds; r++)); do
    for pair in "${pairs[@]}"; do
      local a b c d
      read -r a b c d <<<"$("${path}_turn" "${pair#*=}" "$state")" || true
      [[ -n "$d" ]] || { echo "the ${pair%%=*} turn at $screen failed" >&2; exit 1; }
      f[$pair]+="$a " p[$pair]+="$b " s[$pair]+="$c " t[$pair]+="$d "
      row "$path" "$screen" "$state" "${pair%%=*}" "$a" "$b%" "$c%" "$d%" "" "round $r"
    done
  done
  for pair in "${pairs[@]}"; do
    local mf mp ms mt ratio=
    # shellcheck disable=SC2086
    mf=$(median ${f[$pair]}) mp=$(median ${p[$pair]}) ms=$(median ${s[$pair]}) mt=$(median ${t[$pair]})
    if [[ -z "$first_total" ]]; then first_total=$mt; else
      ratio=$(awk -v a="$mt" -v b="$first_total" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'); fi
    row "$path" "$screen" "$state" "${pair%%=*}" "$mf" "$mp%" "$ms%" "$mt%" "$ratio" "median of $rounds"
  done
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); $(nproc) cores; ${seconds} s a turn, $rounds rounds"
echo "X: Xorg dummy at 60 Hz; Wayland: headless sway at 60 Hz; ratio: total over before's in the same setting"
printf '%-8s %-10s %-4s %-7s %7s %9s %9s %9s %7s\n' path screen disp who fps program server total ratio
paths=${PATHS:-x wl}
for screen in 1920x1080 3840x2160; do
  [[ " $paths " == *" x "* ]] || break
  start_xorg_dummy "$screen"
  rounds_at x "$screen" on before="$before" paced="$bin"
  rounds_at x "$screen" off before="$before" paced="$bin"
done
stop_xvfb
[[ " $paths " == *" wl "* ]] && start_sway
for screen in 1920x1080 3840x2160; do
  [[ " $paths " == *" wl "* ]] || break
  sway_mode "$screen" 60
  rounds_at wl "$screen" on before="$before" paced="$bin"
  if [[ -n "$wl_off" ]]; then
    rounds_at wl "$screen" off before="$before" off-kit="$(realpath "$wl_off")"
  else
    echo "wl       $screen off  (no build that follows the output's power: not measured)"
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
