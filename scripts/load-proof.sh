#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the desktop and input suites again and again beside busy workers, to
# show that they neither fail nor hang on a loaded machine, and keeps each
# run's output; a hang's output holds the watchdog's stages and stacks.
#   scripts/load-proof.sh [RUNS] [BUSY_WORKERS] [BUILD_DIR]   default: 50 runs, 2 workers, build/
# Prints one line a run and a summary; the logs go to BUILD_DIR/load-proof/.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
runs=${1:-50}
workers=${2:-2}
dir=${3:-build}
suites='^(OnDesktop|Desktop|Input)\.'
korvast_install stress-ng gdb
logs=$dir/load-proof
rm -rf "$logs"
mkdir -p "$logs"
stress-ng --cpu "$workers" --timeout 24h --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT
passed=0
failed=0
hung=0
for run in $(seq 1 "$runs"); do
  log=$logs/run-$run.log
  start=$(date +%s)
  ctest --test-dir "$dir" -R "$suites" -j 6 --output-on-failure >"$log" 2>&1
  status=$?
  took=$(( $(date +%s) - start ))
  timeouts=$(grep -c '\*\*\*Timeout' "$log")
  watchdogs=$(grep -c '^\[ WATCHDOG \]' "$log")
  failures=$(grep -oP '^\s*\d+ - \K\S+(?= \()' "$log" | tr '\n' ' ')
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  [ "$timeouts" -gt 0 ] || [ "$watchdogs" -gt 0 ] && hung=$((hung + 1))
  echo "run $run: status $status, ${took} s, timeouts $timeouts, watchdogs $watchdogs${failures:+, failed: $failures}"
done
echo "load proof: $runs runs of $suites beside $workers busy workers: $passed passed, $failed failed, $hung with a hang"
[ "$failed" -eq 0 ]
