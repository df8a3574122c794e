// Save files: "SAVE\SaveData.SAV" with its 200 slots, the quick saves of "SAVE\SaveData.QSV", the slot
// summaries of the save/load screens, the save, load and quick commands, and the way back into play after
// a screen closes or a record was loaded.
//
// Every read of the files is bounded by what the file holds; every write is checked. The quick-save file is
// never changed in place when its oldest record goes: the new file is written whole beside it and renamed
// over it in one step.
#include "script/save_files.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/save_thumbnail.h"
#include "render/scene_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "screens/backlog.h"
#include "screens/menu_screen.h"
#include "screens/message_box.h"
#include "screens/save_load_screen.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "script/sound_opcodes.h"
#include "script/variables.h"
#include "shell/command_availability.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"

// Borrowed, not owned: it points at s_saveFile, s_quickFile or, during a quick save, the local
// temporary file of WriteQuickSave. It has to be set before DataSave or DataLoad runs and cleared
// before the file it points at goes away.
plat::File* g_SaveFile = nullptr;
// Set while a slot screen holds the save file and for the length of a quick save or quick load.
// IsSaveLoadRefused turns the commands away while it is set.
int g_SaveFileOpen = 0;
char g_SaveFileName[260] = "SAVE\\SaveData.SAV";
// The title that goes with the next save: zeroed when a slot screen opens, set to a fixed text by
// a quick save. Its first 24 bytes are what a slot summary shows.
char g_SlotTitle[512] = {};
int g_QuickSaveExists = 0;
// Slot number of the first entry on the shown page, or QUICK_SAVE_PAGE for the quick-save list; -1
// leaves the choice of page to OpenSaveFile. A click's position is added to it: first slot 20 and
// position 3 mean slot 23.
int g_SaveLoadFirstSlot = -1;
// For each page of the group, the position of its first used slot counted from 1; 0 means the page
// is empty.
int g_PageFirstUsed[5] = {};
SlotSummary g_SlotSummaries[SAVE_GROUP_SLOTS] = {};
// Row 1 belongs to display mode 1, row 0 to the others. SlotsPerPage multiplies the first two
// numbers: 2 * 5 = 10 slots or 10 * 5 = 50.
const int g_SaveLoadLayout[2][5] = {{2, 5, 5, 380, 96}, {10, 5, 1, 76, 72}};
int g_SaveLoadMode = 0;
// The mode that was active before a slot screen replaced it. It is put back when the screen closes
// without a choice, and LoadRecord picks the menu items to enable by it.
int g_PreviousScreenMode = 0;
// Holds g_SpeakerSlot while a slot screen is open, since the command sets that to 0;
// ResumeAfterClosedScreen puts it back.
int g_SavedSpeakerSlot = 0;

namespace {

const char QUICK_SAVE_FILE[] = "SAVE\\SaveData.QSV";
// In the same folder as the quick-save file, so that replacing that file stays a rename and needs
// no copy between drives.
const char QUICK_SAVE_TEMP_FILE[] = "SAVE\\SaveData.TMP";
// Gives the names SaveData_000.SAV to SaveData_511.SAV.
constexpr int MOVED_SAVE_NAMES = 512;
// Also the size of the stack buffer in HasIdentity; IdentityLength lets nothing longer through.
constexpr int MAX_IDENTITY_BYTES = 512;
// What a summary reads behind the thumbnail: the date words, the title, the caption, the two short
// menu-string fields with the word before them, and the first 256 script variables.
constexpr int SUMMARY_DATE_BYTES = 10;
constexpr int SUMMARY_TITLE_BYTES = 24;
constexpr int SUMMARY_CAPTION_BYTES = 128;
constexpr int SUMMARY_SKIPPED_BYTES = 4 + 17 + 17;
constexpr int SUMMARY_VARIABLE_BYTES = 512;
// 10 + 24 + 128 + 38 + 512 = 712 bytes, fetched in one read. The order of the parts is the order
// in which ReadSummary steps through them.
constexpr int SUMMARY_BYTES = SUMMARY_DATE_BYTES + SUMMARY_TITLE_BYTES + SUMMARY_CAPTION_BYTES +
                              SUMMARY_SKIPPED_BYTES + SUMMARY_VARIABLE_BYTES;
constexpr int COPY_PIECE_BYTES = 16384;
// Empty slots are written in pieces of this size (the file is the same whatever the size).
constexpr int EMPTY_PIECE_BYTES = 65536;
// The largest record the start-up check lets through.
constexpr int MAX_RECORD_BYTES = 16 << 20;

// The save file (while a screen is open or a probe runs) and the quick-save file (within one operation).
plat::File s_saveFile;
// Kept apart from s_saveFile because a load screen can have the save file open while a quick-save
// record is checked.
plat::File s_quickFile;

// 0 stands for an unusable identity. HasIdentity then accepts no file.
int IdentityLength() {
    if (g_SaveIdentityLength <= 0 || g_SaveIdentityLength > MAX_IDENTITY_BYTES || !g_SaveIdentity) return 0;
    return g_SaveIdentityLength;
}

// Computed in 64 bits: with the largest permitted record of 16777216 bytes, slot 199 starts beyond
// 3.3 billion, which a 32-bit int cannot hold.
int64_t RecordStart(int index) {
    return IdentityLength() + static_cast<int64_t>(index) * g_SaveFileSize;
}

bool IsSlotNumber(int slot) {
    return slot >= 0 && slot < SAVE_SLOT_COUNT;
}

// A group out of range counts as group 0, so that slot numbers built from it stay inside the file.
int SlotGroup() {
    return g_SlotGroup >= 0 && g_SlotGroup < SAVE_SLOT_COUNT / SAVE_GROUP_SLOTS ? g_SlotGroup : 0;
}

int PagesPerGroup() {
    return SAVE_GROUP_SLOTS / SlotsPerPage();
}

// Reads exactly `count` bytes at `offset`; false for a short read or an error.
bool ReadAt(plat::File& file, int64_t offset, void* buffer, uint32_t count) {
    // Seek gives the position reached; any other value than the one asked for counts as a failure,
    // and nothing is read from a wrong place.
    if (file.Seek(offset, plat::File::kBegin) != offset) return false;
    uint32_t got = 0;
    return file.Read(buffer, count, &got) && got == count;
}

// A write that stores fewer bytes than asked, as on a full disk, is a failure too.
bool WriteAll(plat::File& file, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    return file.Write(buffer, count, &done) && done == count;
}

// The file begins with this game's identity.
bool HasIdentity(plat::File& file) {
    int length = IdentityLength();
    // Without this test a comparison of zero bytes would succeed and any file would pass as this
    // game's.
    if (length == 0) return false;
    char bytes[MAX_IDENTITY_BYTES];
    return ReadAt(file, 0, bytes, static_cast<uint32_t>(length)) &&
           std::memcmp(bytes, g_SaveIdentity, length) == 0;
}

// Records behind the identity of a file of `size` bytes (a trailing fragment does not count).
int64_t RecordCount(int64_t size) {
    // Whole records are counted by integer division. With an identity of 20 bytes and records of
    // 1000, a file of 3520 bytes has (3520 - 20) / 1000 = 3 records, and the next quick save goes
    // to index 3, over the 500 stray bytes.
    if (g_SaveFileSize <= 0 || size < IdentityLength()) return 0;
    return (size - IdentityLength()) / g_SaveFileSize;
}

// The mark of an empty entry is inUse = -1, not 0: a used entry holds a script variable there, and
// that may be 0.
void ClearSummary(SlotSummary& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.inUse = -1;
}

// Clears `from` up to but not including `to`; an empty range does nothing.
void ClearSummaries(SlotSummary* entries, int from, int to) {
    for (int i = from; i < to; ++i) ClearSummary(entries[i]);
}

// Puts the value together byte by byte, so `p` needs no alignment: the bytes E8 07 give 0x07E8 =
// 2024.
uint32_t Le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}

