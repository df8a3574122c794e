// The picture viewer's control panel: four picture buttons in the top left corner of a picture shown
// from the picture gallery. The first leaves the viewer (the game restarts and the script can go back to
// the gallery page), the second saves the picture as a BMP file and keeps the panel, the last two answer
// the waiting viewer opcode; a click anywhere outside the buttons goes on to the next picture.
#pragma once

#include "screens/menu_screen.h"

// The panel's items.
enum CgViewerItem {
    CG_VIEWER_LEAVE = 0,
    CG_VIEWER_SAVE_BMP = 1,
    CG_VIEWER_NEXT = 2,
    CG_VIEWER_AUTO = 3,
    CG_VIEWER_ITEMS = 5,
};

class CgViewerPanel : public MenuScreen {
  public:
    // Builds the panel (visible).
    CgViewerPanel();
    ~CgViewerPanel() override = default;

    // The background and the items again, also after a device reset.
    void Rebuild() override;
    // Acts on the item under the click and answers it (-1 none). Leaving the viewer and resuming the
    // script may delete the panel: the caller must not touch it afterwards.
    int OnClick(int x, int y);
};

MenuScreen* CreateCgViewerPanel();
// The button-up handler of the viewer: the open panel's OnClick; -1 when no panel is open.
int CgViewerPanelOnClick(int x, int y);
