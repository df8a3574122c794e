#include "screens/screen_stand_ins.h"

#include "screens/menu_screen.h"

