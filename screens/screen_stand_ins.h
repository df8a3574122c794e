// Stand-ins for the screens and commands that the screen opcodes open but that are not built yet: the
// load screen, the credits roll, the option page and the help commands. Each carries the name of the
// operation it stands for (an operation of a screen class as a free function named after the class and
// the operation), so that the real one, once it is built, collides with it and the stand-in goes. Each
// does what the operation does with nothing to show: it makes an empty screen, or does nothing.
#pragma once

#include <cstdint>

#include "render/save_thumbnail.h"
#include "screens/bgm_gallery_screen.h"
#include "screens/cg_viewer_panel.h"
#include "screens/gallery_screen.h"
#include "screens/option_screens.h"
#include "screens/save_load_screen.h"
#include "screens/title_menu_screen.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "shell/commands.h"

class MenuScreen;

