#include "tools/datagen.h"
void write_sounds(const std::string &) {}
