// Stand-ins for the screens and commands that the screen opcodes open but that are not built yet: the
// picture and scene galleries, the picture viewer panel, the load screen, the credits
// roll, the option page and the help commands. Each carries the name of the operation it stands for (an
// operation of a screen class as a free function named after the class and the operation), so that the
// real one, once it is built, collides with it and the stand-in goes. Each does what the operation does
// with nothing to show: it makes an empty screen, or does nothing.
#pragma once

#include <cstdint>

#include "render/save_thumbnail.h"
#include "screens/bgm_gallery_screen.h"
#include "screens/save_load_screen.h"
#include "screens/title_menu_screen.h"
#include "script/rewind.h"
#include "script/save_files.h"
#include "shell/commands.h"

class MenuScreen;

// --- The option pages' construction (SystemOptionScreen and SoundOptionScreen): no page yet.
MenuScreen* CreateSystemOptionScreen();
MenuScreen* CreateSoundOptionScreen();

// --- Galleries and the viewer.
// Cell states of the shown gallery page, index row + 4 x column: 254 empty, 255 locked, else the entry.
extern uint8_t g_GalleryCells[20];
// The page shown, from 0.
extern int32_t g_GalleryPageIndex;
// The scene id of each scene entry.
extern int32_t g_SceneIds[26];
// The picture gallery's groups: each group's first picture in the picture-seen flags, and the first group
// of each of the two pages.
extern int32_t g_CgGroupFirst[30];
extern uint8_t g_CgPageFirstGroup[2];
// The picture of `group` that is seen and follows picture `after` (-1: the first seen); 0 when none.
int FindNextSeenCg(int group, int after);
MenuScreen* CreateCgGalleryScreen(int page);
MenuScreen* CreateSceneGalleryScreen(int page);
MenuScreen* CreateCgViewerPanel();
// GalleryScreen::PlayPageTransition: 0 fade in, 1 and 2 slide in, 3 to black.
void GalleryScreenPlayPageTransition(MenuScreen* screen, int type);
