/*
 * Keeps a window's menu as a tree of items and draws and runs it without the system's help,
 * sending the window the menu messages of Win32. MenuDefaultProc turns a click on the bar, a lone
 * Alt or F10 into TrackMenuBar, a nested message loop that feeds mouse and keys to handlers
 * sharing g_tracker. The handlers record a choice there, and the loop posts it as WM_COMMAND after
 * it has ended. Painting and hit testing compute their rectangles with the same layout functions,
 * so what is drawn is what can be clicked. ChooseMenuCommand and TranslateAccelerator issue
 * commands without opening a menu.
 */
#include "platform/menu.h"

#include <algorithm>
#include <memory>

#include "platform/font.h"
#include "platform/text.h"
#include "platform/window.h"

namespace plat {

struct MenuTag {
    struct Item {
        // 0 for separators and for the titles on the bar, so 0 is never found as a command.
        uint32_t id = 0;
        std::string text;
        std::string shortcut;
        // MF_GRAYED, MF_DISABLED and MF_CHECKED bits; 0 is an enabled, unchecked item.
        unsigned state = 0;
        // Owned by the item: Destroy and DeleteMenu free it together with the item. Null for a
        // plain command or a separator.
        HMENU sub = nullptr;
    };
    std::string title;
    std::vector<Item> items;
};

struct AccelTag {
    std::vector<Accel> entries;
};

namespace {

// The one menu in use, whatever window handle is passed. It is not owned here: SetMenu replaces it
// without freeing the old one.
HMENU g_windowMenu = nullptr;

// With MF_BYPOSITION, item is an index into this menu alone. Otherwise it is a command id,
// searched depth first through the submenus; an entry that has a submenu is not matched by its own
// id. owner receives the menu that holds the result. The pointer leads into that menu's vector, so
// adding or erasing items there makes it invalid.
MenuTag::Item* Find(HMENU menu, uint32_t item, unsigned flags, HMENU* owner) {
    if (!menu) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        return &menu->items[item];
    }
    for (auto& entry : menu->items) {
        if (entry.sub) {
            if (MenuTag::Item* found = Find(entry.sub, item, flags, owner)) return found;
        } else if (entry.id == item && entry.id != 0) {
            if (owner) *owner = menu;
            return &entry;
        }
    }
    return nullptr;
}

void Destroy(HMENU menu) {
    if (!menu) return;
    for (auto& item : menu->items) Destroy(item.sub);
    delete menu;
}

}  // namespace

HMENU CreateMenuBar(const std::vector<MenuDef>& menus) {
    HMENU bar = new MenuTag;
    for (const MenuDef& def : menus) {
        HMENU sub = new MenuTag;
        sub->title = def.title;
        for (const MenuItemDef& item : def.items) {
            // Null text or shortcut becomes an empty string, as std::string cannot be built from a
            // null pointer.
            sub->items.push_back(MenuTag::Item{item.id, item.text ? item.text : "", item.shortcut ? item.shortcut : "", 0,
                                               nullptr});
        }
        bar->items.push_back(MenuTag::Item{0, def.title, "", 0, sub});
    }
    return bar;
}

void DestroyMenu(HMENU menu) {
    // Forgets the menu before it is freed, so that painting, hit testing and the menu loop's check
    // of GetMenu do not meet a dead pointer.
    if (menu == g_windowMenu) g_windowMenu = nullptr;
    Destroy(menu);
}

void SetMenu(HWND, HMENU menu) { g_windowMenu = menu; }
HMENU GetMenu(HWND) { return g_windowMenu; }

