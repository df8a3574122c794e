/*
 * Draws a column of four buttons over a viewed picture and turns a click into a restart, a BMP
 * save or an answer that lets the script run on. CgViewerPanelOnClick finds the open panel through
 * g_CgViewerPanel and hands it the click. The outcome goes into globals before the script or the
 * restart takes over, since the panel may be deleted by then.
 */
#include "screens/cg_viewer_panel.h"

#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/screen_opcodes.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/commands.h"

namespace {

constexpr int BUTTON_W = 64, BUTTON_H = 20;
constexpr int PANEL_X = 4, PANEL_Y = 4, PANEL_W = 64, PANEL_H = 80;
constexpr int GROUP_COUNT = 4;
// The viewer opcode's answers.
constexpr uint8_t ANSWER_NEXT = 2;
constexpr uint8_t ANSWER_AUTO = 3;
constexpr int RESTART_TO_GALLERY = 2;

// The buttons lie one below the other with the next-picture button at the bottom, below the automatic
// advance; the hover looks are stacked in item order.
const MenuItemRect PANEL_RECTS[CG_VIEWER_ITEMS] = {
    {PANEL_X, 4, BUTTON_W, BUTTON_H},
    {PANEL_X, 24, BUTTON_W, BUTTON_H},
    {PANEL_X, 64, BUTTON_W, BUTTON_H},
    {PANEL_X, 44, BUTTON_W, BUTTON_H},
    {0, 0, 0, 0},
};
// Each source y is the button's screen y less PANEL_Y: item 2 lies at y 64 and is cut from y 60,
// item 3 at 44 from 40.
const MenuItemSources PANEL_SOURCES[CG_VIEWER_ITEMS] = {
    {0, 0, BUTTON_W, BUTTON_H, 0, 0, 0, 0},
    {0, 20, BUTTON_W, BUTTON_H, 0, 0, 0, 0},
    {0, 60, BUTTON_W, BUTTON_H, 0, 0, 0, 0},
    {0, 40, BUTTON_W, BUTTON_H, 0, 0, 0, 0},
    {},
};
const int32_t PANEL_TYPES[CG_VIEWER_ITEMS] = {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON,
                                              ITEM_PUSH_BUTTON, ITEM_EMPTY};
const MenuItemGroup PANEL_GROUPS[GROUP_COUNT] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};

}  // namespace

CgViewerPanel::CgViewerPanel() {
    Rebuild();
}

void CgViewerPanel::Rebuild() {
    char path[260];
    MakePicturePath(path, "CGNext_BASE");
    LoadBackground(path, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, 0, 0);
    // The one buffer serves both names, so the background is loaded before this overwrites it.
    MakePicturePath(path, "CGNext_Btn");
    BuildItems(path, CG_VIEWER_ITEMS, PANEL_RECTS, PANEL_SOURCES, PANEL_TYPES, PANEL_GROUPS, GROUP_COUNT);
    SetVisible(1);
}

int CgViewerPanel::OnClick(int x, int y) {
    const int i = OnMouseUp(x, y);
    switch (i) {
        case CG_VIEWER_LEAVE:
            // The reason and the return value are set first; after RestartGame the panel must be
            // taken as gone.
            g_RestartReason = RESTART_TO_GALLERY;
            g_ViewerReturnValue = GetScriptVar(static_cast<uint32_t>(g_CgViewerVar));
            RestartGame();
            break;
        case CG_VIEWER_SAVE_BMP:
            CmdSaveBmp();
            break;
        case CG_VIEWER_AUTO:
            g_CgViewerResult = ANSWER_AUTO;
            RunScenario();
            break;
        case CG_VIEWER_NEXT:
        case -1:
            g_CgViewerResult = ANSWER_NEXT;
            RunScenario();
            break;
        default:
            break;
    }
    // A local, so it can still be returned when the calls above have deleted the panel.
    return i;
}

MenuScreen* CreateCgViewerPanel() {
    return new CgViewerPanel();
}

int CgViewerPanelOnClick(int x, int y) {
    // The cast gives null for a null pointer and for a screen of another class alike.
    auto* panel = dynamic_cast<CgViewerPanel*>(g_CgViewerPanel);
    return panel ? panel->OnClick(x, y) : -1;
}
