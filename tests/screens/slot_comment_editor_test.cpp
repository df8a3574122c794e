// The slot comment editor and its edit box: where it opens over the list and the grid, typing with and
// without the input method up to the byte limits, the caret and selections by key and mouse over
// double-byte text, the composition cut to its limit, confirming (the comment saved with the slot) and
// cancelling through the window procedure, and a device reset in the middle of a composition.
#include "screens/slot_comment_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../render/render_fixture.h"
#include "message/text_layer.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/image.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/window.h"
#include "render/save_thumbnail.h"
#include "screens/edit_box_widget.h"
#include "screens/save_load_screen.h"
#include "script/save_files.h"
#include "script/save_record.h"
#include "shell/input.h"
#include "shell/menu_strings.h"
#include "shell/shell_state.h"
#include "shell/utilities.h"

namespace {

// The frame's border and inside (blue, green, red as the back buffer shows them).
constexpr uint32_t FRAME_BORDER = 0xFF8090A0u, FRAME_INSIDE = 0xFF101828u;

const char* const PICTURES = R"(
picture list 800 600
fill 202020
store iaf CG\SVLD1
picture grid 800 600
fill 202020
store iaf CG\SVLD2
picture parts 564 312
fill 000000
store iaf CG\SVLDB
picture frame 236 20
fill 8090A0
rect 1 1 234 18 101828
store iaf CG\EDBXBG
)";

const char IDENTITY[] = "YOMITE-COMMENT-TEST";

// What reaches the engine's window procedure: input and the input method; the tick's timer is left out
// so that each case sees only the messages it posts.
plat::LRESULT EditorProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if ((message >= plat::WM_MOUSEFIRST && message <= plat::WM_MOUSELAST) ||
        (message >= plat::WM_KEYDOWN && message <= plat::WM_CHAR) || message == plat::WM_IME_COMPOSITION)
        return MainWindowProc(window, message, wParam, lParam);
    return 0;
}

std::string Sjis(const char* utf8) {
    return plat::Sjis(utf8);
}

class SlotCommentEditorTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(PICTURES);
        Make();
        MakeScreenTextLayer();
        mkdir("SAVE", 0755);
        m_identity = g_SaveIdentity;
        m_identityLength = g_SaveIdentityLength;
        m_fileSize = g_SaveFileSize;
        m_thumbnailSize = g_ThumbnailSize;
        m_gameTitle = g_GameTitle;
        g_SaveIdentity = IDENTITY;
        g_SaveIdentityLength = static_cast<int>(std::strlen(IDENTITY));
        g_ThumbnailSize = THUMBNAIL_BYTES;
        g_SaveFileSize = SAVE_RECORD_BYTES;
        int unused = 0;
        while (plat::TakeBoxAnswer(&unused)) {
        }
        g_SaveLoadDisplayMode = 0;
        g_SaveLoadFirstSlot = 0;
        g_SaveLoadPage = 0;
        g_SaveLoadSelectedSlot = g_SelectionKept = 0;
        std::memset(g_PageFirstUsed, 0, sizeof g_PageFirstUsed);
        g_QuickSaveExists = 0;
        for (SlotSummary& s : g_SlotSummaries) {
            s = SlotSummary{};
            s.inUse = -1;
        }
        std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
        g_SavePermitted = g_LoadPermitted = 1;
        g_Busy = 0;
        g_IgnoreNextButtonUp = 0;
        g_SwallowClick = 0;
        g_ImeKeyGuard = 0;
        g_AutoMoveCursor = 0;
        g_GameTitle = "T";
        g_ImeContext = plat::ImmCreateContext();
        g_SavedImeContext = plat::ImmAssociateContext(g_MainWindow, 0);
        plat::SetImeStrings("", "");
        plat::SetWindowProc(g_MainWindow, EditorProc);
    }
    void TearDown() override {
        delete g_SlotCommentEditor;
        g_SlotCommentEditor = nullptr;
        SetCurrentScreen(nullptr);
        for (MenuScreen** screen : {&g_SaveLoadListScreen, &g_SaveLoadGridScreen}) {
            delete *screen;
            *screen = nullptr;
        }
        CloseSaveFile();
        DestroyScreenTextLayer();
        plat::SetImeStrings("", "");
        plat::SetKeyDown(plat::VK_SHIFT, false);
        plat::ImmAssociateContext(g_MainWindow, 0);
        g_ImeContext = g_SavedImeContext = 0;
        g_SaveIdentity = m_identity;
        g_SaveIdentityLength = m_identityLength;
        g_SaveFileSize = m_fileSize;
        g_ThumbnailSize = m_thumbnailSize;
        g_GameTitle = m_gameTitle;
        g_SaveLoadDisplayMode = 0;
        SetTickPhase(1, 0, 0);
        RendererFixture::TearDown();
    }

    // Opens the save screen on the first page of an empty save file, in the given style.
    void OpenSaveScreen(int style = 0) {
        g_SaveLoadDisplayMode = style;
        g_ScreenMode = 16;
        ASSERT_GE(OpenSaveFile(1, 0), 0);
        CreateSaveLoadScreen(1);
    }
    // A click on the save screen's item as the button-up handler hands it on.
    static int ClickScreen(int x, int y) { return SaveLoadScreenOnClick(x, y); }
    // The list's text area of slot position p, at its middle.
    static void ClickTextArea(int p) { ClickScreen((p < 5 ? 146 : 526) + 130, 84 + 96 * (p % 5) + 48); }
    static SlotCommentEditor* Editor() { return dynamic_cast<SlotCommentEditor*>(g_SlotCommentEditor); }
    static EditBoxWidget* Box() { return Editor() ? Editor()->EditBoxAt(0) : nullptr; }
    static std::string Text() {
        char text[1024];
        int caret = 0;
        Box()->GetText(text, sizeof text, &caret);
        return text;
    }
    static int Caret() { return Box()->m_caret; }
    // Posts a message and lets the window procedure have it, a little later than the last one.
    static void Send(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
        plat::AdvanceVirtualClock(50);
        plat::PostMessage(g_MainWindow, message, wParam, lParam);
        PumpMessages();
    }
    static void KeyUp(int key) { Send(plat::WM_KEYUP, static_cast<plat::WPARAM>(key), 1); }
    static void Type(const char* utf8) {
        plat::DeliverText(utf8);
        plat::AdvanceVirtualClock(50);
        PumpMessages();
    }
    static void Compose(const char* utf8) {
        plat::DeliverComposition(utf8);
        plat::AdvanceVirtualClock(50);
        PumpMessages();
    }
    // The x of byte index i of the box's text in client pixels (16-pixel font: 18 a double-byte
    // character, 9 a single-byte one).
    static int ClientX(int index) { return Box()->m_x + Box()->CellX(Box()->m_text, index); }
    // Whether the box's text layer holds a pixel of the COLORREF colour in the given columns.
    static bool LayerHasColour(uint32_t colourRef, int fromX, int toX) {
        TextLayer* layer = Box()->m_layer;
        const uint8_t want[3] = {static_cast<uint8_t>(colourRef >> 16), static_cast<uint8_t>(colourRef >> 8),
                                 static_cast<uint8_t>(colourRef)};
        for (int y = 0; y < layer->m_height; ++y)
            for (int x = fromX; x < toX && x < layer->m_width; ++x) {
                const uint8_t* p =
                    layer->m_textImage.get() + 128 + (static_cast<size_t>(y) * layer->m_width + x) * 4;
                if (p[3] != 0 && p[0] == want[0] && p[1] == want[1] && p[2] == want[2]) return true;
            }
        return false;
    }
    // Whether the presented picture holds the COLORREF colour in the box's first `width` pixels.
    bool ScreenHasColour(uint32_t colourRef, int width) {
        RedrawScreen();
        const uint32_t want = (colourRef & 0xFF) << 16 | (colourRef & 0xFF00) | (colourRef >> 16 & 0xFF);
        for (int y = Box()->m_y; y < Box()->m_y + 20; ++y)
            for (int x = Box()->m_x; x < Box()->m_x + width; ++x)
                if ((Pixel(x, y) & 0xFFFFFF) == want) return true;
        return false;
    }
    static std::string RecordTitle(int slot) {
        std::ifstream f("SAVE/SaveData.SAV", std::ios::binary);
        f.seekg(static_cast<std::streamoff>(std::strlen(IDENTITY)) +
                static_cast<std::streamoff>(slot) * SAVE_RECORD_BYTES + SAVE_OFFSET_TITLE);
        char title[24] = {};
        f.read(title, sizeof title);
        return f ? std::string(title, strnlen(title, sizeof title)) : std::string("<no record>");
    }

    const char* m_identity = nullptr;
    int m_identityLength = 0;
    int m_fileSize = 0;
    int m_thumbnailSize = 0;
    const char* m_gameTitle = nullptr;
};

