#include "screens/save_load_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "message/message_text.h"
#include "message/text_layer.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/image_cutting.h"
#include "render/image_header.h"
#include "render/save_thumbnail.h"
#include "render/scene_renderer.h"
#include "screens/message_box.h"
#include "screens/slot_comment_editor.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "script/save_files.h"
#include "shell/command_availability.h"
#include "shell/commands.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/utilities.h"

int g_SaveLoadSelectedSlot = 0;
int g_SelectionKept = 0;

namespace {

constexpr int GROUP_PAGES = 5;
constexpr uint32_t WHITE = 0x00FFFFFFu;
constexpr uint32_t RED = 0x000000FFu;  // COLORREF
constexpr uint32_t BLACK = 0x00000000u;
constexpr int SLOT_NUMBER_SIZE = 22;
constexpr int SLOT_TEXT_SIZE = 16;
constexpr int CELL_LABEL_SIZE = 10;
constexpr int HEAVY = 900;

// Columns of the parts sheet: the hover looks, the idle look of the current mode's button, the idle looks.
constexpr int PARTS_HOVER_X = 0;
constexpr int PARTS_CURRENT_X = 160;
constexpr int PARTS_IDLE_X = 320;
// The page indicator (84 x 24 a page) and the grid's empty-cell labels (72 x 14) in the parts sheet.
constexpr int INDICATOR_SOURCE_X = 480;
constexpr int INDICATOR_X = 688, INDICATOR_Y = 52, INDICATOR_W = 84, INDICATOR_H = 24;
constexpr int EMPTY_LABEL_SOURCE_X = 480, EMPTY_LABEL_SOURCE_Y = 144, EMPTY_LABEL_SELECTED_Y = 158;
constexpr int LABEL_W = 72, LABEL_H = 14;

// The buttons, counted from the first item after the slot areas (a thumbnail area and a text or label
// area for each position): those both styles have, then the list's page buttons and its close button, or
// the grid's close button.
enum {
    BUTTON_HELP = 0,
    BUTTON_TITLE = 1,
    BUTTON_QUIT = 2,
    BUTTON_SAVE = 3,
    BUTTON_LOAD = 4,
    BUTTON_QUICK_PAGE = 5,
    BUTTON_STYLE = 6,
    LIST_FIRST_PAGE = 7,
    LIST_PREVIOUS_PAGE = 8,
    LIST_NEXT_PAGE = 9,
    LIST_LAST_PAGE = 10,
    LIST_CLOSE = 11,
    GRID_CLOSE = 7,
};

// The first button's item of either screen.
constexpr int LIST_FIRST_BUTTON = 2 * SAVE_LOAD_LIST_SLOTS;
constexpr int GRID_FIRST_BUTTON = 2 * SAVE_LOAD_GRID_CELLS;
static_assert(LIST_FIRST_BUTTON + LIST_CLOSE + 1 == SAVE_LOAD_LIST_ITEMS);
static_assert(GRID_FIRST_BUTTON + GRID_CLOSE + 1 == SAVE_LOAD_GRID_ITEMS);

// The buttons of either screen: button (from the first button's item), rectangle and the row of their
// looks in the parts sheet.
struct ButtonPlace {
    int button;
    MenuItemRect rect;
    int sourceY;
};

constexpr ButtonPlace LIST_BUTTONS[] = {
    {BUTTON_HELP, {68, 16, 72, 24}, 0},           {BUTTON_TITLE, {160, 16, 124, 24}, 24},
    {BUTTON_QUIT, {304, 16, 136, 24}, 48},        {BUTTON_SAVE, {68, 52, 84, 24}, 72},
    {BUTTON_LOAD, {200, 52, 84, 24}, 96},         {BUTTON_QUICK_PAGE, {332, 52, 84, 24}, 120},
    {BUTTON_STYLE, {452, 52, 84, 24}, 168},       {LIST_FIRST_PAGE, {564, 52, 24, 24}, 192},
    {LIST_PREVIOUS_PAGE, {596, 52, 24, 24}, 216}, {LIST_NEXT_PAGE, {628, 52, 24, 24}, 240},
    {LIST_LAST_PAGE, {660, 52, 24, 24}, 264},     {LIST_CLOSE, {580, 16, 160, 24}, 288},
};

constexpr ButtonPlace GRID_BUTTONS[] = {
    {BUTTON_HELP, {68, 16, 72, 24}, 0},     {BUTTON_TITLE, {160, 16, 124, 24}, 24},
    {BUTTON_QUIT, {304, 16, 136, 24}, 48},  {BUTTON_SAVE, {68, 52, 84, 24}, 72},
    {BUTTON_LOAD, {212, 52, 84, 24}, 96},   {BUTTON_QUICK_PAGE, {356, 52, 84, 24}, 120},
    {BUTTON_STYLE, {456, 52, 84, 24}, 144}, {GRID_CLOSE, {580, 16, 160, 24}, 288},
};

int32_t g_PushButtonTypes[SAVE_LOAD_GRID_ITEMS];
MenuItemGroup g_OwnGroups[SAVE_LOAD_GRID_ITEMS];

// Every item is a push button in a group of its own.
void FillTypesAndGroups() {
    for (int i = 0; i < SAVE_LOAD_GRID_ITEMS; ++i) {
        g_PushButtonTypes[i] = ITEM_PUSH_BUTTON;
        g_OwnGroups[i] = {1, i};
    }
}

void PartsPath(char* path) {
    MakePicturePath(path, "SVLDB");
}

bool IsQuickPage() {
    return g_SaveLoadPage == SAVE_LOAD_QUICK_PAGE;
}

bool IsUsed(int entry) {
    return entry >= 0 && entry < SAVE_GROUP_SLOTS && g_SlotSummaries[entry].inUse != -1;
}

bool IsPageUsed(int page) {
    return page >= 0 && page < GROUP_PAGES && g_PageFirstUsed[page] != 0;
}

int FirstUsedPage() {
    for (int p = 0; p < GROUP_PAGES; ++p)
        if (IsPageUsed(p)) return p;
    return -1;
}

int LastUsedPage() {
    for (int p = GROUP_PAGES - 1; p >= 0; --p)
        if (IsPageUsed(p)) return p;
    return -1;
}

int GroupFirstSlot() {
    return std::clamp(g_SlotGroup, 0, SAVE_SLOT_COUNT / SAVE_GROUP_SLOTS - 1) * SAVE_GROUP_SLOTS;
}

void PostCommandMessage(unsigned id) {
    plat::PostMessage(g_MainWindow, plat::WM_COMMAND, id, 0);
}

bool IsAltHeld() {
    return plat::GetAsyncKeyState(plat::VK_MENU) < 0;
}

// The cursor's position in client coordinates.
void CursorClientPosition(int* x, int* y) {
    plat::GetCursorPos(x, y);
    plat::ScreenToClient(x, y);
}

// Reads the page that the screen moves to: the quick-save list or a page of the group.
void ReadPage(int saving, int page, int perPage) {
    if (page == SAVE_LOAD_QUICK_PAGE) {
        // Entries the list does not fill (or all of them, when the file went away) are empty.
        std::memset(g_SlotSummaries, 0, sizeof g_SlotSummaries);
        for (SlotSummary& entry : g_SlotSummaries) entry.inUse = -1;
        g_SaveLoadFirstSlot = QUICK_SAVE_PAGE;
        ReadQuickSaveList(g_SlotSummaries);
    } else {
        OpenSaveFile(saving, GroupFirstSlot() + page * perPage);
    }
}

// The 24-bit thumbnail block of a used entry of the page, or null.
const uint8_t* ReadThumbnail(int entry) {
    if (g_SaveLoadFirstSlot == QUICK_SAVE_PAGE) {
        uint8_t* block = GetSaveThumbnail();
        if (!block || entry >= QUICK_SAVE_COUNT) return nullptr;
        ReadQuickSaveThumbnail(entry, block);
        return block;
    }
    int slot = g_SaveLoadFirstSlot + entry;
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) return nullptr;
    return ReadSaveSlotThumbnail(slot);
}

