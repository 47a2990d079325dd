// Placeholder until the blending routines land.
#include "blend/blend.h"
void blend_rect(BITMAP *, int, int, int, int, int, int) {}
void blend_bitmap(BITMAP *, BITMAP *, int, int, int) {}
