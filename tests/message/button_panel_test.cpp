// The message window's button panel: its looks and greying from the bar's lock, the backlog type, a
// running rewind and the command availability; its rectangles and placement; and the device rebuild
// that brings it back.
#include "message/button_panel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "../render/render_fixture.h"
#include "screens/widgets.h"
#include "shell/command_availability.h"
#include "shell/shell_state.h"
#include "window_geometry.h"

namespace {

// Sheet column boundaries; every column and 20-pixel row of the test sheet has its own colour.
constexpr int COLUMNS[] = {0, 48, 96, 176, 256, 312, 368, 424, 480, 536, 592, 648, 672};

// The colour of the sheet at a look's top-left corner: red x / 8, green y + 1.
uint32_t SheetColour(int x, int y) {
    // Column 256 in the grey row at y 40 gives 202955. The fixed blue of 55 keeps every colour off
    // 0, the value TopLeftTexel returns on failure.
    return static_cast<uint32_t>(x / 8) << 16 | static_cast<uint32_t>(y + 1) << 8 | 0x55u;
}

std::string SheetPictures() {
    std::string s = "picture base 800 20\nfill 304050\nstore png CG\\WAKUB_BASE\npicture sheet 672 60\n";
    char line[96];
    // Each rectangle runs from one boundary to the next, so the thirteen boundaries make twelve
    // columns; the fourth, from 176 to 256, is 80 wide.
    for (int c = 0; c + 1 < static_cast<int>(std::size(COLUMNS)); ++c)
        for (int row = 0; row < 60; row += 20) {
            std::snprintf(line, sizeof line, "rect %d %d %d 20 %06X\n", COLUMNS[c], row,
                          COLUMNS[c + 1] - COLUMNS[c], SheetColour(COLUMNS[c], row) & 0xFFFFFFu);
            s += line;
        }
    // The hide button's look starts at y 32 and cuts across the rows at 20 and 40, so it is drawn
    // after them; drawn earlier it would be painted over.
    std::snprintf(line, sizeof line, "rect 648 32 24 20 %06X\n", SheetColour(648, 32) & 0xFFFFFFu);
    s += line;
    s += "store png CG\\WAKUB\n";
    return s;
}

// Puts the bytes, stored blue first, together as RRGGBB so that they compare directly with
// SheetColour; the fourth byte is left out.
uint32_t TopLeftTexel(plat::Texture* t) {
    plat::LockedRect locked;
    if (!t || t->LockRect(&locked, 0) != plat::D3D_OK) return 0;
    uint32_t c = static_cast<uint32_t>(locked.bits[2]) << 16 | static_cast<uint32_t>(locked.bits[1]) << 8 |
                 locked.bits[0];
    t->UnlockRect();
    return c;
}

// The script rectangles of buttons 1 to 10, one column apart on the strip at y 580.
void SetScriptButtons() {
    for (int n = 1; n <= 10; ++n) g_WindowButtonRects[n] = {60 * n, 580, 50, 20};
}

// Items 0 to 8: the flag that greys each (-1 none), as the panel's table gives it.
constexpr int GREYING_FLAG[9] = {-1, -1, 8, 9, -1, 3, 0, 8, 7};
// The first two items have no fixed column: ExpectedLooks picks theirs from the lock and the
// backlog type.
constexpr int FIXED_COLUMN[9] = {-1, -1, 256, 312, 368, 424, 480, 536, 592};

// Sheet positions of the top-left corners of the resting and the lit look; restX and restY of -1
// stand for an item without a resting look.
struct Expected {
    int enabled, restX, restY, litX, litY;
};

// What every item should look like, from the panel's table.
std::vector<Expected> ExpectedLooks(int lock, int backlogType, int rewinding, const int* flags) {
    std::vector<Expected> e(10);
    for (int i = 0; i < 9; ++i) {
        // Flag 8 greys items 2 and 7 together: their resting row moves from 0 to 40, while the lit
        // row stays 20.
        bool greyed = GREYING_FLAG[i] >= 0 && flags[GREYING_FLAG[i]];
        e[i] = {greyed ? 0 : 1, FIXED_COLUMN[i], greyed ? 40 : 0, FIXED_COLUMN[i], 20};
    }
    e[0].restX = e[0].litX = lock ? 48 : 0;
    e[1].restX = e[1].litX = backlogType ? 96 : 176;
    // This comes after the backlog type has chosen the column, because a rewind greys the item but
    // keeps that column.
    if (rewinding) e[1] = {0, e[1].restX, 40, e[1].litX, 20};
    e[9] = {1, -1, -1, 648, 32};
    return e;
}

// Tests the computation alone with plain numbers; no panel or device is involved. Each case names
// only the raised flags, and the others stay 0.
TEST(ButtonPanelLooks, FollowTheLockTheBacklogTypeTheRewindAndTheAvailability) {
    struct Case {
        int lock, backlogType, rewinding;
        std::initializer_list<int> unavailable;
    } cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {}},
        {0, 1, 0, {}},
        {1, 1, 1, {}},
        {0, 0, 1, {}},
        {0, 0, 0, {8}},  // save and quick save grey together
        {0, 0, 0, {9}},  // load alone; quick load follows flag 7
        {0, 0, 0, {7}},
        {0, 0, 0, {3, 0}},  // skip and auto advance
        {1, 1, 0, {0, 3, 7, 8, 9}},
        {0, 0, 0, {1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16}},  // flags the panel does not follow
    };
    for (const Case& c : cases) {
        int flags[SYSTEM_COMMAND_COUNT] = {};
        for (int f : c.unavailable) flags[f] = 1;
        ButtonPanelLook looks[BUTTON_PANEL_ITEMS];
        ComputeButtonPanelLooks(c.lock, c.backlogType, c.rewinding, flags, looks);
        std::vector<Expected> e = ExpectedLooks(c.lock, c.backlogType, c.rewinding, flags);
        for (int i = 0; i < BUTTON_PANEL_ITEMS; ++i) {
            SCOPED_TRACE(testing::Message() << "lock " << c.lock << " type " << c.backlogType << " rewind "
                                            << c.rewinding << " item " << i);
            EXPECT_EQ(looks[i].enabled, e[i].enabled);
            EXPECT_EQ(looks[i].litX, e[i].litX);
            EXPECT_EQ(looks[i].litY, e[i].litY);
            // The hide button has only a lit look, so a resting width of 0 is the sign and its
            // resting position is not compared.
            if (i == 9) {
                EXPECT_EQ(looks[i].restWidth, 0);
                EXPECT_EQ(looks[i].litWidth, 24);
                continue;
            }
            EXPECT_EQ(looks[i].restX, e[i].restX);
            EXPECT_EQ(looks[i].restY, e[i].restY);
            // The widths of the sheet columns: 0 to 48, 96 to 176 (the same as 176 to 256), and 56
            // for the rest.
            int width = i == 0 ? 48 : i == 1 ? 80 : 56;
            EXPECT_EQ(looks[i].restWidth, width);
            EXPECT_EQ(looks[i].litWidth, width);
        }
    }
}

class ButtonPanelTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(SheetPictures());
        Make();
        test::SetMessageWindowState();
        SetScriptButtons();
        g_BacklogType = 0;
        g_PendingOpcode = 0;
    }
    // These globals outlive a test, so they go back to unlocked, no bar, no offset and no rewind;
    // a replay index of -2 means none is running.
    void TearDown() override {
        g_ScreenMode = 0;
        g_ReplayIndex = -2;
        g_ButtonLock = g_ButtonBarShown = g_ButtonBarOffsetY = 0;
        RendererFixture::TearDown();
    }
    // Every item's greying, resting look and lit look as the panel really has them.
    static void ExpectLooks(const WindowButtonPanel& panel, const std::vector<Expected>& e) {
        for (int i = 0; i < BUTTON_PANEL_ITEMS; ++i) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            MenuItem* item = panel.Item(i);
            ASSERT_NE(item, nullptr);
            ASSERT_NE(item->Button(), nullptr);
            EXPECT_EQ(item->Button()->m_enabled, e[i].enabled);
            // The lit look lives in the button's own picture, the resting look in the panel's
            // extra picture for the same item.
            EXPECT_EQ(TopLeftTexel(item->Button()->m_pictures[0].m_texture),
                      SheetColour(e[i].litX, e[i].litY));
            if (i == 9) {
                EXPECT_EQ(panel.m_extraPictures[9], nullptr);
                continue;
            }
            ASSERT_NE(panel.m_extraPictures[i], nullptr);
            EXPECT_EQ(TopLeftTexel(panel.m_extraPictures[i]->m_texture), SheetColour(e[i].restX, e[i].restY));
            EXPECT_EQ(panel.m_extraPictures[i]->m_header.x, item->x);
            EXPECT_EQ(panel.m_extraPictures[i]->m_header.y, item->y);
        }
    }
};