TEST_F(SlotCommentEditorTest, TheEditorOpensOverTheCommentFieldOfTheSlotClicked) {
    struct Case {
        int style, position;  // the grid's label strips open it over the detail panel
        int x, y;
    } cases[] = {{0, 0, 153, 113}, {0, 4, 153, 497}, {0, 5, 533, 113}, {0, 7, 533, 305}, {1, 12, 153, 472}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " position " << c.position);
        OpenSaveScreen(c.style);
        if (c.style == 0) {
            ClickTextArea(c.position);
        } else {
            ClickScreen(22 + 76 * (c.position % 10) + 30, 136 + 72 * (c.position / 10) + 7);
        }
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(g_ScreenMode, 17);
        EXPECT_EQ(Editor()->m_savedScreenMode, 16);
        EXPECT_EQ(g_SaveLoadSelectedSlot, c.position);
        EXPECT_EQ(dynamic_cast<SaveLoadScreen*>(c.style ? g_SaveLoadGridScreen : g_SaveLoadListScreen)
                      ->m_commentSlot,
                  c.position);
        MenuItem* item = Editor()->Item(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, ITEM_EDIT_BOX);
        EXPECT_EQ(item->x, c.x);
        EXPECT_EQ(item->y, c.y);
        EXPECT_EQ(g_SceneRenderer->m_topScreen, Editor());
        EXPECT_EQ(g_FocusedEditBox, Box());
        EXPECT_EQ(g_TickPhase, 9);
        // The frame is drawn over the save screen, the text layer over its inside.
        RedrawScreen();
        EXPECT_EQ(Pixel(c.x + 235, c.y + 10), FRAME_BORDER);
        EXPECT_EQ(Pixel(c.x + 200, c.y + 10), FRAME_INSIDE);
        delete g_SlotCommentEditor;
        g_SlotCommentEditor = nullptr;
        EXPECT_EQ(g_ScreenMode, 16);
        EXPECT_EQ(g_FocusedEditBox, nullptr);
        EXPECT_EQ(g_TickPhase, -1);
        EXPECT_EQ(g_SceneRenderer->m_topScreen, nullptr);
        CloseSaveFile();
    }
}

TEST_F(SlotCommentEditorTest, AThumbnailAreaOrTheLoadScreenOpensNoEditor) {
    OpenSaveScreen();
    ClickScreen(22 + 60, 84 + 40);  // slot 0's thumbnail
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(g_ScreenMode, 16);
    // Slot 3 gets a record, so that there is something to load.
    dynamic_cast<SaveLoadListScreen*>(g_SaveLoadListScreen)->ActivateSlot(3);
    SetCurrentScreen(nullptr);
    delete g_SaveLoadListScreen;
    g_SaveLoadListScreen = nullptr;
    CloseSaveFile();
    g_ScreenMode = 1;
    ASSERT_GE(OpenSaveFile(0, 0), 0);
    CreateSaveLoadScreen(0);
    ClickTextArea(3);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(g_ScreenMode, 1);
}

