#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs ./test as on a busy or a small machine, to show that no test depends
# on how fast or how idle this one is:
#   scripts/busy-machine-test.sh loaded [./test options]     stress-ng keeps every core busy beside the suite
#   scripts/busy-machine-test.sh two-cores [./test options]  the suite and everything it starts on cores 0 and 1
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
mode=${1:-}
shift || true
case $mode in
  loaded)
    korvast_install stress-ng
    stress-ng --cpu "$(nproc)" --timeout 2h --quiet &
    load=$!
    trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT
    ./test "$@"
    ;;
  two-cores)
    taskset -c 0,1 ./test "$@"
    ;;
  *)
    echo "usage: scripts/busy-machine-test.sh loaded|two-cores [./test options]" >&2
    exit 2
    ;;
esac