HMENU GetSubMenu(HMENU menu, int position) {
    if (!menu || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
    return menu->items[position].sub;
}

// -1 tells a null menu from an empty one, which gives 0.
int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

bool DeleteMenu(HMENU menu, uint32_t item, unsigned flags) {
    HMENU owner = nullptr;
    MenuTag::Item* found = Find(menu, item, flags, &owner);
    if (!found) return false;
    // The submenu goes first, while found is still valid; the erase below moves the later items
    // over it. Positions shift too: to remove items 2 and 3 by position, delete position 2 twice.
    Destroy(found->sub);
    owner->items.erase(owner->items.begin() + (found - owner->items.data()));
    return true;
}

int EnableMenuItem(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    if (!found) return -1;
    int previous = static_cast<int>(found->state & (MF_GRAYED | MF_DISABLED));
    // Replaces both bits at once, so flags with neither of them enable the item. Other bits, such
    // as MF_BYPOSITION, are masked out and the check mark stays. The earlier bits are returned, or
    // -1 for an unknown item.
    found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

int CheckMenuItem(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    if (!found) return -1;
    int previous = static_cast<int>(found->state & MF_CHECKED);
    found->state = (found->state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

int GetMenuState(HMENU menu, uint32_t item, unsigned flags) {
    MenuTag::Item* found = Find(menu, item, flags, nullptr);
    return found ? static_cast<int>(found->state) : -1;
}

std::string GetMenuItemText(HMENU menu, uint32_t id) {
    MenuTag::Item* found = Find(menu, id, MF_BYCOMMAND, nullptr);
    return found ? found->text : std::string();
}


// Walks the bar itself instead of using Find, because a greyed title also blocks the items below
// it. The first item with the id decides, and id 0 is never available.
bool IsMenuCommandAvailable(HWND window, uint32_t id) {
    HMENU bar = GetMenu(window);
    if (!bar) return false;
    for (auto& top : bar->items) {
        if (!top.sub) continue;
        for (auto& item : top.sub->items) {
            if (item.id != id || id == 0) continue;
            return !(top.state & (MF_GRAYED | MF_DISABLED)) && !(item.state & (MF_GRAYED | MF_DISABLED));
        }
    }
    return false;
}

// Plays the messages of a menu pick in the order a real one gives, without opening the menu loop
// or changing g_tracker. An id that is in no menu sends nothing at all.
void ChooseMenuCommand(HWND window, uint32_t id) {
    HMENU bar = GetMenu(window);
    if (!bar) return;
    int position = -1;
    for (size_t i = 0; i < bar->items.size() && position < 0; ++i) {
        HMENU sub = bar->items[i].sub;
        if (!sub) continue;
        for (auto& item : sub->items)
            if (item.id == id && id != 0) position = static_cast<int>(i);
    }
    if (position < 0) return;
    // Read before the messages go out, so a handler that greys or enables items while the menu
    // opens does not change this pick.
    bool available = IsMenuCommandAvailable(window, id);
    SendMessage(window, WM_ENTERMENULOOP, 0, 0);
    SendMessage(window, WM_INITMENU, 0, 0);
    SendMessage(window, WM_INITMENUPOPUP, 0, position);
    SendMessage(window, WM_MENUSELECT, MakeWParam(static_cast<uint16_t>(id), 0), 0);
    SendMessage(window, WM_UNINITMENUPOPUP, 0, 0);
    SendMessage(window, WM_EXITMENULOOP, 0, 0);
    // Posted, not sent, so the command is handled from the queue, after the window has seen the
    // end of the menu loop.
    if (available) PostMessage(window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), 0), 0);
}

// ---- The drawn bar and its menu loop ----

namespace {

constexpr int kFontHeight = 12;
constexpr int kTitlePadding = 7;
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 7;
constexpr int kCheckColumn = 22;
constexpr int kShortcutGap = 24;
constexpr int kRightPadding = 16;

// State of the one menu loop. TrackMenuBar resets it at both ends, so the defaults here also mean
// "no menu open".
struct Tracker {
    bool running = false;
    // Borrowed from the window; the loop stops using it once GetMenu returns another menu.
    HMENU bar = nullptr;
    int open = -1;          // the bar's menu that has the focus
    bool popupShown = false;  // its drop-down is shown (a greyed menu shows none)
    int highlight = -1;     // index of the highlighted item of the drop-down
    // Command id to post after the loop; 0 means nothing was chosen.
    uint32_t chosen = 0;
    // Set by the handlers to finish the loop, which tests it before it takes the next message.
    bool end = false;
};
Tracker g_tracker;
void (*g_redrawHook)() = nullptr;
// Alt went down and no other key has been pressed since.
bool g_altAlone = false;

bool Greyed(unsigned state) { return (state & (MF_GRAYED | MF_DISABLED)) != 0; }

void Redraw() {
    if (g_redrawHook) g_redrawHook();
}

const char* FaceName() {
    // Converted once and kept, so the pointer returned stays valid.
    static const std::string face = Utf8ToCp932("ＭＳ ゴシック");
    return face.c_str();
}

// Walks the characters of a text as the rasteriser takes them (a byte, or a lead and a trail byte).
template <typename F>
void ForEachCode(const std::string& cp932, F f) {
    for (size_t i = 0; i < cp932.size();) {
        auto lead = static_cast<unsigned char>(cp932[i]);
        // A lead byte at the very end has no trail byte and is passed on as a single byte, which
        // keeps the read inside the string.
        if (IsLeadByte(lead) && i + 1 < cp932.size()) {
            f(lead * 256u + static_cast<unsigned char>(cp932[i + 1]), true);
            i += 2;
        } else {
            f(lead, false);
            i += 1;
        }
    }
}

// Adds up the advances of the characters. Without a font, or when an advance lies outside 1 to 47,
// a wide character counts 12 and a narrow one 6. Canvas::Text steps by the same rule for each
// character, so measured and drawn widths agree.
int TextWidth(const std::string& utf8) {
    if (utf8.empty()) return 0;
    GlyphRasteriser* raster = GetGlyphRasteriser();
    bool font = raster && raster->SelectFont(kFontHeight, 400, FaceName());
    int width = 0;
    ForEachCode(Utf8ToCp932(utf8), [&](unsigned code, bool wide) {
        GlyphMetrics metrics;
        if (font && raster->GetGlyphOutlineGray8(code, &metrics, nullptr, 0) != GDI_ERROR && metrics.cellIncX > 0 &&
            metrics.cellIncX < 4 * kFontHeight) {
            width += metrics.cellIncX;
        } else {
            width += wide ? kFontHeight : kFontHeight / 2;
        }
    });
    if (raster) raster->DeselectFont();
    return width;
}

// Mixes by a coverage of 0 to 64, the range of the rasteriser's grey bitmaps, and makes the result
// opaque. For a channel going from 0 to 255 at level 32: (0 * 32 + 255 * 32) / 64 = 127.
uint32_t Blend(uint32_t under, uint32_t colour, unsigned level) {
    if (level >= 64) return colour | 0xFF000000u;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        unsigned a = (under >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
        out |= ((a * (64 - level) + b * level) / 64) << shift;
    }
    return out;
}

struct Canvas {
    uint32_t* pixels;
    // stride counts pixels, not bytes, and may be larger than width.
    int width, height, stride;
    // Rows -originY .. height - 1 of the target map to pixels; the bar passes its rows with y from 0.
    void Fill(int x, int y, int w, int h, uint32_t colour) const {
        // Clips to the canvas. A rectangle that lies wholly outside ends up with its end before
        // its start, and the loops draw nothing.
        int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, width), y1 = std::min(y + h, height);
        for (int row = y0; row < y1; ++row)
            for (int col = x0; col < x1; ++col) pixels[static_cast<size_t>(row) * stride + col] = colour;
    }
    // Draws a text with its cell's top left at (x, y).
    void Text(int x, int y, const std::string& utf8, uint32_t colour) const {
        if (utf8.empty()) return;
        GlyphRasteriser* raster = GetGlyphRasteriser();
        if (!raster || !raster->SelectFont(kFontHeight, 400, FaceName())) {
            if (raster) raster->DeselectFont();
            return;
        }
        TextMetrics tm;
        raster->GetTextMetrics(&tm);
        std::vector<uint8_t> bitmap;
        ForEachCode(Utf8ToCp932(utf8), [&](unsigned code, bool wide) {
            GlyphMetrics m;
            // The call without a buffer returns the size needed; the call below fills the bitmap.
            uint32_t size = raster->GetGlyphOutlineGray8(code, &m, nullptr, 0);
            if (size == GDI_ERROR) {
                x += wide ? kFontHeight : kFontHeight / 2;
                return;
            }
            // A blank glyph such as a space has size 0: nothing is drawn, but x still advances
            // below.
            if (size > 0 && size < (1u << 20)) {
                bitmap.assign(size, 0);
                if (raster->GetGlyphOutlineGray8(code, &m, bitmap.data(), size) != GDI_ERROR) {
                    // Bitmap rows are padded to 4 bytes: a glyph 9 pixels wide takes 12 bytes a
                    // row.
                    size_t pitch = (static_cast<size_t>(m.blackBoxX) + 3) & ~size_t{3};
                    // originY is the height of the bitmap's top above the baseline. With y 4,
                    // ascent 10 and originY 8, the glyph starts at row 6.
                    int top = y + tm.ascent - m.originY;
                    // The test against size keeps the read inside the buffer even if the metrics
                    // claim more rows than were delivered.
                    for (uint32_t row = 0; row < m.blackBoxY && (row + 1) * pitch <= size; ++row) {
                        int py = top + static_cast<int>(row);
                        if (py < 0 || py >= height) continue;
                        for (uint32_t col = 0; col < m.blackBoxX; ++col) {
                            int px = x + m.originX + static_cast<int>(col);
                            uint8_t level = bitmap[row * pitch + col];
                            if (px < 0 || px >= width || level == 0) continue;
                            uint32_t& at = pixels[static_cast<size_t>(py) * stride + px];
                            at = Blend(at, colour, level);
                        }
                    }
                }
            }
            x += m.cellIncX > 0 && m.cellIncX < 4 * kFontHeight ? m.cellIncX : (wide ? kFontHeight : kFontHeight / 2);
        });
        raster->DeselectFont();
    }
};

// The bar's menus, left to right, in client coordinates.
std::vector<MenuRect> TitleRects(HMENU bar) {
    std::vector<MenuRect> rects;
    if (!bar) return rects;
    int x = 0;
    for (auto& top : bar->items) {
        int w = TextWidth(top.text) + 2 * kTitlePadding;
        // The bar lies above the client area, whose first row is 0, so its rows have negative y.
        rects.push_back(MenuRect{x, -MENU_BAR_HEIGHT, w, MENU_BAR_HEIGHT});
        x += w;
    }
    return rects;
}

// Left empty when there is no drop-down to lay out; Inside is then false for every point.
// Otherwise items runs parallel to the submenu's items, separators included.
struct PopupLayout {
    MenuRect frame;
    std::vector<MenuRect> items;
    int shortcutX = 0;
};

PopupLayout LayoutPopup(HMENU bar, int position) {
    PopupLayout layout;
    std::vector<MenuRect> titles = TitleRects(bar);
    if (position < 0 || position >= static_cast<int>(titles.size())) return layout;
    HMENU sub = bar->items[position].sub;
    if (!sub) return layout;
    // Starts at 2 for the top and bottom border lines: two items and a separator give 2 + 20 + 20
    // + 7 = 49.
    int text = 0, shortcut = 0, height = 2;
    for (auto& item : sub->items) {
        text = std::max(text, TextWidth(item.text));
        shortcut = std::max(shortcut, TextWidth(item.shortcut));
        height += item.id == 0 ? kSeparatorHeight : kItemHeight;
    }
    // With text 60 and shortcut 30 wide this is 2 + 22 + 60 + 24 + 30 + 16 = 154. Without
    // shortcuts the gap is left out as well.
    int width = 2 + kCheckColumn + text + (shortcut > 0 ? kShortcutGap + shortcut : 0) + kRightPadding;
    int clientWidth = 0, clientHeight = 0;
    GetClientSize(&clientWidth, &clientHeight);
    int x = titles[position].x;
    // A drop-down that would pass the right edge moves left, but not beyond 0; if it is wider than
    // the client area, its right part is clipped when drawn.
    if (x + width > clientWidth) x = std::max(0, clientWidth - width);
    layout.frame = MenuRect{x, 0, width, height};
    // All shortcuts share one left edge, set by the widest: for the 154 wide frame at x 0 it is
    // 154 - 16 - 30 = 108.
    layout.shortcutX = x + width - kRightPadding - shortcut;
    int y = 1;
    for (auto& item : sub->items) {
        int h = item.id == 0 ? kSeparatorHeight : kItemHeight;
        layout.items.push_back(MenuRect{x + 1, y, width - 2, h});
        y += h;
    }
    return layout;
}

// The right and bottom edges are outside, so a point on the border of two neighbours belongs to
// one of them only.
bool Inside(const MenuRect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

HMENU OpenSub() {
    Tracker& t = g_tracker;
    // open is -1 until the first menu opens, and a message handler may delete menus while the loop
    // runs, so the index is checked at each use.
    if (!t.bar || t.open < 0 || t.open >= static_cast<int>(t.bar->items.size())) return nullptr;
    return t.bar->items[t.open].sub;
}

void Select(HWND window, int index) {
    Tracker& t = g_tracker;
    HMENU sub = OpenSub();
    // Selecting the highlighted item again sends nothing, so mouse moves inside one item cause no
    // repeated messages.
    if (!sub || index == t.highlight) return;
    t.highlight = index;
    if (index >= 0) {
        auto& item = sub->items[index];
        // Travels in the high word of wParam, with the id in the low word; the item's greyed and
        // checked bits go along.
        uint16_t flags = static_cast<uint16_t>(MF_HILITE | (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)));
        SendMessage(window, WM_MENUSELECT, MakeWParam(static_cast<uint16_t>(item.id), flags),
                    reinterpret_cast<LPARAM>(sub));
    }
    Redraw();
}

void ClosePopup(HWND window) {
    Tracker& t = g_tracker;
    // Sent only for a drop-down that is shown, so each WM_INITMENUPOPUP is matched once. open is
    // kept: after Escape the title stays focused, and the Down key can open it again.
    if (t.popupShown) SendMessage(window, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(OpenSub()), 0);
    t.popupShown = false;
    t.highlight = -1;
}

void OpenMenu(HWND window, int position, bool highlightFirst) {
    Tracker& t = g_tracker;
    if (!t.bar || position < 0 || position >= static_cast<int>(t.bar->items.size())) return;
    if (position == t.open && t.popupShown) return;
    // The old drop-down is closed before the new one is announced, and while open still names the
    // old one, since ClosePopup reads its handle from there.
    ClosePopup(window);
    t.open = position;
    auto& top = t.bar->items[position];
    SendMessage(window, WM_MENUSELECT,
                MakeWParam(static_cast<uint16_t>(position),
                           static_cast<uint16_t>(MF_HILITE | MF_POPUP | (top.state & (MF_GRAYED | MF_DISABLED)))),
                reinterpret_cast<LPARAM>(t.bar));
    // A greyed title takes the focus and reports its selection, but shows no drop-down.
    if (top.sub && !Greyed(top.state)) {
        t.popupShown = true;
        // Comes before the first item is highlighted, so states that the handler sets here are
        // already in the flags Select sends.
        SendMessage(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(top.sub), position);
        if (highlightFirst) {
            for (size_t i = 0; i < top.sub->items.size(); ++i) {
                // Skips separators, not greyed items: those can be highlighted, and Choose refuses
                // them.
                if (top.sub->items[i].id != 0) {
                    Select(window, static_cast<int>(i));
                    break;
                }
            }
        }
    }
    Redraw();
}

// Moves the highlight by one item up or down, over the separators.
void Step(HWND window, int direction) {
    HMENU sub = OpenSub();
    if (!sub || !g_tracker.popupShown || sub->items.empty()) return;
    int count = static_cast<int>(sub->items.size());
    int index = g_tracker.highlight;
    // At most one full round, so a menu made only of separators ends the search with nothing
    // selected.
    for (int tries = 0; tries < count; ++tries) {
        // With no highlight yet, Down starts at the first item and Up at the last. Otherwise it
        // wraps: of 5 items, Up from 0 gives (0 - 1 + 5) % 5 = 4.
        index = index < 0 ? (direction > 0 ? 0 : count - 1) : (index + direction + count) % count;
        if (sub->items[index].id != 0) {
            Select(window, index);
            return;
        }
    }
}

// Only records the id and ends the loop; TrackMenuBar posts the command. An invalid index, a
// separator or a greyed item leaves the menu open.
void Choose(int index) {
    HMENU sub = OpenSub();
    if (!sub || !g_tracker.popupShown || index < 0 || index >= static_cast<int>(sub->items.size())) return;
    auto& item = sub->items[index];
    if (item.id == 0 || item.sub || Greyed(item.state)) return;  // a greyed item refuses the click
    g_tracker.chosen = item.id;
    g_tracker.end = true;
}

void HandleMouse(HWND window, const Msg& msg) {
    Tracker& t = g_tracker;
    // Client coordinates, with negative y on the bar, as MenuBarHitTest expects.
    int x = PointX(msg.lParam), y = PointY(msg.lParam);
    int title = MenuBarHitTest(window, x, y);
    // Laid out afresh for each message, so changed items, texts or client sizes are taken into
    // account.
    PopupLayout layout = t.popupShown ? LayoutPopup(t.bar, t.open) : PopupLayout{};
    bool inPopup = t.popupShown && Inside(layout.frame, x, y);
    int item = -1;
    for (size_t i = 0; inPopup && i < layout.items.size(); ++i)
        if (Inside(layout.items[i], x, y)) item = static_cast<int>(i);
    switch (msg.message) {
        case WM_MOUSEMOVE:
            // Once the loop runs, moving onto another title opens that menu without a click.
            // Leaving the drop-down keeps the last highlight.
            if (title >= 0 && title != t.open) OpenMenu(window, title, false);
            else if (inPopup && item >= 0 && OpenSub()->items[item].id != 0) Select(window, item);
            break;
        case WM_NCLBUTTONDOWN:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (title >= 0) {
                if (title == t.open) t.end = true;  // a click on the open menu's title closes it
                else OpenMenu(window, title, false);
            } else if (!inPopup) {
                t.end = true;
            }
            break;
        case WM_LBUTTONUP:
            // The choice falls on release, so pressing on a title, dragging down and letting go
            // picks an item. Letting go on the title itself leaves the menu open.
            if (inPopup) Choose(item);
            break;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (title < 0 && !inPopup) t.end = true;
            break;
        default:
            break;
    }
}

void HandleKey(HWND window, const Msg& msg) {
    Tracker& t = g_tracker;
    // Key-ups and characters also end up here and are dropped, so the window does not see them
    // while the menu is open.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
    int count = t.bar ? static_cast<int>(t.bar->items.size()) : 0;
    switch (static_cast<int>(msg.wParam)) {
        case VK_ESCAPE:
            // As in the menus this stands in for, Escape first closes the drop-down and leaves its title
            // focused on the bar; the next one ends the loop. So the key-up of an Escape that only
            // closed a drop-down is taken by the loop, and never reaches the window as a key of the game.
            if (t.popupShown) {
                ClosePopup(window);
                Redraw();
            } else {
                t.end = true;
            }
            break;
        case VK_MENU:
        case VK_F10:
            t.end = true;
            break;
        case VK_LEFT:
            // Wraps around the bar: with 3 menus, Left from the first gives (0 - 1 + 3) % 3 = 2.
            if (count > 0) OpenMenu(window, (t.open - 1 + count) % count, true);
            break;
        case VK_RIGHT:
            if (count > 0) OpenMenu(window, (t.open + 1) % count, true);
            break;
        case VK_UP:
            Step(window, -1);
            break;
        case VK_DOWN:
            // Without a drop-down, as after Escape, Down opens the focused menu instead of moving
            // the highlight.
            if (!t.popupShown) {
                int open = t.open;
                t.open = -1;
                OpenMenu(window, open, true);
            } else {
                Step(window, 1);
            }
            break;
        case VK_RETURN:
            // With no highlight the index is -1, which Choose ignores, so Enter then does nothing.
            Choose(t.highlight);
            break;
        default:
            break;
    }
}

// WM_NCLBUTTONDOWN lies outside the range of the client mouse messages and is named separately.
bool IsMouse(uint32_t message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_NCLBUTTONDOWN;
}
// Covers the contiguous range of key-down, key-up and character messages, with their system
// variants.
bool IsKey(uint32_t message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR; }

}  // namespace

int MenuBarHitTest(HWND window, int x, int y) {
    HMENU bar = GetMenu(window);
    // Tests y before measuring the titles, so points off the bar cost no text layout.
    if (!bar || y < -MENU_BAR_HEIGHT || y >= 0) return -1;
    std::vector<MenuRect> titles = TitleRects(bar);
    for (size_t i = 0; i < titles.size(); ++i)
        if (Inside(titles[i], x, y)) return static_cast<int>(i);
    return -1;
}

bool IsMenuLoopRunning() { return g_tracker.running; }
// -1 also while a title merely has the focus, greyed or after Escape.
int GetOpenMenuPosition() { return g_tracker.running && g_tracker.popupShown ? g_tracker.open : -1; }
int GetHighlightedMenuItem() { return g_tracker.running ? g_tracker.highlight : -1; }

bool GetOpenPopupRect(MenuRect* rect) {
    if (!g_tracker.running || !g_tracker.popupShown) return false;
    *rect = LayoutPopup(g_tracker.bar, g_tracker.open).frame;
    return true;
}

bool GetPopupItemRect(uint32_t id, MenuRect* rect) {
    HMENU sub = OpenSub();
    // Id 0 is refused because it would match the first separator.
    if (!g_tracker.running || !g_tracker.popupShown || !sub || id == 0) return false;
    PopupLayout layout = LayoutPopup(g_tracker.bar, g_tracker.open);
    for (size_t i = 0; i < sub->items.size() && i < layout.items.size(); ++i) {
        if (sub->items[i].id == id) {
            *rect = layout.items[i];
            return true;
        }
    }
    return false;
}

// Runs until the menu is closed and returns only then, while other messages go on being
// dispatched. It does nothing when a loop is already running, so handlers called from inside
// cannot nest a second one. From the keyboard the first item is highlighted at once.
void TrackMenuBar(HWND window, int position, bool fromKeyboard) {
    Tracker& t = g_tracker;
    HMENU bar = GetMenu(window);
    if (t.running || !bar || position < 0 || position >= static_cast<int>(bar->items.size())) return;
    t = Tracker{};
    t.running = true;
    t.bar = bar;
    SendMessage(window, WM_ENTERMENULOOP, 0, 0);
    SendMessage(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    OpenMenu(window, position, fromKeyboard);
    Msg msg;
    while (!t.end) {
        if (!GetMessage(&msg, 0, 0)) {
            // The quit message was meant for the loop outside, so it is posted again with its exit
            // code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Tested before a message is handled: the bar may have been freed by then, and the
        // handlers would read it.
        if (GetMenu(window) != bar) break;  // the menu went away (full screen)
        if (msg.message == WM_RUN_END) {
            // Put back into the queue for the loop outside, which gets it after this one has
            // ended.
            PostMessage(msg.window, msg.message, msg.wParam, msg.lParam);
            break;
        }
        if (IsMouse(msg.message)) {
            HandleMouse(window, msg);
        } else if (IsKey(msg.message)) {
            HandleKey(window, msg);
        } else {
            // Messages that are neither mouse nor key go to their windows as usual, so these keep
            // working while a menu is open.
            DispatchMessage(msg);
            if (msg.message == WM_ACTIVATE && LoWord(msg.wParam) == WA_INACTIVE) break;  // focus went away
        }
    }
    // ClosePopup reads the bar, which may be gone when the window no longer has it; then the
    // closing message is left out.
    if (GetMenu(window) == bar) ClosePopup(window);
    // Flags of 0xFFFF with a null menu are the Win32 sign that the menu was closed.
    SendMessage(window, WM_MENUSELECT, MakeWParam(0, 0xFFFF), 0);
    SendMessage(window, WM_EXITMENULOOP, 0, 0);
    // Copied before the reset clears it. The reset comes before the redraw, so the bar is painted
    // without a focused title, and the command is posted last.
    uint32_t chosen = t.chosen;
    t = Tracker{};
    Redraw();
    if (chosen) PostMessage(window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(chosen), 0), 0);
}

// True means the message was used up here. A click on the bar, a lone Alt or F10 does not return
// until the menu loop has ended.
bool MenuDefaultProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCLBUTTONDOWN: {
            if (wParam != HTMENU) return false;
            int title = MenuBarHitTest(window, PointX(lParam), PointY(lParam));
            if (title >= 0) TrackMenuBar(window, title, false);
            // A click on the bar beside the titles is used up too, without opening anything.
            return true;
        }
        case WM_SYSKEYDOWN:
            if (wParam == static_cast<WPARAM>(VK_MENU)) {
                // Bit 30 of lParam is set when the key was already down, so the repeats of a held
                // Alt do not set the flag again after another key has cleared it.
                if (!(lParam & (1 << 30))) g_altAlone = true;
                return true;
            }
            // A key pressed together with Alt cancels it, so letting go of Alt afterwards does not
            // open the menu.
            g_altAlone = false;
            if (wParam == static_cast<WPARAM>(VK_F10) && GetMenu(window)) {
                TrackMenuBar(window, 0, true);
                return true;
            }
            return false;
        case WM_SYSKEYUP:
            if (wParam == static_cast<WPARAM>(VK_MENU) && g_altAlone) {
                g_altAlone = false;
                if (GetMenu(window)) TrackMenuBar(window, 0, true);
                return true;
            }
            return false;
        case WM_KEYDOWN:
            g_altAlone = false;
            return false;
        default:
            return false;
    }
}

