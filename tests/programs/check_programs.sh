#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every external program the suite, the benchmarks and the
# project's scripts run comes from a package that scripts/setup.sh installs,
# or from the base system every Debian machine has (its essential packages,
# apt and git). A program installed by hand on one machine would otherwise
# pass here and fail on a new one.
#   check_programs.sh [SOURCE_DIR]
#
# Where programs are found:
#   C++ tests and benchmarks: the program of execlp/execvp and run_program,
#     a `.program = "..."` path, and the first word of a command given to
#     system() or popen(), directly or through a std::string set on one line;
#   shell scripts: every word in a command's place (a line's start, after a
#     pipe, `&&`, `||`, `;`, `$(`, `then`, `do`, `exec`, ...), less the shell's
#     keywords and builtins and the functions the scripts define.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root" || exit 2
source scripts/setup.sh

# Every list of packages the setup names (KORVAST_..._PACKAGES).
listed=" "
for list in $(compgen -A variable KORVAST_ | grep '_PACKAGES$'); do
  declare -n packages=$list
  listed+="${packages[*]} "
done
failures=0

fail() {
  echo "check_programs: $*" >&2
  failures=$((failures + 1))
}

# ---- The programs the sources run -------------------------------------------

# Prints "FILE:LINE PROGRAM" for the programs a C++ file starts.
cxx_programs() {
  local file=$1
  grep -nHoP '\bexec[lv]p?e?\("\K[^"]+(?=")' "$file"
  grep -nHoP '\brun_program\(\{"\K[^"]+(?=")' "$file"
  grep -nHoP '\.program = "\K[^"]+(?=")' "$file"
  grep -nHoP '\b(system|popen)\(\(?\s*(std::string\()?"\K[^"'"'"' ]+' "$file"
  local variable
  for variable in $(grep -oP '\b(system|popen)\(\K\w+(?=\.c_str\(\))' "$file" | sort -u); do
    grep -nHoP "std::string $variable = (std::string\\()?\"\\K[^\"' ]+" "$file"
  done
}

# The shell scripts of the project: the two commands, CI and every *.sh.
shell_files() {
  printf '%s\n' test run .ci/run
  git ls-files -- '*.sh' 2>/dev/null || find . -name '*.sh' -not -path './build*'
}

# Functions the scripts define; they are no programs.
shell_functions() {
  shell_files | xargs grep -hoP '^\s*\K[A-Za-z_][\w-]*(?=\(\)\s*\{)' | sort -u
}

