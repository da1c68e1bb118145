#!/usr/bin/env bash
# What a huge control.ini costs the saver's start: time from exec to the window being mapped,
# and peak resident memory then, for a small file, a 1 GB sparse file of NULs and a 1 GB file
# of real text lines with the program's section at the end. Goal: the window well under a
# second whatever the file.
#
#   bench/settings_startup.sh [RUNS]     RUNS per file and program, 3 unless given
#
#   TUNNIX_BIN         the Linux program (default build/linux/tunnix)
#   TUNNIX_BIN_BEFORE  another build to compare side by side (optional)
#   BENCH_DIR          where the probes were built (default build/linux/bench)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-3}
bin=${TUNNIX_BIN:-build/linux/tunnix}
before=${TUNNIX_BIN_BEFORE:-}
need_program "$bin"
startup=$(probe settings_startup)
bench_init startup
start_xvfb 800x600

section=$'[Screen Saver.Tunnix]\nSpeed= 1\nSize= 0\nMusic= 0\n'
make_file() {  # kind file
  case $1 in
    small) printf '%s' "$section" >"$2" ;;
    sparse-1G) rm -f "$2"; truncate -s 1G "$2" ;;
    text-1G)
      # 1 GB of other programs' sections, then ours.
      (set +o pipefail; yes $'[Other]\nkey=value 0123456789 abcdefghijklmnopqrstuvwxyz\n' | head -c $((1 << 30)) >"$2")
      printf '\n%s' "$section" >>"$2" ;;
  esac
}

mkdir -p "$work/config/tunnix"
for kind in small sparse-1G text-1G; do
  make_file "$kind" "$work/config/tunnix/control.ini"
  for program in ${before:+"$before"} "$bin"; do
    for run in $(seq "$runs"); do
      # A cold page cache is not what a user has twice in a row; the first run warms it.
      result=$(XDG_CONFIG_HOME=$work/config "$startup" "$program" /s) || result="failed ($?): $result"
      printf '%-10s %-40s run %d: %s\n' "$kind" "$program" "$run" "$result"
    done
  done
done
