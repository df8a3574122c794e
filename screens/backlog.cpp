/*
 * Records past messages and choices in a ring of 200 entries. PrepareBacklogEntry clears the entry
 * at the write index, ClaimBacklogEntry ties it to an item list, and CloseBacklogEntry moves on
 * and prepares the next one, so the entry at the write index is the one still being filled.
 */
#include "screens/backlog.h"

#include <cstring>

#include "script/game_state.h"
#include "script/script_reader.h"
#include "shell/options.h"

BacklogEntry g_BacklogStore[BACKLOG_ENTRY_COUNT + 1];
BacklogControl g_BacklogControl;
int g_BacklogOpen = 0;

namespace {

void ClearEntry(BacklogEntry& entry) {
    std::memset(&entry, 0, sizeof entry);
    // A zero left here would read as a voice in archive 0, since only 255 means no voice.
    entry.voiceArchive = BACKLOG_NO_VOICE;
}

}  // namespace

void ResetBacklog() {
    std::memset(&g_BacklogControl, 0, sizeof g_BacklogControl);
    std::memset(g_BacklogStore, 0, sizeof g_BacklogStore);
    BacklogControl& c = g_BacklogControl;
    c.textX = 384;
    c.value56 = 12;
    c.lineHeight = 22;
    c.value64 = g_ClientHeight / 96;
    c.value68 = 100;
    c.value72 = 50;
    c.resetCursor = static_cast<int32_t>(ScriptOffset());
    c.wheelDivisor = 2;
    g_BacklogRecording = 0;
}

int GetBacklogSpeakerCode(int speaker) {
    int state = speaker >= 0 && speaker < 7 ? g_SpeakerVoiceTable[speaker] : 0;
    // Speaker 3 stays 3 in state 0, becomes 122 in state 1 and 128 in state 2; a negative speaker
    // comes back unchanged.
    if (speaker >= 7 || state == 0) return speaker;
    if (speaker == 1 && state == 3) return 118;
    if (speaker == 1 && state == 4) return 119;
    if (state == 2) return speaker + 125;
    return speaker + 119;
}

BacklogEntry& CurrentBacklogEntry() {
    int32_t index = g_BacklogControl.writeIndex;
    return g_BacklogStore[index >= 0 && index < BACKLOG_ENTRY_COUNT ? index : 0];
}

void PrepareBacklogEntry() {
    BacklogControl& c = g_BacklogControl;
    if (c.writeIndex >= BACKLOG_ENTRY_COUNT) {
        c.wrapped = 1;
        c.writeIndex = 0;
    } else if (c.writeIndex < 0) {
        // Only a damaged saved block holds this; the ring starts again.
        c.writeIndex = 0;
    }
    ClearEntry(CurrentBacklogEntry());
}

void ClaimBacklogEntry(uint32_t scriptOffset) {
    BacklogControl& c = g_BacklogControl;
    int32_t index = c.writeIndex >= 0 && c.writeIndex < BACKLOG_ENTRY_COUNT ? c.writeIndex : 0;
    // Entry 0 of a ring that has not wrapped yet has nothing before it.
    int32_t previous = index > 0 ? index - 1 : c.wrapped ? BACKLOG_ENTRY_COUNT - 1 : -1;
    // With write index 5 and the same offset in entry 4, the index goes back to 4, and that entry
    // is cleared and filled again.
    if (previous >= 0 && g_BacklogStore[previous].scriptOffset == scriptOffset) {
        index = previous;
        ClearEntry(g_BacklogStore[index]);
    }
    c.writeIndex = index;
    g_BacklogStore[index].scriptOffset = scriptOffset;
}

void CloseBacklogEntry() {
    ++g_BacklogControl.writeIndex;
    PrepareBacklogEntry();
}
