#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the blending benchmark; the summary tables come last.
#   [BLEND_BENCH_CPU=N] bench/blend/run_bench.sh [build dir] [benchmark options...]
# With BLEND_BENCH_CPU set the run is pinned to that processor (taskset), so
# that peers and kernels share one core's caches and clock.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target blend_bench -j"$(nproc)" >/dev/null
pin=()
if [[ -n "${BLEND_BENCH_CPU:-}" ]]; then pin=(taskset -c "$BLEND_BENCH_CPU"); fi
"${pin[@]}" "$build/bench/blend/blend_bench" "$@"
