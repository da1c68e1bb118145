#!/usr/bin/env bash
# How fast the saver starts and how much memory it holds, against the programs a Linux user
# would otherwise pick, side by side in one run at 1920x1080 and 3840x2160: on one Xvfb, Tunnix
# as a saver (`/s`) and as a module on the root window (`--root`), Size 10, music off, and
# Debian's xscreensaver-data modules swirl, galaxy and metaballs with -root; on a headless sway
# (pixman) of the same size, the Wayland saver (`/s` on the layer shell). For each run,
# bench/first_drawing.cpp times the fork to the first drawing (on X, the first the X server
# reports through DAMAGE; on Wayland, the first commit that hands sway a buffer, stamped by
# bench/commit_count.c), reads the resident memory from /proc 3 s after the start, and times the
# end after SIGTERM. The programs take turns, ROUNDS times; the table gives the median and the
# range. Goals: the first drawing within 25 ms, at most 20 MB resident at 1920x1080 and 45 MB
# at 3840x2160 (music off).
#
#   bench/start.sh [SIZE...]      sizes as WxH (default 1920x1080 3840x2160)
#
#   ROUNDS       turns each program takes at each size (default 5)
#   TUNNIX_BIN   the Linux program (default build/linux/tunnix)
#   BENCH_DIR    where the probes were built (default build/linux/bench)
#   HACKS_DIR    the xscreensaver modules (default /usr/libexec/xscreensaver)
#   NO_WAYLAND   set to leave the Wayland saver out (no sway installed)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1920x1080 3840x2160)
rounds=${ROUNDS:-5}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
need_program "$bin"
first_drawing=$(realpath "$(probe first_drawing)")
hacks=${HACKS_DIR:-/usr/libexec/xscreensaver}
for hack in swirl galaxy metaballs; do
  [[ -x "$hacks/$hack" ]] || { echo "no $hacks/$hack: apt-get install xscreensaver-data" >&2; exit 1; }
done
wayland=
if [[ -z "${NO_WAYLAND:-}" ]]; then
  command -v sway >/dev/null || { echo "sway is not installed (or set NO_WAYLAND=1)" >&2; exit 1; }
  commit_count=$(realpath "$bench_dir/commit_count.so")
  [[ -f "$commit_count" ]] || { echo "no $commit_count: build the linux preset first" >&2; exit 1; }
  wayland=1
fi

bench_init start
export XDG_CONFIG_HOME=$work/config
linux_settings "$XDG_CONFIG_HOME" 1 10 0

names=("Tunnix /s" "Tunnix --root" swirl galaxy metaballs)
commands=("$bin /s" "$bin --root --size 10 --no-music" "$hacks/swirl -root" "$hacks/galaxy -root"
          "$hacks/metaballs -root")
if [[ -n "$wayland" ]]; then
  names+=("Tunnix /s on Wayland")
  head -c 16 /dev/zero >"$work/commits"
  start_sway
  give_to_user "$work/config" "$work/commits"
fi

# median and range of the numbers on stdin, one a line: "M (A-B)"
summary() {
  sort -g | awk '{v[NR]=$1} END {if (NR == 0) {print "-"; exit}
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%g (%g-%g)", m, v[1], v[NR]}'
}

# One turn of program I: its line from first_drawing.
turn() {  # I
  if (($1 < ${#commands[@]})); then
    # shellcheck disable=SC2086  # the command's words
    "$first_drawing" 3000 ${commands[$1]} 2>/dev/null
  else
    "$first_drawing" --commits "$work/commits" 3000 "${as_user[@]}" env "${wl_env[@]}" \
      TUNNIX_COMMIT_COUNTER="$work/commits" LD_PRELOAD="$commit_count" "$bin" /s 2>/dev/null
  fi
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min); $(nproc) cores"
for size in "${sizes[@]}"; do
  start_xvfb "$size"
  [[ -n "$wayland" ]] && sway_mode "$size" 60
  : >"$work/results"
  for round in $(seq "$rounds"); do
    for i in "${!names[@]}"; do
      echo "$i $(turn "$i")" >>"$work/results"
    done
    echo "  $size: round $round of $rounds" >&2
  done
  echo "## $size, $rounds runs each: median (range)"
  echo "| | first drawing (ms) | resident memory (MB) | ends after SIGTERM (ms) |"
  echo "|---|---|---|---|"
  for i in "${!names[@]}"; do
    first=$(awk -v i="$i" '$1 == i {print $3}' "$work/results" | summary)
    rss=$(awk -v i="$i" '$1 == i {printf "%.1f\n", $5 / 1024}' "$work/results" | summary)
    end=$(awk -v i="$i" '$1 == i {print $7}' "$work/results" | summary)
    echo "| ${names[$i]} | $first | $rss | $end |"
  done
  echo
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