// The thumbnail bytes in front of the date of a record; 0 when the record cannot hold the summary behind
// them.
bool SummaryFits() {
    // Keeps a summary read inside its own record. A thumbnail size too large for the configured
    // record would otherwise make the read run on into the next slot.
    return g_ThumbnailSize >= 0 && static_cast<int64_t>(g_ThumbnailSize) + SUMMARY_BYTES <= g_SaveFileSize;
}

// The summary of the record at `recordStart`; an unreadable record gives an empty entry.
void ReadSummary(plat::File& file, int64_t recordStart, SlotSummary& entry) {
    // Cleared first, so that the early return below leaves a proper empty entry and not what the
    // last page showed.
    ClearSummary(entry);
    uint8_t bytes[SUMMARY_BYTES];
    if (!SummaryFits() || !ReadAt(file, recordStart + g_ThumbnailSize, bytes, SUMMARY_BYTES)) return;
    const uint8_t* p = bytes;
    entry.year = static_cast<int32_t>(Le16(p));
    entry.month = static_cast<int32_t>(Le16(p + 2));
    entry.day = static_cast<int32_t>(Le16(p + 4));
    entry.hour = static_cast<int32_t>(Le16(p + 6));
    entry.minute = static_cast<int32_t>(Le16(p + 8));
    p += SUMMARY_DATE_BYTES;
    std::memcpy(entry.title, p, SUMMARY_TITLE_BYTES);
    // The title in the file may fill all 24 bytes without an end mark, so the terminator goes
    // behind them, at index 24. The caption below loses its last byte to the terminator instead.
    entry.title[SUMMARY_TITLE_BYTES] = '\0';
    p += SUMMARY_TITLE_BYTES;
    std::memcpy(entry.caption, p, SUMMARY_CAPTION_BYTES);
    entry.caption[SUMMARY_CAPTION_BYTES - 1] = '\0';
    p += SUMMARY_CAPTION_BYTES + SUMMARY_SKIPPED_BYTES;
    // Variables are 2 bytes each, so variable n lies at p + 2 * n: variable 4 at 8, 5 at 10 and 6
    // at 12.
    entry.variable0 = static_cast<int32_t>(Le16(p));
    entry.variable4 = static_cast<int32_t>(Le16(p + 8));
    entry.variable5 = static_cast<int32_t>(Le16(p + 10));
    entry.variable6 = static_cast<int32_t>(Le16(p + 12));
    // The month tells whether the slot was ever written, as a zero-filled slot has month 0. `p`
    // stands at the variables by now, so the value kept is script variable 1, the same one
    // WriteSaveSlot stores. Read as an unsigned word, it cannot be mistaken for -1.
    entry.inUse = entry.month != 0 ? static_cast<int32_t>(Le16(p + 2)) : -1;
}

// The year word of each slot of the group, page by page, until one is in use.
void ScanPages(plat::File& file) {
    // Rebuilds the whole table for the current group and display mode. OpenSaveFile picks a page
    // from it and ProbeSaveFiles learns from it whether there is anything to load.
    std::memset(g_PageFirstUsed, 0, sizeof g_PageFirstUsed);
    int perPage = SlotsPerPage();
    // The second bound protects g_PageFirstUsed, which has five entries whatever the number of
    // pages works out to.
    for (int page = 0; page < PagesPerGroup() && page < 5; ++page) {
        for (int s = 0; s < perPage; ++s) {
            int slot = SlotGroup() * SAVE_GROUP_SLOTS + page * perPage + s;
            uint8_t year[2];
            // Just the two bytes of the year are read, not the full summary. A slot that cannot be
            // read counts as unused and the scan goes on.
            if (!SummaryFits() || !ReadAt(file, RecordStart(slot) + g_ThumbnailSize, year, 2)) continue;
            if (Le16(year) != 0) {
                // Stored from 1, since 0 means that nothing was found: a page whose very first
                // slot is used gets 1.
                g_PageFirstUsed[page] = s + 1;
                break;
            }
        }
    }
}

bool AnyPageUsed() {
    for (int page = 0; page < 5; ++page)
        if (g_PageFirstUsed[page]) return true;
    return false;
}

// The identity and 200 empty slots into a new file.
bool WriteNewSaveFile() {
    // WriteEmptySaveSlots writes through g_SaveFile at the current position, so the pointer must
    // be set and the identity written before it is called.
    g_SaveFile = &s_saveFile;
    if (!WriteAll(s_saveFile, g_SaveIdentity, static_cast<uint32_t>(IdentityLength()))) return false;
    return WriteEmptySaveSlots();
}

// Takes up to three texts. A format with fewer %s ignores the rest, and a result longer than the
// buffer is cut off and still terminated.
void FormatBox(char* out, size_t size, const char* format, const char* a, const char* b = "",
               const char* c = "") {
    std::snprintf(out, size, plat::Sjis(format), a, b, c);
}

int AskAboutForeignFile(const char* format, const char* a, const char* b, const char* c) {
    char text[1024];
    FormatBox(text, sizeof text, format, a, b, c);
    // Raised for as long as the box is up and lowered only after the screen behind it has been
    // drawn again.
    g_DialogUp = 1;
    int answer = ShowGameMessageBox(text, nullptr, plat::MB_YESNO);
    RedrawScreen();
    g_DialogUp = 0;
    return answer;
}

// A save file of another game: moved aside under the first free numbered name, or deleted when all of
// them exist. False when the player keeps it (or it cannot be moved).
bool MoveForeignSaveFile() {
    // The file has to be closed before it is renamed or deleted, because an open handle can make
    // Windows refuse both. The globals are reset with it, so that nothing uses the closed file if
    // the player says no.
    s_saveFile.Close();
    g_SaveFile = nullptr;
    g_SaveFileOpen = 0;
    if (AskAboutForeignFile("%s は%sのセーブデータではありません。\n"
                            "データをセーブするために%sをリネームします。\n"
                            "よろしいですか。",
                            g_SaveFileName, g_GameTitle ? g_GameTitle : "", g_SaveFileName) != plat::IDYES)
        return false;
    for (int n = 0; n < MOVED_SAVE_NAMES; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "SAVE\\SaveData_%03d.SAV", n);
        plat::File probe;
        // A name that can be opened is taken, so the next number is tried.
        if (probe.Open(name, plat::File::kRead, plat::File::kOpenExisting)) continue;
        // The first free name settles it: if this move fails, the function returns false and does
        // not go on to the question about deleting.
        return plat::MoveFile(g_SaveFileName, name);
    }
    if (AskAboutForeignFile(
            "%s リネームできませんでした。。\nデータをセーブするために%sを削除します。\nよろしいですか。",
            g_SaveFileName, g_SaveFileName, "") != plat::IDYES)
        return false;
    return plat::DeleteFile(g_SaveFileName);
}

