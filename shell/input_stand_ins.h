// Stand-ins for what the input handlers reach but what is not built yet: the remaining
// game screens. Included by shell/input.cpp only. Each free function carries the name of the operation it stands for, so that the
// real one, once its header is included, collides with it and the stand-in goes; an operation of a screen
// class stands in as a free function named after the class and the operation. Each does what the
// operation does with no screen open: nothing, or the one value the handlers route by.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "message/message_window.h"
#include "platform/message.h"
#include "render/scene_renderer.h"
#include "screens/menu_screen.h"
#include "render/save_thumbnail.h"
#include "screens/backlog_screen.h"
#include "screens/option_screens.h"
#include "screens/save_load_screen.h"
#include "screens/slot_comment_editor.h"
#include "screens/edit_box_widget.h"
#include "screens/bgm_gallery_screen.h"
#include "screens/cg_viewer_panel.h"
#include "screens/gallery_screen.h"
#include "screens/title_menu_screen.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "shell/command_availability.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"
