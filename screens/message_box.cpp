/*
 * Runs a picture-drawn message box as a modal loop and returns the button chosen. Building a box
 * saves the screen mode and tick phase, sizes the box from its frame picture and loads the
 * pictures; the destructor puts the mode and phase back. RunModal links the box into a chain that
 * starts at g_runningBox and pumps messages until m_result is no longer 0. Clicks, the Enter and
 * Esc keys, a queued headless answer and End all finish a box by setting that one field. Boxes can
 * nest, each pointing through m_outer to the one below it.
 */
#include "screens/message_box.h"

#include <cstring>
#include <string>

#include "message/text_layer.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/image_cutting.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"

namespace {

// The innermost running box; each running box keeps the one it was opened over.
GameMessageBox* g_runningBox = nullptr;

constexpr int MESSAGE_BOX_SCREEN_MODE = 26;
constexpr int PICTURE_WIDTH = 800;
constexpr int PICTURE_HEIGHT = 600;
// Where the hover looks lie in the button picture: x 0, one button height apart from y 80 in kind order;
// each idle look lies four button heights above its hover look.
constexpr int HOVER_TOP = 80;
// This is 80, so Cancel (kind 3) has its hover look at y 140 and its idle look at y 60.
constexpr int IDLE_DROP = 4 * GameMessageBox::BUTTON_HEIGHT;
constexpr int TEXT_LEFT = 8;
constexpr int TEXT_TOP = 8;
constexpr int LINE_STEP = 16;

void ButtonPicturePath(char (&path)[260]) {
    MakePicturePath(path, "MSGDLGBTN");
}

// Builds a little-endian value byte by byte, so the address needs no alignment; the shifts are
// done unsigned so that the top byte cannot overflow a signed int.
int32_t ReadI32(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

int NormaliseStyle(int style) {
    switch (style) {
        case GameMessageBox::STYLE_OK:
        case GameMessageBox::STYLE_OK_CANCEL:
        case GameMessageBox::STYLE_YES_NO_CANCEL:
        case GameMessageBox::STYLE_YES_NO:
            return style;
        default:
            return GameMessageBox::STYLE_OK;
    }
}

// The default case is the lone OK button, as m_style has already been through NormaliseStyle.
bool StyleOffers(int style, int answer) {
    switch (style) {
        case GameMessageBox::STYLE_OK_CANCEL:
            return answer == plat::IDOK || answer == plat::IDCANCEL;
        case GameMessageBox::STYLE_YES_NO_CANCEL:
            return answer == plat::IDYES || answer == plat::IDNO || answer == plat::IDCANCEL;
        case GameMessageBox::STYLE_YES_NO:
            return answer == plat::IDYES || answer == plat::IDNO;
        default:
            return answer == plat::IDOK;
    }
}

}  // namespace

int SplitMessageText(const char* text, char (&stored)[GameMessageBox::TEXT_BYTES],
                     char (&lineText)[GameMessageBox::TEXT_BYTES], char* (&lines)[GameMessageBox::MAX_LINES],
                     int* longest) {
    CopyStringBounded(stored, sizeof stored, text ? text : "");
    // The split works on its own copy, so the stored text stays whole for the run log.
    std::memcpy(lineText, stored, sizeof lineText);
    int found = SplitFieldsBy(lines, GameMessageBox::MAX_LINES, lineText, '\n');
    // The splitter can report more fields than the table holds, so the count is capped before it
    // is used as an index.
    int count = found < GameMessageBox::MAX_LINES ? found : GameMessageBox::MAX_LINES;
    if (count < 1) count = 1;
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        // A missing line becomes a pointer to a terminating zero, an empty string; an empty
        // message thus still has one line to measure and draw.
        if (!lines[i]) lines[i] = lineText + std::strlen(lineText);
        int length = static_cast<int>(std::strlen(lines[i]));
        if (length > widest) widest = length;
    }
    // The null entries mark the end of the table: Build counts lines up to the first null.
    for (int i = count; i < GameMessageBox::MAX_LINES; ++i) lines[i] = nullptr;
    if (longest) *longest = widest;
    return count;
}