void ShowSaveFileOpenError() {
    char text[512];
    std::snprintf(text, sizeof text, "%s_%s", g_SaveFileName, "SaveFile OpenError");
    ShowGameMessageBox(text, nullptr, plat::MB_OK);
    // The flag is changed just for the redraw inside ReturnFromSaveLoad and then gets its old
    // value back.
    uint8_t keep = g_KeepMessageWindow;
    if (g_WindowShown) g_KeepMessageWindow = 1;
    ReturnFromSaveLoad();
    g_KeepMessageWindow = keep;
}

// Opens the save file for a screen: created with empty slots when missing, another game's moved aside.
bool OpenSaveFileForScreen() {
    // Two passes at most. The first may find a foreign file and move it away; the second then
    // opens a fresh, empty file under the old name and fills it. A foreign file met again on the
    // second pass ends the attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!s_saveFile.Open(g_SaveFileName, plat::File::kRead | plat::File::kWrite,
                             plat::File::kOpenAlways)) {
            ShowSaveFileOpenError();
            return false;
        }
        g_SaveFile = &s_saveFile;
        g_SaveFileOpen = 1;
        // kOpenAlways creates a missing file, so size 0 covers both a new file and an empty one
        // left behind.
        if (s_saveFile.Size() == 0) {
            if (WriteNewSaveFile()) return true;
            CloseSaveFile();
            ShowSaveFileOpenError();
            return false;
        }
        if (HasIdentity(s_saveFile)) return true;
        if (attempt == 1 || !MoveForeignSaveFile()) return false;
    }
    return false;
}

// The thumbnail and the game state together must fill a record exactly; otherwise the slots would
// not line up with RecordStart.
bool IsRecordSizeConfigured() {
    return g_ThumbnailSize + SAVE_GAME_STATE_BYTES == g_SaveFileSize;
}

// A record that was not written: DataSave has warned of a wrong size itself, anything else is told here.
void ReportFailedSave(const char* caption) {
    if (!IsRecordSizeConfigured()) return;
    ShowGameMessageBox(plat::Sjis("セーブに失敗しました。"), plat::Sjis(caption), plat::MB_OK);
}

void ShowQuickSaveOpenError() {
    ShowGameMessageBox(plat::Sjis("Qセーブファイルのオープンに失敗しました！"), nullptr, plat::MB_OK);
}

// Checks the loadable state of a record before anything of the game is touched; a refused record is
// told to the player.
bool CheckRecord(plat::File& file, int64_t recordStart) {
    // A scratch copy, dropped on return: the check changes nothing in the game, and DataLoad reads
    // the record again later.
    auto state = std::make_unique<uint8_t[]>(SAVE_LOADED_STATE_BYTES);
    if (ReadLoadableState(&file, recordStart, state.get())) return true;
    ShowGameMessageBox(plat::Sjis("セーブデータが壊れているため読み込めません。"), plat::Sjis("読み込み"),
                       plat::MB_OK);
    return false;
}

// On true the quick-save file stays open and the caller has to close it, directly or through
// LoadRecord. On false it is closed.
bool OpenQuickSaveRecord(int index, int64_t* recordStart) {
    if (index < 0 || index >= QUICK_SAVE_COUNT) return false;
    if (!s_quickFile.Open(QUICK_SAVE_FILE, plat::File::kRead, plat::File::kOpenExisting)) {
        ShowQuickSaveOpenError();
        return false;
    }
    // An index below the maximum may still lie behind the last record of a shorter file, so the
    // real count is tested too.
    if (!HasIdentity(s_quickFile) || index >= RecordCount(s_quickFile.Size())) {
        s_quickFile.Close();
        return false;
    }
    *recordStart = RecordStart(index);
    return true;
}

// The common road of a load from either file (g_SaveFile points at it).
bool LoadRecord(plat::File& file, int64_t recordStart, bool quick) {
    // Comes before everything else, so that a refused record leaves music, menu and script as they
    // were.
    if (!CheckRecord(file, recordStart)) return false;
    // The check above works on the same file, so the position is set anew. DataLoad starts behind
    // the thumbnail, the date and the title.
    file.Seek(recordStart + g_ThumbnailSize + SAVE_DATE_AND_TITLE_BYTES, plat::File::kBegin);
    StopVoice();
    PlayCdTrack(0, 0, 0);
    PlayBgm(0, 0, 0);
    PlaySoundEffect(0, 0, 0);
    g_SeNumber = g_SeLoops = g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = 0;
    if (g_PendingOpcode == 172 || (quick && g_PendingOpcode == 0)) SetTickPhase(1, 0, 0);
    // The mode before the slot screen decides here, because CloseLoadScreen has already set
    // g_ScreenMode to 0.
    int mode = g_PreviousScreenMode;
    bool playMode = mode == 0 || mode == 2 || mode == 11;
    if (g_SavePermitted && playMode) EnableSaveItems(1);
    if (g_LoadPermitted && playMode) EnableLoadItems(1);
    bool skipMode =
        mode == 0 || (mode >= 4 && mode <= 9) || (mode >= 11 && mode <= 14) || mode == 18 || mode == 24;
    if (g_SkipAllowed && skipMode) EnableSkipItem(1);
    // A ban on saving belongs to the scene being left, so a load lifts it whatever the mode was.
    if (!g_SavePermitted) {
        EnableSaveItems(1);
        g_SavePermitted = 1;
    }
    // DataLoad takes no file argument, so the pointer must name the right file first. Afterwards
    // both files are closed whether the load worked or not.
    g_SaveFile = &file;
    bool loaded = DataLoad();
    CloseSaveFile();
    return loaded;
}

// Takes the pointer by reference so that the caller's global becomes null, and accepts null, so
// callers need not test. The screen stops being the current one before it is deleted; otherwise
// the current screen would for a moment be a dead object.
void DeleteScreen(MenuScreen*& screen) {
    if (!screen) return;
    SetCurrentScreen(nullptr);
    delete screen;
    screen = nullptr;
}

// The auto-shown button bar goes away: it slides out unless the buttons are locked on, and the tick
// redraws again.
void HideAutoShownButtonBar() {
    // The commands call this before they read g_TickPhase, since it may set phase 8, which they
    // then stop.
    if (!g_ButtonBarShown) return;
    if (!g_ButtonLock) SlideOutButtonBar();
    g_ButtonBarShown = 0;
    SetTickPhase(0, 8, 100);
}

void StopTick() {
    SetTickPhase(1, 0, 0);
}

bool IsModeIn(std::initializer_list<int> modes) {
    for (int mode : modes)
        if (g_ScreenMode == mode) return true;
    return false;
}

// The refusal of the save and load commands (step 1 of each).
bool IsSaveLoadRefused(bool blockedMode, uint8_t permitted) {
    // Refuses when exactly one of the two holds. A click in progress with popup items passes, and
    // so does neither; a click without popup items does not.
    if ((g_ClickInProgress != 0) != (g_PopupItemCount != 0)) return true;
    if (blockedMode) return true;
    if (g_Busy || g_CommandRunning || g_BacklogOpen || g_SaveFileOpen) return true;
    return permitted == 0;
}

// Mode 8, the title menu, blocks saving but not loading. Modes 1 and 16 are the load and save
// screens themselves, so neither command can open a second screen over them. Mode 11, the choice
// window, blocks none of the commands.
bool IsSaveModeBlocked() {
    return IsModeIn({1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 16, 18, 19, 22, 23, 24, 25, 26, 27});
}

