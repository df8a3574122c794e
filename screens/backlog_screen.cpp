/*
 * Shows the recorded ring as a page of eight rows with a scroll bar, and replays the voices of its
 * entries. OpenBacklog sets the state of play aside and switches to mode 25; the input handlers
 * turn clicks, drags, the wheel and keys into a new top entry for DrawBacklogPage, which reads the
 * text again from the scenario image; CloseBacklog puts the state back. A handler returns at once
 * while another one runs, and RunScenario is called only after the handler's guard has gone.
 */
#include "screens/backlog_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/button_panel.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/save_files.h"
#include "script/screen_opcodes.h"
#include "script/script_reader.h"
#include "screens/widgets.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/tick.h"
#include "sound/sound_manager.h"

// Text of the page on show, refilled by BuildBacklogLines. A row owns g_BacklogRowLineCount[row]
// slots from g_BacklogRowFirstLine[row] on.
char g_BacklogLines[BACKLOG_LINE_SLOTS][BACKLOG_LINE_SIZE];
int g_BacklogRowFirstLine[BACKLOG_ROWS];
int g_BacklogRowLineCount[BACKLOG_ROWS];

namespace {

// Colours (COLORREF 0x00BBGGRR).
constexpr uint32_t WHITE = 0x00FFFFFFu;
constexpr uint32_t BLACK = 0x00000000u;
constexpr uint32_t NEAR_BLACK = 0x00010101u;
constexpr uint32_t YELLOW = 0x0000FFFFu;
constexpr uint32_t RED = 0x000000FFu;
constexpr uint32_t GREEN = 0x0000FF00u;
constexpr uint32_t GREY = 0x00BFBFBFu;
constexpr uint32_t DARK_GREY = 0x00606060u;
constexpr uint32_t CYAN = 0x00FFFF00u;

constexpr int RING = BACKLOG_ENTRY_COUNT;
constexpr int TEXT_X = 144;
constexpr int SECOND_COLUMN_X = 444;
constexpr int NAME_X = 24;
constexpr int LINE_HEIGHT = 22;
constexpr int SMALL_LINE_HEIGHT = 14;
constexpr int LARGE_SIZE = 20;
constexpr int SMALL_SIZE = 14;
constexpr int FIRST_COLUMN_LINES = 5;
constexpr int NAME_PIECE_STEP = 20;
// Both ends belong to the track, which makes 500 pixels.
constexpr int TRACK_TOP = 50, TRACK_BOTTOM = 549;
constexpr int THUMB_MIN = 16;

// The screen mode of the open backlog.
constexpr int BACKLOG_MODE = 25;

// The text colour when the backlog opened, for the choices' label.
uint32_t s_openTextColour = WHITE;
// The message page's lines while the backlog is open.
char s_messageLinesBackup[4][96];
// DrawBacklogPage is never nested.
bool s_drawing = false;

BacklogScreen* Screen() {
    // The cast is unchecked, so g_BacklogScreen may hold only a BacklogScreen or null; callers
    // test for null.
    return static_cast<BacklogScreen*>(g_BacklogScreen);
}

// Sets g_BacklogOpen while a handler runs.
class HandlerGuard {
  public:
    // The flag is not counted: the destructor writes 0 whatever stood there before. Handlers
    // therefore test g_BacklogOpen before they make a guard, as a nested one would clear the flag
    // while the outer handler still runs.
    HandlerGuard() { g_BacklogOpen = 1; }
    ~HandlerGuard() { g_BacklogOpen = 0; }
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;
};

// Puts the renderer's text style back when the page is done with it.
class TextStyleKeeper {
  public:
    // The style is read here and set again in the destructor, so it comes back on whichever way
    // the scope is left. With a null renderer both steps are skipped.
    explicit TextStyleKeeper(SceneRenderer* renderer) : m_renderer(renderer) {
        if (m_renderer) m_renderer->GetTextStyle(&m_style);
    }
    ~TextStyleKeeper() {
        if (m_renderer)
            m_renderer->SetTextStyle(m_style.face, m_style.size, m_style.weight, m_style.colour,
                                     m_style.shadowColour);
    }
    TextStyleKeeper(const TextStyleKeeper&) = delete;
    TextStyleKeeper& operator=(const TextStyleKeeper&) = delete;