// Draws into a buffer of the bar alone, where row 0 is the bar's top. From the title rectangles
// only x and width are used, since their y is negative.
void PaintMenuBar(HWND window, uint32_t* argb, int width, int stride) {
    if (!argb || width <= 0) return;
    Canvas canvas{argb, width, MENU_BAR_HEIGHT, stride};
    canvas.Fill(0, 0, width, MENU_BAR_HEIGHT, MENU_BACK_COLOUR);
    HMENU bar = GetMenu(window);
    if (!bar) return;
    std::vector<MenuRect> titles = TitleRects(bar);
    int textTop = (MENU_BAR_HEIGHT - kFontHeight) / 2;
    for (size_t i = 0; i < titles.size(); ++i) {
        bool focus = g_tracker.running && g_tracker.bar == bar && g_tracker.open == static_cast<int>(i);
        uint32_t colour = Greyed(bar->items[i].state) ? MENU_GREY_COLOUR : MENU_TEXT_COLOUR;
        if (focus) {
            canvas.Fill(titles[i].x, 0, titles[i].width, MENU_BAR_HEIGHT, MENU_HIGHLIGHT_COLOUR);
            // A greyed title keeps its grey text on the highlight colour.
            if (colour == MENU_TEXT_COLOUR) colour = MENU_HIGHLIGHT_TEXT_COLOUR;
        }
        canvas.Text(titles[i].x + kTitlePadding, textTop, bar->items[i].text, colour);
    }
}

