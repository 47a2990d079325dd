// Placeholder: the screens land with their issue.
#include "screens/screens.h"
int show_credits() { return 0; }