const char* ChooseMessageFrame(int longestLineBytes) {
    // The division drops an odd byte: 33 bytes count as 16 characters or 256 pixels and still take
    // the small frame, while 34 bytes make 272 and take the wide one.
    return (longestLineBytes / 2) * 16 <= 256 ? "MSGDLG" : "MSGDLG512";
}

GameMessageBox::GameMessageBox(const char* text, int style) {
    char path[260];
    MakePicturePath(path, "MSGDLG");
    Build(path, text, style);
}

GameMessageBox::GameMessageBox(const char* framePath, const char* text, int style) {
    Build(framePath, text, style);
}

void GameMessageBox::SetCaption(const char* caption) {
    CopyStringBounded(m_caption, sizeof m_caption, caption ? caption : "");
}

// 0 is kept for no result, because RunModal goes on looping while m_result is 0.
int GameMessageBox::ResultOfKind(int kind) {
    switch (kind) {
        case KIND_YES:
            return plat::IDYES;
        case KIND_NO:
            return plat::IDNO;
        case KIND_OK:
            return plat::IDOK;
        case KIND_CANCEL:
            return plat::IDCANCEL;
        default:
            return 0;
    }
}

// LayOutButtons puts the leftmost button first, so Enter means OK or Yes.
int GameMessageBox::DefaultResult() const {
    return ResultOfKind(m_kinds[0]);
}

// Esc has an answer in every style: No where there is no Cancel button, and OK where OK is the
// only one.
int GameMessageBox::EscapeResult() const {
    switch (m_style) {
        case STYLE_OK_CANCEL:
        case STYLE_YES_NO_CANCEL:
            return plat::IDCANCEL;
        case STYLE_YES_NO:
            return plat::IDNO;
        default:
            return plat::IDOK;
    }
}

void GameMessageBox::Build(const char* framePath, const char* text, int style) {
    m_savedScreenMode = static_cast<uint8_t>(g_ScreenMode);
    m_savedTickPhase = -1;
    // A phase of -1 leaves nothing to save; m_savedTickPhase then stays -1 and the destructor does
    // not touch the tick.
    if (g_TickPhase != -1) {
        m_savedTickPhase = g_TickPhase;
        m_savedTickInterval = g_TickInterval;
        SetTickPhase(1, 0, 0);
    }
    g_ScreenMode = MESSAGE_BOX_SCREEN_MODE;

    CopyStringBounded(m_framePath, sizeof m_framePath, framePath ? framePath : "");
    m_style = NormaliseStyle(style);
    SplitMessageText(text, m_text, m_lineText, m_lines, nullptr);
    m_lineCount = 0;
    while (m_lineCount < MAX_LINES && m_lines[m_lineCount]) ++m_lineCount;

    // The frame's size decides the place: a centred box on the 800 x 600 picture.
    SceneRenderer* r = g_SceneRenderer;
    if (r) {
        CutImageRect(r, m_framePath, 0, 0, -1, -1);
        const uint8_t* image = r->m_workImage.get();
        // The cut picture is read as a BMP, whose header holds the width at byte 18 and the height
        // at byte 22. With no renderer or another format both sizes stay 0.
        if (image && image[0] == 'B' && image[1] == 'M') {
            m_width = ReadI32(image + 18);
            m_height = ReadI32(image + 22);
            // A negative height in a BMP means that the rows run top-down; the size is its
            // magnitude.
            if (m_height < 0) m_height = -m_height;
            if (m_width < 0 || m_width > 4096) m_width = 0;
            if (m_height > 4096) m_height = 0;
        }
    }
    // The position must be known before LayOutButtons, which places the buttons relative to it. A
    // frame 256 wide lands at x 272.
    m_x = (PICTURE_WIDTH - m_width) / 2;
    m_y = (PICTURE_HEIGHT - m_height) / 2;
    LayOutButtons();
    LoadPictures();
}

