#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Proves the Debian package on a fresh machine:
#
#     scripts/package-test.sh       # as root, or through sudo
#
# Runs itself in a fresh Debian root that holds nothing but apt and git
# (../shared/tools/fresh-machine-test, or the tool FRESH_MACHINE_TEST names),
# on the project's committed HEAD. There it builds and checks the package
# with scripts/package.sh, takes the root back to the packages it had, and
# then, as a player would:
#   1. `apt-get install ./korvast_<version>_<arch>.deb` brings in what the
#      game needs;
#   2. the menu entry's Exec line, run by an ordinary user with a login's
#      PATH on a private Xvfb, starts the game, which shows the intro until
#      it ends on the title (the picture installed as title.bmp);
#   3. `apt-get remove korvast` leaves none of the package's files, and the
#      game wrote nothing into the player's home but its settings file.
# The game and the server are the script's own and are stopped on any exit.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# Longest waits, in seconds: the server's start, the intro up to its title
# (paced by the game, slower on a loaded machine), the game's end once told.
SERVER_TIMEOUT=20
INTRO_TIMEOUT=300
STOP_TIMEOUT=20

fail() {
  echo "package-test: $*" >&2
  exit 1
}

# ---- On the machine at hand: hand over to a fresh root ----------------------

run_in_fresh_root() {
  local tool=${FRESH_MACHINE_TEST:-$root/../shared/tools/fresh-machine-test}
  [ -x "$tool" ] || fail "no fresh-machine tool at $tool (set FRESH_MACHINE_TEST)"
  git -C "$root" diff --quiet HEAD ||
    echo "package-test: the fresh root gets the committed HEAD, without the changes not yet committed" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" "$tool" "$root" scripts/package-test.sh --in-fresh-root
}

# ---- In the fresh root ---------------------------------------------------------

installed_packages() { dpkg-query -W -f='${binary:Package}\n' | sort; }

# Purges every package installed since `baseline` was listed, and checks
# that the root holds exactly its first packages again.
restore_packages() {
  local baseline=$1 added
  added=$(comm -13 <(echo "$baseline") <(installed_packages))
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086 # one word per package
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove $added >/dev/null
  fi
  [ "$(installed_packages)" = "$baseline" ] || fail "the root's packages differ from its first ones after the purge"
}

# Seconds since the epoch, and a deadline that many seconds from now.
now() { date +%s; }
deadline_in() { echo $(($(now) + $1)); }
before() { [ "$(now)" -lt "$1" ]; }

xvfb_pid=
game_pid=
game_waiter=
# Ends the game and the server if they still run, and waits for them.
stop_processes() {
  local pid
  for pid in $game_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $game_waiter $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  game_pid=
  game_waiter=
  xvfb_pid=
}

# Starts a private 640 x 480 x 24 server on the first free display number,
# which the server itself reports through -displayfd.
start_server() {
  # The server ends with this script, however it ends (setpriv: util-linux).
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 640x480x24 -br -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  local until
  until=$(deadline_in "$SERVER_TIMEOUT")
  while ! grep -q '^[0-9]' "$tmp/display" 2>/dev/null; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    before "$until" || fail "Xvfb reported no display"
    sleep 0.1
  done
  display=":$(head -n 1 "$tmp/display")"
}

# The command of the installed menu entry, without its field codes.
exec_line() {
  local entry
  entry=$(dpkg -L korvast | grep '^/usr/share/applications/.*\.desktop$') || fail "the package has no menu entry"
  sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUdDnNickvm]//g'
}

# Starts the menu entry's command as the user nobody, in a login shell (whose
# PATH holds /usr/games, as every user's does), with sound to SDL's silent
# driver. The login shell execs the command, so the game keeps its PID. A
# subshell waits for the game and keeps its status, so that the game's end,
# whatever signal ends it, is no job of this shell to report.
start_game() {
  local command
  command=$(exec_line)
  [ -n "$command" ] || fail "the menu entry has no Exec line"
  echo "Exec line: $command"
  home=$(mktemp -d /tmp/player.XXXXXX)
  chown nobody:nogroup "$home"
  (
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env -i HOME="$home" DISPLAY="$display" SDL_AUDIODRIVER=dummy bash -l -c "cd && exec $command" \
      </dev/null >"$tmp/game.log" 2>&1 &
    echo $! >"$tmp/game.pid"
    status=0
    wait $! 2>/dev/null || status=$?
    echo "$status" >"$tmp/game.status"
  ) &
  game_waiter=$!
  while [ ! -s "$tmp/game.pid" ]; do sleep 0.05; done
  game_pid=$(cat "$tmp/game.pid")
}

# True while the game runs.
game_running() { [ ! -e "$tmp/game.status" ]; }

