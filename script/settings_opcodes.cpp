/*
 * Reads operands at the script cursor and stores them in global settings, or passes them to the
 * shell's menu switches. Where a handler tests g_ScriptFault or a range, it first reads all its
 * operands: a rejected value still leaves the cursor at the next opcode, and a script that ends
 * too early leaves those settings as they were. The handlers all return true, and they are reached
 * only through the table that InstallSettingsOpcodes registers.
 */
#include "script/settings_opcodes.h"

#include <cstdint>
#include <cstring>

#include "render/scene_renderer.h"
#include "screens/screen_stand_ins.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/opcode_table.h"
#include "script/save_record.h"
#include "script/script_reader.h"
#include "shell/command_availability.h"
#include "shell/startup.h"
#include "shell/utilities.h"

namespace {

// Words are unsigned 16-bit values widened to 32 bits.
int Word() {
    return static_cast<int>(ReadScriptWord());
}

// Opcodes that only consume their operands.
bool OpIgnored(uint32_t code) {
    // The operands have to be consumed even though nothing uses them, or the next opcode would be
    // read from the middle of them. A layout that cannot be walked leaves the cursor at an unknown
    // place, hence the fault.
    if (!SkipScriptOperands(OPCODE_TABLE[code].operands)) g_ScriptFault = true;
    return true;
}

bool Op19(uint32_t) {
    g_SeenRecordingOff = Word();
    return true;
}

bool Op20(uint32_t) {
    g_Opcode20Value = Word();
    return true;
}

// The transition time; 255 puts back the one set before and forgets it.
bool Op28(uint32_t) {
    int t = Word();
    if (g_ScriptFault) return true;
    // Only one earlier time is kept. From 10, an operand of 5 saves 10 and sets 5; 255 then brings
    // back 10 and leaves 0 as the saved time.
    if (t == 255) {
        g_TransitionTime = g_TransitionTimeSaved;
        g_TransitionTimeSaved = 0;
    } else {
        g_TransitionTimeSaved = g_TransitionTime;
        g_TransitionTime = t;
    }
    return true;
}

// The save and load menu items follow the permissions that gate them.
void ShowFileItems() {
    // Each item needs both permissions, so the handlers of opcodes 34, 70 and 101 call this after
    // changing any one of the three flags.
    EnableSaveItems(g_SystemMenuPermitted && g_SavePermitted ? 1 : 0);
    EnableLoadItems(g_SystemMenuPermitted && g_LoadPermitted ? 1 : 0);
}

bool Op34(uint32_t) {
    int on = Word();
    if (g_ScriptFault) return true;
    g_SystemMenuPermitted = static_cast<uint8_t>(on);
    EnableReturnToMenuItem(g_SystemMenuPermitted ? 1 : 0);
    ShowFileItems();
    return true;
}

bool Op70(uint32_t) {
    int on = Word();
    if (g_ScriptFault) return true;
    g_LoadPermitted = static_cast<uint8_t>(on);
    ShowFileItems();
    return true;
}

bool Op101(uint32_t) {
    int on = Word();
    if (g_ScriptFault) return true;
    g_SavePermitted = static_cast<uint8_t>(on);
    ShowFileItems();
    return true;
}

bool Op75(uint32_t) {
    int on = Word();
    if (g_ScriptFault) return true;
    g_HideWindowPermitted = static_cast<uint8_t>(on);
    EnableHideWindowItem(g_HideWindowPermitted ? 1 : 0);
    return true;
}

bool Op72(uint32_t) {
    int a = Word();
    int b = Word();
    g_Opcode72Value1 = a;
    // The second operand is stored doubled: 7 in the script becomes 14.
    g_Opcode72Value2 = 2 * b;
    return true;
}

// The menu bar; a No to the exit question while it is greyed posts a click.
bool Op74(uint32_t) {
    int on = Word();
    if (g_ScriptFault) return true;
    EnableMenuBar(on);
    g_PendingSyntheticClick = on == 0 ? 1 : 0;
    return true;
}

bool Op94(uint32_t) {
    int speaker = Word();
    int state = Word();
    // The table is written for speakers 0 to 6; for a higher number both words are consumed and
    // dropped.
    if (!g_ScriptFault && speaker >= 0 && speaker < 7) g_SpeakerVoiceTable[speaker] = state;
    return true;
}

bool Op97(uint32_t) {
    g_Opcode97Value = Word();
    return true;
}

bool Op102(uint32_t) {
    // Read into a local copy first, because a failed read empties its buffer and would otherwise
    // wipe the caption already set.
    char caption[sizeof g_SaveCaption];
    ReadScriptString(caption);
    if (!g_ScriptFault) CopyStringBounded(g_SaveCaption, sizeof g_SaveCaption, caption);
    return true;
}

// The used cells of a picture-gallery page's rows; page 1 also fixes where page 2 begins.
bool Op119(uint32_t) {
    int page = Word();
    uint8_t rows[4];
    for (uint8_t& row : rows) row = static_cast<uint8_t>(ReadScriptWord());
    if (g_ScriptFault || page < 1 || page > 2) return true;
    std::memcpy(g_GalleryRowCounts[page - 1], rows, sizeof rows);
    if (page == 1) {
        g_CgPageFirstGroup[0] = 0;
        // The groups are numbered on across the pages: rows of 5, 5, 4 and 3 on page 1 make page 2
        // begin at group 17.
        g_CgPageFirstGroup[1] = static_cast<uint8_t>(rows[0] + rows[1] + rows[2] + rows[3]);
    }
    return true;
}

bool Op120(uint32_t) {
    // The cast makes the coordinates signed, so 0xFFFFFFF6 in the script is -10.
    int32_t x = static_cast<int32_t>(ReadScriptDword());
    int32_t y = static_cast<int32_t>(ReadScriptDword());
    if (g_ScriptFault) return true;
    g_BackgroundRect.x = x;
    g_BackgroundRect.y = y;
    return true;
}

// Script button (code - 121) of the message window.
bool OpButton(uint32_t code) {
    int v[6];
    for (int& value : v) value = Word();
    // Codes 122 to 131 give buttons 1 to 10, so entry 0 of both tables is not written here.
    int button = static_cast<int>(code) - 121;
    if (g_ScriptFault || button < 1 || button > 10) return true;
    g_WindowButtonRects[button] = {v[0], v[1], v[2], v[3]};
    g_WindowButtonExtras[button][0] = v[4];
    g_WindowButtonExtras[button][1] = v[5];
    return true;
}

// The title menu: its two pictures, its music and its items (at most five).
bool Op134(uint32_t) {
    char background[sizeof g_TitleBackgroundName];
    char parts[sizeof g_TitlePartsName];
    ReadScriptString(background);
    ReadScriptString(parts);
    int v[7];
    for (int& value : v) value = Word();
    if (g_ScriptFault) return true;
    CopyStringBounded(g_TitleBackgroundName, sizeof g_TitleBackgroundName, background);
    CopyStringBounded(g_TitlePartsName, sizeof g_TitlePartsName, parts);
    g_TitleMusicNumber = v[0];
    // A count of 8 is stored as 5, the number of item entries after it. The script holds five item
    // words whatever the count says, so v[2] to v[6] always fill entries 1 to 5.
    g_TitleMenuLayout[0] = v[1] > 5 ? 5 : v[1];
    for (int i = 1; i < 6; ++i) g_TitleMenuLayout[i] = v[i + 1];
    return true;
}

bool Op136(uint32_t) {
    int v[8];
    for (int& value : v) value = Word();
    if (g_ScriptFault) return true;
    // The first six words go to entries 1 to 6; entry 0 is left alone.
    for (int i = 0; i < 6; ++i) g_GalleryLayout[i + 1] = v[i];
    g_GallerySceneSheetTop = v[6];
    g_GalleryPictureSheetTop = v[7];
    return true;
}

bool Op141(uint32_t) {
    int speaker = Word();
    int entry = Word();
    int archive = Word();
    uint32_t offset = ReadScriptDword();
    // Upper bounds are enough here, since Word never gives a negative number.
    if (g_ScriptFault || speaker >= TEST_VOICE_SPEAKERS || entry >= TEST_VOICE_ENTRIES) return true;
    g_TestVoiceTable[speaker][entry] = {archive, offset};
    return true;
}

bool Op142(uint32_t) {
    g_Opcode142Value = Word();
    return true;
}

bool Op174(uint32_t) {
    int on = Word();
    // Only the low byte counts: 256 is passed on as 0.
    if (!g_ScriptFault) SetAltWindowLayout(on & 0xFF);
    return true;
}

}  // namespace

// The ten button codes share one handler, which tells them apart by the code it is given;
// OpIgnored uses the code in the same way to find its layout.
void InstallSettingsOpcodes() {
    static const struct {
        uint32_t code;
        OpcodeHandler handler;
    } handlers[] = {
        {8, OpIgnored},  {10, OpIgnored},  {11, OpIgnored},  {19, Op19},       {20, Op20},
        {28, Op28},      {34, Op34},       {35, OpIgnored},  {70, Op70},       {72, Op72},
        {74, Op74},      {75, Op75},       {94, Op94},       {97, Op97},       {101, Op101},
        {102, Op102},    {119, Op119},     {120, Op120},     {122, OpButton},  {123, OpButton},
        {124, OpButton}, {125, OpButton},  {126, OpButton},  {127, OpButton},  {128, OpButton},
        {129, OpButton}, {130, OpButton},  {131, OpButton},  {134, Op134},     {135, OpIgnored},
        {136, Op136},    {137, OpIgnored}, {138, OpIgnored}, {139, OpIgnored}, {141, Op141},
        {142, Op142},    {174, Op174},
    };
    for (const auto& h : handlers) SetOpcodeHandler(h.code, h.handler);
}