// Except for the lone centred OK, buttons are set from the right edge with gaps of 8. In a frame
// 256 wide at x 272, Yes, No and Cancel start at 312, 384 and 456, and the last ends at 520, 8
// short of the frame's edge at 528.
void GameMessageBox::LayOutButtons() {
    std::memset(m_rects, 0, sizeof m_rects);
    std::memset(m_sources, 0, sizeof m_sources);
    // Entries that stay -1 make OnClick ignore the items without a button.
    for (int& kind : m_kinds) kind = -1;
    const int w = BUTTON_WIDTH, h = BUTTON_HEIGHT, W = m_width;
    const int y = m_y + m_height - h - 8;
    struct Button {
        int kind;
        int x;
    };
    Button buttons[MAX_BUTTONS] = {};
    switch (m_style) {
        case STYLE_OK_CANCEL:
            buttons[0] = {KIND_OK, m_x + W - (2 * w + 16)};
            buttons[1] = {KIND_CANCEL, m_x + W - w - 8};
            m_buttonCount = 2;
            break;
        case STYLE_YES_NO_CANCEL:
            buttons[0] = {KIND_YES, m_x + W - (3 * w + 24)};
            buttons[1] = {KIND_NO, m_x + W - (2 * w + 16)};
            buttons[2] = {KIND_CANCEL, m_x + W - w - 8};
            m_buttonCount = 3;
            break;
        case STYLE_YES_NO:
            buttons[0] = {KIND_YES, m_x + W - (2 * w + 16)};
            buttons[1] = {KIND_NO, m_x + W - w - 8};
            m_buttonCount = 2;
            break;
        default:
            buttons[0] = {KIND_OK, m_x + (W - w) / 2};
            m_buttonCount = 1;
            break;
    }
    // The index k is shared by kinds, rectangles, sources, extra pictures and items, which lets
    // OnClick turn an item index straight into a kind.
    for (int k = 0; k < m_buttonCount; ++k) {
        m_kinds[k] = buttons[k].kind;
        m_rects[k] = {buttons[k].x, y, w, h};
        m_sources[k] = {0, HOVER_TOP + h * buttons[k].kind, w, h, 0, 0, 0, 0};
    }
}

void GameMessageBox::DrawLines() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !m_textLayer) return;
    r->SetTextStyle(0, 14, 600, 0xffffff, 0);
    // The last line passes 0 where the others pass -1; the save/load screen's UploadCanvas passes
    // the same 0 to upload what has been drawn. There is at least one line, so this happens for an
    // empty message too.
    for (int i = 0; i < m_lineCount; ++i)
        m_textLayer->DrawString(m_lines[i], TEXT_LEFT, TEXT_TOP + LINE_STEP * i,
                                i + 1 == m_lineCount ? 0 : -1);
    r->ResetGlyphTargets();
}

// Serves both the first build and a rebuild after a device reset: a text layer that still exists
// gets new textures, and its text is drawn again from m_lines.
void GameMessageBox::LoadPictures() {
    if (!g_SceneRenderer) return;
    if (!m_textLayer) {
        m_textLayer = new TextLayer(m_width, m_height);
    } else {
        m_textLayer->RecreateTextures();
    }
    m_textLayer->Clear();
    m_textLayer->SetPosition(m_x, m_y);
    m_textLayer->SetShown(1);
    LoadBackground(m_framePath, m_x, m_y, m_width, m_height, 0, 0);
    char buttons[260];
    ButtonPicturePath(buttons);
    // The idle looks are extra pictures that stay in place, while the items carry only the hover
    // looks. OK (kind 2) has its source at y 120, so its idle look is cut at 40.
    for (int k = 0; k < m_buttonCount; ++k)
        SetExtraPicture(k, buttons, m_rects[k].x, m_rects[k].y, m_rects[k].w, m_rects[k].h, m_sources[k].x,
                        m_sources[k].y - IDLE_DROP);
    DrawLines();
    static const int32_t types[MAX_BUTTONS] = {ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON, ITEM_PUSH_BUTTON};
    static const MenuItemGroup groups[MAX_BUTTONS] = {{1, 0}, {1, 1}, {1, 2}};
    // Three items are built whatever the style; the unused ones have zero rectangles and no
    // images.
    BuildItems(buttons, MAX_BUTTONS, m_rects, m_sources, types, groups, MAX_BUTTONS);
}

