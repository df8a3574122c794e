// The backlog screen: eight entries of the backlog a page, read again from the scenario image, with the
// speakers' names, a scroll bar, a close button and the wheel-step selector. It is open in screen mode 25;
// the input handlers call the functions below while it is.
#pragma once

#include <cstdint>

#include "message/text_layer.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"

constexpr int BACKLOG_ROWS = 8;
// One line slot holds a line of at most 59 bytes and its terminator.
constexpr int BACKLOG_LINE_SIZE = 60;
// The line slots of a page; lines that do not fit are left out.
constexpr int BACKLOG_LINE_SLOTS = 128;
constexpr int BACKLOG_TRACK_LENGTH = 500;

// Items of the backlog screen.
enum BacklogItem {
    BACKLOG_ITEM_CLOSE = 0,
    BACKLOG_ITEM_FINER = 1,    // halves the wheel divisor
    BACKLOG_ITEM_COARSER = 2,  // doubles it
    BACKLOG_ITEM_SCROLL_BAR = 3,
    BACKLOG_ITEM_FIRST_NAME = 4,  // the eight name plates, 4 to 11
    BACKLOG_ITEM_COUNT = 12,
};

// Hit codes of BacklogHitTest: rows 1 to 8, the track 101 to 600 (track y = code - 101), the close button
// and the two step buttons.
constexpr int BACKLOG_HIT_TRACK_FIRST = 101;
constexpr int BACKLOG_HIT_TRACK_LAST = 600;
constexpr int BACKLOG_HIT_CLOSE = 651;
constexpr int BACKLOG_HIT_FINER = 701;
constexpr int BACKLOG_HIT_COARSER = 702;

class BacklogScreen : public MenuScreen {
  public:
    explicit BacklogScreen(int thumbLength);
    // Lays the screen out again after a device reset and draws the page shown.
    void Rebuild() override;
    // Lays the wheel divisor's indicator onto the background.
    void DrawWheelIndicator();

    // The style of the name plates' captions (which stay empty).
    TextRun m_captionStyle{};
    int m_thumbLength = BACKLOG_TRACK_LENGTH;

  private:
    void Build();
};

// The lines that BuildBacklogLines read for the rows of the page: row r's lines are the slots from
// g_BacklogRowFirstLine[r] on, g_BacklogRowLineCount[r] of them (0 for an empty or skipped entry).
extern char g_BacklogLines[BACKLOG_LINE_SLOTS][BACKLOG_LINE_SIZE];
extern int g_BacklogRowFirstLine[BACKLOG_ROWS];
extern int g_BacklogRowLineCount[BACKLOG_ROWS];

// Builds the screen (screen mode 25 when something is stored) and parks the interpreter's state; the
// rows per page, 0 when nothing is stored, or -1 when the backlog is open already or recording is off.
int OpenBacklog();
// The top entry of the page that ends with the newest entry: what the backlog command draws first.
int NewestBacklogPageTop();
// Draws the page whose first row shows entry `top` (0-199) and sets the scroll bar; redraws the frame when
// `redraw` is set. Only while the backlog is open (screen modes 25 and 26), never nested.
void DrawBacklogPage(int top, int redraw);
// Reads the lines of `count` entries from `first` on (wrapping from 199 to 0) from the scenario image into
// the line slots, one row of the page an entry (the first eight entries only).
void BuildBacklogLines(int first, int count);
int BacklogHitTest(int x, int y);

// The input handlers' entries; each does nothing while another backlog handler runs (g_BacklogOpen).
void OnBacklogClick(int x, int y);
void OnBacklogMouseDown(int x, int y);
void OnBacklogMouseMove(int x, int y);
// amount: positive towards older entries.
void OnBacklogWheel(int amount);
void OnBacklogKey(int key);

// Takes the screen away and puts back what the interpreter was doing (only in screen mode 25).
void CloseBacklog();
// The same, after ending a thumb drag; with the skip key held the interpreter then runs on at once.
void CloseBacklogAndResume();

// Plays a voice of the backlog once: archive, the two characters of its speaker code, its byte offset.
void ReplayBacklogVoice(int archive, const char* speakerCode, int32_t offset);
void StopBacklogVoice();
