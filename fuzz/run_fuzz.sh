#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a fuzz target over a seed corpus for a number of seconds:
#   fuzz/run_fuzz.sh TARGET SEED_FOLDER SECONDS [more libFuzzer options]
# e.g. an hour on the pictures with four processes:
#   fuzz/run_fuzz.sh build/fuzz/targets/picture_fuzz build/fuzz/seeds/pictures 3600 -fork=4
# New inputs go to a scratch folder, so the seeds stay as made; an input that
# crashes or hangs is kept in build/fuzz/findings/ and the run fails.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
shift 3
findings="$(dirname "$(dirname "$target")")/findings"
scratch=$(mktemp -d /tmp/korvast-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$findings"
# A slow input is a hang only after 20 s, so that a busy machine is no finding.
status=0
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$scratch/corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzing $(basename "$target") found a fault: see $findings/" >&2
fi
exit "$status"
