#include "script/save_files.h"

#include "script/interpreter.h"

plat::File* g_SaveFile = nullptr;
int g_SaveFileOpen = 0;
char g_SaveFileName[260] = "SAVE\\SaveData.SAV";
char g_SlotTitle[512] = {};
int g_QuickSaveExists = 0;
int g_SaveLoadFirstSlot = -1;
int g_PageFirstUsed[5] = {};
SlotSummary g_SlotSummaries[SAVE_GROUP_SLOTS] = {};
const int g_SaveLoadLayout[2][5] = {{2, 5, 5, 380, 96}, {10, 5, 1, 76, 72}};
int g_SaveLoadMode = 0;
int g_PreviousScreenMode = 0;
int g_SavedSpeakerSlot = 0;

int SlotsPerPage() { return 50; }
int OpenSaveFile(int, int) { return -1; }
int ProbeSaveFiles() { return -1; }
void ReadQuickSaveList(SlotSummary*) {}
int IsQuickSaveFileValid() { return 0; }
void WriteEmptySaveSlots() {}
bool WriteSaveSlot(int) { return false; }
uint8_t* ReadSaveSlotThumbnail(int) { return nullptr; }
void ReadQuickSaveThumbnail(int, uint8_t*) {}
bool LoadSaveSlot(int) { return false; }
bool LoadQuickSaveRecord(int) { return false; }
void CloseSaveFile() {}
void CmdSave() {}
void CmdLoad() {}
void CmdQuickSave() {}
void CmdQuickLoad() {}
void CloseSaveScreen() {}
void CloseLoadScreen() {}
void ReturnFromSaveLoad() {}
void RedrawSceneAfterScreen() {}
void RebuildSceneAfterLoad(int) {}
int IsLoadScreenFromScript() { return g_PendingOpcode == 69 ? 1 : 0; }