  private:
    SceneRenderer* m_renderer;
    TextRun m_style{};
};

BacklogControl& Control() {
    return g_BacklogControl;
}

int Wrap(int index) {
    // The remainder keeps the sign in C++, so -3 stays -3 and becomes 197 in the next line; 203
    // becomes 3.
    index %= RING;
    return index < 0 ? index + RING : index;
}

int WriteIndex() {
    // The control block is saved with the game, and a damaged one can hold an index outside the
    // ring; the clamp keeps the arithmetic below inside it.
    return std::clamp<int>(Control().writeIndex, 0, RING - 1);
}

bool Wrapped() {
    return Control().wrapped != 0;
}

// The entries stored: all 200 once the ring has wrapped, else those before the write index.
int StoredEntries() {
    return Wrapped() ? RING : WriteIndex();
}

bool MorePagesThanOne() {
    // Eight entries or fewer fit on one page, and then there is nothing to scroll.
    return StoredEntries() > BACKLOG_ROWS;
}

// An entry that can be read: it has an item list, and that lies inside the scenario image.
bool IsReadable(const BacklogEntry& entry) {
    return entry.scriptOffset != 0 && g_ScriptStart && entry.scriptOffset < g_ScenarioSize;
}

const BacklogEntry& EntryAt(int index) {
    return g_BacklogStore[Wrap(index)];
}

// Scrolling works on the distance from the oldest entry kept, 0 to the newest page's.
int OldestEntry() {
    // In a wrapped ring the entry at the write index is the one being filled, so the oldest one
    // kept is the next: 51 for write index 50.
    return Wrapped() ? Wrap(WriteIndex() + 1) : 0;
}

int LastDistance() {
    // Wrapped with write index 50, the newest page starts at 42 and the oldest entry is 51, so the
    // last distance is Wrap(-9) = 191. With 20 entries and no wrap it is 12.
    return Wrapped() ? Wrap(NewestBacklogPageTop() - OldestEntry()) : NewestBacklogPageTop();
}

int DistanceOf(int top) {
    // Turns a ring index into a distance, which grows towards newer entries without the jump from
    // 199 to 0. A top beyond the newest page is pulled back to it.
    return std::clamp(Wrapped() ? Wrap(top - OldestEntry()) : top, 0, LastDistance());
}

int TopAt(int distance) {
    // The inverse of DistanceOf; the clamp is what stops scrolling at both ends.
    return Wrap(OldestEntry() + std::clamp(distance, 0, LastDistance()));
}

int ThumbLength(int rows) {
    int entries = StoredEntries();
    // An empty store also leaves here, so the division below does not meet zero entries.
    if (rows == 0 || rows >= entries) return BACKLOG_TRACK_LENGTH;
    // The thumb is to the track as the page is to the store: 8 rows of 20 entries give 500 * 8 /
    // 20 = 200 pixels.
    return std::max(THUMB_MIN, BACKLOG_TRACK_LENGTH * rows / entries);
}

bool ThumbShown() {
    // A thumb as long as the track means a single page, and the track then takes no clicks or
    // drags.
    return Control().thumbLength < BACKLOG_TRACK_LENGTH;
}

// One step of the wheel or of a click on the track.
int WheelStep() {
    // Divisors 1, 2, 4 and 8 give steps of 8, 4, 2 and 1 rows. The clamp rules out a division by
    // zero and a step of 0.
    int divisor = std::clamp<int>(Control().wheelDivisor, 1, BACKLOG_ROWS);
    return BACKLOG_ROWS / divisor;
}

void MoveTo(int top) {
    StopBacklogVoice();
    DrawBacklogPage(top, 1);
}

// Towards older entries by n (negative: newer).
void Scroll(int n) {
    // The sign is turned because distances grow towards newer entries: from distance 10, n = 4
    // leads to 6.
    MoveTo(TopAt(DistanceOf(Control().top) - n));
}

bool AtNewestPage() {
    return DistanceOf(Control().top) >= LastDistance();
}

void MakePath(char* path, const char* name) {
    MakePicturePath(path, name);
}

// A string of the scenario image at `offset`; false when it runs past the image (nothing is copied then).
// The copy holds at most size - 1 bytes, cut at a character boundary.
bool ReadImageString(uint32_t* offset, char* out, size_t size) {
    if (!g_ScriptStart || *offset >= g_ScenarioSize) return false;
    const uint8_t* start = g_ScriptStart + *offset;
    const size_t left = g_ScenarioSize - *offset;
    // The search stops at the end of the image, so a last string without a terminator is refused
    // rather than read past the end.
    const void* end = std::memchr(start, 0, left);
    if (!end) return false;
    // This is the length of the whole string, not of the copy. The offset moves on by it plus the
    // terminator, so after a cut copy the next read still starts on the next item.
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - start);
    size_t copied = 0;
    while (copied < length) {
        size_t step = plat::IsLeadByte(start[copied]) && copied + 1 < length ? 2 : 1;
        // One byte is kept for the terminator: with size 1024 and 1022 bytes taken, a two-byte
        // character would need 1024 of the 1023 and is left out.
        if (copied + step > size - 1) break;
        copied += step;
    }
    std::memcpy(out, start, copied);
    out[copied] = '\0';
    *offset += static_cast<uint32_t>(length + 1);
    return true;
}

// Voice items carry six operand bytes behind their string.
constexpr uint32_t VOICE_OPERAND_BYTES = 6;

bool EndsEntry(const char* item) {
    // An item list ends at an empty string or at an item whose first letter is M, in either case.
    return item[0] == '\0' || item[0] == 'M' || item[0] == 'm';
}

// Reads the lines of one entry into the slots from `slot` on; the number of lines.
int ReadEntryLines(const BacklogEntry& entry, int slot) {
    if (!IsReadable(entry)) return 0;
    uint32_t offset = entry.scriptOffset;
    // For a choice the items are taken as answers as they stand; N and V items are interpreted
    // only in a message.
    const bool choice = entry.kind != 0;
    int lines = 0;
    char item[1024];
    while (slot + lines < BACKLOG_LINE_SLOTS) {
        // A choice shows no more answers than were recorded with the entry, even if its list goes
        // on.
        if (choice && lines >= entry.lineCount) break;
        if (!ReadImageString(&offset, item, sizeof item)) break;
        if (EndsEntry(item)) break;
        if (!choice) {
            if (item[0] == 'N' || item[0] == 'n') {
                // An N item sets the speaker slot and uses up no line. The row's colour and name
                // come from the entry's speakerCode, not from here.
                g_SpeakerSlot = std::atoi(item + 1);
                continue;
            }
            if (item[0] == 'V' || item[0] == 'v') {
                // The operands are raw bytes that may contain zeros, so they are skipped by count
                // and not read as a string. The subtraction cannot go below zero, as the
                // terminator just read lies inside the image.
                if (g_ScenarioSize - offset < VOICE_OPERAND_BYTES) break;
                offset += VOICE_OPERAND_BYTES;
                continue;
            }
        }
        // A line slot keeps what fits, cut at a character boundary.
        const size_t length = std::strlen(item);
        size_t kept = 0;
        while (kept < length) {
            const size_t step = plat::IsLeadByte(static_cast<unsigned char>(item[kept])) ? 2 : 1;
            if (kept + step > static_cast<size_t>(BACKLOG_LINE_SIZE - 1)) break;
            kept += step;
        }
        std::memcpy(g_BacklogLines[slot + lines], item, kept);
        g_BacklogLines[slot + lines][kept] = '\0';
        ++lines;
    }
    return lines;
}