TEST_F(SlotCommentEditorTest, TheBoxStartsWithTheSlotsTitleBoundedToTwentyFourBytes) {
    struct Case {
        const char* name;
        std::string title;  // the summary's 24 title bytes, not necessarily terminated
        std::string shown;
    } cases[] = {
        {"short", "memo", "memo"},
        {"exactly 24", "abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
        {"a double-byte character cut by the end", "abcdefghijklmnopqrstuvw" + Sjis("あ"),
         "abcdefghijklmnopqrstuvw"},
        {"double-byte", Sjis("日記"), Sjis("日記")},
    };
    OpenSaveScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotSummary& s = g_SlotSummaries[2];
        std::memset(s.title, 'Z', sizeof s.title);
        std::memcpy(s.title, c.title.data(), std::min<size_t>(c.title.size(), 25));
        if (c.title.size() < 25) s.title[c.title.size()] = '\0';
        ClickTextArea(2);
        ASSERT_NE(Box(), nullptr);
        EXPECT_EQ(Text(), c.shown);
        EXPECT_EQ(Caret(), static_cast<int>(c.shown.size()));
        delete g_SlotCommentEditor;
        g_SlotCommentEditor = nullptr;
    }
}

TEST_F(SlotCommentEditorTest, TypingStopsAtTwentyFourBytesAndNeverSplitsACharacter) {
    OpenSaveScreen();
    std::memcpy(g_SlotSummaries[1].title, "abcdefghijklmnopqrstuvwx", 24);
    ClickTextArea(1);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(Caret(), 24);
    // Neither single bytes nor committed text get in.
    Send(plat::WM_CHAR, 'y', 1);
    Type("z");
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstuvwx");
    // Backspace still works; then one byte is free, and a double-byte character does not fit in it.
    Send(plat::WM_CHAR, 8, 1);
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstuvw");
    const std::string a = Sjis("あ");
    Send(plat::WM_CHAR, static_cast<unsigned char>(a[0]), 1);
    Send(plat::WM_CHAR, static_cast<unsigned char>(a[1]), 1);
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstuvw");
    g_ImeKeyGuard = 0;
    Type("かな");
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstuvw");
    Type("k");
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstuvwk");
    EXPECT_EQ(Caret(), 24);
}

TEST_F(SlotCommentEditorTest, CommittedTextIsCutAtACharacterBoundary) {
    OpenSaveScreen();
    ClickTextArea(0);
    ASSERT_NE(Box(), nullptr);
    Box()->SetText("abcdefghijklmnopqrstu", 21);  // three bytes left
    plat::SetImeStrings("", Sjis("あいう"));
    EXPECT_EQ(Box()->OnImeResult(), 1);
    EXPECT_EQ(Text(), "abcdefghijklmnopqrstu" + Sjis("あ"));
    EXPECT_EQ(Caret(), 23);
    plat::SetImeStrings("", "");
    EXPECT_EQ(Box()->OnImeResult(), -1);
}

