// Placeholder: the game core lands with its issue.
#include "game/game.h"
void cell_event(int) {}
void place_apple() {}
void place_prize() {}
void choose_cave() {}