TextLayer* PageLayer() {
    BacklogScreen* screen = Screen();
    return screen ? screen->m_textLayer : nullptr;
}

void DrawText(const char* text, int x, int y) {
    // Without a screen or a text layer the call draws nothing, so the row code needs no checks of
    // its own.
    if (TextLayer* layer = PageLayer()) layer->DrawString(text, x, y, -1);
}

// A speaker's name from the name table: up to 10 bytes on one line, longer ones in pieces of 9 bytes (8
// where a double-byte character would be split), 20 pixels apart.
void DrawSpeakerName(int code, int y) {
    if (code < 0 || code >= SPEAKER_NAME_COUNT || !g_SpeakerNames[code]) return;
    const char* name = g_SpeakerNames[code];
    size_t length = std::strlen(name);
    if (length <= 10) {
        DrawText(name, NAME_X, y);
        return;
    }
    size_t at = 0;
    // Six double-byte characters, 12 bytes, come out as 8 bytes at y and 4 bytes at y + 20: a
    // fifth character would make 10 bytes, over the limit of 9.
    for (int piece = 0; at < length; ++piece) {
        size_t take = 0;
        while (take < 9 && at + take < length) {
            size_t step = plat::IsLeadByte(static_cast<unsigned char>(name[at + take])) ? 2 : 1;
            if (take + step > 9) break;
            take += step;
        }
        // A piece that takes nothing would leave the position unchanged and the loop without an
        // end.
        if (take == 0) break;
        char part[16];
        std::memcpy(part, name + at, take);
        part[take] = '\0';
        DrawText(part, NAME_X, y + NAME_PIECE_STEP * piece);
        at += take;
    }
}

void SetStyle(int face, int size, int weight, uint32_t colour, uint32_t shadow) {
    if (g_SceneRenderer) g_SceneRenderer->SetTextStyle(face, size, weight, colour, shadow);
}

// Lines of a row: up to three in the large font 22 pixels apart, more in the small one in two columns.
void LinePlace(int k, int lines, int y, int* lx, int* ly) {
    // Line k = 6 of 7 goes to the second column at y + 14. Five small lines take 70 pixels and
    // three large ones 66, so both layouts stay within the row step of about 73.
    if (lines > 3) {
        *lx = k < FIRST_COLUMN_LINES ? TEXT_X : SECOND_COLUMN_X;
        *ly = y + SMALL_LINE_HEIGHT * (k % FIRST_COLUMN_LINES);
    } else {
        *lx = TEXT_X;
        *ly = y + LINE_HEIGHT * k;
    }
}

// Draws one row from the lines BuildBacklogLines has left in the slots, so it has to run after it.
// previousSpeaker is the speaker code of the row above, or -1 when that row was no readable
// message.
void DrawRow(int row, int previousSpeaker) {
    BacklogEntry& entry = g_BacklogStore[Wrap(Control().top + row)];
    const int lines = g_BacklogRowLineCount[row];
    if (!IsReadable(entry) || lines == 0) return;
    // The step is 73 and a third pixels, rounded down: rows 0, 1, 2 and 7 start at 6, 79, 152 and
    // 519. BacklogHitTest relies on this spacing.
    const int y = 66 * row + (22 * row) / 3 + 6;
    // The correction goes into the store itself, which is why the entry is not const here.
    if (entry.fontFace != 0 && entry.fontFace != 1) entry.fontFace = 0;
    const int size = lines > 3 ? SMALL_SIZE : LARGE_SIZE;
    const int weight = g_ChoiceLayout[7];
    const char(*text)[BACKLOG_LINE_SIZE] = g_BacklogLines + g_BacklogRowFirstLine[row];
    int lx = 0, ly = 0;
    if (entry.kind != 0) {
        SetStyle(0, g_ChoiceLayout[6], weight, s_openTextColour, BLACK);
        DrawText("\x91\x49\x91\xf0\x8e\x88", NAME_X, y);  // "選択肢"
        // An unanswered choice has all its answers in green. Once answered, kind counts from 1:
        // kind 2 puts k = 1 in cyan and the others in grey.
        const bool answered = entry.kind != BACKLOG_CHOICE;
        for (int k = 0; k < lines; ++k) {
            const bool chosen = answered && k + 1 == entry.kind;
            if (!answered)
                SetStyle(entry.fontFace, size, weight, GREEN, NEAR_BLACK);
            else if (chosen)
                SetStyle(entry.fontFace, size, lines > 3 ? weight / 2 : weight, CYAN, NEAR_BLACK);
            else
                SetStyle(entry.fontFace, size, weight, GREY, DARK_GREY);
            LinePlace(k, lines, y, &lx, &ly);
            DrawText(text[k], lx, ly);
        }
        return;
    }
    if (entry.speakerCode != 0) {
        // Among spoken messages, red marks those with a voice to replay and yellow those without.
        const uint32_t colour = entry.voiceArchive == BACKLOG_NO_VOICE ? YELLOW : RED;
        // A run of messages by one speaker shows the name once, at its first row on the page. The
        // top row has -1 to compare with, so a speaker there is named even when the run began on
        // an earlier page.
        if (entry.speakerCode != previousSpeaker) {
            SetStyle(entry.fontFace, LARGE_SIZE, weight, colour, NEAR_BLACK);
            DrawSpeakerName(entry.speakerCode, y);
        }
        // The name is drawn in the large size even beside small text, so the style is set again
        // for the lines.
        SetStyle(entry.fontFace, size, weight, colour, NEAR_BLACK);
    } else {
        SetStyle(entry.fontFace, size, weight, WHITE, BLACK);
    }
    for (int k = 0; k < lines; ++k) {
        LinePlace(k, lines, y, &lx, &ly);
        DrawText(text[k], lx, ly);
    }
}