TEST_F(SlotCommentEditorTest, KeysMoveAndDeleteWholeCharacters) {
    const std::string text = "a" + Sjis("日本") + "b";  // bytes: a 1-2 3-4 b
    struct Step {
        int key;
        bool shift;
        int caret, selectionStart, selectionLength;
        std::string after;
    };
    struct Case {
        const char* name;
        int startCaret;
        std::vector<Step> steps;
    } cases[] = {
        {"left over double-byte characters",
         6,
         {{plat::VK_LEFT, false, 5, -1, 0, text},
          {plat::VK_LEFT, false, 3, -1, 0, text},
          {plat::VK_LEFT, false, 1, -1, 0, text},
          {plat::VK_LEFT, false, 0, -1, 0, text},
          {plat::VK_LEFT, false, 0, -1, 0, text}}},
        {"right over double-byte characters",
         0,
         {{plat::VK_RIGHT, false, 1, -1, 0, text},
          {plat::VK_RIGHT, false, 3, -1, 0, text},
          {plat::VK_RIGHT, false, 5, -1, 0, text},
          {plat::VK_RIGHT, false, 6, -1, 0, text},
          {plat::VK_RIGHT, false, 6, -1, 0, text}}},
        {"shift extends leftwards and delete removes the selection",
         5,
         {{plat::VK_LEFT, true, 3, 5, -2, text},
          {plat::VK_LEFT, true, 1, 5, -4, text},
          {plat::VK_DELETE, false, 1, -1, 0, "ab"}}},
        {"shift extends rightwards, then left without shift collapses it",
         1,
         {{plat::VK_RIGHT, true, 1, 1, 2, text},
          {plat::VK_RIGHT, true, 1, 1, 4, text},
          {plat::VK_LEFT, false, 1, -1, 0, text}}},
        {"delete takes the double-byte character at the caret",
         1,
         {{plat::VK_DELETE, false, 1, -1, 0, "a" + Sjis("本") + "b"},
          {plat::VK_DELETE, false, 1, -1, 0, "ab"},
          {plat::VK_DELETE, false, 1, -1, 0, "a"},
          {plat::VK_DELETE, false, 1, -1, 0, "a"}}},
    };
    OpenSaveScreen();
    ClickTextArea(0);
    ASSERT_NE(Box(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Box()->SetText(text.c_str(), c.startCaret);
        for (const Step& s : c.steps) {
            plat::SetKeyDown(plat::VK_SHIFT, s.shift);
            EditBoxWidgetOnKeyDown(s.key);
            plat::SetKeyDown(plat::VK_SHIFT, false);
            EXPECT_EQ(Caret(), s.caret) << "key " << s.key;
            EXPECT_EQ(Box()->m_selectionStart, s.selectionStart) << "key " << s.key;
            EXPECT_EQ(Box()->m_selectionLength, s.selectionLength) << "key " << s.key;
            EXPECT_EQ(Text(), s.after) << "key " << s.key;
        }
    }
}

TEST_F(SlotCommentEditorTest, ALeftwardSelectionGoesWholeUnderBackspaceAndCommittedText) {
    const std::string text = "a" + Sjis("日本") + "b";
    OpenSaveScreen();
    ClickTextArea(0);
    ASSERT_NE(Box(), nullptr);
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "backspace" : "committed text");
        Box()->SetText(text.c_str(), 5);
        Box()->m_selectionStart = 5;
        Box()->m_selectionLength = -4;
        if (way == 0) {
            Box()->OnCharByte(8);
            EXPECT_EQ(Text(), "ab");
        } else {
            plat::SetImeStrings("", "xy");
            EXPECT_EQ(Box()->OnImeResult(), 0);
            EXPECT_EQ(Text(), "axyb");
        }
        EXPECT_EQ(Box()->m_selectionStart, -1);
    }
    // Backspace before a double-byte character takes both bytes.
    Box()->SetText(text.c_str(), 3);
    Box()->OnCharByte(8);
    EXPECT_EQ(Text(), "a" + Sjis("本") + "b");
    EXPECT_EQ(Caret(), 1);
}

TEST_F(SlotCommentEditorTest, HomeAndEndMoveTheCaretAndExtendWithShift) {
    OpenSaveScreen();
    ClickTextArea(0);
    ASSERT_NE(Box(), nullptr);
    Box()->SetText("abcd", 2);
    EXPECT_EQ(EditBoxWidgetOnKeyUp(plat::VK_END), 0);
    EXPECT_EQ(Caret(), 4);
    EditBoxWidgetOnKeyUp(plat::VK_HOME);
    EXPECT_EQ(Caret(), 0);
    Box()->SetText("abcd", 1);
    plat::SetKeyDown(plat::VK_SHIFT, true);
    EditBoxWidgetOnKeyUp(plat::VK_END);
    plat::SetKeyDown(plat::VK_SHIFT, false);
    EXPECT_EQ(Box()->m_selectionStart, 1);
    EXPECT_EQ(Box()->m_selectionLength, 3);
    EXPECT_EQ(EditBoxWidgetOnKeyUp(plat::VK_RETURN), -2);
    EXPECT_EQ(EditBoxWidgetOnKeyUp(plat::VK_ESCAPE), -1);
}

