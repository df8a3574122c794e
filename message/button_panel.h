// The message window's button panel on the 20-pixel strip below the window. Its buttons come with the
// player commands; until then the panel is an empty screen that keeps its shown state and offset.
#pragma once

#include "screens/menu_screen.h"

class WindowButtonPanel : public MenuScreen {
  public:
    WindowButtonPanel() = default;
    void Refresh() {}
    void SetShown(int flag) { m_shown = flag; }
    void MoveTo(int x, int dy) {
        m_x = x;
        m_dy = dy;
    }
    int m_shown = 0;
    int m_x = 0;
    int m_dy = 0;
    int m_hoveredItem = -1;
};
