#!/usr/bin/env bash
# bench.sh: installs what is missing (scripts/setup.sh), builds every
# benchmark of bench/ in a Release tree of its own
# (build-bench, or QVSF_BENCH_DIR), runs each (engine_bench again with
# --spill and with --spill-small), then bench/scale_bench.py (the driver through pyodbc against
# the emulator serving an org of QVSF_BENCH_ROWS, default 1,000,000, records
# of Bulk__c made by tools/sfemu/gen-org.js) and bench/declared_length_bench.py
# (memory over a field declared far longer than its values), and prints one
# table: for each measured workload ours, the peer's figure from the same
# run, the ratio and the target. Every
# benchmark's own report goes to build-bench/bench-<name>.log.
# Fails when a benchmark fails (its peer missing, its results differing
# from the peer's, a target it checks missed) or prints no result, or when
# a line lacks the peer's figure; the table is printed either way.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${QVSF_BENCH_DIR:-$top/build-bench}
jobs=${QVSF_BENCH_JOBS:-${QVSF_JOBS:-6}}
rows=${QVSF_BENCH_ROWS:-1000000}

# What the build and the emulator's rows need (Debian packages and the
# emulator's Node.js packages), installed as test.sh installs them, so that
# a fresh clone prints every row.
"$top/scripts/setup.sh" >&2 || { echo "bench: scripts/setup.sh failed"; exit 1; }

# Every program bench/CMakeLists.txt makes.
mapfile -t benches < <(sed -n 's/^add_executable(\([a-z_]*\) .*/\1/p' "$top/bench/CMakeLists.txt")
[ ${#benches[@]} -gt 0 ] || { echo "bench: no benchmark in bench/CMakeLists.txt"; exit 1; }

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQVSF_BENCH=ON >/dev/null || { echo "bench: configure failed"; exit 1; }
if ! cmake --build "$dir" -j"$jobs" --target "${benches[@]}" qvsf > "$dir/bench-build.log" 2>&1; then
  grep -E 'error' "$dir/bench-build.log" | head -20; echo "bench: build failed (log $dir/bench-build.log)"; exit 1
fi

# The runs: each program once, with the arguments its extra runs need.
runs=()
for b in "${benches[@]}"; do
  runs+=("$b")
  [ "$b" = engine_bench ] && runs+=("engine_bench --spill" "engine_bench --spill-small")
done

status=0
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for run in "${runs[@]}"; do
  read -r -a argv <<< "$run"
  log="$dir/bench-${run// /}.log"
  echo "bench: running $run" >&2
  (cd "$dir/bench" && "./${argv[0]}" "${argv[@]:1}") > "$log" 2>&1
  rc=$?
  lines=$(grep -c '^RESULT' "$log")
  if [ "$rc" -ne 0 ]; then
    echo "bench: $run failed (exit $rc, log $log)" >&2
    grep -v '^RESULT' "$log" | tail -5 >&2
    status=1
  fi
  if [ "$lines" -eq 0 ]; then
    echo "bench: $run printed no result" >&2
    status=1
  fi
  grep '^RESULT' "$log" | sed "s/^RESULT/${argv[0]}/" >> "$results"
done

# The scale run: the org is made once per row count (and again when the
# generator changed) and kept in the tree;
# the emulator is started for the run only.
org="$dir/scale-org-$rows"
log="$dir/bench-scale_bench.log"
echo "bench: running scale_bench.py over $rows records" >&2
if [ ! -s "$org/objects/Bulk__c.records.jsonl" ] || [ "$top/tools/sfemu/gen-org.js" -nt "$org/objects/Bulk__c.records.jsonl" ]; then
  rm -rf "$org"
  node "$top/tools/sfemu/gen-org.js" "$org" "$rows" >/dev/null || { echo "bench: gen-org.js failed" >&2; status=1; }
fi
if "$top/tools/sfemu/start.sh" "$dir/scale-emu" --org "$org" --no-proxy > "$log" 2>&1; then
  /usr/bin/python3 "$top/bench/scale_bench.py" "$dir/libqvsf.so" "$dir/scale-emu/env" "$org" >> "$log" 2>&1
  rc=$?
  "$top/tools/sfemu/stop.sh" "$dir/scale-emu" >/dev/null 2>&1
else
  rc=1
fi
if [ "$rc" -ne 0 ] || ! grep -q '^RESULT' "$log"; then
  echo "bench: scale_bench.py failed (exit $rc, log $log)" >&2
  grep -v '^RESULT' "$log" | tail -5 >&2
  status=1
fi
grep '^RESULT' "$log" | sed "s/^RESULT/scale_bench/" >> "$results"

# Memory of statements over a field declared 32,000,000 bytes long, beside
# the same statements on an object without it: an org of its own, made anew.
org="$dir/declared-length-org"
log="$dir/bench-declared_length_bench.log"
echo "bench: running declared_length_bench.py" >&2
if /usr/bin/python3 "$top/bench/declared_length_bench.py" --org "$org" > "$log" 2>&1 &&
   "$top/tools/sfemu/start.sh" "$dir/declared-length-emu" --org "$org" --no-proxy >> "$log" 2>&1; then
  /usr/bin/python3 "$top/bench/declared_length_bench.py" "$dir/libqvsf.so" "$dir/declared-length-emu/env" >> "$log" 2>&1
  rc=$?
  "$top/tools/sfemu/stop.sh" "$dir/declared-length-emu" >/dev/null 2>&1
else
  rc=1
fi
if [ "$rc" -ne 0 ] || ! grep -q '^RESULT' "$log"; then
  echo "bench: declared_length_bench.py failed (exit $rc, log $log)" >&2
  grep -v '^RESULT' "$log" | tail -5 >&2
  status=1
fi
grep '^RESULT' "$log" | sed "s/^RESULT/declared_length_bench/" >> "$results"

# One row per workload; met or missed by the target's own comparison.
awk -F'\t' '
  BEGIN {
    printf "| benchmark | workload | unit | ours | peer | peer'"'"'s | ratio | target | |\n"
    printf "|---|---|---|---:|---|---:|---:|---|---|\n"
  }
  {
    verdict = "-"
    # A peer figure of 0 is missing where a ratio is judged or a time is
    # shown; an untargeted footprint (MiB) of 0 says the peer grew or wrote
    # nothing. Negative figures are what could not be measured.
    if ($5 == "" || $6 == "" || $6 + 0 < 0 || ($6 + 0 == 0 && ($8 != "-" || $3 != "MiB"))) {
      verdict = "PEER MISSING"; bad = 1
    }
    else if ($8 ~ /^<= /) verdict = ($7 + 0 <= substr($8, 4) + 0) ? "met" : "missed"
    else if ($8 ~ /^>= /) verdict = ($7 + 0 >= substr($8, 4) + 0) ? "met" : "missed"
    else if ($8 ~ /^ours <= /) { split($8, t, " "); verdict = ($4 + 0 <= t[3] + 0) ? "met" : "missed" }
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, verdict
  }
  END { exit bad }' "$results" || status=1

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(uname -m), $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1); load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$status" -eq 0 ] || echo "bench: FAILED (see above and the logs in $dir)"
exit "$status"
