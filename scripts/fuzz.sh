#!/usr/bin/env bash
# Builds the fuzz targets with clang-16 and libFuzzer (under ASan and UBSan)
# and runs each, side by side, for a bounded time from its committed seeds.
# QVSF_FUZZ_SECONDS sets the time of each run (default 20); QVSF_FUZZ_TARGETS
# picks targets (default all). Inputs a run finds new are kept in a scratch
# folder, never in the committed seeds; a crash, leak, time-out or failed
# property fails the script and leaves its input beside the run's log.
# Extra arguments go to cmake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QVSF_FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${QVSF_FUZZ_SECONDS:-20}
targets=${QVSF_FUZZ_TARGETS:-"sql_parser literals connection_string http_reply soap_replies digest masking statements conversions soql result_pieces connect"}
"$top/scripts/setup.sh"
CC=clang-16 CXX=clang++-16 cmake -S "$top" -B "$build" -DQVSF_FUZZ=ON -DQVSF_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"${QVSF_JOBS:-$(nproc)}" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

work=$(mktemp -d "${TMPDIR:-/tmp}/qvsf-fuzz.XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in $targets; do
  mkdir -p "$work/$t/found"
  "$build/tests/fuzz/fuzz_$t" "$work/$t/found" "$top/tests/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$t/" >"$work/$t/log" 2>&1 &
  pids+=("$!")
done
failed=0
i=0
for t in $targets; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz $t: passed, $runs executions in ${seconds}s"
  else
    echo "fuzz $t: FAILED (log and input in $work/$t)"
    tail -n 40 "$work/$t/log"
    failed=$((failed + 1))
  fi
  i=$((i + 1))
done
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
