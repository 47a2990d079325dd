// The presentation screens: the intro, the death and game-over screens and
// the credits. Each is a fixed sequence of runs through an off-screen buffer:
// a present step blends once onto the buffer and copies the whole buffer to
// the screen; an image run fades a picture in, a colour run fades towards a
// colour, both with an opacity rising from 0 by a fixed step.
#pragma once

#include <allegro.h>

// The three screens, in the order the run shows them.
int show_intro();          // 0 after the key wait, -1 when its files cannot be loaded
void show_death_screens(); // no sound, no key wait
int show_credits();        // 0 when the music has faded, -1 when its files cannot be loaded

// Leaves graphics mode, shows `message` in the message box and shuts the
// graphics library down; returns -1, the status of a failed load. Shared by
// every loader of the run.
int fail_loading(const char *message);