bool IsLoadModeBlocked() {
    return IsModeIn({1, 4, 5, 6, 7, 9, 12, 13, 14, 16, 18, 19, 22, 23, 24, 25, 26, 27});
}

bool IsQuickLoadModeBlocked() {
    return IsModeIn({1, 4, 5, 6, 7, 9, 12, 13, 14, 16, 18, 19, 22, 23, 24, 25, 26});
}

const char DISC_SAVE_TEXT[] =
    "ゲームがDVD-"
    "ROMから起動されているためセーブができません。\nセーブを行うためには、HDドライブにインストールをして\n"
    "HDドライブからゲームを起動してください。\nインストールの方法につきましてはヘルプをご参照ください。\n";
const char DISC_LOAD_TEXT[] =
    "ゲームがDVD-"
    "ROMから起動されているためセーブされていません。\nセーブを行うためには、HDドライブにインストールをして\n"
    "HDドライブからゲームを起動してください。\nインストールの方法につきましてはヘルプをご参照ください。\n";

// Skip and auto mode end; the speed they changed is read again from the option text.
void EndSkipOrAuto() {
    // A negative g_SkipMode without fast-forward is auto mode, whose speed is kept apart from the
    // text speed. In all other cases, also when neither mode was on, the text speed is read again.
    if (g_SkipMode < 0 && !g_FastForward) {
        g_AutoSpeed = static_cast<int>(OptionValue(OPT_ASPEED));
    } else {
        g_TextSpeed = static_cast<int>(OptionValue(OPT_SPEED));
    }
    g_SkipMode = 0;
}

// Into play again after a slot screen closed without a choice (`busy`: g_Busy on entry).
void ResumeAfterClosedScreen(int busy, bool loadScreen) {
    EnableMenuBar(1);
    CloseSaveFile();
    g_SpeakerSlot = g_SavedSpeakerSlot;
    // No painting until mode, speaker and script position fit together again; lifted near the end.
    g_PaintSuppressed = 1;
    g_ScreenResult = 0;
    g_ScreenMode = g_PreviousScreenMode;
    // Both callers have raised g_Busy by now. It is lowered for the menu update alone and then put
    // back.
    int kept = g_Busy;
    g_Busy = 0;
    UpdateGameMenuState();
    g_Busy = kept;
    // A resume offset means that the screen was opened while the script was inside a waiting
    // instruction; the script goes back there. The value is needed once more below, so it is not
    // cleared yet.
    if (g_ResumeOffset) JumpToScriptOffset(g_ResumeOffset);
    g_WindowShown = 1;
    RedrawScreen();
    // The load command deleted the title menu when it opened its screen, so the menu is built
    // again and its music and idle timeout are started anew.
    if (loadScreen && g_ScreenMode == 8) {
        g_TitleMenuScreen = CreateTitleMenuScreen();
        SetCurrentScreen(g_TitleMenuScreen);
        TitleMenuScreenFadeIn(g_TitleMenuScreen);
        PlayBgm(g_TitleMusicNumber, 255, 0);
        StartIdleTimeout();
        UpdateGameMenuState();
    } else if (IsScriptAtSafePoint() == 1 && !busy && g_WindowShown) {
        SetTickPhase(0, 8, 100);
    }
    g_PaintSuppressed = 0;
    // Goes last, as the jump above needed the offset. The pending opcode is dropped and tick phase
    // 1 takes over, in place of any phase 8 set just before.
    if (g_ResumeOffset) {
        g_PendingOpcode = 0;
        g_ResumeOffset = 0;
        SetTickPhase(0, 1, 100);
    } else {
        g_Busy = busy;
    }
}

// The record before the current one holds a step to go back to.
bool CanRewind() {
    // Normal play (-2) counts as standing on the newest record, so index 39 looks at record 38.
    // Index 0 and -1 have nothing before them, and offset 0 marks a record that was never filled.
    int index = g_ReplayIndex == -2 ? REWIND_RECORD_COUNT - 1 : g_ReplayIndex;
    if (index <= 0 || index >= REWIND_RECORD_COUNT) return false;
    return g_RewindHistory[index - 1].offset != 0;
}

// After a load: the script resumes inside a waiting instruction, or at a click wait.
void ResumeAfterLoad() {
    uint32_t pending = g_PendingOpcode;
    // Opcode 80 is treated like no pending opcode at all: both go on in the click wait of phase 8,
    // with the menu items for it. Other opcodes go on in phase 1.
    if (pending != 0 && pending != 80) {
        // These three do not stay pending after a load, and play starts in mode 0; other waiting
        // opcodes keep both values.
        if (pending == 112 || pending == 113 || pending == 200) {
            g_PendingOpcode = 0;
            g_ScreenMode = 0;
        }
        StopTick();
        SetTickPhase(0, 1, 100);
    } else {
        if (CanRewind()) EnableRewindItem(1);
        if (g_SkipAllowed) EnableSkipItem(1);
        EnableAutoItem(1);
        EnableHideWindowItem(1);
        SetTickPhase(0, 8, 100);
        g_Busy = 0;
    }
    EnableMenuBar(1);
}

bool IsNullName(const char* name) {
    // The length limit keeps the comparison inside the name field even when the name fills it
    // without a terminator.
    return std::strncmp(name, "NULL", sizeof g_SceneRecord[0].baseName) == 0;
}

// True for a scene that is background alone. The redraw functions then show the picture directly,
// not through the character operation.
bool AllCharactersNull() {
    return IsNullName(g_SceneRecord[0].baseName) && IsNullName(g_SceneRecord[1].baseName) &&
           IsNullName(g_SceneRecord[2].baseName);
}

// The characters of the record with its background (taken out of the record first, as the scene
// operation records it again).
void ShowRecordedCharacters(int modeTime) {
    // The name has to be taken before the memset on the next line wipes it.
    RecordName background(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
    std::memset(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName, 0, sizeof g_SceneRecord[0].baseName);
    RecordName left(g_SceneRecord[0].baseName), centre(g_SceneRecord[1].baseName),
        right(g_SceneRecord[2].baseName);
    ShowSceneCharacters(left.text, centre.text, right.text, background.text, modeTime, 0, 0);
}

}  // namespace

int SlotsPerPage() {
    const int* layout = g_SaveLoadLayout[g_SaveLoadDisplayMode == 1 ? 1 : 0];
    return layout[0] * layout[1];
}

// To be passed before the save files are used: the rest of the code computes positions from the
// record size and reads g_SaveIdentityLength bytes of the identity without further tests.
bool CheckSaveSettings() {
    // The text must be at least as long as the stated length; otherwise writing or comparing it
    // would read past its end.
    bool identityOk = g_SaveIdentityLength > 0 && g_SaveIdentityLength <= MAX_IDENTITY_BYTES &&
                      g_SaveIdentity &&
                      std::strlen(g_SaveIdentity) >= static_cast<size_t>(g_SaveIdentityLength);
    bool sizeOk = g_SaveFileSize >= SAVE_RECORD_BYTES && g_SaveFileSize <= MAX_RECORD_BYTES;
    if (identityOk && sizeOk) return true;
    plat::ShowSystemMessageBox(plat::Sjis("セーブデータの設定が正しくありません！"), nullptr, plat::MB_OK);
    return false;
}