TEST_F(ButtonPanelTest, ARefreshTakesTheLooksOfTheCurrentState) {
    struct Case {
        int lock, backlogType, replayIndex, screenMode;
    } cases[] = {
        {0, 0, -2, 0}, {1, 0, -2, 0}, {0, 1, -2, 0}, {1, 1, 3, 0}, {0, 0, 0, 4}, {0, 1, -2, 25},
    };
    // One panel goes through all the cases, so a refresh also has to undo what the case before it
    // set.
    WindowButtonPanel panel;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " type " << c.backlogType << " replay "
                                        << c.replayIndex << " mode " << c.screenMode);
        g_ButtonLock = c.lock;
        g_BacklogType = c.backlogType;
        g_ReplayIndex = c.replayIndex;
        g_ScreenMode = c.screenMode;
        panel.Refresh();
        int flags[SYSTEM_COMMAND_COUNT] = {};
        // The expectation takes its flags from the real availability function, so this checks that
        // the panel follows it and not which commands it allows.
        BuildCommandAvailability(flags);
        ExpectLooks(panel, ExpectedLooks(c.lock, c.backlogType, c.replayIndex != -2, flags));
    }
}

TEST_F(ButtonPanelTest, ANewPanelStartsHiddenEvenWithTheBarLocked) {
    g_ButtonLock = 1;
    WindowButtonPanel panel;
    EXPECT_EQ(panel.m_shown, 0);
    // Being hidden shows as colour 0 on the strip and on the nine resting looks; shown, they turn
    // to FFFFFFFF.
    EXPECT_EQ(panel.m_background.m_colour, 0u);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(panel.m_extraPictures[k]->m_colour, 0u) << k;
    // The frame code's refresh shows it; without the lock or the pointer's bar it hides again.
    panel.Refresh();
    EXPECT_EQ(panel.m_shown, 1);
    EXPECT_EQ(panel.m_background.m_colour, 0xFFFFFFFFu);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(panel.m_extraPictures[k]->m_colour, 0xFFFFFFFFu) << k;
    // The pointer's bar alone is enough to keep the panel up; it hides once both are 0.
    g_ButtonLock = 0;
    g_ButtonBarShown = 1;
    panel.Refresh();
    EXPECT_EQ(panel.m_shown, 1);
    g_ButtonBarShown = 0;
    panel.Refresh();
    EXPECT_EQ(panel.m_shown, 0);
    EXPECT_EQ(panel.m_background.m_colour, 0u);
    // SetShown acts directly: the panel appears although neither the lock nor the bar asks for it.
    panel.SetShown(1);
    EXPECT_EQ(panel.m_extraPictures[4]->m_colour, 0xFFFFFFFFu);
}