void SetThumb() {
    BacklogControl& c = Control();
    c.thumbLength = ThumbLength(c.rowsPerPage);
    int position = 0;
    if (c.thumbLength < BACKLOG_TRACK_LENGTH) {
        const int free = BACKLOG_TRACK_LENGTH - c.thumbLength;
        if (!Wrapped()) {
            const int n = WriteIndex();
            // With 28 entries the thumb is 142 long and 358 pixels are free, so top 10 gives 358 *
            // 10 / 20 = 179. OnBacklogMouseMove turns a position back into a top by the same
            // proportion.
            position = c.top == 0 || n <= BACKLOG_ROWS ? 0 : free * c.top / (n - BACKLOG_ROWS);
        } else {
            // Here the distance is counted from the write index. With write index 50, top 42 gives
            // -8 + 200 = 192, the whole free length, and top 51 gives 1.
            int d = c.top - WriteIndex();
            if (c.top <= WriteIndex()) d += RING;
            position = free * d / (RING - BACKLOG_ROWS);
        }
        position = std::clamp(position, 0, free);
    }
    c.thumbPosition = position;
    if (BacklogScreen* screen = Screen()) screen->SetItemValue(BACKLOG_ITEM_SCROLL_BAR, position);
}

// The hit code as the control block keeps it: rows 1-50, 51 close, 52 and 53 the step buttons, the track.
int KeptHitCode(int code) {
    if (code == BACKLOG_HIT_CLOSE) return 51;
    if (code == BACKLOG_HIT_FINER) return 52;
    if (code == BACKLOG_HIT_COARSER) return 53;
    return code;
}

// Ends a thumb drag, here and in the scroll bar.
void EndDrag() {
    BacklogControl& c = Control();
    // BacklogHitTest and the mouse handlers go by thumbGrab, while the bar keeps a drag state of
    // its own, so the two are reset together.
    c.thumbGrab = c.thumbGrabDistance = 0;
    if (BacklogScreen* screen = Screen())
        if (MenuItem* item = screen->Item(BACKLOG_ITEM_SCROLL_BAR))
            if (ScrollBarWidget* bar = item->ScrollBar()) bar->m_dragState = -1;
}

// CloseBacklog after a drag; true when the interpreter should run on (the skip key held, back in play).
bool CloseForResume() {
    // This comes first because CloseBacklog deletes the screen that holds the scroll bar.
    EndDrag();
    CloseBacklog();
    // The mode is read after CloseBacklog, which has put the saved one back.
    return g_ScreenMode == 0 && g_SkipKeyState != 0;
}

void ChangeDivisor(int divisor) {
    BacklogControl& c = Control();
    // Callers pass half or double the current divisor; the clamp turns 1 / 2 = 0 back into 1, and
    // 16 into 8.
    c.wheelDivisor = std::clamp(divisor, 1, BACKLOG_ROWS);
    BacklogScreen* screen = Screen();
    if (!screen) return;
    screen->DrawWheelIndicator();
    // hoverCode holds the kept codes 52 and 53, so the hit constants have to go through
    // KeptHitCode before they are compared.
    if (c.hoverCode == KeptHitCode(BACKLOG_HIT_FINER))
        RedrawScreenHighlight(screen, BACKLOG_ITEM_FINER, 0);
    else if (c.hoverCode == KeptHitCode(BACKLOG_HIT_COARSER))
        RedrawScreenHighlight(screen, BACKLOG_ITEM_COARSER, 0);
    else
        RedrawScreen();
}

}  // namespace

// --- The screen.

BacklogScreen::BacklogScreen(int thumbLength) : m_thumbLength(thumbLength) {
    Build();
}