// Gives the first slot of the page to show, QUICK_SAVE_PAGE when the quick-save list is shown
// instead, or -1 when there is no file or nothing to load. The caller cleans up after -1, as the
// file may still be open.
int OpenSaveFile(int saving, int firstSlot) {
    // With the file already open, as on a change of page, just the scan and the summaries are done
    // again.
    if (!g_SaveFileOpen) {
        if (!OpenSaveFileForScreen()) return -1;
        g_QuickSaveExists = IsQuickSaveFileValid();
        g_SaveFileOpen = 1;
        ClearSummaries(g_SlotSummaries, 0, SAVE_GROUP_SLOTS);
    }
    if (!g_SaveFile) g_SaveFile = &s_saveFile;
    ScanPages(*g_SaveFile);
    if (g_LastSlot < 0 || g_LastSlot >= SAVE_GROUP_SLOTS) g_LastSlot = 0;
    int perPage = SlotsPerPage();
    int groupStart = SlotGroup() * SAVE_GROUP_SLOTS;
    // An impossible first slot, such as -1, gives the page of the last slot used: with 10 per page
    // and last slot 23, 23 / 10 * 10 = 20 from the start of the group.
    if (firstSlot < 0 || firstSlot > SAVE_SLOT_COUNT - perPage)
        firstSlot = groupStart + g_LastSlot / perPage * perPage;
    // Saving may show an empty page, but loading has no use for one. It moves to the first used
    // page of the group, then to the quick saves, and gives up with -1 if there are none.
    if (!saving) {
        int page = firstSlot % SAVE_GROUP_SLOTS / perPage;
        if (page >= 5 || !g_PageFirstUsed[page]) {
            int used = -1;
            for (int q = 0; q < PagesPerGroup() && q < 5 && used < 0; ++q)
                if (g_PageFirstUsed[q]) used = q;
            if (used < 0) {
                if (!g_QuickSaveExists) return -1;
                g_SaveLoadFirstSlot = QUICK_SAVE_PAGE;
                ReadQuickSaveList(g_SlotSummaries);
                return QUICK_SAVE_PAGE;
            }
            firstSlot = groupStart + used * perPage;
        }
    }
    for (int i = 0; i < perPage; ++i)
        ReadSummary(*g_SaveFile, RecordStart(firstSlot + i), g_SlotSummaries[i]);
    g_SaveLoadFirstSlot = firstSlot;
    return firstSlot;
}

// Answers what there is to load: -1 nothing or no usable file, 0 slots, 1 quick saves, 2 both.
// When the probe opens the file itself, valid quick saves end it at 1 before the slots are
// scanned.
int ProbeSaveFiles() {
    // The date of a record lies behind its thumbnail, so the scan needs the thumbnail size first.
    if (g_ThumbnailSize == 0) RenderSceneThumbnail(&g_ThumbnailSize);
    bool openedHere = false;
    if (!g_SaveFileOpen) {
        if (!s_saveFile.Open(g_SaveFileName, plat::File::kRead | plat::File::kWrite,
                             plat::File::kOpenAlways)) {
            plat::ShowSystemMessageBox(plat::Sjis("セーブファイルのオープンに失敗しました！"), nullptr,
                                       plat::MB_OK);
            return -1;
        }
        // Size 0 means that the file was just created or is empty: it gets its identity and empty
        // slots, and there is nothing in them to load.
        if (s_saveFile.Size() == 0) {
            WriteNewSaveFile();
            s_saveFile.Close();
            g_SaveFile = nullptr;
            return -1;
        }
        g_QuickSaveExists = IsQuickSaveFileValid();
        if (g_QuickSaveExists) {
            s_saveFile.Close();
            return 1;
        }
        g_SaveFile = &s_saveFile;
        g_SaveFileOpen = 1;
        ClearSummaries(g_SlotSummaries, 0, SAVE_GROUP_SLOTS);
        openedHere = true;
    }
    ScanPages(g_SaveFile ? *g_SaveFile : s_saveFile);
    // Closes just what was opened here; a screen that already had the file open keeps it.
    if (openedHere) CloseSaveFile();
    bool used = AnyPageUsed();
    if (!used) return g_QuickSaveExists ? 1 : -1;
    return g_QuickSaveExists ? 2 : 0;
}

// `entries` must have room for SAVE_GROUP_SLOTS summaries, as those behind the quick saves are
// cleared too. If the file cannot be opened the entries stay as they are, so callers clear them
// beforehand.
void ReadQuickSaveList(SlotSummary* entries) {
    if (!entries) return;
    plat::File file;
    if (!file.Open(QUICK_SAVE_FILE, plat::File::kRead, plat::File::kOpenExisting)) return;
    // Another game's quick saves are not offered.
    int64_t count = HasIdentity(file) ? RecordCount(file.Size()) : 0;
    for (int i = 0; i < QUICK_SAVE_COUNT; ++i) {
        if (i < count) {
            ReadSummary(file, RecordStart(i), entries[i]);
        } else {
            ClearSummary(entries[i]);
        }
    }
    ClearSummaries(entries, QUICK_SAVE_COUNT, SAVE_GROUP_SLOTS);
}

// Looks at the identity alone: a file without a single record also gives 1.
int IsQuickSaveFileValid() {
    plat::File file;
    if (!file.Open(QUICK_SAVE_FILE, plat::File::kRead, plat::File::kOpenExisting)) return 0;
    return HasIdentity(file) ? 1 : 0;
}

bool WriteEmptySaveSlots() {
    if (!g_SaveFile || g_SaveFileSize <= 0) return false;
    static const uint8_t zeros[EMPTY_PIECE_BYTES] = {};
    // `left` may fall below zero with the last piece, which ends the loop. 200000 bytes, for
    // example, go out as three pieces of 65536 and one of 3392.
    for (int64_t left = int64_t{g_SaveFileSize} * SAVE_SLOT_COUNT; left > 0; left -= EMPTY_PIECE_BYTES) {
        uint32_t piece = static_cast<uint32_t>(left < EMPTY_PIECE_BYTES ? left : EMPTY_PIECE_BYTES);
        if (!WriteAll(*g_SaveFile, zeros, piece)) return false;
    }
    return true;
}

bool WriteSaveSlot(int slot) {
    if (!IsSlotNumber(slot) || !g_SaveFileOpen || !g_SaveFile) return false;
    bool saved = false;
    // Taken once, so that the date in the file and the one in the summary on screen are the same.
    plat::SystemTime time = plat::GetLocalTime();
    if (g_SaveFile->Seek(RecordStart(slot), plat::File::kBegin) == RecordStart(slot)) saved = DataSave(time);
    if (!saved) {
        ReportFailedSave("保存");
        return false;
    }
    // The list on screen is brought up to date from memory, without reading the record back. With
    // the page starting at slot 20, slot 23 is entry 3; a slot outside the shown page changes no
    // entry.
    int entry = slot - g_SaveLoadFirstSlot;
    if (g_SaveLoadFirstSlot != QUICK_SAVE_PAGE && entry >= 0 && entry < SAVE_GROUP_SLOTS) {
        SlotSummary& s = g_SlotSummaries[entry];
        s.year = time.year;
        s.month = time.month;
        s.day = time.day;
        s.hour = time.hour;
        s.minute = time.minute;
        std::memcpy(s.title, g_SlotTitle, SUMMARY_TITLE_BYTES);
        s.title[SUMMARY_TITLE_BYTES] = '\0';
        std::memcpy(s.caption, g_SaveCaption, sizeof s.caption);
        s.caption[sizeof s.caption - 1] = '\0';
        s.reserved = 0;
        // Script variable 1, as in ReadSummary, so that the entry looks the same now and after the
        // page is read again.
        s.inUse = g_ScriptVars[1];
        s.variable0 = g_ScriptVars[0];
        s.variable4 = g_ScriptVars[4];
        s.variable5 = g_ScriptVars[5];
        s.variable6 = g_ScriptVars[6];
    }
    return true;
}