TEST_F(SlotCommentEditorTest, TheMouseSetsTheCaretAndSelectsOnlyInsideTheEditor) {
    OpenSaveScreen();
    ClickTextArea(7);
    ASSERT_NE(Box(), nullptr);
    Box()->SetText("abcdef", 6);
    const int y = 305 + 10;
    // A click inside puts the caret before the character under the pointer.
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePointParam(ClientX(2) + 3, y));
    Send(plat::WM_LBUTTONUP, 0, plat::MakePointParam(ClientX(2) + 3, y));
    EXPECT_EQ(Caret(), 2);
    EXPECT_EQ(g_ScreenMode, 17);
    // A click outside the editor's rectangle (on the save screen's slot area) does nothing.
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePointParam(ClientX(4), y + 30));
    Send(plat::WM_LBUTTONUP, 0, plat::MakePointParam(ClientX(4), y + 30));
    EXPECT_EQ(Caret(), 2);
    EXPECT_EQ(Editor(), g_SlotCommentEditor);
    // A drag from 1 to 4 that leaves the rectangle keeps the selection made so far.
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakePointParam(ClientX(1) + 1, y));
    Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakePointParam(ClientX(4) + 1, y));
    EXPECT_EQ(Box()->m_mouseExtent, 3);
    Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakePointParam(ClientX(5) + 1, y + 40));
    Send(plat::WM_LBUTTONUP, 0, plat::MakePointParam(ClientX(5) + 1, y + 40));
    EXPECT_EQ(Box()->m_selectionStart, 1);
    EXPECT_EQ(Box()->m_selectionLength, 3);
    EXPECT_EQ(Box()->m_mouseAnchor, -1);
    EXPECT_EQ(Caret(), 1);
    // The selection is shown inverted: the text colour fills the cells between its ends.
    EXPECT_TRUE(LayerHasColour(0xFFFFFF, Box()->CellX(Box()->m_text, 2), Box()->CellX(Box()->m_text, 3)));
}

TEST_F(SlotCommentEditorTest, EnterSavesTheCommentWithTheSlotAndEscOrARightClickDropsIt) {
    struct Case {
        const char* name;
        int position;
        int closeWith;  // 0 Enter, 1 Esc, 2 right click
        std::string saved;
    } cases[] = {{"Enter", 3, 0, "memo" + Sjis("日記")}, {"Esc", 4, 1, ""}, {"right click", 6, 2, ""}};
    OpenSaveScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickTextArea(c.position);
        ASSERT_NE(Box(), nullptr);
        // The input method is on the window while the editor is open.
        Type("memo");
        Type("日記");
        EXPECT_EQ(Text(), "memo" + Sjis("日記"));
        // The comment being typed shows in the selected slot's text area.
        // The key that commits a composition is the input method's own: the first Enter after it is
        // swallowed.
        if (c.closeWith == 0) {
            KeyUp(plat::VK_RETURN);
            EXPECT_NE(Editor(), nullptr);
            KeyUp(plat::VK_RETURN);
        } else if (c.closeWith == 1) {
            KeyUp(plat::VK_ESCAPE);
            if (Editor()) KeyUp(plat::VK_ESCAPE);
        } else {
            g_ImeKeyGuard = 0;
            Send(plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, plat::MakePointParam(400, 300));
            Send(plat::WM_RBUTTONUP, 0, plat::MakePointParam(400, 300));
        }
        EXPECT_EQ(g_SlotCommentEditor, nullptr);
        EXPECT_EQ(g_ScreenMode, 16);
        EXPECT_EQ(g_FocusedEditBox, nullptr);
        EXPECT_EQ(g_TickPhase, -1);
        EXPECT_EQ(g_SlotTitle[0], '\0');
        EXPECT_EQ(dynamic_cast<SaveLoadScreen*>(g_SaveLoadListScreen)->m_commentSlot, -1);
        // The input method is taken off the window again: typed text arrives as plain characters.
        EXPECT_EQ(plat::ImmAssociateContext(g_MainWindow, 0), 0u);
        EXPECT_STREQ(g_SlotSummaries[c.position].title, c.saved.c_str());
        if (c.closeWith == 0) {
            EXPECT_EQ(RecordTitle(c.position), c.saved);
            EXPECT_NE(g_SlotSummaries[c.position].inUse, -1);
        } else {
            EXPECT_EQ(g_SlotSummaries[c.position].inUse, -1);
        }
    }
}