void GameMessageBox::Rebuild() {
    // End has released the pictures for good, so an ended box must not load them again.
    if (m_ended) return;
    LoadPictures();
    SetVisible(1);
    // The boxes this one was opened over were not released for the reset; they load everything again too.
    if (m_outer) {
        // The outer box's Rebuild does the same for its own outer box, so the call works its way
        // down the whole chain.
        m_outer->ReleaseAll();
        m_outer->Rebuild();
    }
}

void GameMessageBox::End() {
    // A button already pressed keeps its result; otherwise the nonzero Cancel is what stops the
    // RunModal loop.
    if (m_result == 0) m_result = plat::IDCANCEL;
    m_ended = true;
    if (g_SceneRenderer && g_SceneRenderer->m_topScreen == this) g_SceneRenderer->m_topScreen = m_outer;
    ReleaseAll();
}

GameMessageBox::~GameMessageBox() {
    // A box deleted while it still runs leaves the chain of running boxes first.
    for (GameMessageBox** at = &g_runningBox; *at; at = &(*at)->m_outer) {
        // The walk holds the address of the link itself, so the head and a box further down are
        // unlinked the same way.
        if (*at == this) {
            *at = m_outer;
            break;
        }
    }
    MenuScreen::ReleaseAll();
    g_ScreenMode = m_savedScreenMode;
    UpdateGameMenuState();
    // A box that was ended by End leaves the tick phase as it is.
    if (m_savedTickPhase != -1 && !m_ended) SetTickPhase(0, m_savedTickPhase, m_savedTickInterval);
}

// Returns 0 when the box has to give way to a quit or run end, and 1 when the queue is empty or a
// result is set.
int GameMessageBox::PumpBoxMessages() {
    plat::Msg msg;
    // Peeking leaves the message queued, so GetMessage takes it without blocking. The result is
    // tested before each message because a dispatched click may just have set it.
    while (m_result == 0 && plat::PeekMessage(&msg, 0, 0, false)) {
        if (plat::GetMessage(&msg, 0, 0) == 0) {
            // The main loop must still see it.
            plat::PostQuitMessage(static_cast<int>(msg.wParam));
            return 0;
        }
        if (msg.message == plat::WM_RUN_END) {
            // The run ends without asking: the box gives way, and the end is handled once it is closed.
            plat::PostMessage(msg.window, msg.message, msg.wParam, msg.lParam);
            return 0;
        }
        bool boxKey = msg.wParam == plat::VK_RETURN || msg.wParam == plat::VK_ESCAPE;
        // The press is swallowed and only the release answers, so neither half of the keystroke is
        // dispatched to a window.
        if (boxKey && msg.message == plat::WM_KEYDOWN) continue;
        if (boxKey && msg.message == plat::WM_KEYUP) {
            m_result = msg.wParam == plat::VK_RETURN ? DefaultResult() : EscapeResult();
            break;
        }
        plat::TranslateMessage(msg);
        plat::DispatchMessage(msg);
    }
    return 1;
}