// Runs from the constructor and again from Rebuild on the same object, so it must not assume a
// fresh screen. Without a renderer it leaves the screen unbuilt.
void BacklogScreen::Build() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    TextStyleKeeper keeper(r);
    // The style is set and read back at once to obtain a filled TextRun for the captions; the
    // keeper above then returns the renderer to its former style.
    r->SetTextStyle(0, LARGE_SIZE, g_ChoiceLayout[7], CYAN, NEAR_BLACK);
    r->GetTextStyle(&m_captionStyle);

    char path[260];
    MakePath(path, "BLBASE");
    LoadBackground(path, -1, -1, g_ClientWidth + 8, g_ClientHeight + 8, 0, 0);
    const int32_t bar[6] = {g_ClientWidth - 40, 0, 40, g_ClientHeight, 0, 0};
    MakePath(path, "BLOGWB");
    BlitOntoBackground(path, bar, 1);
    DrawWheelIndicator();

    // These rectangles repeat numbers that stand in BacklogHitTest: the first, 36 by 38 at 761, 4,
    // is x 761 to 796 and y 4 to 41 there. A moved button has to change in both places.
    MenuItemRect rects[BACKLOG_ITEM_COUNT] = {
        {761, 4, 36, 38}, {761, 555, 24, 20}, {761, 575, 24, 20}, {766, 49, 32, 500}};
    MenuItemSources sources[BACKLOG_ITEM_COUNT] = {{42, 5, 36, 38, 42, 5, 36, 38},
                                                   {42, 556, 24, 20, 42, 556, 24, 20},
                                                   {42, 576, 24, 20, 42, 576, 24, 20},
                                                   {}};
    int32_t types[BACKLOG_ITEM_COUNT] = {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON,
                                         ITEM_SCROLL_BAR};
    MenuItemGroup groups[BACKLOG_ITEM_COUNT];
    for (int i = 0; i < BACKLOG_ITEM_COUNT; ++i) {
        groups[i] = {1, i};
        if (i >= BACKLOG_ITEM_FIRST_NAME) {
            const int k = i - BACKLOG_ITEM_FIRST_NAME;
            // One text button per row fills the 144 pixels to the left of the text, where the
            // speaker names go.
            rects[i] = {0, 6 + 74 * k, 144, 66};
            sources[i] = {0, 600, 144, 66, 0, 600, 144, 66};
            types[i] = ITEM_TEXT_BUTTON;
        }
    }
    const int32_t lengths[1] = {m_thumbLength};
    SetScrollThumbLengths(lengths, 1);
    MakePath(path, "BLOGWP");
    BuildItemsWithCaptions(path, BACKLOG_ITEM_COUNT, rects, sources, types, groups, BACKLOG_ITEM_COUNT,
                           m_captionStyle, m_captionStyle);
    SetItemRange(BACKLOG_ITEM_SCROLL_BAR, 0, BACKLOG_TRACK_LENGTH);
    // Only the three push buttons and the scroll bar are switched on; DrawBacklogPage switches the
    // row buttons off.
    for (int i = 0; i < BACKLOG_ITEM_FIRST_NAME; ++i) SetItemEnabled(i, 1);

    // The layer is made once and kept; a later Build only clears it.
    if (!m_textLayer) {
        m_textLayer = new TextLayer(g_ClientWidth, g_ClientHeight);
        m_textLayer->RecreateTextures();
    }
    m_textLayer->Clear();
    m_textLayer->SetPosition(0, 0);
    m_textLayer->SetShown(1);
}

void BacklogScreen::Rebuild() {
    Build();
    RefreshTextButtons();
    // Build has emptied the text layer, so the page is drawn again at the same top. With redraw 0
    // DrawBacklogPage does not call RedrawScreen.
    DrawBacklogPage(Control().top, 0);
}

void BacklogScreen::DrawWheelIndicator() {
    // The four source pictures lie 20 pixels apart. This one belongs to divisor 2 and also serves
    // a value outside 1, 2, 4 and 8.
    int y = 541;
    switch (Control().wheelDivisor) {
        case 1:
            y = 521;
            break;
        case 4:
            y = 561;
            break;
        case 8:
            y = 581;
            break;
        default:
            break;
    }
    const int32_t record[6] = {786, 568, 10, 17, 88, y};
    char path[260];
    MakePath(path, "BLOGWP");
    BlitOntoBackground(path, record, 1);
}

// --- Pages.

int NewestBacklogPageTop() {
    // The page ends just before the entry being filled. Wrapped with write index 3, the top is -5,
    // which becomes 195, and the rows run from 195 to 199 and on to 2.
    const int top = WriteIndex() - BACKLOG_ROWS;
    if (Wrapped()) return Wrap(top);
    return std::max(0, top);
}

void BuildBacklogLines(int first, int count) {
    int slot = 0;
    for (int row = 0; row < BACKLOG_ROWS; ++row) g_BacklogRowFirstLine[row] = g_BacklogRowLineCount[row] = 0;
    for (int i = 0; i < count && i < BACKLOG_ROWS; ++i) {
        // When the slots run out, slot equals their number; the cap keeps the index inside the
        // array, and the row gets no lines.
        g_BacklogRowFirstLine[i] = std::min(slot, BACKLOG_LINE_SLOTS - 1);
        const int lines = ReadEntryLines(EntryAt(first + i), slot);
        g_BacklogRowLineCount[i] = lines;
        // One slot stays free behind each entry that has lines.
        if (lines > 0) slot = std::min(slot + lines + 1, BACKLOG_LINE_SLOTS);
    }
}

