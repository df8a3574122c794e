#include "screens/backlog.h"

// The store itself comes with the backlog screen; until then there is nothing to empty.
void ResetBacklog() {}
