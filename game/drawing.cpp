// Placeholder: the game core lands with its issue.
#include "game/game.h"
void draw_scene() {}
void draw_snake() {}
void draw_hud() {}
void present_frame() {}
