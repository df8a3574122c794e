#include "script/save_record.h"

int32_t g_Opcode142Value = 0;
int32_t g_Opcode72Value1 = 0;
int32_t g_Opcode72Value2 = 0;
int32_t g_SaveReservedWords[2] = {};
const uint8_t* g_ScriptAnchor = nullptr;

bool DataSave(const plat::SystemTime&) { return false; }
bool DataLoad() { return false; }
const char* CheckLoadedState(const uint8_t*, size_t) { return "not built"; }
bool ReadLoadableState(plat::File*, int64_t, uint8_t*) { return false; }