# The mean brightness of a picture, 0 to 1.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# True when the whole screen shows a picture plainly: it looks like it,
# however the screen's depth rounds the colours (their normalised
# cross-correlation is high), and is at least half as bright, not the first
# faint steps of its fade.
screen_shows() {
  import -display "$display" -window root "$tmp/screen.png" 2>/dev/null || return 1
  awk -v c="$(compare -metric NCC "$tmp/screen.png" "$1" null: 2>&1)" \
    -v shown="$(brightness "$tmp/screen.png")" -v full="$(brightness "$1")" \
    'BEGIN { exit !(c > 0.9 && shown >= full / 2) }'
}

# Waits until the intro shows its title, the picture it ends on and holds
# until a key.
wait_for_title() {
  local title started until
  title=$(dpkg -L korvast | grep '/KORVAST/title\.bmp$') || fail "the package has no title picture"
  started=$(now)
  until=$(deadline_in "$INTRO_TIMEOUT")
  while ! screen_shows "$title"; do
    game_running || { cat "$tmp/game.log" >&2; fail "the game ended before its title, status $(cat "$tmp/game.status")"; }
    before "$until" || { cat "$tmp/game.log" >&2; fail "no title within $INTRO_TIMEOUT s"; }
    sleep 0.5
  done
  echo "The intro reached its title after $(($(now) - started)) s."
}

# Ends the game and checks that it was running until told.
stop_game() {
  game_running || fail "the game ended by itself"
  kill "$game_pid"
  local until
  until=$(deadline_in "$STOP_TIMEOUT")
  while game_running; do
    before "$until" || fail "the game did not end when told"
    sleep 0.1
  done
  game_pid=
}

# Checks that the package is gone with every file and folder of its own.
check_removed() {
  local files=$1 status left
  status=$(dpkg-query -W -f='${db:Status-Status}' korvast 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "korvast is still known to dpkg as $status"
  left=$(while read -r path; do [ -e "$path" ] && [ ! -d "$path" ] && echo "$path"; done <<<"$files" || true)
  [ -z "$left" ] || fail "files left after the removal: $left"
  left=$(find / -xdev -path /project -prune -o -name '*korvast*' -print)
  [ -z "$left" ] || fail "left after the removal: $left"
}

in_fresh_root() {
  [ "$root" = /project ] && [ -d /opt/fresh ] ||
    fail "--in-fresh-root installs and removes packages; it runs only in a fresh root"
  tmp=$(mktemp -d)
  home=
  trap 'stop_processes; rm -rf "$tmp" $home' EXIT
  source scripts/setup.sh

  local baseline deb files
  baseline=$(installed_packages)
  echo "== Building and checking the package"
  # What apt-get and the build say goes to a log, shown when the step fails;
  # the checks' findings and the package's figures are shown always.
  scripts/package.sh "$root/build-package" >"$tmp/package.log" 2>&1 ||
    { cat "$tmp/package.log"; fail "scripts/package.sh failed"; }
  sed -n '/^lintian:$/,$p' "$tmp/package.log"
  deb=$(tail -n 1 "$tmp/package.log")
  cp "$deb" "$tmp/"
  deb=$tmp/$(basename "$deb")

  echo "== Back to the fresh root's $(wc -l <<<"$baseline") packages"
  restore_packages "$baseline"

  echo "== Installing $(basename "$deb")"
  (cd "$tmp" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$(basename "$deb")") >"$tmp/install.log" ||
    { cat "$tmp/install.log"; fail "apt-get install failed"; }
  local added
  added=$(comm -13 <(echo "$baseline") <(installed_packages) | grep -vx korvast)
  echo "Brought in with it, $(wc -l <<<"$added") packages: $(tr '\n' ' ' <<<"$added")"
  files=$(dpkg -L korvast)

  echo "== Starting the game from its menu entry"
  korvast_install "${KORVAST_PROOF_PACKAGES[@]}" >/dev/null
  start_server
  start_game
  wait_for_title
  stop_game
  stop_processes
  # The one file the game may keep is its settings, the window or full
  # screen, written only when the player switches: a run that switches
  # nothing leaves the player's home as it found it.
  local kept
  kept=$(cd "$home" && find . -mindepth 1 ! -type d -printf '%P\n' | sort)
  [ -z "$kept" ] || fail "the game wrote into the player's home, though the player switched nothing: $kept"

  echo "== Removing the package"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q korvast >/dev/null
  check_removed "$files"
  echo "Removed: no file of the package is left."
  echo "package-test: passed"
}

if [ "${1:-}" = --in-fresh-root ]; then
  in_fresh_root
else
  run_in_fresh_root
fi
