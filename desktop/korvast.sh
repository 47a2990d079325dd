#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts korvast from its data folder: the game reads "KORVAST/" relative to
# its working directory. Paths are found from this script's own place, so the
# installed tree can be moved as a whole.
here=$(dirname "$(readlink -f "$0")")
prefix=$(dirname "$here")
cd "$prefix/@KORVAST_DATA_DIR@" || exit 1
exec "$prefix/@KORVAST_PROGRAM_DIR@/korvast" "$@"
