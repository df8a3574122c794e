// The message window's button panel: the 20-pixel strip of ten buttons under the window (lock the bar,
// backlog type, save, load, system options, skip, auto advance, quick save, quick load, hide the window).
// Its layout comes from the script's ten button rectangles, its greyed looks from the command
// availability; the mouse handlers test the same rectangles and run the commands.
#pragma once

#include "screens/menu_screen.h"

constexpr int BUTTON_PANEL_ITEMS = 10;

// How one item of the panel looks in a given state: its resting (or greyed) look, the extra picture cut
// from the button sheet, and its lit look, the item's own button image, both one sheet column wide and
// 20 high.
struct ButtonPanelLook {
    int enabled;
    // Source of the resting or greyed look; width 0: the item has none.
    int restX, restY, restWidth;
    // Source of the lit look.
    int litX, litY, litWidth;
};

// The looks of the ten items for the bar's lock, the backlog type, whether a rewind is running and the
// seventeen availability flags (1 = unavailable).
void ComputeButtonPanelLooks(int lock, int backlogType, int rewinding, const int* flags,
                             ButtonPanelLook looks[BUTTON_PANEL_ITEMS]);

// The script button (1 to 10) behind items 0 to 8.
int ButtonPanelScriptButton(int item);

class WindowButtonPanel : public MenuScreen {
  public:
    // Builds the strip and the items; a new panel starts hidden, even with the bar locked.
    WindowButtonPanel();
    ~WindowButtonPanel() override = default;

    // After a device reset: the strip and the items again, then Refresh.
    void Rebuild() override;
    // Looks, greying, rectangles and the shown state from the lock, the backlog type, the availability
    // and the script's rectangles as they are now.
    void Refresh();
    void SetShown(int flag);
    // Places the strip and the resting looks at (x, button 1's y + dy); the items keep their rectangles.
    void MoveTo(int x, int dy);

    int m_shown = 0;

  private:
    void BuildStripAndItems();
};
