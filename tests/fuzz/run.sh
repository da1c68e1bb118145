#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each of them, two at a time, starting from the committed corpus.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     SECONDS per target, 600 unless given
#
#   TUNNIX_FUZZ_BUILD  build folder (default build/fuzz)
#   TUNNIX_FUZZ_JOBS   targets run at once (default 2)
#   TUNNIX_FUZZ_MERGE  1: afterwards minimise what was found into tests/fuzz/corpus/<target>
#
# New inputs collect in <build>/fuzz-work/<target>; an input that fails a check is saved in
# <build>/fuzz-crashes/<target>/ and should be copied to tests/fuzz/crashes/<target>/ once its
# fault is fixed, where every build replays it. Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
all_targets=(profile_read profile_write frame_sheet fluid_media)
if (( $# )); then targets=("$@"); else targets=("${all_targets[@]}"); fi
build=${TUNNIX_FUZZ_BUILD:-build/fuzz}
jobs=${TUNNIX_FUZZ_JOBS:-2}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNNIX_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}"

work=$build/fuzz-work
crashes=$build/fuzz-crashes
logs=$build/fuzz-logs
mkdir -p "$work" "$crashes" "$logs"

run_one() {
  local t=$1
  mkdir -p "$work/$t" "$crashes/$t"
  # The first folder receives new inputs; the committed corpus is only read.
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$crashes/$t/" \
    "$work/$t" "tests/fuzz/corpus/$t" >"$logs/$t.log" 2>&1
}

failed=()
running=()
for t in "${targets[@]}"; do
  run_one "$t" &
  running+=("$!:$t")
  if (( ${#running[@]} >= jobs )); then
    entry=${running[0]}
    running=("${running[@]:1}")
    wait "${entry%%:*}" || failed+=("${entry#*:}")
  fi
done
for entry in "${running[@]}"; do
  wait "${entry%%:*}" || failed+=("${entry#*:}")
done

for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$t.log" | awk '{print $2}' | tail -n1)
  found=$(find "$crashes/$t" -type f | wc -l)
  printf '%-14s %12s executions  %3d failing inputs  (log: %s)\n' "$t" "${execs:-?}" "$found" "$logs/$t.log"
done

if [[ "${TUNNIX_FUZZ_MERGE:-0}" == 1 ]]; then
  for t in "${targets[@]}"; do
    fresh=$(mktemp -d)
    "$build/tests/fuzz/fuzz_$t" -merge=1 -timeout=20 "$fresh" "tests/fuzz/corpus/$t" "$work/$t" >>"$logs/$t.merge.log" 2>&1
    rm -rf "tests/fuzz/corpus/$t"
    mv "$fresh" "tests/fuzz/corpus/$t"
    chmod 755 "tests/fuzz/corpus/$t"
    echo "$t: corpus minimised to $(ls "tests/fuzz/corpus/$t" | wc -l) files"
  done
fi

if (( ${#failed[@]} )); then
  echo "failed: ${failed[*]} (see the logs above)" >&2
  exit 1
fi
