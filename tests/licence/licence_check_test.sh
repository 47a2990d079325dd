#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence check on a small tree made here: it passes the files that hold
# their line in their own syntax and place, and fails naming exactly those
# that do not.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check_licence_lines.sh
tree=$(mktemp -d /tmp/korvast-licence-XXXXXX)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src" "$tree/desktop"

line="SPDX-License-Identifier"
printf '// %s: MIT\nint x;\n' "$line" >"$tree/src/good.cpp"
printf '// A header.\n// %s: MIT\n' "$line" >"$tree/src/late.h"
printf '#!/bin/sh\n# %s: MIT\necho\n' "$line" >"$tree/good.sh"
printf '#!/bin/sh\necho\n' >"$tree/run"
printf '# %s: MIT\nproject(x)\n' "$line" >"$tree/CMakeLists.txt"
printf '/* %s: MIT */\nint y;\n' "$line" >"$tree/src/wrong_syntax.c"
printf '.\\" %s: MIT\n.TH X 6\n' "$line" >"$tree/desktop/page.6.in"
printf '<?xml version="1.0"?>\n<!-- %s: CC0-1.0 -->\n<component><metadata_license>CC0-1.0</metadata_license></component>\n' \
  "$line" >"$tree/desktop/good.metainfo.xml.in"
printf '<?xml version="1.0"?>\n<!-- %s: MIT -->\n<component><metadata_license>CC0-1.0</metadata_license></component>\n' \
  "$line" >"$tree/desktop/other.metainfo.xml.in"
printf '[Desktop Entry]\nName=x\n' >"$tree/desktop/x.desktop"
printf 'No licence line in documentation.\n' >"$tree/README.md"
printf 'The licence text.\n' >"$tree/LICENSE"

output=$(bash "$check" "$tree" 2>&1)
status=$?
named=$(grep -oP "^check_licence_lines: \K[^:]+(?=: its head lacks)" <<<"$output" | sort | tr '\n' ' ')
wanted="desktop/other.metainfo.xml.in desktop/x.desktop run src/late.h src/wrong_syntax.c "
failures=0
if [ "$status" -ne 1 ]; then
  echo "licence_check_test: the check ended with status $status, wanted 1" >&2
  failures=1
fi
if [ "$named" != "$wanted" ]; then
  echo "licence_check_test: the check named '$named', wanted '$wanted'" >&2
  failures=1
fi
[ "$failures" -eq 0 ] || { echo "$output" >&2; exit 1; }
echo "licence_check_test: the check names exactly the files without their line"
