#!/usr/bin/env bash
# How fast the saver starts and how much memory it holds, against the programs a Linux user
# would otherwise pick, side by side in one run on one Xvfb at 1920x1080 and 3840x2160:
# Tunnix as a saver (`/s`) and as a module on the root window (`--root`), Size 10, music off,
# and Debian's xscreensaver-data modules swirl, galaxy and metaballs with -root. For each run,
# bench/first_drawing.cpp times the fork to the first drawing the X server reports through
# DAMAGE, reads the resident memory from /proc 3 s after the start, and times the end after
# SIGTERM. The programs take turns, ROUNDS times; the table gives the median and the range.
# Goals: the first drawing within 25 ms, at most 20 MB resident at 1920x1080 and 45 MB at
# 3840x2160 (music off).
#
#   bench/start.sh [SIZE...]      sizes as WxH (default 1920x1080 3840x2160)
#
#   ROUNDS       turns each program takes at each size (default 5)
#   TUNNIX_BIN   the Linux program (default build/linux/tunnix)
#   BENCH_DIR    where first_drawing was built (default build/linux/bench)
#   HACKS_DIR    the xscreensaver modules (default /usr/libexec/xscreensaver)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1920x1080 3840x2160)
rounds=${ROUNDS:-5}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
probe=${BENCH_DIR:-build/linux/bench}/first_drawing
hacks=${HACKS_DIR:-/usr/libexec/xscreensaver}
[[ -x "$probe" ]] || { echo "no $probe: build the linux preset first" >&2; exit 1; }
for hack in swirl galaxy metaballs; do
  [[ -x "$hacks/$hack" ]] || { echo "no $hacks/$hack: apt-get install xscreensaver-data" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tunnix-start-XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/tunnix" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run HOME=$work XDG_CONFIG_HOME=$work/config
printf '[Screen Saver.Tunnix]\nSpeed=1\nSize=10\nMusic=0\n' >"$work/config/tunnix/control.ini"

start_xvfb() {  # WxH
  [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  export DISPLAY=:$(head -n1 "$work/display")
}

names=("Tunnix /s" "Tunnix --root" swirl galaxy metaballs)
commands=("$bin /s" "$bin --root --size 10 --no-music" "$hacks/swirl -root" "$hacks/galaxy -root"
          "$hacks/metaballs -root")

# median and range of the numbers on stdin, one a line: "M (A-B)"
summary() {
  sort -g | awk '{v[NR]=$1} END {if (NR == 0) {print "-"; exit}
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%g (%g-%g)", m, v[1], v[NR]}'
}

for size in "${sizes[@]}"; do
  start_xvfb "$size"
  : >"$work/results"
  for round in $(seq "$rounds"); do
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086  # the command's words
      line=$("$probe" 3000 ${commands[$i]} 2>/dev/null)
      echo "$i $line" >>"$work/results"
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
