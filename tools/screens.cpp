#include "tools/datagen.h"
void write_intro_pictures(const std::string &) {}
void write_death_pictures(const std::string &) {}
void write_credits_pictures(const std::string &) {}