void DrawBacklogPage(int top, int redraw) {
    // A call is refused during another page draw, and in modes other than 25 and 26.
    if (s_drawing || (g_ScreenMode != BACKLOG_MODE && g_ScreenMode != 26)) return;
    BacklogScreen* screen = Screen();
    if (!screen) return;
    s_drawing = true;
    BacklogControl& c = Control();
    SceneRenderer* r = g_SceneRenderer;
    // These go back after the inner block has ended, so they are written later than the style the
    // keeper restores in its destructor.
    const uint32_t keptText = g_TextColour, keptShadow = g_TextShadowColour;
    {
        TextStyleKeeper keeper(r);
        g_GlyphBatchMode = 99;
        c.textX = TEXT_X;
        c.lineHeight = LINE_HEIGHT;
        // Callers may pass a top outside the ring; it is wrapped here before the rows and the
        // thumb use it.
        c.top = Wrap(top);

        if (screen->m_textLayer) screen->m_textLayer->Clear();
        for (int i = 0; i < BACKLOG_ROWS; ++i) {
            screen->ClearTextButton(BACKLOG_ITEM_FIRST_NAME + i);
            screen->SetItemEnabled(BACKLOG_ITEM_FIRST_NAME + i, 0);
        }
        BuildBacklogLines(c.top, BACKLOG_ROWS);
        int previousSpeaker = -1;
        for (int row = 0; row < BACKLOG_ROWS; ++row) {
            const BacklogEntry& entry = EntryAt(c.top + row);
            DrawRow(row, previousSpeaker);
            // A choice, or a row that cannot be read, resets the comparison, so the next message
            // shows its name even if the speaker is the same as before it.
            previousSpeaker = IsReadable(entry) && entry.kind == 0 ? entry.speakerCode : -1;
        }
        if (screen->m_textLayer) screen->m_textLayer->DrawString("", 0, 0, 0);
        if (r) r->ResetGlyphTargets();
        SetThumb();
    }
    g_TextColour = keptText;
    g_TextShadowColour = keptShadow;
    g_GlyphBatchMode = -1;
    // Cleared before RedrawScreen, so a page draw asked for from there would not be refused.
    s_drawing = false;
    if (redraw) RedrawScreen();
}

int BacklogHitTest(int x, int y) {
    const BacklogControl& c = Control();
    const bool pages = MorePagesThanOne();
    // During a drag x is ignored, so the pointer may leave the track sideways. On the track y 50
    // to 549 gives codes 101 to 600, clear of the row codes.
    if (c.thumbGrab != 0) return y >= TRACK_TOP && y <= TRACK_BOTTOM && pages ? y + 51 : 0;
    if (x >= 0 && x < c.textX && y >= 6 && y <= 584) {
        // Bands of 73 pixels start at or up to two pixels above the rows DrawRow places: y 79
        // gives row 1, and y 517 to 584 gives row 7, drawn at 519.
        const int row = (y - 6) / 73;
        if (row < BACKLOG_ROWS && IsReadable(EntryAt(c.top + row))) return row + 1;
        return 0;
    }
    if (x >= 761 && x <= 796 && y >= 4 && y <= 41) return BACKLOG_HIT_CLOSE;
    if (x >= g_ClientWidth - 36 && x <= g_ClientWidth - 5 && y >= TRACK_TOP && y <= TRACK_BOTTOM)
        return pages ? y + 51 : 0;
    if (x >= 761 && x <= 784) {
        if (y >= 555 && y <= 574) return BACKLOG_HIT_FINER;
        if (y >= 575 && y <= 594) return BACKLOG_HIT_COARSER;
    }
    return 0;
}

// --- Opening and closing.

int OpenBacklog() {
    if (g_TickPhase == 8) SetTickPhase(1, 0, 0);
    // Returns -1 when the backlog is already open or recording is off; otherwise the result is the
    // number of rows, 8, or 0 for an empty store.
    if (g_ScreenMode == BACKLOG_MODE || !g_BacklogRecording) return -1;
    BacklogControl& c = Control();
    SceneRenderer* r = g_SceneRenderer;
    // Taken before anything here can change the colour; DrawRow uses it for the label of a choice.
    s_openTextColour = g_TextColour;
    if (g_PendingOpcode == 113 || g_PendingOpcode == 200) RebuildSceneAfterLoad(0);
    if (r) {
        r->m_messageWindow.SetShown(0);
        r->m_messageWindow.m_namePlateShown = 0;
        if (g_ButtonLock) SetCurrentScreen(nullptr);
    }
    // The copy has to come before the clearing. CloseBacklog copies back by the size of
    // g_MessageLines, so the two arrays must stay equally large.
    std::memcpy(s_messageLinesBackup, g_MessageLines, sizeof s_messageLinesBackup);
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
    if (r) ClearMessageTextImages();

    c.savedCursor = static_cast<int32_t>(ScriptOffset());
    c.savedPendingOpcode = static_cast<int32_t>(g_PendingOpcode);
    c.savedScreenMode = g_ScreenMode;
    c.savedNamePlateSpeaker = g_NamePlateSpeaker;
    c.hoverEntry = c.previousHoverEntry = c.hoverCode = c.previousHoverCode = 0;
    c.thumbGrab = c.thumbGrabDistance = 0;
    c.rowsPerPage = 0;
    // An empty store keeps the screen mode as it was and rowsPerPage at 0.
    if (Wrapped() || WriteIndex() != 0) {
        c.rowsPerPage = BACKLOG_ROWS;
        g_ScreenMode = BACKLOG_MODE;
        g_PopupItemCount = 0;
    }
    const int entries = StoredEntries();
    if (Wrapped()) {
        c.openValues[0] = 193;
        c.openValues[1] = c.openValues[2] = 2;
    } else if (entries > BACKLOG_ROWS) {
        c.openValues[0] = entries - 7;
        // More than 8 entries are certain here, so neither divisor is 0. With 28 entries the three
        // values are 21, 500 / 20 = 25 and 500 / 21 = 23.
        c.openValues[1] = BACKLOG_TRACK_LENGTH / (entries - 8);
        c.openValues[2] = BACKLOG_TRACK_LENGTH / (entries - 7);
    } else {
        c.openValues[0] = 1;
        c.openValues[1] = c.openValues[2] = BACKLOG_TRACK_LENGTH;
    }

    StopBacklogVoice();
    // Needs rowsPerPage from above, and must come before the screen is made, as Build hands this
    // length to the scroll bar.
    c.thumbLength = ThumbLength(c.rowsPerPage);
    UpdateGameMenuState();
    if (!g_BacklogScreen) g_BacklogScreen = new BacklogScreen(c.thumbLength);
    SetCurrentScreen(g_BacklogScreen);
    return c.rowsPerPage;
}

