// Engine-drawn screens: the base class and the one pointer per open screen.
#pragma once

class MenuScreen {
public:
    virtual ~MenuScreen();
    // Releases every texture before a device reset; the screen's own rebuild loads them again.
    virtual void ReleaseAll() {}
    virtual void Rebuild() {}
    // Draws the screen with one item lit (-1: none) in the given state.
    virtual void Draw(int item, int state) {
        (void)item;
        (void)state;
    }
    // The background's rectangle as loaded.
    int m_backgroundX = 0;
    int m_backgroundY = 0;
    int m_backgroundWidth = 0;
    int m_backgroundHeight = 0;
};

class EditBox {
public:
    virtual ~EditBox() = default;
    virtual void OnChar(unsigned character) { (void)character; }
    virtual void OnCompositionResult() {}
    virtual void OnComposition() {}
    virtual void EndComposition() {}
};

extern MenuScreen* g_SystemOptionScreen;
extern MenuScreen* g_SoundOptionScreen;
extern MenuScreen* g_SaveLoadListScreen;
extern MenuScreen* g_SaveLoadGridScreen;
extern MenuScreen* g_TitleMenuScreen;
extern MenuScreen* g_ChoiceWindow;
extern MenuScreen* g_CgGalleryScreen;
extern MenuScreen* g_SceneGalleryScreen;
extern MenuScreen* g_BgmGalleryScreen;
extern MenuScreen* g_GameMessageBox;
extern MenuScreen* g_BacklogScreen;
extern MenuScreen* g_SlotCommentEditor;
extern MenuScreen* g_CgViewerPanel;
extern EditBox* g_FocusedEditBox;
// Items of the system option page's display switch pop-up.
extern int g_PopupItemCount;
extern int g_MenuBarEnabled;

// The CG gallery's group start table: each group's first picture.
void ComputeCgGroupStarts();

// The system option page's full-screen choice and applying its settings (on exit from the menu).
bool SystemOptionFullScreenChoice();
void ApplySystemOptions();