// Copies a fixed-size text field of a summary (which came from a file) so that it ends within the field.
template <size_t N>
void CopyField(char* out, const char (&field)[N]) {
    size_t length = strnlen(field, N - 1);
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// Uploads what the slot drawing put into the canvas images; the glyphs go to the message images again.
void UploadCanvas() {
    if (!g_TextCanvas || !g_SceneRenderer) return;
    g_TextCanvas->DrawString("", 0, 0, 0);
    g_SceneRenderer->ResetGlyphTargets();
}

// Puts the renderer's text style back when the slot drawing is done with it.
class TextStyleKeeper {
  public:
    explicit TextStyleKeeper(SceneRenderer* renderer) : m_renderer(renderer) {
        m_renderer->GetTextStyle(&m_style);
    }
    ~TextStyleKeeper() {
        m_renderer->SetTextStyle(m_style.face, m_style.size, m_style.weight, m_style.colour,
                                 m_style.shadowColour);
    }
    TextStyleKeeper(const TextStyleKeeper&) = delete;
    TextStyleKeeper& operator=(const TextStyleKeeper&) = delete;

  private:
    SceneRenderer* m_renderer;
    TextRun m_style{};
};

// A slot as the list shows it at position p (0-9; -1 the grid's detail panel), for entry e of the
// summaries: its number, the large thumbnail view, the date line and the comment.
void DrawSlot(int p, int e, bool red, bool selected) {
    TextLayer* canvas = g_TextCanvas;
    SceneRenderer* r = g_SceneRenderer;
    if (!canvas || !r || e < 0 || e >= SAVE_GROUP_SLOTS) return;
    TextStyleKeeper keeper(r);
    int x = 20, y = 440, height = 152;
    if (p >= 0) {
        x = (p / 5) * 380 + 20;
        y = (p % 5) * 96 + 81;
        height = 96;
    }
    canvas->ClearRows(x, y, 380, height);
    const uint32_t colour = red ? RED : WHITE;
    r->SetTextStyle(0, SLOT_NUMBER_SIZE, HEAVY, colour, BLACK);
    char number[16];
    std::snprintf(number, sizeof number, "%d", SlotNumberShown(e));
    canvas->DrawString(number, x + 2, y + 2, -1);

    const SlotSummary& entry = g_SlotSummaries[e];
    if (entry.inUse != -1) {
        if (const uint8_t* thumbnail = ReadThumbnail(e)) {
            size_t bytes = static_cast<size_t>(canvas->m_width) * canvas->m_height * 4;
            CopyRowsBottomUp(canvas->m_textImage.get() + DDS_HEADER_SIZE, canvas->m_width, x + 2, y + 2,
                             THUMBNAIL_WIDTH, 90, thumbnail, THUMBNAIL_LARGE_VIEW_OFFSET, bytes);
        }
    }
    char text[192];
    FormatSlotText(entry, text, sizeof text);
    const int savedFontSize = g_FontSize;
    g_FontSize = SLOT_TEXT_SIZE;
    r->SetTextStyle(0, SLOT_TEXT_SIZE, HEAVY, colour, BLACK);
    canvas->DrawString(text, x + 125, y + 12, -1);
    char comment[sizeof g_SlotTitle];
    CopyField(comment, entry.title);
    if (comment[0] == '\0' && selected) CopyField(comment, g_SlotTitle);
    canvas->DrawString(comment, x + 133, y + 32, -1);
    g_FontSize = savedFontSize;
}

// A grid cell: its small thumbnail view and label, or the empty label; the selected one also fills the
// detail panel.
void DrawCell(int a, bool selected) {
    TextLayer* canvas = g_TextCanvas;
    SceneRenderer* r = g_SceneRenderer;
    if (!canvas || !r || a < 0 || a >= SAVE_LOAD_GRID_CELLS) return;
    TextStyleKeeper keeper(r);
    const int x = 22 + 76 * (a % 10), y = 82 + 72 * (a / 10);
    canvas->ClearRows(x, y, 76, 72);
    const uint32_t colour = selected ? RED : WHITE;
    r->SetTextStyle(0, g_FontSize, HEAVY, colour, BLACK);
    const SlotSummary& entry = g_SlotSummaries[a];
    if (entry.inUse != -1) {
        if (const uint8_t* thumbnail = ReadThumbnail(a)) {
            // The block is bytes; its pixels are taken as words from an aligned copy.
            static uint32_t pixels[THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT];
            std::memcpy(pixels, thumbnail, sizeof pixels);
            canvas->BlitPixels(pixels, x, y, LABEL_W, 54, 0, 90, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, 1);
        }
        char label[64];
        FormatCellLabel(SlotNumberShown(a), entry, label, sizeof label);
        const int savedFontSize = g_FontSize;
        g_FontSize = CELL_LABEL_SIZE;
        r->SetTextStyle(0, CELL_LABEL_SIZE, HEAVY, colour, BLACK);
        canvas->DrawString(label, x, y + 54, -1);
        g_FontSize = savedFontSize;
    } else if (!(IsQuickPage() && a >= QUICK_SAVE_COUNT)) {
        char parts[260];
        PartsPath(parts);
        const int values[7] = {x,
                               y + 54,
                               LABEL_W,
                               LABEL_H,
                               EMPTY_LABEL_SOURCE_X,
                               selected ? EMPTY_LABEL_SELECTED_Y : EMPTY_LABEL_SOURCE_Y,
                               1};
        DrawImageIntoTextLayer(r, parts, values);
    }
    if (selected) DrawSlot(-1, a, false, true);
}

void DrawPageIndicator() {
    TextLayer* canvas = g_TextCanvas;
    SceneRenderer* r = g_SceneRenderer;
    if (!canvas || !r) return;
    canvas->ClearRows(INDICATOR_X, INDICATOR_Y, INDICATOR_W, INDICATOR_H);
    char parts[260];
    PartsPath(parts);
    const int page = std::clamp(g_SaveLoadPage, 0, SAVE_LOAD_QUICK_PAGE);
    const int values[7] = {
        INDICATOR_X, INDICATOR_Y, INDICATOR_W, INDICATOR_H, INDICATOR_SOURCE_X, INDICATOR_H * page, 1};
    DrawImageIntoTextLayer(r, parts, values);
}

// The item rectangles and hover sources of one screen's buttons (the first at item `first`); a button
// that does not exist gets a zero rectangle and no look.
template <size_t N>
void FillButtons(const ButtonPlace (&buttons)[N], int first, const bool* exists, MenuItemRect* rects,
                 MenuItemSources* sources) {
    for (size_t k = 0; k < N; ++k) {
        const ButtonPlace& b = buttons[k];
        const int item = first + b.button;
        if (exists[k]) {
            rects[item] = b.rect;
            sources[item] = {PARTS_HOVER_X, b.sourceY, b.rect.w, b.rect.h, 0, 0, 0, 0};
        } else {
            rects[item] = {};
            sources[item] = {};
        }
    }
}

// The idle looks laid on the background: one piece per existing button, the current mode's from the
// middle column.
template <size_t N>
void LayIdlePieces(MenuScreen& screen, const ButtonPlace (&buttons)[N], const bool* exists,
                   int currentButton) {
    int32_t records[N * 6];
    int count = 0;
    for (size_t k = 0; k < N; ++k) {
        if (!exists[k]) continue;
        const ButtonPlace& b = buttons[k];
        int32_t* record = records + 6 * count++;
        record[0] = b.rect.x;
        record[1] = b.rect.y;
        record[2] = b.rect.w;
        record[3] = b.rect.h;
        record[4] = b.button == currentButton ? PARTS_CURRENT_X : PARTS_IDLE_X;
        record[5] = b.sourceY;
    }
    char parts[260];
    PartsPath(parts);
    screen.BlitOntoBackground(parts, records, count);
}

// The items of a screen whose slot areas (the thumbnail areas, then the text or label areas, `slots` of
// each) are in rects already: the buttons that exist, the background (width x height), the idle looks,
// and the slot areas taking the pointer; the save button is disabled where saving is not permitted.
template <size_t N>
void BuildScreenItems(SaveLoadScreen& screen, int slots, const ButtonPlace (&buttons)[N],
                      const char* background, int width, int height, int items, MenuItemRect* rects,
                      MenuItemSources* sources) {
    const int first = 2 * slots;
    bool exists[N];
    for (size_t k = 0; k < N; ++k) {
        const int button = buttons[k].button;
        exists[k] = (button != BUTTON_SAVE || screen.m_hasSaveButton) &&
                    (button != BUTTON_LOAD || screen.m_hasLoadButton) &&
                    (button != BUTTON_QUICK_PAGE || screen.m_hasQuickPageButton);
    }
    FillButtons(buttons, first, exists, rects, sources);

    char path[260];
    MakePicturePath(path, background);
    screen.LoadBackground(path, 0, 0, width, height, 0, 0);
    LayIdlePieces(screen, buttons, exists, screen.m_saving ? BUTTON_SAVE : BUTTON_LOAD);
    PartsPath(path);
    screen.BuildItems(path, items, rects, sources, g_PushButtonTypes, g_OwnGroups, items);
    // The slot areas have no look of their own but take the pointer.
    for (int i = 0; i < first; ++i) screen.SetItemEnabled(i, 1);
    if (!g_SavePermitted) {
        screen.SetItemValue(first + BUTTON_SAVE, -1);
        screen.SetItemEnabled(first + BUTTON_SAVE, 0);
    }
}

// What the overwrite question answers (only asked for a used slot on the save screen).
bool OverwriteConfirmed(int position, bool questionOnlyNo) {
    if (!IsUsed(position)) return true;
    int answer = ShowGameMessageBox(plat::Sjis("上書きセーブします。\n\tよろしいですか？"), g_GameTitle,
                                    plat::MB_YESNO);
    RedrawScreen();
    return questionOnlyNo ? answer != plat::IDNO : answer == plat::IDYES;
}

// Writes the slot through CloseSaveScreen; the screen stays open.
void SaveIntoSlot(int position) {
    g_ScreenResult = static_cast<uint8_t>(position);
    g_Busy = 1;
    CloseSaveScreen();
}

// Hands the slot to CloseLoadScreen, which deletes the screen and loads the slot.
void LoadSlot(int position) {
    g_ScreenResult = static_cast<uint8_t>(position);
    g_Busy = 1;
    g_IgnoreNextButtonUp = 1;
    CloseLoadScreen();
}

// g_LastSlot for a slot of the group chosen with the save or load button.
void RememberLastSlot(int position, int perPage) {
    if (!IsQuickPage()) g_LastSlot = std::clamp(g_SaveLoadPage * perPage + position, 0, SAVE_GROUP_SLOTS - 1);
}

// The switch to loading from the save screen: the page shown when it has a used slot, else the nearest
// one (back, then forward), else the quick-save list. False when there is nothing to load.
bool PrepareLoading(int pages, int perPage) {
    int page = g_SaveLoadPage;
    int found = -1;
    if (page >= 0 && page < pages && IsPageUsed(page)) {
        found = page;
    } else {
        int start = std::min(page, pages);
        for (int q = start - 1; q >= 0 && found < 0; --q)
            if (IsPageUsed(q)) found = q;
        for (int q = start + 1; q < pages && found < 0; ++q)
            if (IsPageUsed(q)) found = q;
        if (found >= 0) {
            OpenSaveFile(0, GroupFirstSlot() + found * perPage);
            g_SaveLoadPage = found;
        }
    }
    if (found < 0) {
        if (!g_QuickSaveExists) return false;
        ReadPage(0, SAVE_LOAD_QUICK_PAGE, perPage);
        g_SaveLoadPage = SAVE_LOAD_QUICK_PAGE;
    }
    g_ScreenMode = 1;
    return true;
}

template <typename Screen>
Screen* OpenScreen() {
    MenuScreen* screen = g_SaveLoadDisplayMode ? g_SaveLoadGridScreen : g_SaveLoadListScreen;
    return dynamic_cast<Screen*>(screen);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Texts and rules.

void FormatSlotText(const SlotSummary& entry, char* out, size_t size) {
    if (!out || size == 0) return;
    if (entry.inUse == -1) {
        std::snprintf(out, size, "%-13s--/-- --:--", "");
        return;
    }
    char caption[sizeof entry.caption];
    CopyField(caption, entry.caption);
    std::snprintf(out, size, "%-12s %2d/%2d %02d:%02d", caption, entry.month, entry.day, entry.hour,
                  entry.minute);
}

void FormatCellLabel(int slotNumber, const SlotSummary& entry, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%03d %02d/%02d/%02d", slotNumber, entry.year % 2000, entry.month, entry.day);
}

int SlotNumberShown(int position) {
    return g_SaveLoadFirstSlot + position + 1;
}

int SaveLoadPageTarget(int saving, int page, SaveLoadPageMove move) {
    const bool quick = page == SAVE_LOAD_QUICK_PAGE;
    if (saving) {
        switch (move) {
            case PAGE_FIRST:
                return 0;
            case PAGE_LAST:
                return GROUP_PAGES - 1;
            case PAGE_PREVIOUS:
                return quick ? GROUP_PAGES - 1
                             : (std::clamp(page, 0, GROUP_PAGES - 1) + GROUP_PAGES - 1) % GROUP_PAGES;
            case PAGE_NEXT:
                return quick ? 0 : (std::clamp(page, 0, GROUP_PAGES - 1) + 1) % GROUP_PAGES;
        }
        return -1;
    }
    const int first = FirstUsedPage(), last = LastUsedPage();
    if (first < 0) return -1;
    const int elsewhere = g_QuickSaveExists ? SAVE_LOAD_QUICK_PAGE : -1;
    if (quick) return move == PAGE_FIRST || move == PAGE_NEXT ? first : last;
    switch (move) {
        case PAGE_FIRST:
            return first == page ? elsewhere : first;
        case PAGE_LAST:
            return last == page ? elsewhere : last;
        case PAGE_PREVIOUS:
            for (int q = page - 1; q >= 0; --q)
                if (IsPageUsed(q)) return q;
            return g_QuickSaveExists ? SAVE_LOAD_QUICK_PAGE : last;
        case PAGE_NEXT:
            for (int q = page + 1; q < GROUP_PAGES; ++q)
                if (IsPageUsed(q)) return q;
            return g_QuickSaveExists ? SAVE_LOAD_QUICK_PAGE : first;
    }
    return -1;
}

int QuickPageTarget(int page, int pages) {
    if (!g_QuickSaveExists) return -1;
    if (page != SAVE_LOAD_QUICK_PAGE) return SAVE_LOAD_QUICK_PAGE;
    for (int p = 0; p < pages && p < GROUP_PAGES; ++p)
        if (IsPageUsed(p)) return p;
    return -1;
}

namespace {

// Steps from the position by `step` within `count` positions (wrapping) until a used one on the load
// screen; the position itself when none is used.
int StepToUsed(int saving, int position, int count, int step, bool keepStepping) {
    int p = position;
    for (int n = 0; n < count; ++n) {
        p = ((p + step) % count + count) % count;
        if (saving || IsUsed(p)) return p;
        if (!keepStepping) return position;
    }
    return position;
}

}  // namespace

int ListKeyTarget(int saving, int position, int key) {
    const int p = std::clamp(position, 0, SAVE_LOAD_LIST_SLOTS - 1);
    switch (key) {
        case plat::VK_UP:
            return StepToUsed(saving, p, SAVE_LOAD_LIST_SLOTS, -1, true);
        case plat::VK_DOWN:
            return StepToUsed(saving, p, SAVE_LOAD_LIST_SLOTS, 1, true);
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            return StepToUsed(saving, p, SAVE_LOAD_LIST_SLOTS, key == plat::VK_LEFT ? -5 : 5, false);
        default:
            return position;
    }
}

int GridKeyTarget(int saving, int position, int key) {
    const int p = std::clamp(position, 0, SAVE_LOAD_GRID_CELLS - 1);
    switch (key) {
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            return StepToUsed(saving, p, SAVE_LOAD_GRID_CELLS, key == plat::VK_LEFT ? -1 : 1, true);
        case plat::VK_UP:
        case plat::VK_DOWN:
            // Up and down stay in the column: 0-9 go to 40-49 and back.
            return StepToUsed(saving, p, SAVE_LOAD_GRID_CELLS, key == plat::VK_UP ? -10 : 10, true);
        default:
            return position;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Both styles.

SaveLoadScreen::SaveLoadScreen(int slots, int pages, int (*keyTarget)(int saving, int position, int key))
    : m_slots(slots), m_pages(pages), m_keyTarget(keyTarget) {}

SaveLoadScreen::~SaveLoadScreen() {
    if (g_TextCanvas) g_TextCanvas->Clear();
}

void SaveLoadScreen::Open(int saving) {
    FillTypesAndGroups();
    DecideButtons(saving);
    if (g_TextCanvas) {
        g_TextCanvas->Clear();
        g_TextCanvas->SetShown(1);
    }
    Build();
    DrawPage();
    if (g_TextCanvas) g_TextCanvas->SetShown(1);
    SetVisible(1);
    EnableMenuBar(0);
}

void SaveLoadScreen::CancelComment() {
    m_commentSlot = -1;
    std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
}

void SaveLoadScreen::DecideButtons(int saving) {
    m_saving = saving ? 1 : 0;
    g_SaveLoadMode = m_saving;
    m_hasQuickPageButton = !m_saving && g_QuickSaveExists;
    m_hasLoadButton = !m_saving || (g_LoadPermitted && ProbeSaveFiles() >= 0);
    m_hasSaveButton = m_saving || g_SavePermitted;
}

void SaveLoadScreen::ChooseSelection() {
    int selection = g_SelectionKept;
    if (selection < 0 || selection >= m_slots) selection = 0;
    if (!m_saving && !IsUsed(selection)) {
        if (IsQuickPage()) {
            for (int i = QUICK_SAVE_COUNT - 1; i >= 0; --i) {
                if (IsUsed(i)) {
                    selection = i;
                    break;
                }
            }
        } else {
            int page = m_pages > 1 ? g_SaveLoadPage : 0;
            int first = IsPageUsed(page) ? g_PageFirstUsed[page] - 1 : -1;
            if (first >= 0 && first < m_slots) selection = first;
        }
    }
    g_SaveLoadSelectedSlot = selection;
}

void SaveLoadScreen::RefreshHover() {
    int x = 0, y = 0;
    CursorClientPosition(&x, &y);
    m_currentItem = -1;
    OnMouseMove(0, x, y);
}

void SaveLoadScreen::DrawPage() {
    if (m_pages > 1) DrawPageIndicator();
    ChooseSelection();
    for (int p = 0; p < m_slots; ++p) DrawEntry(p, p == g_SaveLoadSelectedSlot);
    UploadCanvas();
}

void SaveLoadScreen::Rebuild() {
    Build();
    g_SelectionKept = g_SaveLoadSelectedSlot;
    DrawPage();
    if (g_TextCanvas) g_TextCanvas->SetShown(1);
    SetVisible(1);
}

void SaveLoadScreen::GoToPage(int page) {
    if (page < 0 || page > SAVE_LOAD_QUICK_PAGE || page == g_SaveLoadPage) return;
    ReadPage(m_saving, page, m_slots);
    g_SaveLoadPage = page;
    DrawPage();
    RedrawScreen();
    RefreshHover();
}

void SaveLoadScreen::Select(int position) {
    if (position < 0 || position >= m_slots || position == g_SaveLoadSelectedSlot) return;
    if (!m_saving && !IsUsed(position)) return;
    const int old = g_SaveLoadSelectedSlot;
    g_SaveLoadSelectedSlot = position;
    if (old >= 0 && old < m_slots) DrawEntry(old, false);
    DrawEntry(position, true);
    UploadCanvas();
    RedrawScreen();
}

bool SaveLoadScreen::Activate(int position, bool questionOnlyNo) {
    if (position < 0 || position >= m_slots) return false;
    if (!m_saving) {
        if (!IsUsed(position)) return false;
        LoadSlot(position);  // the screen is gone now
        return true;
    }
    if (!OverwriteConfirmed(position, questionOnlyNo)) return false;
    SaveIntoSlot(position);
    const int old = g_SaveLoadSelectedSlot;
    g_SaveLoadSelectedSlot = position;
    if (old != position && old >= 0 && old < m_slots) DrawEntry(old, false);
    DrawEntry(position, true);
    UploadCanvas();
    RedrawScreen();
    if (g_ScreenResult != SCREEN_CLOSED) g_Busy = 0;
    return true;
}

void SaveLoadScreen::SaveWithComment() {
    const int position = m_commentSlot;
    m_commentSlot = -1;
    if (m_saving && position >= 0) Activate(position, false);
    std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
}

int SaveLoadScreen::SaveButton() {
    if (m_saving) {
        const int position = g_SaveLoadSelectedSlot;
        if (Activate(position, true)) RememberLastSlot(position, m_slots);
        return 0;
    }
    if (!g_SavePermitted) return 0;
    if (IsQuickPage()) {
        OpenSaveFile(1, GroupFirstSlot());
        g_SaveLoadPage = 0;
    }
    g_ScreenMode = 16;
    return -2;
}

int SaveLoadScreen::LoadButton() {
    if (!m_saving) {
        const int position = g_SaveLoadSelectedSlot;
        if (!IsUsed(position)) return 0;
        RememberLastSlot(position, m_slots);
        LoadSlot(position);  // the screen is gone now
        return 0;
    }
    if (!g_LoadPermitted) return 0;
    return PrepareLoading(m_pages, m_slots) ? -2 : 0;
}

int SaveLoadScreen::ItemClicked(int item) {
    if (item < 0) return 0;
    if (item < 2 * m_slots) {
        const int position = item % m_slots;
        Select(position);
        // On the save screen a text area of the list, or a label strip of the grid, opens the comment
        // editor over the slot's comment field (the grid's over the detail panel).
        if (m_saving && item >= m_slots && !g_SlotCommentEditor) {
            m_commentSlot = position;
            g_SlotCommentEditor =
                new SlotCommentEditor(m_slots == SAVE_LOAD_LIST_SLOTS ? position : -1, position);
        }
        return 0;
    }
    switch (item - 2 * m_slots) {
        case BUTTON_HELP:
            PostCommandMessage(IDM_HELP);
            return 0;
        case BUTTON_TITLE:
            return -3;
        case BUTTON_QUIT:
            PostCommandMessage(IDM_EXIT);
            return 0;
        case BUTTON_SAVE:
            return SaveButton();
        case BUTTON_LOAD:
            return LoadButton();
        case BUTTON_QUICK_PAGE:
            GoToPage(QuickPageTarget(g_SaveLoadPage, m_pages));
            return 0;
        case BUTTON_STYLE:
            return -1;
        default:
            return 0;
    }
}

void SaveLoadScreen::OnDoubleClick() {
    int x = 0, y = 0;
    CursorClientPosition(&x, &y);
    const int item = OnMouseUpButtonsOnly(x, y);
    if (item >= 0 && item < m_slots) {
        Activate(item, false);
    } else if (item >= m_slots && item < 2 * m_slots && !m_saving) {
        Activate(item - m_slots, false);
    }
}

void SaveLoadScreen::OnKey(int key) {
    switch (key) {
        case plat::VK_TAB:
            return;
        case plat::VK_RETURN:
        case plat::VK_SPACE:
            if (key == plat::VK_RETURN && IsAltHeld()) return;
            if (g_SwallowClick != 1) PostSyntheticClick();
            return;
        case plat::VK_ESCAPE:
            PostCommandMessage(IDM_EXIT);
            return;
        case plat::VK_PRIOR:
        case plat::VK_NEXT:
            if (m_pages > 1)
                GoToPage(SaveLoadPageTarget(m_saving, g_SaveLoadPage,
                                            key == plat::VK_PRIOR ? PAGE_PREVIOUS : PAGE_NEXT));
            return;
        case plat::VK_UP:
        case plat::VK_DOWN:
        case plat::VK_LEFT:
        case plat::VK_RIGHT:
            Select(m_keyTarget(m_saving, g_SaveLoadSelectedSlot, key));
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The list screen.

SaveLoadListScreen::SaveLoadListScreen(int saving)
    : SaveLoadScreen(SAVE_LOAD_LIST_SLOTS, GROUP_PAGES, ListKeyTarget) {
    Open(saving);
}

SaveLoadListScreen::~SaveLoadListScreen() = default;

void SaveLoadListScreen::Build() {
    for (int i = 0; i < 20; ++i) {
        const int k = i % 5;
        if (i < 5) {
            m_rects[i] = {22, 84 + 96 * k, 120, 96};
        } else if (i < 10) {
            m_rects[i] = {402, 84 + 96 * k, 120, 96};
        } else if (i < 15) {
            m_rects[i] = {146, 84 + 96 * k, 260, 96};
        } else {
            m_rects[i] = {526, 84 + 96 * k, 260, 96};
        }
        m_sources[i] = {};
    }
    BuildScreenItems(*this, SAVE_LOAD_LIST_SLOTS, LIST_BUTTONS, "SVLD1", 800, 600, SAVE_LOAD_LIST_ITEMS,
                     m_rects, m_sources);
}

void SaveLoadListScreen::DrawEntry(int position, bool selected) {
    DrawSlot(position, position, selected, selected);
}

int SaveLoadListScreen::OnClick(int x, int y) {
    const int item = OnMouseUp(x, y);
    const int button = item - LIST_FIRST_BUTTON;
    switch (button) {
        case LIST_FIRST_PAGE:
        case LIST_PREVIOUS_PAGE:
        case LIST_NEXT_PAGE:
        case LIST_LAST_PAGE:
            GoToPage(SaveLoadPageTarget(m_saving, g_SaveLoadPage,
                                        static_cast<SaveLoadPageMove>(button - LIST_FIRST_PAGE)));
            return 0;
        case LIST_CLOSE:
            return 2;
        default:
            return ItemClicked(item);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The grid screen.

SaveLoadGridScreen::SaveLoadGridScreen(int saving) : SaveLoadScreen(SAVE_LOAD_GRID_CELLS, 1, GridKeyTarget) {
    Open(saving);
}

SaveLoadGridScreen::~SaveLoadGridScreen() = default;

void SaveLoadGridScreen::Build() {
    for (int i = 0; i < SAVE_LOAD_GRID_CELLS; ++i) {
        const int c = i % 10, r = i / 10;
        m_rects[i] = {22 + 76 * c, 82 + 72 * r, 72, 54};
        m_rects[SAVE_LOAD_GRID_CELLS + i] = {22 + 76 * c, 136 + 72 * r, 72, 14};
        m_sources[i] = {};
        m_sources[SAVE_LOAD_GRID_CELLS + i] = {};
    }
    BuildScreenItems(*this, SAVE_LOAD_GRID_CELLS, GRID_BUTTONS, "SVLD2", g_ClientWidth, g_ClientHeight,
                     SAVE_LOAD_GRID_ITEMS, m_rects, m_sources);
}

void SaveLoadGridScreen::DrawEntry(int position, bool selected) {
    DrawCell(position, selected);
}

int SaveLoadGridScreen::OnClick(int x, int y) {
    const int item = OnMouseUp(x, y);
    return item == GRID_FIRST_BUTTON + GRID_CLOSE ? 2 : ItemClicked(item);
}

// ---------------------------------------------------------------------------------------------------------
// Opening and the input handlers' entry points.

void CreateSaveLoadScreen(int saving) {
    if (g_SaveLoadFirstSlot == QUICK_SAVE_PAGE) {
        g_SaveLoadPage = SAVE_LOAD_QUICK_PAGE;
    } else {
        const int perPage = g_SaveLoadDisplayMode ? SAVE_LOAD_GRID_CELLS : SAVE_LOAD_LIST_SLOTS;
        g_SaveLoadPage = std::clamp(g_SaveLoadFirstSlot, 0, SAVE_SLOT_COUNT - 1) % SAVE_GROUP_SLOTS / perPage;
    }
    MenuScreen*& slot = g_SaveLoadDisplayMode ? g_SaveLoadGridScreen : g_SaveLoadListScreen;
    if (slot) {
        // A screen opened again in its slot replaces the old one (which clears the canvas as it goes).
        if (g_SceneRenderer && g_SceneRenderer->m_currentScreen == slot) SetCurrentScreen(nullptr);
        delete slot;
        slot = nullptr;
    }
    if (g_SaveLoadDisplayMode) {
        slot = new SaveLoadGridScreen(saving);
    } else {
        slot = new SaveLoadListScreen(saving);
    }
    SetCurrentScreen(slot);
    RedrawScreen();
    MoveCursorTo(saving ? 24 : 128, 36, 0);
}

namespace {

// Runs an operation on the open screen of the current style; false when none is open.
template <typename Operation>
bool WithOpenScreen(Operation operation) {
    if (g_SaveLoadDisplayMode) {
        SaveLoadGridScreen* grid = OpenScreen<SaveLoadGridScreen>();
        if (grid) operation(*grid);
        return grid != nullptr;
    }
    SaveLoadListScreen* list = OpenScreen<SaveLoadListScreen>();
    if (list) operation(*list);
    return list != nullptr;
}

}  // namespace

int SaveLoadScreenOnClick(int x, int y) {
    int result = 0;
    WithOpenScreen([&](auto& screen) { result = screen.OnClick(x, y); });
    return result;
}

void SaveLoadScreenOnDoubleClick() {
    WithOpenScreen([](auto& screen) { screen.OnDoubleClick(); });
}

void SaveLoadScreenOnKey(int key) {
    WithOpenScreen([key](auto& screen) { screen.OnKey(key); });
}

void SaveLoadScreenSaveWithComment() {
    WithOpenScreen([](auto& screen) { screen.SaveWithComment(); });
}

void SaveLoadScreenCancelComment() {
    WithOpenScreen([](auto& screen) { screen.CancelComment(); });
}
