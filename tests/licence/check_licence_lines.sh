#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every source, script and build file of the project states its
# licence in its first lines, and names each one that does not.
#   check_licence_lines.sh [SOURCE_DIR]
#
# The files (tracked by git, or every file of the tree outside build folders
# when it is no git checkout) and the line each must hold, in its own
# comment syntax, as its first line, or as its second after a "#!" line or
# an XML declaration:
#   *.c *.cpp *.h                        // SPDX-License-Identifier: MIT
#   CMakeLists.txt *.cmake *.sh *.supp   # SPDX-License-Identifier: MIT
#   *.desktop, and files without an extension that start with "#!"
#                                        # SPDX-License-Identifier: MIT
#   *.6.in (manual pages)                .\" SPDX-License-Identifier: MIT
#   *.metainfo.xml.in                    <!-- SPDX-License-Identifier: ID -->
#     where ID is the file's own <metadata_license>: a software centre's
#     metadata carries the licence it declares for itself
#   *.xml *.xml.in (others)              <!-- SPDX-License-Identifier: MIT -->
# Not checked: documentation (*.md), pictures, LICENSE, the Debian copyright
# and changelog, .gitignore. Exit status 1 when a file lacks its line.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root" || exit 2
identifier="SPDX-License-Identifier:"

# The files of the tree, one a line.
tree_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files
  else
    find . -type f -not -path './build*' -not -path './.git/*' -printf '%P\n'
  fi
}

# The licence line a file must hold, or nothing when the file is not checked.
wanted_line() {
  local file=$1 name=${1##*/}
  case $name in
    *.c | *.cpp | *.h) echo "// $identifier MIT" ;;
    CMakeLists.txt | *.cmake | *.sh | *.supp | *.desktop) echo "# $identifier MIT" ;;
    *.6.in) echo ".\\\" $identifier MIT" ;;
    *.metainfo.xml.in | *.metainfo.xml)
      local licence
      licence=$(grep -oP '<metadata_license>\K[^<]+' "$file" | head -1)
      echo "<!-- $identifier ${licence:-MIT} -->" ;;
    *.xml | *.xml.in) echo "<!-- $identifier MIT -->" ;;
    *.*) ;;
    *) if [ "$(head -c 2 "$file")" = "#!" ]; then echo "# $identifier MIT"; fi ;;
  esac
}

# The line that must hold the licence: the first, or the second after a
# "#!" line or an XML declaration.
head_line() {
  local file=$1 first
  first=$(head -n 1 "$file")
  case $first in
    '#!'* | '<?xml'*) sed -n 2p "$file" ;;
    *) printf '%s\n' "$first" ;;
  esac
}

missing=0
checked=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  wanted=$(wanted_line "$file")
  [ -n "$wanted" ] || continue
  checked=$((checked + 1))
  got=$(head_line "$file")
  if [ "$got" != "$wanted" ]; then
    echo "check_licence_lines: $file: its head lacks '$wanted'" >&2
    missing=$((missing + 1))
  fi
done < <(tree_files)

echo "check_licence_lines: $checked files checked, $missing without their licence line"
[ "$missing" -eq 0 ]
