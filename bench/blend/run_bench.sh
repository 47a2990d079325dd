#!/usr/bin/env bash
# Builds and runs the blending benchmark; the summary tables come last.
#   bench/blend/run_bench.sh [build dir] [benchmark options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target blend_bench -j"$(nproc)" >/dev/null
"$build/bench/blend/blend_bench" "$@"
