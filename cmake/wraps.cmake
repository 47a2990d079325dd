# SPDX-License-Identifier: MIT
# Test programs stand between the code they run and chosen calls with the
# linker's --wrap: every call of `name` goes to the program's __wrap_name,
# which reaches the real one as __real_name. Only C names are wrapped (the
# game's procedures and the blending routines have C linkage), so a changed
# signature never changes what a wrap stands for.
#
#   korvast_wrap(<target> <PRIVATE|INTERFACE> <name>...)
#
# INTERFACE on a fixture library wraps the calls in every program that links
# it, beside the __wrap_ procedures the fixture defines.
function(korvast_wrap target scope)
  list(TRANSFORM ARGN PREPEND "LINKER:--wrap=" OUTPUT_VARIABLE options)
  target_link_options(${target} ${scope} ${options})
endfunction()

# The calls of play that wait, tell the time or sound: the frame pause, the
# key waits, the clock and the audio layer's play and stop.
set(KORVAST_PLAY_CALLS rest readkey await_key_press clear_keybuf clock_seconds FSOUND_PlaySound FSOUND_Stream_Play FSOUND_Stream_Stop)