void PaintMenuPopup(uint32_t* client, int width, int height, int stride) {
    HMENU sub = OpenSub();
    if (!client || !g_tracker.running || !g_tracker.popupShown || !sub) return;
    PopupLayout layout = LayoutPopup(g_tracker.bar, g_tracker.open);
    Canvas canvas{client, width, height, stride};
    const MenuRect& f = layout.frame;
    // The whole frame is filled with the border colour and then all but its outermost pixels with
    // the background, which leaves a line one pixel wide.
    canvas.Fill(f.x, f.y, f.width, f.height, MENU_BORDER_COLOUR);
    canvas.Fill(f.x + 1, f.y + 1, f.width - 2, f.height - 2, MENU_BACK_COLOUR);
    for (size_t i = 0; i < sub->items.size() && i < layout.items.size(); ++i) {
        auto& item = sub->items[i];
        const MenuRect& r = layout.items[i];
        if (item.id == 0) {
            // A separator is 7 high, so the line falls on its row 3, the middle one.
            canvas.Fill(r.x + 4, r.y + r.height / 2, r.width - 8, 1, MENU_BORDER_COLOUR);
            continue;
        }
        uint32_t colour = Greyed(item.state) ? MENU_GREY_COLOUR : MENU_TEXT_COLOUR;
        if (static_cast<int>(i) == g_tracker.highlight) {
            canvas.Fill(r.x, r.y, r.width, r.height, MENU_HIGHLIGHT_COLOUR);
            if (colour == MENU_TEXT_COLOUR) colour = MENU_HIGHLIGHT_TEXT_COLOUR;
        }
        int textTop = r.y + (r.height - kFontHeight) / 2;
        if (item.state & MF_CHECKED) canvas.Text(r.x + 6, textTop, "✓", colour);
        canvas.Text(r.x + kCheckColumn, textTop, item.text, colour);
        canvas.Text(layout.shortcutX, textTop, item.shortcut, colour);
    }
}

