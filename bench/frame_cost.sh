#!/usr/bin/env bash
# What the saver's frames cost the whole machine, against the floor: bench/floor_probe.cpp (a
# bare X11 program doing the same enlargement of the same cells into an MIT-SHM image, 100
# times a second) and the saver, taking turns on the same Xvfb, at 1920x1080 and 3840x2160
# with Size 10, Speed 1, music off; then Size 0 (the 240x180 box) at 1920x1080.
# For each: frames a second reaching the X server (counted through DAMAGE), processor time of
# the program and of the X server (from /proc/PID/stat, percent of one core), and the saver's
# total as a ratio of the probe's. Goals: at least 98 frames a second, the saver's total at
# most 1.25 times the probe's, at Size 0 the saver itself at most 1.5% of a core.
# The two take turns ROUNDS times and the medians are compared: a few percent of a core is
# within what the machine's other work moves one span against the next.
#
#   bench/frame_cost.sh [SECONDS] [BUILD...]
#
#   SECONDS  the span measured for each program, 10 unless given (after 3 s of warming up)
#   BUILD    linux (default), win64 (build/win64/tunnix.scr under wine64), win32
#            (build/win32/tunnix.scr under wine); under wine the program's figure is the .scr
#            process plus wineserver
#
#   ROUNDS       how many turns each program takes at each size (default 3)
#   TUNNIX_BIN   the Linux program (default build/linux/tunnix)
#   TUNNIX_BEFORE  another build of the Linux program (an earlier commit, a variant) measured in
#                the same run, as "before"
#   BENCH_DIR    where the probes were built (default build/linux/bench)
#   WIN64_PAINT  other paint paths of the 64-bit build, measured in the same turns as win64, each
#                built in build/win64-PATH first (e.g. "stretch32 stretch8": cmake --preset win64
#                -B build/win64-stretch32 -DTUNNIX_WIN32_PAINT=stretch32)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
seconds=${1:-10}
shift || true
builds=("$@")
rounds=${ROUNDS:-3}
[[ ${#builds[@]} -gt 0 ]] || builds=(linux)
bin=${TUNNIX_BIN:-build/linux/tunnix}
need_program "$bin"
floor_probe=$(probe floor_probe)
probe frame_watch >/dev/null
bench_init frame-cost
export XDG_CONFIG_HOME=$work/config

# Runs one program, lets it warm up, then counts; prints "frames ... cpu PROGRAM XSERVER [WINESERVER]".
measure() { x_measure "$seconds" "$@"; }
fields() { x_fields "$1"; }

saver() {  # build size [.scr]
  local build=$1 size=$2 scr=${3:-build/$1/tunnix.scr}
  case $build in
    linux)
      linux_settings "$work/config" 1 "$size" 0
      wine= measure Form1 "$bin" /s ;;
    before)
      linux_settings "$work/config" 1 "$size" 0
      wine= measure Form1 "$TUNNIX_BEFORE" /s ;;
    win64|win32)
      wine_prefix
      cp "$scr" "$WINEPREFIX/drive_c/tunnix.scr"
      windows_settings 1 "$size" 0
      local loader=/usr/lib/wine/wine64
      [[ $build == win32 ]] && loader=/usr/lib/wine/wine
      wine=1 measure Form1 "$loader" 'C:\tunnix.scr' /s ;;
  esac
}

# Runs the probe and each program ROUNDS times, taking turns, and prints each round and the
# medians. who: probe, saver, before.
declare -A fps cpu_p cpu_x cpu_t
rounds_at() {  # build size screen
  local build=$1 size=$2 screen=$3 r who probe_total=
  local whos=(probe saver)
  [[ $build == linux && -n "${TUNNIX_BEFORE:-}" ]] && whos+=(before)
  if [[ $build == win64 ]]; then
    for paint in ${WIN64_PAINT:-}; do whos+=("$paint"); done
  fi
  for who in "${whos[@]}"; do fps[$who]= cpu_p[$who]= cpu_x[$who]= cpu_t[$who]=; done
  for ((r = 1; r <= rounds; r++)); do
    for who in "${whos[@]}"; do
      local f p x t line
      case $who in
        probe) line=$(measure floor-probe "$floor_probe" "$size" 0) ;;
        before) line=$(saver before "$size") ;;
        saver) line=$(saver "$build" "$size") ;;
        *) line=$(saver "$build" "$size" "build/$build-$who/tunnix.scr") ;;
      esac
      read -r f p x t <<<"$(fields "$line")"
      fps[$who]+="$f " cpu_p[$who]+="$p " cpu_x[$who]+="$x " cpu_t[$who]+="$t "
      printf '%-8s %-10s %-6s %8s %8s%% %8s%% %8s%% %7s %9s   (Size %s, round %s)\n' "$build" "$screen" "$who" \
        "$f" "$p" "$x" "$t" "" "$(per_frame "$f" "$t")" "$size" "$r"
    done
  done
  for who in "${whos[@]}"; do
    local f p x t ratio=
    # shellcheck disable=SC2086
    f=$(median ${fps[$who]}) p=$(median ${cpu_p[$who]}) x=$(median ${cpu_x[$who]}) t=$(median ${cpu_t[$who]})
    [[ $who == probe ]] && probe_total=$t
    [[ $who != probe && $size != 0 ]] && ratio=$(awk -v s="$t" -v p="$probe_total" 'BEGIN { printf "%.2f", s / p }')
    local note="median of $rounds"
    [[ $size == 0 && $who != probe ]] && note="$note; Size 0: the program itself, goal at most 1.5%"
    printf '%-8s %-10s %-6s %8s %8s%% %8s%% %8s%% %7s %9s   (%s)\n' "$build" "$screen" "$who" \
      "$f" "$p" "$x" "$t" "$ratio" "$(per_frame "$f" "$t")" "$note"
  done
}

for paint in ${WIN64_PAINT:-}; do
  [[ -f build/win64-$paint/tunnix.scr ]] || { echo "no build/win64-$paint/tunnix.scr" >&2; exit 1; }
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); $(nproc) cores; ${seconds} s a program, $rounds rounds"
printf '%-8s %-10s %-6s %8s %9s %9s %9s %7s %9s\n' build screen who fps program X total ratio ms/frame
for build in "${builds[@]}"; do
  if [[ $build != linux && ! -f build/$build/tunnix.scr ]]; then echo "$build: build/$build/tunnix.scr is missing, skipped"; continue; fi
  for screen in 1920x1080 3840x2160; do
    start_xvfb "$screen"
    rounds_at "$build" 10 "$screen"
  done
  start_xvfb 1920x1080
  rounds_at "$build" 0 1920x1080
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
