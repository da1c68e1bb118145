#!/usr/bin/env bash
# How fast the XScreenSaver module ends after SIGTERM (the daemon's way of stopping it), on
# Xvfb, in a 320 by 240 window of our own, seen from outside by bench/end_time.cpp: the median
# and the worst of RUNS. Goal: 100 ms.
#
#   bench/module_exit.sh [RUNS]          20 unless given
#
#   TUNNIX_BIN  the Linux program (default build/linux/tunnix)
#   EXTRA_ARGS  more of the module's options (for instance --no-music)
#
# Music is on, the tune in place, and each run lets the module play for SETTLE_MS (1500 unless
# given) first, so that the SoundFont is loaded and the synthesizer plays when the signal
# comes; the tune plays into a private PulseAudio server's null sink when PulseAudio is there.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-20}
settle=${SETTLE_MS:-1500}
bin=$(realpath "${TUNNIX_BIN:-build/linux/tunnix}")
need_program "$bin"
end_time=$(probe end_time)
bench_init module-exit

start_xvfb 640x480
linux_settings "$work/config" 1 5 1
export XDG_CONFIG_HOME=$work/config
start_pulse || echo "no PulseAudio: the module runs silent"
# shellcheck disable=SC2086
"$end_time" SIGTERM "$runs" "$settle" -- "$bin" --window-id '{}' ${EXTRA_ARGS:-}
