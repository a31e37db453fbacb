#!/usr/bin/env bash
# The tests that run the driver on more than one thread (asynchronous
# execution, cancel, parses on several threads at once, the log ring and its
# watcher, worker threads of the thread layer, connections of one
# Salesforce user reading each other's cursors and the late replies of
# queries given up at their time-outs, statements of one
# connection made and freed, their cursors still open, while others run)
# built and run under ThreadSanitizer in a tree of their own (build-tsan).
# Any report fails the test it came from. Extra arguments go to cmake's
# configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QVSF_TSAN_BUILD_DIR:-$top/build-tsan}
jobs=${QVSF_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

# The programs that hold those tests, and the tests themselves. A test that
# starts a thread of the driver's, or one of its own against the driver,
# belongs here; tests run through libodbc are named with the odbc. prefix.
targets=(test_dataio test_parser test_evaluate test_interface test_states test_support test_zrv test_dal
         test_execute_calls test_execute_odbc test_fetch_calls test_fetch_odbc test_catalog_calls
         test_catalog_odbc test_user_cursors_emulator test_busy_connection_emulator test_cancel_races_emulator)
tests=(
  'ParseText\.ParsesOnManyThreadsAtOnce'
  'ParseEntry\.ParsesOnTwoThreadsAtOnce'
  'HashDateOrder\.SettingTheOrderRearrangesFieldsAndIsSafeAcrossThreads'
  'RsFileStore\.ReadsKeepUpWithAGrowingFile'
  'RsFileSettings\.RacingFirstValuesAgreeOnOne'
  'CursorNames\.OneNameOneStatementUnderRacingCalls'
  'Handles\.StatementWithARunningWorkerIsNotFreed'
  'Async\..*'
  'Threads\..*'
  'Connect\.DisconnectRefusesWhileAStatementRunsOnAWorker'
  '(odbc\.)?Execute\.AsynchronousExecutionBehindTheGate'
  '(odbc\.)?Execute\.CancelStopsARunningCallAndNothingElse'
  '(odbc\.)?Execute\.AFreedConnectionLeavesNoEngineLockBehind'
  '(odbc\.)?Execute\.HandlesComeAndGoOnThreadsWhileOtherStatementsRun'
  '(odbc\.)?CatalogCalls\.AnAsynchronousCallRunsOnAWorkerUntilItsResultIsCollected'
  '(odbc\.)?Fetch\.ABlockFetchedOnAWorkerEqualsOneFetchedHere'
  'LogRing\..*'
  'Unload\..*'
  'UserCursors\..*'
  'FilterLocal/UserCursorsUnderLoad\..*'
  'FilterLocal/BusyConnection\..*'
  'CancelRaces\..*'
)
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DQVSF_TSAN=ON -DQVSF_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build"
# A renamed test would silently drop out of the run.
for t in "${tests[@]}"; do
  found=$(ctest -N -R "^($t)\$" | sed -n 's/^Total Tests: //p')
  [ "${found:-0}" -gt 0 ] || { echo "tsan.sh: no test matches $t (renamed?)" >&2; exit 1; }
done
ctest --output-on-failure -j"$jobs" --timeout 600 -R "$pattern"
