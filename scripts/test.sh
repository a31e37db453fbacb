#!/usr/bin/env bash
# The project's test command: installs what is missing, configures, builds
# and runs the whole CTest suite. Extra arguments go to cmake's configure step;
# QVSF_JOBS limits the parallel compiles and tests (default: every CPU).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QVSF_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" "$@" >/dev/null
jobs=${QVSF_JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 600 ${QVSF_CTEST_ARGS:-}