void CloseBacklog() {
    // Outside mode 25 nothing happens, so a second call does no harm to the restored state.
    if (g_ScreenMode != BACKLOG_MODE) return;
    BacklogControl& c = Control();
    SceneRenderer* r = g_SceneRenderer;
    if (r) ClearMessageTextImages();
    g_NamePlateSpeaker = c.savedNamePlateSpeaker;
    g_ScreenMode = c.savedScreenMode;
    // The jump is made only to an offset inside the scenario image.
    if (c.savedCursor >= 0 && static_cast<uint32_t>(c.savedCursor) < g_ScenarioSize)
        JumpToScriptOffset(static_cast<uint32_t>(c.savedCursor));
    g_PendingOpcode = static_cast<uint32_t>(c.savedPendingOpcode);
    c.rowsPerPage = 0;
    c.thumbGrab = c.thumbGrabDistance = 0;
    if (g_BacklogScreen) {
        // The renderer has to drop its pointer before the screen is deleted. The null afterwards
        // lets OpenBacklog make a new screen.
        if (r) r->ForgetScreen(g_BacklogScreen);
        delete g_BacklogScreen;
        g_BacklogScreen = nullptr;
    }
    // The lines must be back before RedrawMessagePage below draws the page from play again.
    std::memcpy(g_MessageLines, s_messageLinesBackup, sizeof g_MessageLines);
    if (r && r->m_messageWindow.m_buttonPanel) r->m_messageWindow.m_buttonPanel->Refresh();

    // In this mode the cursor, opcode and mode restored above are replaced once more, so the
    // script goes on from g_ResumeOffset and not from the saved cursor.
    if (g_ScreenMode == 11) {
        // The choice is put up again: its instruction runs once more.
        if (g_ResumeOffset < g_ScenarioSize) JumpToScriptOffset(g_ResumeOffset);
        g_PendingOpcode = 0;
        g_ScreenMode = 0;
        g_ResumeOffset = 0;
        g_SkipModeBeforeChoice = 99;
        g_FastForward = 0;
        g_ScreenResult = 0;
        SetTickPhase(0, 1, 100);
    } else {
        if (r) {
            r->m_messageWindow.SetShown(1);
            RedrawMessagePage();
            r->m_messageWindow.m_namePlateShown = 0;
            if (g_ButtonLock && r->m_messageWindow.m_buttonPanel)
                SetCurrentScreen(r->m_messageWindow.m_buttonPanel);
        }
        RepaintScreen();
        SetTickPhase(0, 8, 100);
    }
    g_PopupItemCount = 0;
    UpdateGameMenuState();
    RedrawScreen();
}

void CloseBacklogAndResume() {
    if (g_BacklogOpen) return;
    bool resume;
    {
        // The inner block ends the guard before RunScenario; otherwise g_BacklogOpen would stay
        // set while the script runs, and saving and loading would be refused.
        HandlerGuard guard;
        resume = CloseForResume();
    }
    if (resume) RunScenario();
}

// --- Input.

void OnBacklogClick(int x, int y) {
    BacklogScreen* screen = Screen();
    if (g_BacklogOpen || !screen) return;
    bool resume = false;
    {
        HandlerGuard guard;
        screen->OnMouseUp(x, y);
        BacklogControl& c = Control();
        const int code = BacklogHitTest(x, y);
        if (code >= 1 && code <= BACKLOG_ROWS) {
            const int index = Wrap(c.top + code - 1);
            const BacklogEntry& entry = g_BacklogStore[index];
            if (entry.voiceArchive != BACKLOG_NO_VOICE) {
                // A click on the entry whose voice is already playing lets it go on instead of
                // starting it again.
                const bool same = g_VoicePlaying && c.replayedVoiceArchive == entry.voiceArchive &&
                                  c.replayedVoiceOffset == static_cast<int32_t>(entry.voiceOffset);
                if (!same) {
                    StopBacklogVoice();
                    char code2[3] = {entry.voiceCode[0], entry.voiceCode[1], '\0'};
                    ReplayBacklogVoice(entry.voiceArchive, code2, static_cast<int32_t>(entry.voiceOffset));
                    c.replayedEntry = index;
                    c.replayedVoiceArchive = entry.voiceArchive;
                    c.replayedVoiceOffset = static_cast<int32_t>(entry.voiceOffset);
                }
            }
        } else if (code >= BACKLOG_HIT_TRACK_FIRST && code <= BACKLOG_HIT_TRACK_LAST && ThumbShown()) {
            // The click that releases the thumb only ends the drag and does not scroll as well.
            if (c.thumbGrab != 0) {
                EndDrag();
            } else {
                const int p = code - BACKLOG_HIT_TRACK_FIRST;
                // Above the thumb the page moves towards older entries, below it towards newer
                // ones; a click on the thumb itself does nothing.
                if (p < c.thumbPosition)
                    Scroll(WheelStep());
                else if (p > c.thumbPosition + c.thumbLength)
                    Scroll(-WheelStep());
            }
        } else if (code == BACKLOG_HIT_CLOSE) {
            // This deletes the object behind the local screen pointer, which must not be used from
            // here on. The control block is a global and stays valid.
            CloseBacklog();
            resume = g_SkipKeyState != 0;
        } else if (code == BACKLOG_HIT_FINER) {
            // Half the divisor doubles the step: from 2 to 1 the wheel goes from 4 rows to 8.
            ChangeDivisor(c.wheelDivisor / 2);
        } else if (code == BACKLOG_HIT_COARSER) {
            ChangeDivisor(c.wheelDivisor * 2);
        }
    }
    if (resume) RunScenario();
}