// There is one hook; a new one replaces the old, and null turns redrawing off.
void SetMenuRedrawHook(void (*hook)()) { g_redrawHook = hook; }

// Only the bar is drawn again: the client area keeps what it shows, as on Windows.
void DrawMenuBar(HWND) {
    Redraw();
}

HACCEL CreateAcceleratorTable(const Accel* entries, int count) {
    HACCEL table = new AccelTag;
    // Copies the entries, so the caller's array need not outlive this call. The table belongs to
    // the caller until DestroyAcceleratorTable.
    table->entries.assign(entries, entries + count);
    return table;
}

void DestroyAcceleratorTable(HACCEL table) { delete table; }

bool TranslateAccelerator(HWND window, HACCEL table, const Msg& msg) {
    if (!table || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
    // Cleared here as well as in MenuDefaultProc, which may not see a key used up as an
    // accelerator; otherwise releasing Alt after Alt with such a key would open the menu.
    if (msg.wParam != static_cast<WPARAM>(VK_MENU)) g_altAlone = false;
    // A modifier counts when it was down at the key's message or is down now.
    auto down = [](int vk) { return GetKeyState(vk) < 0 || GetAsyncKeyState(vk) < 0; };
    bool shift = down(VK_SHIFT);
    bool control = down(VK_CONTROL);
    // Bit 29 of lParam is set when Alt was held at the key press.
    bool alt = down(VK_MENU) || (msg.lParam & (1 << 29));
    for (const Accel& entry : table->entries) {
        if (!(entry.flags & FVIRTKEY) || entry.key != msg.wParam) continue;
        // The modifiers must match exactly: an entry for Control and a key does not fire while
        // Shift is down too.
        if (((entry.flags & FSHIFT) != 0) != shift || ((entry.flags & FCONTROL) != 0) != control ||
            ((entry.flags & FALT) != 0) != alt) {
            continue;
        }
        HMENU bar = GetMenu(window);
        MenuTag::Item* item = Find(bar, entry.command, MF_BYCOMMAND, nullptr);
        // A greyed command uses up the key without running. A command that is in no menu has no
        // state to check and is sent.
        if (item && (item->state & (MF_GRAYED | MF_DISABLED))) return true;
        // The 1 in the high word marks an accelerator, where a menu choice has 0. It is sent, not
        // posted, so the command has been handled when this returns.
        SendMessage(window, WM_COMMAND, MakeWParam(entry.command, 1), 0);
        return true;
    }
    return false;
}

}  // namespace plat
