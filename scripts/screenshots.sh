#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the README's screenshots from the real program:
#
#     scripts/screenshots.sh [BUILD_DIR]      # BUILD_DIR defaults to build
#
# One 32-bit game on a private Xvfb, played through xdotool, shot with
# ImageMagick's import into docs/screenshots/: the intro's title with its
# prompt, level 1 in play with the cave and the HUD, the death level, and the
# end of the credits. The game and the server are the script's own and are
# stopped on any exit; the game must end by itself with status 0.
#
# It brings the program and the data folder of BUILD_DIR up to date first
# (configuring BUILD_DIR when it is not yet a build tree). It needs the
# packages of ./run and ./test: xvfb, xdotool and imagemagick among them.
# Sound goes to SDL's disk driver and into /dev/null, so no sound card is
# needed. Play is real and seeded from the clock, so two runs differ in the
# cave, its entrances, the apple and the moment the prize shows up.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=$root/docs/screenshots

# Longest waits, in seconds, for each thing the script waits for.
INTRO_TIMEOUT=60
PLAY_TIMEOUT=30
PRIZE_WAIT=22 # the clock of level 1 runs 28 seconds
DEATHS_TIMEOUT=90
CREDITS_TIMEOUT=60
EXIT_TIMEOUT=20
SHOT_SECONDS=0.3 # about the time a shot and its checks take

# Where the game draws, in screen pixels (640 x 480 at (0, 0)).
PROMPT_BOX=264x8+80+300   # "Presiona una Tecla para Continuar" in the 8 x 8 font
FRAME_STRIP=13x480+0+0    # the play screen's frame left of the level field
FIELD_BOX=390x300+17+15   # the level field
CAVE_BOX=390x120+238+349  # the cave view
INFERNO_BOX=90x10+500+195 # the HUD's level word, red on the death level
LAST_CREDIT_BOX=400x150+120+200 # the last credit picture, over the whitened credits

tmp=$(mktemp -d /tmp/korvast-shots-XXXXXX)
xvfb_pid=
game_pid=
held=

