// Placeholder: the screens land with their issue.
#include "screens/screens.h"
void show_death_screens() {}