// Null means that there is no preview buffer. Any other failure gives the buffer filled with
// zeros, so a picture from an earlier slot does not stay visible.
uint8_t* ReadSaveSlotThumbnail(int slot) {
    uint8_t* preview = GetThumbnailPreview();
    if (!preview) return nullptr;
    std::memset(preview, 0, THUMBNAIL_BYTES);
    if (!IsSlotNumber(slot) || !g_SaveFileOpen || !g_SaveFile) return preview;
    if (g_SaveFile->Seek(RecordStart(slot), plat::File::kBegin) != RecordStart(slot)) return preview;
    uint32_t got = 0;
    if (!g_SaveFile->Read(preview, THUMBNAIL_BYTES, &got)) got = 0;
    // Clears what the read did not fill: the tail after a short read, or everything after a failed
    // one, where `got` is 0.
    std::memset(preview + got, 0, THUMBNAIL_BYTES - got);
    return preview;
}

// The buffer must hold THUMBNAIL_BYTES. It is left untouched when the index is out of range or the
// file cannot be opened; a failed read fills it with zeros.
void ReadQuickSaveThumbnail(int index, uint8_t* buffer) {
    if (!buffer || index < 0 || index >= QUICK_SAVE_COUNT) return;
    plat::File file;
    if (!file.Open(QUICK_SAVE_FILE, plat::File::kRead, plat::File::kOpenExisting)) return;
    uint32_t got = 0;
    if (file.Seek(RecordStart(index), plat::File::kBegin) != RecordStart(index) ||
        !file.Read(buffer, THUMBNAIL_BYTES, &got))
        got = 0;
    std::memset(buffer + got, 0, THUMBNAIL_BYTES - got);
}

bool LoadSaveSlot(int slot) {
    if (!IsSlotNumber(slot) || !g_SaveFileOpen || !g_SaveFile) return false;
    return LoadRecord(*g_SaveFile, RecordStart(slot), false);
}

// Leaves the file open for LoadRecord, which closes it after DataLoad. Both callers have run
// CheckRecord on the same record beforehand.
bool LoadQuickSaveRecord(int index) {
    int64_t start = 0;
    if (!OpenQuickSaveRecord(index, &start)) return false;
    g_SaveFileOpen = 1;
    return LoadRecord(s_quickFile, start, true);
}

// g_SaveFile often points at one of the two files below, so that file is closed twice: Close has
// to accept a file that is already closed. Calling this with nothing open is part of normal use.
void CloseSaveFile() {
    if (g_SaveFile) g_SaveFile->Close();
    s_saveFile.Close();
    s_quickFile.Close();
    g_SaveFile = nullptr;
    g_SaveFileOpen = 0;
}

// ---------------------------------------------------------------------------------------------------------
// The four commands.

namespace {

// Save and load share their road; `saving` tells them apart.
void RunSaveLoadCommand(bool saving) {
    g_SwallowClick = 0;
    if (IsSaveLoadRefused(saving ? IsSaveModeBlocked() : IsLoadModeBlocked(),
                          saving ? g_SavePermitted : g_LoadPermitted))
        return;
    if (saving && g_RunningFromDisc) {
        ShowGameMessageBox(plat::Sjis(DISC_SAVE_TEXT), plat::Sjis("保存"), plat::MB_OK);
        return;
    }
    HideAutoShownButtonBar();
    // Phase 8 can be interrupted by both commands, phases 9 and 97 by loading alone, and -1 needs
    // no stopping. In any other phase the command does nothing.
    bool stoppable = g_TickPhase == 8 || (!saving && (g_TickPhase == 9 || g_TickPhase == 97));
    if (stoppable) {
        StopTick();
    } else if (g_TickPhase != -1) {
        return;
    }
    if (!saving) {
        if (g_RunningFromDisc) {
            ShowGameMessageBox(plat::Sjis(DISC_LOAD_TEXT), plat::Sjis("読み込み"), plat::MB_OK);
            return;
        }
        if (g_ScreenMode == 11) DeleteScreen(g_ChoiceWindow);
        if (g_ScreenMode == 8) DeleteScreen(g_TitleMenuScreen);
    }
    // Made while the mode, the window flag and the choice window are still as the player left
    // them; all of these change below.
    if (saving) MakeSaveThumbnail();
    EndSkipOrAuto();
    g_SavedSpeakerSlot = g_SpeakerSlot;
    g_SpeakerSlot = 0;
    g_Busy = 1;
    StopVoice();
    // With a resume offset the script is inside a waiting instruction, and a record saved there
    // holds an empty message page.
    if (g_ResumeOffset) ClearMessagePage(1);
    if (saving && g_ScreenMode == 11) DeleteScreen(g_ChoiceWindow);
    g_GalleryPictureIndex = 0;
    // Must come before the new mode is set, or the way back would lead to the slot screen itself.
    g_PreviousScreenMode = g_ScreenMode;
    g_ScreenMode = saving ? 16 : 1;
    g_ScreenResult = 0;
    g_WindowShown = 0;
    // The call also sets g_ThumbnailSize, and without it the summaries would be read from the
    // wrong place in each record.
    if (!saving) RenderSceneThumbnail(&g_ThumbnailSize);
    // The quick-save page is not reopened from the last time; -1 makes OpenSaveFile start from the
    // last slot used.
    if (g_SaveLoadFirstSlot == QUICK_SAVE_PAGE) g_SaveLoadFirstSlot = -1;
    g_SaveLoadMode = saving ? 1 : 0;
    if (OpenSaveFile(saving ? 1 : 0, g_SaveLoadFirstSlot) < 0) {
        g_Busy = 0;
        // With this result the close functions take their way back into play, which also closes
        // the file and restores the mode and the speaker.
        g_ScreenResult = SCREEN_CLOSED;
        if (saving) {
            CloseSaveScreen();
        } else {
            CloseLoadScreen();
        }
        return;
    }
    std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
    CreateSaveLoadScreen(saving ? 1 : 0);
    StampActivityTime();
    g_Busy = 0;
    // The game commands make no sense behind a load screen. LoadRecord enables those that fit
    // again, judging by the previous mode.
    if (!saving) {
        StopVoice();
        EnableSkipItem(0);
        EnableAutoItem(0);
        EnableRewindItem(0);
        EnableHideWindowItem(0);
        EnableSaveItems(0);
        EnableLoadItems(0);
    }
}

// Writes the quick-save file with the new record last: appended behind the records there are, or, when ten
// are there, a new file of the nine newest and the new one renamed over the old file. False (after the
// message) when it was not saved; the old file is then whole.
bool WriteQuickSave() {
    if (!s_quickFile.Open(QUICK_SAVE_FILE, plat::File::kRead | plat::File::kWrite, plat::File::kOpenAlways)) {
        ShowQuickSaveOpenError();
        return false;
    }
    int64_t size = s_quickFile.Size();
    // -1 means that there is no usable start of a file, which is not the same as 0, an identity
    // with no records behind it.
    int64_t count = size >= IdentityLength() && size > 0 ? RecordCount(size) : -1;
    plat::File temp;
    plat::File* target = &s_quickFile;
    int64_t position = 0;
    bool ok = true;
    if (count < 0) {
        // An empty file (or one shorter than the identity) begins anew.
        ok = s_quickFile.Seek(0, plat::File::kBegin) == 0 &&
             WriteAll(s_quickFile, g_SaveIdentity, static_cast<uint32_t>(IdentityLength()));
        position = IdentityLength();
    } else if (count < QUICK_SAVE_COUNT) {
        // Right behind the last whole record. If the write breaks off, the incomplete rest is not
        // counted by RecordCount and the next quick save overwrites it.
        position = RecordStart(static_cast<int>(count));
    } else {
        target = &temp;
        ok = temp.Open(QUICK_SAVE_TEMP_FILE, plat::File::kRead | plat::File::kWrite,
                       plat::File::kCreateAlways) &&
             WriteAll(temp, g_SaveIdentity, static_cast<uint32_t>(IdentityLength()));
        // The nine newest records stay.
        int64_t from = RecordStart(static_cast<int>(count - (QUICK_SAVE_COUNT - 1)));
        int64_t left = static_cast<int64_t>(QUICK_SAVE_COUNT - 1) * g_SaveFileSize;
        auto piece = std::make_unique<uint8_t[]>(COPY_PIECE_BYTES);
        ok = ok && s_quickFile.Seek(from, plat::File::kBegin) == from;
        while (ok && left > 0) {
            uint32_t n = static_cast<uint32_t>(left < COPY_PIECE_BYTES ? left : COPY_PIECE_BYTES);
            uint32_t got = 0;
            // A short read ends the copy as a failure, so a damaged old file is not replaced by an
            // incomplete new one.
            ok = s_quickFile.Read(piece.get(), n, &got) && got == n && WriteAll(temp, piece.get(), n);
            left -= n;
        }
        position = RecordStart(QUICK_SAVE_COUNT - 1);
    }
    if (ok) {
        ok = target->Seek(position, plat::File::kBegin) == position;
        // Set just around DataSave: `target` may be the local `temp`, and the global must not
        // point at it after this function returns.
        g_SaveFile = target;
        g_SaveFileOpen = 1;
        ok = ok && DataSave(plat::GetLocalTime());
        g_SaveFile = nullptr;
        g_SaveFileOpen = 0;
    }
    if (ok && target == &temp) {
        // The new file must be flushed and both files closed before the rename: until then the old
        // file is the only complete one, and an open handle could block its replacement.
        ok = temp.Flush();
        temp.Close();
        s_quickFile.Close();
        ok = ok && plat::ReplaceFile(QUICK_SAVE_TEMP_FILE, QUICK_SAVE_FILE);
    }
    // After a successful rename no file is left under this name; after a failure the remains are
    // removed here.
    if (target == &temp) {
        temp.Close();
        if (plat::FileExists(QUICK_SAVE_TEMP_FILE) && !plat::DirectoryExists(QUICK_SAVE_TEMP_FILE))
            plat::DeleteFile(QUICK_SAVE_TEMP_FILE);
    }
    s_quickFile.Close();
    if (!ok) ReportFailedSave("簡易保存");
    return ok;
}

}  // namespace