TEST_F(ButtonPanelTest, ItemsTakeTheScriptRectanglesAndTheHideButtonRisesWithALockedWindow) {
    g_WindowY = 450;  // 150 high: the locked window rises by 20
    struct Case {
        int lock, barOffset;
    } cases[] = {{0, 0}, {1, 0}, {0, 150}, {1, 150}};
    // Panel order differs from script order: item 2 takes button 7 and item 5 takes button 4.
    constexpr int SCRIPT_BUTTON[9] = {1, 2, 7, 8, 5, 4, 3, 9, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << c.lock << " offset " << c.barOffset);
        g_ButtonLock = c.lock;
        g_ButtonBarOffsetY = c.barOffset;
        // A new panel for each case, without a refresh, shows that the constructor itself places
        // the items.
        WindowButtonPanel panel;
        for (int i = 0; i < 9; ++i) {
            const ButtonRect& r = g_WindowButtonRects[SCRIPT_BUTTON[i]];
            const MenuItem* item = panel.Item(i);
            EXPECT_EQ(item->x, r.x) << i;
            EXPECT_EQ(item->y, r.y + c.barOffset) << i;
            EXPECT_EQ(item->width, r.width) << i;
            EXPECT_EQ(item->height, r.height) << i;
        }
        const MenuItem* hide = panel.Item(9);
        EXPECT_EQ(hide->x, 776);
        // With the lock and an offset of 150 this is 480 + 150 - 20 = 610; without either it is
        // 480.
        EXPECT_EQ(hide->y, 480 + c.barOffset - (c.lock ? 20 : 0));
        EXPECT_EQ(hide->width, 24);
        EXPECT_EQ(hide->height, 20);
        // The strip lies at button 1's y.
        EXPECT_EQ(panel.m_background.m_header.x, 0);
        EXPECT_EQ(panel.m_background.m_header.y, 580 + c.barOffset);
        EXPECT_EQ(panel.m_backgroundWidth, 800);
        EXPECT_EQ(panel.m_backgroundHeight, 20);
    }
}

TEST_F(ButtonPanelTest, ChangedScriptRectanglesTakeEffectAtTheNextRefresh) {
    WindowButtonPanel panel;
    g_WindowButtonRects[8] = {300, 570, 40, 30};  // load, item 3
    // Still at button 8's old x of 480, since the panel took its copy when it was made.
    EXPECT_EQ(panel.Item(3)->x, 60 * 8);
    panel.Refresh();
    EXPECT_EQ(panel.Item(3)->x, 300);
    EXPECT_EQ(panel.Item(3)->y, 570);
    EXPECT_EQ(panel.Item(3)->width, 40);
    EXPECT_EQ(panel.m_extraPictures[3]->m_header.x, 300);
}

TEST_F(ButtonPanelTest, LockingChangesTheLockLookAtTheNextRefreshAndARewindGreysTheBacklogType) {
    WindowButtonPanel panel;
    EXPECT_EQ(TopLeftTexel(panel.m_extraPictures[0]->m_texture), SheetColour(0, 0));
    g_ButtonLock = 1;
    panel.Refresh();
    EXPECT_EQ(TopLeftTexel(panel.m_extraPictures[0]->m_texture), SheetColour(48, 0));
    EXPECT_EQ(TopLeftTexel(panel.Item(0)->Button()->m_pictures[0].m_texture), SheetColour(48, 20));
    const MenuItem* backlog = panel.Item(1);
    int x = backlog->x + 1, y = backlog->y + 1;
    EXPECT_EQ(panel.HitTest(x, y), 1);
    g_ReplayIndex = 5;
    panel.Refresh();
    EXPECT_EQ(panel.HitTest(x, y), -1);
    // Type 0 keeps column 176, and the rewind moves the resting look to the grey row at 40.
    EXPECT_EQ(TopLeftTexel(panel.m_extraPictures[1]->m_texture), SheetColour(176, 40));
    g_ReplayIndex = -2;
    panel.Refresh();
    EXPECT_EQ(panel.HitTest(x, y), 1);
    EXPECT_EQ(TopLeftTexel(panel.m_extraPictures[1]->m_texture), SheetColour(176, 0));
}

TEST_F(ButtonPanelTest, MovingPlacesTheStripAndTheRestingLooksButNotTheItems) {
    g_ButtonBarOffsetY = 10;
    WindowButtonPanel panel;
    // The strip takes both distances: x 7, and y 580 + 10 + 12 = 602. The resting looks follow
    // only in y, and the items stay at 590, the script's 580 plus the bar offset.
    panel.MoveTo(7, 12);
    EXPECT_EQ(panel.m_background.m_header.x, 7);
    EXPECT_EQ(panel.m_background.m_header.y, 580 + 10 + 12);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(panel.m_extraPictures[k]->m_header.x, panel.Item(k)->x) << k;
        EXPECT_EQ(panel.m_extraPictures[k]->m_header.y, 602) << k;
        EXPECT_EQ(panel.Item(k)->y, 590) << k;
    }
}