TEST_F(SlotCommentEditorTest, ACompositionIsDrawnInPlaceAndCutToItsLimit) {
    // Text plus composition may take 28 bytes; the composition is cut to what is left of them and
    // written back to the input method.
    struct Case {
        std::string text, composition, kept;
    } cases[] = {
        {"abcd", Sjis("あいうえお"), Sjis("あいうえお")},
        {"abcdefghijklmnopqrst", Sjis("あいうえお"), Sjis("あいうえ")},
        {"abcdefghijklmnopqrstu", Sjis("あいうえお"),
         Sjis("あいう")},                                  // 7 bytes left: never half a character
        {"abcdefghijklmnopqrstuvwxyzAB", Sjis("あ"), ""},  // nothing left (a text longer than the box takes)
    };
    OpenSaveScreen();
    ClickTextArea(0);
    ASSERT_NE(Box(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int length = static_cast<int>(c.text.size());
        Box()->SetText(c.text.c_str(), length);
        plat::SetImeStrings(c.composition, "");
        Box()->OnImeComposition();
        EXPECT_EQ(plat::ImmGetCompositionString(plat::GCS_COMPSTR), c.kept);
        EXPECT_EQ(Text(), c.text) << "a composition is not text yet";
        // In the composition colour behind the text, not over it; the text stays on screen.
        const int textEnd = Box()->CellX(Box()->m_text, length);
        EXPECT_EQ(LayerHasColour(0xFFFF00, textEnd, 800), !c.kept.empty());
        EXPECT_FALSE(LayerHasColour(0xFFFF00, 0, textEnd));
        EXPECT_EQ(ScreenHasColour(0xFFFF00, 236), !c.kept.empty());
        EXPECT_TRUE(ScreenHasColour(0xFFFFFF, std::min(textEnd, 236)));
        // A composition that ends without a result leaves the text as it was.
        Compose("");
        EXPECT_FALSE(LayerHasColour(0xFFFF00, 0, 800));
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(SlotCommentEditorTest, ADeviceResetKeepsTextCaretAndComposition) {
    OpenSaveScreen();
    ClickTextArea(5);
    ASSERT_NE(Box(), nullptr);
    Box()->SetText("abcdefghijklmnopqrst", 10);
    Compose("か");
    ASSERT_EQ(g_SceneRenderer->RebuildDeviceResources(1), 0);
    ASSERT_NE(Box(), nullptr);
    EXPECT_EQ(g_FocusedEditBox, Box());
    EXPECT_EQ(Text(), "abcdefghijklmnopqrst");
    EXPECT_EQ(Caret(), 10);
    EXPECT_EQ(Box()->m_maxText, 24);
    EXPECT_EQ(Box()->m_maxComposition, 26);
    EXPECT_EQ(Box()->m_x, 533);
    const int caretX = Box()->CellX(Box()->m_text, 10);
    EXPECT_TRUE(LayerHasColour(0xFFFF00, caretX, caretX + 18)) << "the composition is drawn again";
    EXPECT_TRUE(ScreenHasColour(0xFFFF00, 236));
    EXPECT_TRUE(ScreenHasColour(0xFFFFFF, caretX));
    RedrawScreen();
    EXPECT_EQ(Pixel(533 + 235, 113 + 10), FRAME_BORDER);
    // The rebuilt box cuts a composition at 26 bytes.
    Compose("あいうえお");
    EXPECT_EQ(plat::ImmGetCompositionString(plat::GCS_COMPSTR), Sjis("あいう"));
}

TEST_F(SlotCommentEditorTest, EditBoxesAreCountedAmongTheirKindAndAClickGivesTheKeyboard) {
    // A push button between two edit boxes: box n is the n-th edit box, whatever lies between.
    const MenuItemRect rects[3] = {{10, 10, 100, 20}, {10, 40, 100, 20}, {10, 70, 100, 20}};
    const MenuItemSources sources[3] = {{0, 0, 100, 20, 0, 0, 0, 0}, {}, {0, 0, 100, 20, 0, 0, 0, 0}};
    const int32_t types[3] = {ITEM_EDIT_BOX, ITEM_PUSH_BUTTON, ITEM_EDIT_BOX};
    MenuScreen screen;
    ASSERT_EQ(screen.BuildItems("EDBXBG", 3, rects, sources, types, nullptr, 0), 3);
    screen.SetEditText(1, "second", 6);
    char text[64];
    int caret = -1;
    screen.GetEditText(1, text, sizeof text, &caret);
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(caret, 6);
    EXPECT_EQ(screen.Item(2)->EditField(), screen.EditBoxAt(1));
    screen.GetEditText(0, text, sizeof text, &caret);
    EXPECT_STREQ(text, "");
    screen.GetEditText(2, text, sizeof text, &caret);  // there is no third
    EXPECT_STREQ(text, "");
    // A click on an edit box gives it the keyboard and reports nothing to act on.
    EXPECT_EQ(screen.OnMouseUp(20, 75), -1);
    EXPECT_EQ(g_FocusedEditBox, screen.EditBoxAt(1));
    screen.FocusEditBox(0);
    EXPECT_EQ(g_FocusedEditBox, screen.EditBoxAt(0));
    EXPECT_TRUE(plat::ImmGetOpenStatus(g_ImeContext));
    EXPECT_EQ(g_TickPhase, 9);
    screen.FocusEditBox(-1);
    EXPECT_EQ(g_FocusedEditBox, nullptr);
    EXPECT_FALSE(plat::ImmGetOpenStatus(g_ImeContext));
    EXPECT_EQ(g_TickPhase, -1);
    // A focused box that goes with its screen takes the keyboard with it.
    screen.FocusEditBox(1);
    screen.ReleaseAll();
    EXPECT_EQ(g_FocusedEditBox, nullptr);
    EXPECT_EQ(g_TickPhase, -1);
}

TEST_F(SlotCommentEditorTest, WithoutAFramePictureTheEditorStillOpens) {
    std::remove("CG/EDBXBG.iaf");
    OpenSaveScreen();
    ClickTextArea(1);
    ASSERT_NE(Box(), nullptr);
    Type("ok");
    EXPECT_EQ(Text(), "ok");
    EXPECT_TRUE(ScreenHasColour(0xFFFFFF, 20));
}

}  // namespace

// The demo played headless: the save command, a click on slot 1's comment line, a composition, the
// committed text and then typed letters, Enter (the first one after the input method's commit is its
// own), and the slot's record carries the comment.
TEST(SlotCommentEndToEnd, ACommentTypedWithTheInputMethodIsSavedWithTheSlot) {
    test::TempDir dir;
    const std::string game = dir.path() + "/game";
    ASSERT_TRUE(test::MakeDemoFolder(game));
    test::WriteFile(dir.path() + "/run.txt",
                    "6000 click 400 300\n"
                    "8000 menu 32925\n"
                    "9000 click 276 132\n"
                    "9500 compose かき\n"
                    "9600 shot " +
                        dir.path() +
                        "/composing.png\n"
                        "9700 text かき\n"
                        "9800 text memo\n"
                        "10000 key Enter\n"
                        "10500 key Enter\n"
                        "11000 end\n");
    ASSERT_EQ(test::RunYomite(game, dir.path() + "/run.txt", dir.path() + "/run.log"), 0)
        << test::ReadFile(dir.path() + "/run.log");
    const std::string slots = test::ReadFile(game + "/SAVE/SaveData.SAV");
    ASSERT_GT(slots.size(), static_cast<size_t>(SAVE_RECORD_BYTES) * 200);
    const size_t identity = slots.size() - static_cast<size_t>(SAVE_RECORD_BYTES) * 200;
    const std::string title = slots.substr(identity + SAVE_OFFSET_TITLE, 24);
    EXPECT_EQ(std::string(title.c_str()), Sjis("かき") + "memo");
    EXPECT_EQ(title.find_first_not_of('\0', 8), std::string::npos) << "the rest of the title is zero";

    // While composing, the composition shows in its colour (cyan) in the editor over slot 1.
    std::string png = test::ReadFile(dir.path() + "/composing.png");
    plat::DecodedImage shot;
    ASSERT_TRUE(plat::DecodePng(png.data(), png.size(), &shot));
    int cyan = 0;
    for (int y = 113; y < 133; ++y)
        for (int x = 153; x < 153 + 40; ++x)
            if ((shot.argb[static_cast<size_t>(y) * shot.width + x] & 0xFFFFFFu) == 0x00FFFFu) ++cyan;
    EXPECT_GT(cyan, 0);
}