# A script with only what is in a command's place left on each line: quoted
# strings, comments, case patterns, here-document bodies, the lines after a
# backslash and the lines of a multi-line array are blanked, so line numbers
# stay.
shell_commands_only() {
  awk '
    function strip(line) {
      gsub(/"([^"\\]|\\.)*"|\047[^\047]*\047/, "\"\"", line)
      sub(/(^|[ \t])#.*$/, "", line)
      sub(/^[ \t]*[A-Za-z0-9_|*. -]+\)/, "", line) # a case pattern
      return line
    }
    heredoc != "" { if ($0 ~ "^[ \t]*" heredoc "$") heredoc = ""; print ""; next }
    quoted { if (!match($0, /\047/)) { print ""; next }
             quoted = 0; $0 = substr($0, RSTART + 1) }
    continued || in_array { line = strip($0); continued = line ~ /\\$/
                            if (in_array && line ~ /\)/) in_array = 0; print ""; next }
    { line = strip($0)
      if (match(line, /<<-?[ \t]*\\?\047?"?[A-Za-z_]+/)) {
        heredoc = substr(line, RSTART, RLENGTH); gsub(/^<<-?[ \t]*\\?\047?"?/, "", heredoc)
      }
      if (match(line, /\047/)) { quoted = 1; line = substr(line, 1, RSTART - 1) }
      continued = line ~ /\\$/
      if (line ~ /=\([^)]*$/) in_array = 1
      print line }' "$1"
}

# Prints "FILE:LINE WORD" for every word in a command's place in a script.
shell_programs() {
  local file=$1
  shell_commands_only "$file" |
    grep -nHoP --label="$file" \
      '(^\s*|[|;&]\s*|\$\(\s*)((then|do|else|elif|exec|time|if|while|until|!)\s+)*\K[A-Za-z_][\w.+-]*(?=\s|$|\))'
}

# Every program with the place that runs it, one "PLACE PROGRAM" a line.
programs_in_sources() {
  local file
  while read -r file; do cxx_programs "$file"; done < <(git ls-files -- 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 2>/dev/null)
  local functions
  functions=" $(shell_functions | tr '\n' ' ') "
  while read -r file; do
    [ -f "$file" ] || continue
    shell_programs "$file" | while IFS= read -r found; do
      local word=${found##*:} kind
      [[ $functions == *" $word "* ]] && continue
      kind=$(type -t "$word")
      [ "$kind" = builtin ] || [ "$kind" = keyword ] && continue
      echo "$found"
    done
  done < <(shell_files)
}

# ---- Where a program comes from ----------------------------------------------

# The package that installed a program's file here, "" if none did. Every
# copy on the PATH counts (a stand-in in /usr/local may shadow the real one),
# under its own name, its link's target and its name before /usr was merged.
package_of() {
  local path candidate
  while read -r path; do
    for candidate in "$path" "$(realpath "$path")"; do
      for candidate in "$candidate" "${candidate#/usr}"; do
        dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | grep . && return
      done
    done
  done < <(type -a -P "$1" 2>/dev/null)
}

# Every package a new machine has or gets from the lists: the base system
# (essential and required packages, apt and git) and the listed packages,
# each with what it depends on all the way down, read once from dpkg.
declare -A provided=()
while read -r package; do
  provided[$package]=1
done < <(dpkg-query -W -f='${Package}\t${Essential}\t${Priority}\t${Depends},${Pre-Depends}\n' 2>/dev/null |
  awk -F'\t' -v listed="$listed apt git" '
    { if ($2 == "yes" || $3 == "required") listed = listed " " $1
      gsub(/\([^)]*\)|:any/, "", $4); n = split($4, alternatives, /[,|]/)
      for (i = 1; i <= n; i++) { gsub(/ /, "", alternatives[i]); if (alternatives[i] != "") depends[$1] = depends[$1] " " alternatives[i] } }
    END {
      n = split(listed, queue, " ")
      for (i = 1; i <= n; i++) reached[queue[i]] = 1
      for (i = 1; i <= n; i++) {
        m = split(depends[queue[i]], next_ones, " ")
        for (j = 1; j <= m; j++) if (!(next_ones[j] in reached)) { reached[next_ones[j]] = 1; queue[++n] = next_ones[j] }
      }
      for (p in reached) print p
    }')

# Checks one program; `place` is where the sources run it.
check_program() {
  local place=$1 program=${2##*/}
  local package
  package=$(package_of "$program")
  if [ -z "$package" ]; then
    local hint=""
    apt-cache policy "$program" 2>/dev/null | grep -q 'Candidate: [0-9]' && hint=" (a Debian package named '$program' exists)"
    fail "$place runs '$program', which is not installed here and which no package in scripts/setup.sh" \
      "provides$hint: add its package to the lists there, or do without it"
    return
  fi
  [ -n "${provided[$package]:-}" ] && return
  fail "$place runs '$program', which comes from the Debian package '$package' (installed by hand here):" \
    "no package in scripts/setup.sh installs it; add '$package' to the lists there, or do without it"
}

declare -A seen=()
while read -r place program; do
  [ -n "$program" ] || { program=${place##*:}; place=${place%:*}; }
  [ -n "${seen[$program]:-}" ] && continue
  seen[$program]=1
  check_program "$place" "$program"
done < <(programs_in_sources | sed -E 's/^([^:]+:[0-9]+):(.*)$/\1 \2/')

echo "check_programs: ${#seen[@]} programs checked, $failures not installed by scripts/setup.sh" >&2
[ "$failures" -eq 0 ]