TEST_F(ButtonPanelTest, DamagedScriptRectanglesDoNotBreakThePanel) {
    // Button 1's y is already the largest int, so adding the bar offset of 150 has to stop at that
    // limit, as the check on item 0 expects.
    g_WindowButtonRects[1] = {INT32_MIN, INT32_MAX, INT32_MAX, -5};
    g_WindowButtonRects[4] = {-100000, INT32_MIN, 0, 0};
    g_ButtonBarOffsetY = 150;
    WindowButtonPanel panel;
    panel.Refresh();
    panel.MoveTo(0, 20);
    EXPECT_EQ(panel.Item(0)->y, INT32_MAX);
    EXPECT_EQ(panel.HitTest(10, 10), -1);
    // Drawing has no expected result here; the test only requires that it returns.
    panel.Draw(-1, 0);
}

TEST_F(ButtonPanelTest, ReleasingForTheHardwareCommandKeepsInputOutUntilTheRebuild) {
    // Both values are tried because release and rebuild must leave g_Busy as they found it,
    // whether 0 or 1.
    for (int busy : {0, 1}) {
        SCOPED_TRACE(busy);
        // Glyph targets other than the message text images, so that the release is seen to set
        // them back.
        uint8_t other[16] = {};
        g_SceneRenderer->SetGlyphTargets(other, other);
        g_Busy = busy;
        g_ClickInProgress = 0;
        g_InterpreterDisabled = 0;
        g_SceneRenderer->ReleaseDeviceResources();
        EXPECT_EQ(g_Busy, busy);
        EXPECT_EQ(g_ClickInProgress, 1);
        EXPECT_EQ(g_InterpreterDisabled, 1);
        EXPECT_EQ(g_SceneRenderer->m_glyphTargets[0], g_SceneRenderer->m_messageTextImages[0].get());
        EXPECT_EQ(g_SceneRenderer->m_glyphTargets[1], g_SceneRenderer->m_messageTextImages[1].get());
        g_SceneRenderer->RecreateDevice();
        EXPECT_EQ(g_Busy, busy);
        EXPECT_EQ(g_ClickInProgress, 0);
        EXPECT_EQ(g_InterpreterDisabled, 0);
    }
    g_Busy = 0;
}

TEST_F(ButtonPanelTest, TheDeviceRebuildMakesShowsAndKeepsThePanelInItsSlots) {
    MessageWindow& window = g_SceneRenderer->m_messageWindow;
    g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0] = 'B';
    // Without a panel, the one found after the rebuild must have been made by it.
    window.DeleteButtonPanel();
    ASSERT_EQ(window.m_buttonPanel, nullptr);
    // No panel yet: the rebuild makes one, shown because the pointer's bar is up.
    g_ButtonBarShown = 1;
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    WindowButtonPanel* panel = window.m_buttonPanel;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_shown, 1);
    EXPECT_NE(panel->m_background.m_texture, nullptr);
    // A panel in the current and previous slots is there again after a reset, with its pictures back.
    g_ButtonBarShown = 0;
    g_ButtonLock = 1;
    // Hidden by hand, so that the panel can be visible afterwards only because the rebuild looked
    // at the lock.
    panel->SetShown(0);
    g_SceneRenderer->m_currentScreen = panel;
    g_SceneRenderer->m_previousScreen = panel;
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(1), 0);
    // The address is the same, so the rebuild kept the object and the two slots did not go stale.
    EXPECT_EQ(window.m_buttonPanel, panel);
    EXPECT_EQ(g_SceneRenderer->m_currentScreen, panel);
    EXPECT_EQ(g_SceneRenderer->m_previousScreen, panel);
    EXPECT_EQ(panel->m_shown, 1);
    EXPECT_NE(panel->m_background.m_texture, nullptr);
    ExpectLooks(*panel, [] {
        int flags[SYSTEM_COMMAND_COUNT] = {};
        BuildCommandAvailability(flags);
        return ExpectedLooks(1, 0, 0, flags);
    }());
    // Neither the lock nor the bar: the rebuilt panel stays hidden.
    g_ButtonLock = 0;
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(0), 0);
    EXPECT_EQ(window.m_buttonPanel->m_shown, 0);
    g_SceneRenderer->m_currentScreen = g_SceneRenderer->m_previousScreen = nullptr;
}

}  // namespace
