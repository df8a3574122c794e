// The engine's message box: every question and error shown to the player once the renderer exists (a
// frame picture with white text and picture buttons, run modally in its own message pump). Returns
// IDOK, IDCANCEL, IDYES or IDNO. Before the renderer exists the system message box stands in.
#pragma once

#include <cstdint>

#include "screens/menu_screen.h"

// Shows the box and returns the button pressed. The caption is not drawn; it goes to the run log.
int ShowGameMessageBox(const char* text, const char* caption, unsigned style);

class GameMessageBox : public MenuScreen {
  public:
    // Button styles, with the values of the system message box.
    static constexpr int STYLE_OK = 0;
    static constexpr int STYLE_OK_CANCEL = 1;
    static constexpr int STYLE_YES_NO_CANCEL = 3;
    static constexpr int STYLE_YES_NO = 4;
    // Button kinds, in the order of their looks in the button picture.
    static constexpr int KIND_YES = 0;
    static constexpr int KIND_NO = 1;
    static constexpr int KIND_OK = 2;
    static constexpr int KIND_CANCEL = 3;
    static constexpr int BUTTON_WIDTH = 64;
    static constexpr int BUTTON_HEIGHT = 20;
    static constexpr int TEXT_BYTES = 1024;
    static constexpr int MAX_LINES = 16;
    static constexpr int MAX_BUTTONS = 3;

    // Frame "MSGDLG", centred on the picture. A style outside 0, 1, 3 and 4 is shown as 0.
    GameMessageBox(const char* text, int style);
    // The same with a given frame picture path.
    GameMessageBox(const char* framePath, const char* text, int style);
    // Restores the screen mode and the tick phase that ran when the box was built.
    ~GameMessageBox() override;

    // Runs the box until a button is pressed (or the box is told to end) and returns the result. In a
    // headless run a queued answer is taken at once.
    int RunModal();
    // A click in screen mode 26: the result, or 0 when it was not on a button.
    int OnClick(int x, int y);
    // After a device reset: the background, the idle buttons, the text and the items again.
    void Rebuild() override;
    // Ends a running box as if Cancel was pressed (the quit message, a run's end, shutdown). Its pictures
    // are let go at once; whoever runs the box still deletes it.
    void End();
    // The caption logged with the box (CP932); the game title when none is given.
    void SetCaption(const char* caption);

    char m_framePath[260] = {};
    int m_x = 0;
    int m_y = 0;
    int m_style = STYLE_OK;
    char m_text[TEXT_BYTES] = {};
    // The stored text split at line feeds; the pointers lie in m_lineText.
    char m_lineText[TEXT_BYTES] = {};
    char* m_lines[MAX_LINES] = {};
    int m_lineCount = 0;
    int m_result = 0;
    uint8_t m_savedScreenMode = 0;
    int m_savedTickPhase = -1;
    int m_savedTickInterval = 0;
    // The box's own layout: item rectangles, their sources in the button picture and the button kinds
    // (-1 where an item has no button).
    MenuItemRect m_rects[MAX_BUTTONS] = {};
    MenuItemSources m_sources[MAX_BUTTONS] = {};
    int m_kinds[MAX_BUTTONS] = {-1, -1, -1};
    int m_buttonCount = 0;
    // The frame picture's size.
    int m_width = 0;
    int m_height = 0;
    char m_caption[260] = {};
    // While the box runs: the box it was opened over (the one that runs around it), null for none.
    GameMessageBox* m_outer = nullptr;
    bool m_running = false;
    bool m_ended = false;

    // The result of a button kind; 0 for none.
    static int ResultOfKind(int kind);
    // The result of Enter and of Esc for this box's style.
    int DefaultResult() const;
    int EscapeResult() const;

  private:
    void Build(const char* framePath, const char* text, int style);
    void LayOutButtons();
    void LoadPictures();
    void DrawLines();
    int PumpBoxMessages();
};

// The innermost running box, null when none runs.
GameMessageBox* RunningGameMessageBox();
// GameMessageBox::OnClick of the innermost running box; 0 when none runs.
int GameMessageBoxOnClick(int x, int y);
// Tells every running box to end (shutdown); none is deleted under its own loop.
void EndRunningGameMessageBoxes();
// Copies a message (null: empty) into a box's text buffer: at most 1023 bytes, cut at a character
// boundary. Splits a second copy at line feeds, leading blanks and tabs of every line skipped, into at
// most 16 lines (at least one); returns the line count and the byte length of the longest of them.
int SplitMessageText(const char* text, char (&stored)[GameMessageBox::TEXT_BYTES],
                     char (&lineText)[GameMessageBox::TEXT_BYTES], char* (&lines)[GameMessageBox::MAX_LINES],
                     int* longest);
// The frame a message's longest line asks for: "MSGDLG" when it fits 256 pixels at 16 pixels a
// double-byte character, else "MSGDLG512".
const char* ChooseMessageFrame(int longestLineBytes);