void CmdSave() {
    RunSaveLoadCommand(true);
}

void CmdLoad() {
    RunSaveLoadCommand(false);
}

void CmdQuickSave() {
    if (IsSaveLoadRefused(IsSaveModeBlocked(), g_SavePermitted)) return;
    if (g_RunningFromDisc) {
        ShowGameMessageBox(plat::Sjis(DISC_SAVE_TEXT), plat::Sjis("簡易保存"), plat::MB_OK);
        return;
    }
    HideAutoShownButtonBar();
    // Remembered so that the click wait can start again at the end. Unlike the slot screens, a
    // quick save leaves play where it is.
    bool ticking = g_TickPhase == 8;
    if (ticking) {
        StopTick();
    } else if (g_TickPhase != -1) {
        return;
    }
    g_Busy = 1;
    MakeSaveThumbnail();
    std::memset(g_SlotTitle, 0, sizeof g_SlotTitle);
    CopyStringBounded(g_SlotTitle, sizeof g_SlotTitle, plat::Sjis("クイックセーブ"));
    // A record saved inside a waiting instruction holds an empty page.
    char lines[sizeof g_MessageLines];
    bool cleared = g_ResumeOffset != 0;
    if (cleared) {
        // The page is emptied for the record alone and copied back afterwards, whether or not the
        // save worked, so the text of the running game is kept.
        std::memcpy(lines, g_MessageLines, sizeof lines);
        std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    }
    g_PreviousScreenMode = g_ScreenMode;
    bool saved = WriteQuickSave();
    if (cleared) std::memcpy(g_MessageLines, lines, sizeof lines);
    // The item may have been off because there was no quick save until now.
    if (saved) EnableQuickLoadItem(1);
    g_Busy = 0;
    if (ticking) SetTickPhase(0, 8, 100);
}

void CmdQuickLoad() {
    if (IsSaveLoadRefused(IsQuickLoadModeBlocked(), g_LoadPermitted)) return;
    // Raised early, so each early return below has to lower it again.
    g_Busy = 1;
    if (g_RunningFromDisc) {
        ShowGameMessageBox(plat::Sjis(DISC_SAVE_TEXT), plat::Sjis("簡易保存"), plat::MB_OK);
        g_Busy = 0;
        return;
    }
    HideAutoShownButtonBar();
    // Kept for the case that the record is refused: the tick then goes on with the same phase and
    // interval.
    int phase = g_TickPhase, interval = g_TickInterval;
    if (phase == 8 || phase == 97) {
        StopTick();
    } else if (phase != -1) {
        g_Busy = 0;
        return;
    }
    EnableMenuBar(0);
    RenderSceneThumbnail(&g_ThumbnailSize);
    // ReadQuickSaveList changes nothing when the file is missing, so old entries would otherwise
    // look like quick saves.
    ClearSummaries(g_SlotSummaries, 0, QUICK_SAVE_COUNT);
    ReadQuickSaveList(g_SlotSummaries);
    int newest = -1;
    // New records are appended, so the newest is the last one in use; the search runs from the end
    // and stops at the first hit.
    for (int i = QUICK_SAVE_COUNT - 1; i >= 0 && newest < 0; --i)
        if (g_SlotSummaries[i].inUse != -1) newest = i;
    if (newest < 0) {
        g_Busy = 0;
        return;
    }
    // The record is checked before the question: a record that cannot be loaded is not offered.
    int64_t start = 0;
    bool loadable = OpenQuickSaveRecord(newest, &start) && CheckRecord(s_quickFile, start);
    // Closed while the question is up; LoadQuickSaveRecord opens the file again.
    s_quickFile.Close();
    if (!loadable) {
        EnableMenuBar(1);
        if (phase != -1) SetTickPhase(0, phase, interval);
        g_Busy = 0;
        return;
    }
    const SlotSummary& s = g_SlotSummaries[newest];
    char text[512];
    std::snprintf(
        text, sizeof text,
        plat::Sjis(
            "\n%04d/%02d/%02d %02d:%02d\nにクイックセーブしたデータを\nロードします。\nよろしいですか？"),
        s.year, s.month, s.day, s.hour, s.minute);
    int answer = ShowGameMessageBox(text, nullptr, plat::MB_YESNO);
    RedrawScreen();
    if (answer != plat::IDYES) {
        g_Busy = 0;
        EnableMenuBar(1);
        return;
    }
    EnableMenuBar(0);
    // Either may be null. They go only after the player has agreed, so that a refusal leaves the
    // title menu or the choice in place.
    DeleteScreen(g_TitleMenuScreen);
    DeleteScreen(g_ChoiceWindow);
    StopTick();
    StopVoice();
    LoadQuickSaveRecord(newest);
    ResumeAfterLoad();
}

