#include "screens/save_load_screen.h"

int g_SaveLoadSelectedSlot = 0;
int g_SelectionKept = 0;

SaveLoadScreen::~SaveLoadScreen() = default;
void SaveLoadScreen::CancelComment() { m_commentSlot = -1; }
SaveLoadListScreen::SaveLoadListScreen(int) {}
SaveLoadListScreen::~SaveLoadListScreen() = default;
int SaveLoadListScreen::OnClick(int, int) { return 0; }
void SaveLoadListScreen::OnDoubleClick() {}
void SaveLoadListScreen::OnKey(int) {}
void SaveLoadListScreen::SelectSlot(int) {}
void SaveLoadListScreen::ActivateSlot(int) {}
void SaveLoadListScreen::SaveWithComment() {}
void SaveLoadListScreen::Rebuild() {}
SaveLoadGridScreen::SaveLoadGridScreen(int) {}
SaveLoadGridScreen::~SaveLoadGridScreen() = default;
int SaveLoadGridScreen::OnClick(int, int) { return 0; }
void SaveLoadGridScreen::OnDoubleClick() {}
void SaveLoadGridScreen::OnKey(int) {}
void SaveLoadGridScreen::SelectCell(int) {}
void SaveLoadGridScreen::ActivateCell(int) {}
void SaveLoadGridScreen::SaveWithComment() {}
void SaveLoadGridScreen::Rebuild() {}
void CreateSaveLoadScreen(int) {}
int SaveLoadScreenOnClick(int, int) { return 0; }
void SaveLoadScreenOnDoubleClick() {}
void SaveLoadScreenOnKey(int) {}
void SaveLoadScreenSaveWithComment() {}
void SaveLoadScreenCancelComment() {}
