#include "screens/menu_screen.h"

#include "render/scene_renderer.h"
#include "shell/options.h"

MenuScreen* g_SystemOptionScreen = nullptr;
MenuScreen* g_SoundOptionScreen = nullptr;
MenuScreen* g_SaveLoadListScreen = nullptr;
MenuScreen* g_SaveLoadGridScreen = nullptr;
MenuScreen* g_TitleMenuScreen = nullptr;
MenuScreen* g_ChoiceWindow = nullptr;
MenuScreen* g_CgGalleryScreen = nullptr;
MenuScreen* g_SceneGalleryScreen = nullptr;
MenuScreen* g_BgmGalleryScreen = nullptr;
MenuScreen* g_GameMessageBox = nullptr;
MenuScreen* g_BacklogScreen = nullptr;
MenuScreen* g_SlotCommentEditor = nullptr;
MenuScreen* g_CgViewerPanel = nullptr;
EditBox* g_FocusedEditBox = nullptr;
int g_PopupItemCount = 0;
int g_MenuBarEnabled = 1;

// The option page keeps its own choice once it exists.
bool SystemOptionFullScreenChoice() { return g_FullScreen != 0; }
void ApplySystemOptions() {}

// The galleries and their group tables come with the gallery screens.
void ComputeCgGroupStarts() {}

// A screen that goes away leaves no slot of the renderer pointing at it.
MenuScreen::~MenuScreen() {
    if (g_SceneRenderer) g_SceneRenderer->ForgetScreen(this);
}
