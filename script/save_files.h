// Save files: the 200 slots of "SAVE\SaveData.SAV", up to ten quick saves in "SAVE\SaveData.QSV", the
// slot summaries the save/load screens draw from, the save, load and quick commands, and putting the game
// back into play when a screen closes or a record has been loaded.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "script/read_flags.h"
#include "script/save_record.h"

constexpr int SAVE_SLOT_COUNT = 200;
constexpr int SAVE_GROUP_SLOTS = 50;
constexpr int QUICK_SAVE_COUNT = 10;
// g_SaveLoadFirstSlot while the summaries hold the quick-save list.
constexpr int QUICK_SAVE_PAGE = 900;
constexpr int SCREEN_CLOSED = 99;

struct SlotSummary {
    int32_t variable0;
    int32_t reserved;
    int32_t variable4;
    int32_t variable5;
    int32_t variable6;
    int32_t inUse;  // script variable 1 of the saved game; -1 for an empty slot
    int32_t year, month, day, hour, minute;
    char title[25];
    char caption[128];
};

// The open save file and the flag that it is open (a save or load command is refused meanwhile).
extern plat::File* g_SaveFile;
extern int g_SaveFileOpen;
extern char g_SaveFileName[260];
// The slot title or the player's comment for the next save (Shift-JIS).
extern char g_SlotTitle[512];
extern int g_QuickSaveExists;
// The slot of the first summary; QUICK_SAVE_PAGE for the quick-save list.
extern int g_SaveLoadFirstSlot;
// Per page of the group: 1 + the position of the first used slot, 0 for an empty page.
extern int g_PageFirstUsed[5];
extern SlotSummary g_SlotSummaries[SAVE_GROUP_SLOTS];
// Per display mode (0 list, 1 grid): columns, rows, pages per group, cell width, cell height.
extern const int g_SaveLoadLayout[2][5];
// 1 while the slot screen saves, 0 while it loads.
extern int g_SaveLoadMode;
// The screen mode from which the save, load or quick-save command came (also the mode the hidden message
// window goes back to).
extern int g_PreviousScreenMode;
extern int g_SavedSpeakerSlot;

// Slots per page of the current display mode (10 list, 50 grid).
int SlotsPerPage();

// Start-up: the save identity and the record size of the menu-string file are usable (an identity of 1 to
// 512 bytes, a record that holds the thumbnail and the game state and is at most 16 MiB). False after the
// message.
bool CheckSaveSettings();

// Opens the save file if needed and fills g_SlotSummaries with a page (save flag 1 saving, 0 loading;
// first slot -1 for the page of g_LastSlot). The first slot read, QUICK_SAVE_PAGE for the quick-save
// list, or -1 on failure or refusal.
int OpenSaveFile(int saving, int firstSlot);
// -1 nothing can be loaded, 0 only slots, 1 a quick save (slots not examined), 2 both.
int ProbeSaveFiles();
void ReadQuickSaveList(SlotSummary* entries);
int IsQuickSaveFileValid();
// 200 empty records at the current position of g_SaveFile; false when a write failed.
bool WriteEmptySaveSlots();
// False when the slot is outside 0 to 199 or the record was not written.
bool WriteSaveSlot(int slot);
// The stored thumbnail of a slot, read into the renderer's preview block (which it returns).
uint8_t* ReadSaveSlotThumbnail(int slot);
void ReadQuickSaveThumbnail(int index, uint8_t* buffer);
bool LoadSaveSlot(int slot);
bool LoadQuickSaveRecord(int index);
// Closes the save file and forgets it.
void CloseSaveFile();

void CmdSave();
void CmdLoad();
void CmdQuickSave();
void CmdQuickLoad();

void CloseSaveScreen();
void CloseLoadScreen();
void ReturnFromSaveLoad();
void RedrawSceneAfterScreen();
void RebuildSceneAfterLoad(int time);
// 1 when the scenario opened the load screen (the pending opcode is 69).
int IsLoadScreenFromScript();