int GameMessageBox::RunModal() {
    int savedDialogUp = g_DialogUp, savedBusy = g_Busy;
    uint8_t savedClick = g_ClickInProgress;
    int savedMessageBoxFlag = g_MessageBoxFlag;
    g_DialogUp = 1;
    g_Busy = 0;
    g_ClickInProgress = 0;
    g_MessageBoxFlag = 0;

    m_outer = g_runningBox;
    g_runningBox = this;
    m_running = true;
    // A box ended before it runs keeps its result, and the loop below is never entered.
    if (!m_ended) m_result = 0;
    if (g_SceneRenderer && !m_ended) {
        g_SceneRenderer->m_topScreen = this;
        SetVisible(1);
        RedrawScreen();
    }
    MoveCursorTo(m_rects[0].x + 8, m_rects[0].y - 8, 1);

    const char* caption = m_caption[0] ? m_caption : (g_GameTitle ? g_GameTitle : "");
    plat::LogMessageBox(plat::Cp932ToUtf8(caption), plat::Cp932ToUtf8(m_text));
    int answer = 0;
    // A queued answer that the style does not offer gives the default instead: No for a box with
    // only OK returns OK.
    if (m_result == 0 && plat::IsHeadless() && plat::TakeBoxAnswer(&answer))
        m_result = StyleOffers(m_style, answer) ? answer : DefaultResult();

    while (m_result == 0) {
        if (!PumpBoxMessages()) {
            // Giving way counts as Cancel, even in a style that has no Cancel button.
            if (m_result == 0) m_result = plat::IDCANCEL;
            break;
        }
        if (m_result != 0) break;
        // Reached only with an empty queue and no result; the pause keeps the wait from spinning
        // and delays a new message by about 100 ms at most.
        plat::SleepMs(100);
        if (g_MouseMoveBusy) g_MouseMoveBusy = 0;
    }

    if (g_SceneRenderer) {
        // An outer box that still runs is the top screen again.
        if (g_SceneRenderer->m_topScreen == this) g_SceneRenderer->m_topScreen = m_outer;
        g_SceneRenderer->ResetGlyphTargets();
    }
    if (g_runningBox == this) g_runningBox = m_outer;
    m_running = false;
    // The saved values are put back rather than cleared, because an outer box may still be running
    // with its own.
    g_DialogUp = savedDialogUp;
    g_Busy = savedBusy;
    g_ClickInProgress = savedClick;
    g_MessageBoxFlag = savedMessageBoxFlag;
    RestoreCursorPosition();
    return m_result;
}

int GameMessageBox::OnClick(int x, int y) {
    // The items went with ReleaseAll in End, so there is nothing left to hit.
    if (m_ended) return 0;
    int index = OnMouseUp(x, y);
    if (index >= 0 && index < MAX_BUTTONS && m_kinds[index] >= 0) {
        m_result = ResultOfKind(m_kinds[index]);
        return m_result;
    }
    RedrawScreenHighlight(this, -1, 0);
    return 0;
}

GameMessageBox* RunningGameMessageBox() {
    return g_runningBox;
}

int GameMessageBoxOnClick(int x, int y) {
    return g_runningBox ? g_runningBox->OnClick(x, y) : 0;
}

void EndRunningGameMessageBoxes() {
    // Going from the innermost box outwards lets each End pass the top screen on to the next box,
    // until it is null. End leaves the links alone, so the walk can go on and each RunModal
    // unlinks its own box.
    for (GameMessageBox* box = g_runningBox; box; box = box->m_outer) box->End();
}

int ShowGameMessageBox(const char* text, const char* caption, unsigned style) {
    if (!g_SceneRenderer) return plat::ShowSystemMessageBox(text, caption, style);
    StampActivityTime();
    if (g_SavedCursor) plat::ShowCursorAgain();
    char stored[GameMessageBox::TEXT_BYTES], lineText[GameMessageBox::TEXT_BYTES];
    char* lines[GameMessageBox::MAX_LINES];
    int longest = 0;
    // Only the longest line is needed here, to choose the frame; the box splits the text again
    // into its own buffers.
    SplitMessageText(text, stored, lineText, lines, &longest);
    char frame[260];
    MakePicturePath(frame, ChooseMessageFrame(longest));
    // Anything above 4 becomes -1, which NormaliseStyle turns into a plain OK box, as it does with
    // 2.
    int boxStyle = style <= 4 ? static_cast<int>(style) : -1;
    auto* box = new GameMessageBox(frame, stored, boxStyle);
    box->SetCaption(caption);
    // Kept so that a box opened over another hands the global pointer back once it is deleted.
    MenuScreen* outer = g_GameMessageBox;
    g_GameMessageBox = box;
    int result = box->RunModal();
    // Deleting restores the screen mode, so it comes before the menu update and the redraw.
    delete box;
    g_GameMessageBox = outer;
    UpdateGameMenuState();
    RedrawScreen();
    if (g_SavedCursor) plat::HideCursorUntilMove();
    return result;
}
