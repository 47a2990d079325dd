// Placeholder: the game core lands with its issue.
#include "game/game.h"
void play_attempt() { quit_game = 1; }