// ---------------------------------------------------------------------------------------------------------
// Back from the screens.

void CloseSaveScreen() {
    int busy = g_Busy;
    g_Busy = 1;
    // Any other result is a position on the page. The slot is written and the function returns
    // without leaving the save screen, so the player can go on saving.
    if (g_ScreenResult != SCREEN_CLOSED) {
        if (g_ScreenResult < SlotsPerPage()) WriteSaveSlot(g_SaveLoadFirstSlot + g_ScreenResult);
        g_GalleryPictureIndex = 0;
        g_ScreenResult = 0;
        return;
    }
    ResumeAfterClosedScreen(busy, false);
}

void CloseLoadScreen() {
    EnableMenuBar(0);
    int busy = g_Busy;
    g_Busy = 1;
    if (g_ScreenResult == SCREEN_CLOSED) {
        ResumeAfterClosedScreen(busy, true);
        return;
    }
    int position = g_ScreenResult;
    bool quick = g_QuickSaveExists && g_SaveLoadFirstSlot == QUICK_SAVE_PAGE;
    // Has a meaning for the slot pages alone; for the quick-save list `position` is itself the
    // record index.
    int slot = g_SaveLoadFirstSlot + position;
    // The record is checked while the screen is still open: a refused one leaves the player on it.
    bool loadable = false;
    if (quick) {
        int64_t start = 0;
        loadable = OpenQuickSaveRecord(position, &start) && CheckRecord(s_quickFile, start);
        s_quickFile.Close();
    } else if (IsSlotNumber(slot) && position < SlotsPerPage() && g_SaveFileOpen && g_SaveFile) {
        loadable = CheckRecord(*g_SaveFile, RecordStart(slot));
    }
    if (!loadable) {
        g_ScreenResult = 0;
        EnableMenuBar(1);
        g_Busy = 0;
        return;
    }
    // The screen of the current display mode goes first, then the other one, which may be null.
    DeleteScreen(g_SaveLoadDisplayMode == 1 ? g_SaveLoadGridScreen : g_SaveLoadListScreen);
    DeleteScreen(g_SaveLoadDisplayMode == 1 ? g_SaveLoadListScreen : g_SaveLoadGridScreen);
    EnableMenuBar(0);
    if (g_SceneRenderer) g_SceneRenderer->ResetGlyphTargets();
    // The overlay belongs to the scene being left. Y -1 and height 0 mean that there is none,
    // which is what RebuildSceneAfterLoad tests.
    if (g_OverlayName[0]) {
        ReleaseOverlayLayer();
        std::memset(g_OverlayName, 0, sizeof g_OverlayName);
        g_OverlayY = -1;
        g_OverlayHeight = 0;
    }
    g_WindowShown = 1;
    HideMessageFrame();
    ShowBackgroundPicture("BLACK", 0, 0, g_ClientWidth, g_ClientHeight, 0, 0);
    g_ScreenMode = 0;
    // Cleared before the load, as it is a position of the game being left and must not steer the
    // loaded one.
    g_ResumeOffset = 0;
    g_ExtrasMode = 0;
    if (quick) {
        // The screen still holds the save file; it is closed before g_SaveFile is turned to the
        // quick-save file.
        CloseSaveFile();
        LoadQuickSaveRecord(position);
    } else {
        LoadSaveSlot(slot);
    }
    ResumeAfterLoad();
}

void ReturnFromSaveLoad() {
    g_GalleryPictureIndex = 0;
    g_PaintSuppressed = 1;
    g_ScreenResult = 0;
    int transitionTime = g_TransitionTime;
    // A time of 0 during the redraw, so that no transition plays; the old time is put back once
    // the scene stands.
    g_TransitionTime = 0;
    // From the load or save screen the scene is redrawn from its record. From other modes except
    // the title menu it is rebuilt together with the message page, provided a scene was recorded
    // at all.
    if (g_ScreenMode == 1 || g_ScreenMode == 16) {
        RedrawSceneAfterScreen();
    } else if (g_ScreenMode != 8 && g_SceneRecord[0].baseName[0]) {
        RebuildSceneAfterLoad(0);
        RedrawMessagePage();
    }
    g_TransitionTime = transitionTime;
    if (g_ResumeOffset) JumpToScriptOffset(g_ResumeOffset);
    if (g_ScreenMode == 8) {
        StartIdleTimeout();
    } else if (g_ScreenMode != 21 && IsScriptAtSafePoint() == 1 && !g_Busy && g_WindowShown) {
        SetTickPhase(0, 8, 100);
    }
    g_PaintSuppressed = 0;
    if (g_ResumeOffset) {
        // Cleared last, after the jump above has used it; phase 1 then takes the place of the
        // click wait.
        g_ResumeOffset = 0;
        g_PendingOpcode = 0;
        SetTickPhase(0, 1, 100);
    }
}

void RedrawSceneAfterScreen() {
    ShowBackgroundPicture("BASE", 0, 0, g_ClientWidth, g_ClientHeight, -1, 0);
    if (AllCharactersNull()) {
        RecordName background(g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName);
        ShowBackgroundPicture(background.text, 0, 0, g_ClientWidth, g_ClientHeight, -1, 0);
    } else {
        ShowRecordedCharacters(-1);
    }
    // The dimming is not part of the pictures, so it is applied again on top of them, in normal
    // play only and not during a replay.
    if (g_SceneDimmed && g_ReplayIndex == -2 && g_SceneRenderer) g_SceneRenderer->DimScene(1, 0);
}

// `time` applies just to a scene without characters; with characters the scene appears at once. A
// nonzero wordF in the background entry sets the picture as a layer from its path, again without a
// time.
void RebuildSceneAfterLoad(int time) {
    SceneRecordEntry& backgroundEntry = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    if (AllCharactersNull()) {
        RecordName background(backgroundEntry.baseName);
        if (backgroundEntry.wordF != 0) {
            char path[260];
            MakePicturePath(path, background.text);
            if (g_SceneRenderer) g_SceneRenderer->SetBackgroundLayer(path, 0);
        } else {
            // A dimmed scene in normal play gets its background at once, whatever time was asked
            // for.
            bool atOnce = g_SceneDimmed && g_ReplayIndex == -2;
            ShowBackgroundPicture(background.text, 0, 0, g_ClientWidth, g_ClientHeight, atOnce ? 0 : time, 0);
        }
    } else {
        ShowRecordedCharacters(0);
    }
    // All three values must describe an overlay; CloseLoadScreen resets them together before a
    // load.
    if (g_OverlayHeight != 0 && g_OverlayY != -1 && g_OverlayName[0]) {
        char name[sizeof g_OverlayName];
        CopyStringBounded(name, sizeof name, g_OverlayName);
        char path[260];
        MakePicturePath(path, name);
        ShowOverlayLayer(-1, g_OverlayY, g_OverlayHeight, path);
    }
}

// Opcode 69 still pending is the sign that the script itself asked for the load screen.
int IsLoadScreenFromScript() {
    return g_PendingOpcode == 69 ? 1 : 0;
}