void OnBacklogMouseDown(int x, int y) {
    BacklogScreen* screen = Screen();
    if (g_BacklogOpen || !screen) return;
    HandlerGuard guard;
    screen->OnMouseDown(x, y);
    BacklogControl& c = Control();
    const int code = BacklogHitTest(x, y);
    if (code < BACKLOG_HIT_TRACK_FIRST || code > BACKLOG_HIT_TRACK_LAST || !ThumbShown()) return;
    const int p = code - BACKLOG_HIT_TRACK_FIRST;
    // The comparison is strict, so p is at least 1 when the thumb is grabbed, and a thumbGrab of 0
    // can stand for no drag.
    if (p > c.thumbPosition && p < c.thumbPosition + c.thumbLength) {
        c.thumbGrab = p;
        c.thumbGrabDistance = p - c.thumbPosition;
    }
}

void OnBacklogMouseMove(int x, int y) {
    BacklogScreen* screen = Screen();
    if (g_BacklogOpen || !screen) return;
    HandlerGuard guard;
    // The widget handles the movement first, because the drag below reads the bar's value from it.
    screen->OnMouseMove(0, x, y);
    BacklogControl& c = Control();
    const int code = BacklogHitTest(x, y);
    c.previousHoverEntry = c.hoverEntry;
    c.previousHoverCode = c.hoverCode;
    // The ring index is kept plus one, so that 0 can mean no entry: entry 0 is stored as 1.
    c.hoverEntry = code >= 1 && code <= BACKLOG_ROWS ? Wrap(c.top + code - 1) + 1 : 0;
    c.hoverCode = KeptHitCode(code);
    if (c.thumbGrab == 0 || !ThumbShown()) return;
    const int free = BACKLOG_TRACK_LENGTH - c.thumbLength;
    // free is above 0 here, since ThumbShown has ruled out a thumb as long as the track.
    const int v = std::clamp(screen->GetItemValue(BACKLOG_ITEM_SCROLL_BAR), 0, free);
    int top;
    if (!Wrapped())
        top = v * (WriteIndex() - BACKLOG_ROWS) / free;
    else
        top = Wrap((RING - BACKLOG_ROWS) * v / free + WriteIndex() + 1);
    // With write index 50 the end of the track gives 43, one past the newest page, and the clamp
    // in DistanceOf brings it to 42. The page is drawn without MoveTo, so a voice being replayed
    // goes on during a drag.
    DrawBacklogPage(TopAt(DistanceOf(top)), 1);
}

void OnBacklogWheel(int amount) {
    if (g_BacklogOpen || !Screen() || amount == 0) return;
    bool resume = false;
    {
        HandlerGuard guard;
        // Turning towards newer entries with nothing newer to show leaves the backlog. With a
        // single page, turning towards older ones does nothing.
        if (!MorePagesThanOne() || (amount < 0 && AtNewestPage())) {
            if (amount < 0) resume = CloseForResume();
        } else {
            Scroll(amount > 0 ? WheelStep() : -WheelStep());
        }
    }
    if (resume) RunScenario();
}

void OnBacklogKey(int key) {
    if (g_BacklogOpen || !Screen() || !MorePagesThanOne()) return;
    HandlerGuard guard;
    // Positive steps lead to older entries. The keys move by fixed amounts, a page, half a page or
    // one row, whatever the wheel divisor is.
    switch (key) {
        case plat::VK_PRIOR:
            Scroll(8);
            break;
        case plat::VK_NEXT:
            Scroll(-8);
            break;
        case plat::VK_END:
            MoveTo(TopAt(LastDistance()));
            break;
        case plat::VK_HOME:
            MoveTo(TopAt(0));
            break;
        case plat::VK_LEFT:
            Scroll(4);
            break;
        case plat::VK_RIGHT:
            Scroll(-4);
            break;
        case plat::VK_UP:
            Scroll(1);
            break;
        case plat::VK_DOWN:
            Scroll(-1);
            break;
        default:
            break;
    }
}

// --- Voices.

void ReplayBacklogVoice(int archive, const char* speakerCode, int32_t offset) {
    // A null or empty code leaves an empty string at position 3, where the speaker lookup below
    // reads it.
    g_StringBuffer[3] = speakerCode && speakerCode[0] ? speakerCode[0] : '\0';
    g_StringBuffer[4] = speakerCode && speakerCode[0] ? speakerCode[1] : '\0';
    g_StringBuffer[5] = '\0';
    // The result stays in g_VoiceOff after this call, and StopBacklogVoice tests it too.
    g_VoiceOff = g_CharacterVoiceOff[FindVoiceSpeaker(g_StringBuffer + 3)];
    if (g_VoiceOff || g_SkipKeyState != 0) return;
    PlayVoice(archive, offset);
}

void StopBacklogVoice() {
    // With no voice playing, or with g_VoiceOff set, the background music is left as it is as
    // well.
    if (!g_VoicePlaying || g_VoiceOff) return;
    StopVoice();
    RestoreDuckedBgm();
}
