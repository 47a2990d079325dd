#include "tools/datagen.h"
void write_music(const std::string &) {}