# Ends one process of this script's: with SIGTERM, on which the game and
# the server end at once, and with SIGKILL should one hang all the same, so
# that nothing outlives the script.
stop() {
  local pid=$1 tries=10
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || return 0
  while [ "$tries" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    tries=$((tries - 1))
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Stops the game and the server this script started, releases a held key
# and removes the scratch folder.
clean_up() {
  if [ -n "$held" ] && [ -n "${DISPLAY:-}" ]; then xdotool keyup "$held" 2>/dev/null || true; fi
  stop "$game_pid"
  stop "$xvfb_pid"
  rm -rf "$tmp"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# Says what went wrong, with the game's own output, and ends the script.
fail() {
  echo "screenshots: $*" >&2
  [ -s "$tmp/game.log" ] && sed 's/^/  game: /' "$tmp/game.log" >&2
  exit 1
}

# Seconds since the epoch, with fractions, for the timeouts.
now() { date +%s.%N; }

# True while `now` has not passed `deadline`.
before() { awk -v n="$(now)" -v d="$1" 'BEGIN { exit !(n < d) }'; }

# The moment `seconds` from now.
deadline_in() { awk -v n="$(now)" -v s="$1" 'BEGIN { printf "%.3f", n + s }'; }

# ---- Build, server, game ---------------------------------------------------

# Brings the program and its data folder up to date.
build_game() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target korvast korvast_data >/dev/null
}

# Starts a private 640 x 480 x 24 server on the first free display number,
# which the server itself reports through -displayfd.
start_server() {
  # The server ends with this script, however it ends (setpriv: util-linux).
  setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 640x480x24 -br -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  local until
  until=$(deadline_in 10)
  while ! grep -q '^[0-9]' "$tmp/display" 2>/dev/null; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    before "$until" || fail "Xvfb reported no display"
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$tmp/display")"
  export DISPLAY
}

# Starts the game at 32 bits from the build folder, where KORVAST/ lies.
start_game() {
  (cd "$build" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec ./korvast 32) \
    </dev/null >"$tmp/game.log" 2>&1 &
  game_pid=$!
}

# ---- Screen --------------------------------------------------------------

# Saves the whole screen as a PNG.
shoot() { import -display "$DISPLAY" -window root "$1"; }

# A fingerprint of the screen's pixels, or of one box of it.
screen_sum() {
  if [ $# -eq 0 ]; then
    import -display "$DISPLAY" -window root -depth 8 rgb:- | md5sum
  else
    convert "$1" -crop "$2" +repage -depth 8 rgb:- | md5sum
  fi
}

# How many pixels of a box of a picture have exactly the colour `hex`.
count_colour() { convert "$1" -crop "$2" +repage txt:- | grep -c -i "#$3 " || true; }

# True when a shot shows the play screen: the frame left of the level field
# is the background picture's.
on_play_screen() { [ "$(screen_sum "$1" "$FRAME_STRIP")" = "$background_strip" ]; }

# True when a box of a shot looks like a picture, however faded: their
# normalised cross-correlation is high.
looks_like() {
  convert "$1" -crop "$2" +repage "$tmp/box.png"
  awk -v c="$(compare -metric NCC "$tmp/box.png" "$3" null: 2>&1)" 'BEGIN { exit !(c > 0.9) }'
}

# True when a shot shows the title with the prompt's black letters over it.
shows_prompt() {
  looks_like "$1" 640x480+0+0 "$build/KORVAST/title.bmp" &&
    [ "$(count_colour "$1" "$PROMPT_BOX" 000000)" -ge 200 ]
}

# True when a shot shows the death level's red "Inferno!" in the HUD.
shows_inferno() { [ "$(count_colour "$1" "$INFERNO_BOX" ff0000)" -ge 10 ]; }

# True when the screen stays the same for a while: the game waits for a key
# (during play the snake moves every frame).
screen_still() {
  local first
  first=$(screen_sum)
  sleep "${1:-0.4}"
  [ "$(screen_sum)" = "$first" ]
}

# ---- Keys ----------------------------------------------------------------

# Presses and releases a key at once (enough for a key wait).
tap() { xdotool key "$1"; }

# Holds a key across at least one frame's poll, then releases it.
steer() { xdotool keydown "$1" sleep 0.12 keyup "$1"; }

# Holds a key down until let_go.
hold() {
  xdotool keydown "$1"
  held=$1
}

# Releases the held key.
let_go() {
  [ -n "$held" ] && xdotool keyup "$held"
  held=
}

# True while the game runs.
game_running() { kill -0 "$game_pid" 2>/dev/null; }

# ---- The four pictures -----------------------------------------------------

# (a) The intro ends on the title with its prompt, waiting for a key.
shoot_title() {
  local until
  until=$(deadline_in "$INTRO_TIMEOUT")
  while before "$until"; do
    game_running || fail "the game ended during the intro"
    shoot "$tmp/now.png"
    if shows_prompt "$tmp/now.png"; then
      cp "$tmp/now.png" "$out/title.png"
      return
    fi
    sleep 0.2
  done
  fail "the intro's prompt never showed"
}

# Answers the intro's key wait and returns as soon as the play screen shows,
# when the fresh snake's head has just come in at the left edge.
reach_play() {
  local until tap_until
  until=$(deadline_in "$PLAY_TIMEOUT")
  while before "$until"; do
    tap Return
    tap_until=$(deadline_in 1)
    while before "$tap_until"; do
      shoot "$tmp/now.png"
      on_play_screen "$tmp/now.png" && return
    done
  done
  fail "the play screen never showed"
}

# Seconds left until `deadline`, never below 0.
left_until() { awk -v n="$(now)" -v d="$1" 'BEGIN { r = d - n; printf "%.3f", (r > 0 ? r : 0) }'; }

# Lets the snake run for `seconds`, watching the cave for a prize. The last
# shot is taken early enough to end on time. Returns 1 when the level field
# stands still between two shots: the snake died and the game waits for a
# key.
watch_cave() {
  local until last='' field
  until=$(deadline_in "$1")
  while awk -v l="$(left_until "$until")" -v s="$SHOT_SECONDS" 'BEGIN { exit !(l > s) }'; do
    shoot "$tmp/now.png"
    field=$(screen_sum "$tmp/now.png" "$FIELD_BOX")
    [ "$field" = "$last" ] && return 1
    last=$field
    [ "$(screen_sum "$tmp/now.png" "$CAVE_BOX")" != "$empty_cave" ] && prize_seen=1
  done
  sleep "$(left_until "$until")"
}

# (b) Level 1 in play. The snake starts in row 10 at the left edge, moving
# right one cell a frame (70 ms and the frame's own work, 65 to 75 ms). It
# turns up to about row 6 and then runs laps between about columns 14 and 48
# and rows 6 and 14: clear of the top edge, of the bar in rows 21 to 25 and
# of the entrances near the left and right edges. Equal times on opposite
# legs close each lap whatever the frame's true length. Once a prize has
# shown up in the cave (or the clock nears its end) the shot is taken a
# little after the next turn up or down, so the snake shows its corner. A
# snake that dies all the same is given a key and its successor starts over.
shoot_level() {
  shoot "$tmp/start.png"
  empty_cave=$(screen_sum "$tmp/start.png" "$CAVE_BOX")
  prize_seen=0
  local until legs=("" 1.0 Up 0.3 Right 2.4 Down 0.6 Left 2.4 Up 0.6) at=0 deaths=0
  until=$(deadline_in "$PRIZE_WAIT")
  while :; do
    local key=${legs[at]} seconds=${legs[at + 1]}
    [ -n "$key" ] && steer "$key"
    if [ "$key" = Up ] || [ "$key" = Down ]; then
      if [ "$prize_seen" = 1 ] || ! before "$until"; then
        sleep 0.4
        break
      fi
    fi
    if watch_cave "$seconds"; then
      at=$((at + 2 < ${#legs[@]} ? at + 2 : 4))
    else
      deaths=$((deaths + 1))
      [ "$deaths" -le 2 ] || fail "the snake keeps dying on level 1"
      tap Return
      at=0
    fi
  done
  shoot "$out/level.png"
  on_play_screen "$out/level.png" || fail "the level shot missed the play screen"
  [ "$prize_seen" = 1 ] || echo "screenshots: no prize showed up in time; the level is shot without one" >&2
}

# (c) The death level. Each snake is turned up once, so it leaves the top
# edge (a snake moving down meets the bar instead). Up is only tapped while
# a snake runs, never held: pressed during a key wait it would answer the
# wait itself, and the death level's snake would start with Up down and
# leave the edge at once. Every key wait (a death, then the laugh after the
# fifth) is answered with Return; a wait that goes on after it is the
# laugh's, and the next Return starts the death level with its snake
# running right.
shoot_death_level() {
  local until
  until=$(deadline_in "$DEATHS_TIMEOUT")
  steer Up
  while before "$until"; do
    game_running || fail "the game ended before the death level"
    screen_still 0.4 || continue
    tap Return
    sleep 0.1
    shoot "$tmp/now.png"
    if shows_inferno "$tmp/now.png"; then
      sleep 0.25 # the body enters, one segment per 20 ms frame
      shoot "$out/death-level.png"
      shows_inferno "$out/death-level.png" || fail "the death level's shot misses \"Inferno!\""
      return
    fi
    screen_still 0.3 || steer Up
  done
  fail "the death level never showed"
}

# (d) Esc held ends the game without the death screens; the credits end on
# their last picture, which stands still through the 4-second fade of the
# music.
shoot_credits() {
  hold Escape
  local until
  until=$(deadline_in "$CREDITS_TIMEOUT")
  while before "$until"; do
    shoot "$tmp/now.png"
    on_play_screen "$tmp/now.png" || break
    sleep 0.1
  done
  let_go
  convert "$build/KORVAST/creditos003.bmp" -fill white -opaque '#FF00FF' "$tmp/last-credit.png"
  local seen=0
  while before "$until" && game_running; do
    shoot "$tmp/now.png"
    looks_like "$tmp/now.png" "$LAST_CREDIT_BOX" "$tmp/last-credit.png" || continue
    cp "$tmp/now.png" "$tmp/last-seen.png"
    seen=1
    if screen_still 0.3; then
      shoot "$out/credits.png"
      return
    fi
  done
  # The game ended first: the last shot of the last picture will do.
  [ "$seen" = 1 ] || fail "the credits' last picture never showed"
  cp "$tmp/last-seen.png" "$out/credits.png"
}

# Waits for the game to end by itself and checks its exit status.
await_exit() {
  local until status=0
  until=$(deadline_in "$EXIT_TIMEOUT")
  while game_running && before "$until"; do sleep 0.2; done
  game_running && fail "the game did not end after the credits"
  wait "$game_pid" || status=$?
  game_pid=
  [ "$status" = 0 ] || fail "the game ended with status $status"
}

# ---- The run ---------------------------------------------------------------

for tool in Xvfb xdotool import convert md5sum awk; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./test installs it)"
done
mkdir -p "$out"
build_game
if [ ! -x "$build/korvast" ] || [ ! -d "$build/KORVAST" ]; then fail "no program or data folder in $build"; fi
background_strip=$(screen_sum "$build/KORVAST/background.bmp" "$FRAME_STRIP")

start_server
start_game
shoot_title
reach_play
shoot_level
shoot_death_level
shoot_credits
await_exit
for picture in title level death-level credits; do
  # Without the time stamps and other metadata import writes.
  convert "$out/$picture.png" -strip "$out/$picture.png"
done
echo "screenshots: wrote $(cd "$out" && echo title.png level.png death-level.png credits.png) in docs/screenshots/"
