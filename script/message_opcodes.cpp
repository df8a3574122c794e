#include "script/message_opcodes.h"

#include <cstring>

#include "message/button_panel.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/window.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/backlog.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

int g_MessageWasRead = 0;
int g_PageCharCount = 0;
char g_ChoiceTexts[CHOICE_TEXT_COUNT][CHOICE_TEXT_SIZE];
int g_ChoiceCount = 0;
uint8_t g_ChoiceItemEnabled[CHOICE_TEXT_COUNT];
int g_StopSkipGuard = 0;

// Stops the voice, stops the music keeping it as the requested music (the number and play count that
// played), and stops the effect.
void StopSoundsKeepingMusic() {
    StopVoice();
    int number = g_BgmNumber, loops = g_BgmLoops;
    PlayBgm(0, 0, 0);
    g_BgmRequest = number;
    g_BgmRequestLoops = loops;
    PlaySoundEffect(0, 0, 0);
}

namespace {

constexpr int PAGE_LINES = 4;
// A script string holds at most 511 bytes.
constexpr int ITEM_SIZE = 512;
// Waits of the message items, in milliseconds.
constexpr int VOICE_WAIT_STEP = 200;
// Voice channel stop tags: a voice replaced by the next one, a voice cut by a click.
constexpr int STOP_FOR_NEXT_VOICE = 3;
constexpr int STOP_FOR_CLICK = 31;

bool Replaying() {
    return g_ReplayIndex != -2;
}
// Normal play with backlog recording: the message and choice opcodes write their entries.
bool Recording() {
    return !Replaying() && g_BacklogRecording;
}

uint32_t OpcodeOffset() {
    uint32_t offset = ScriptOffset();
    return offset >= 2 ? offset - 2 : 0;
}

// 36: the message font. A size the glyph cells cannot hold (outside 1 to 32) is refused: the font stays.
bool Op36(uint32_t) {
    int face = static_cast<int>(ReadScriptWord());
    int size = static_cast<int>(ReadScriptWord());
    int weight = static_cast<int>(ReadScriptWord());
    if (size < 1 || size > 32) return true;
    g_FontFace = static_cast<uint8_t>(face);
    g_FontSize = size;
    g_FontWeight = weight > 900 ? 900 : weight;
    if (g_SceneRenderer)
        g_SceneRenderer->SetTextStyle(g_FontFace, g_FontSize, g_FontWeight, g_TextColour, g_TextShadowColour);
    g_ClickIconOffsetX = size * 27 - (size * 3 + 6) / 2 + 52;
    g_ClickIconOffsetY = size * 3 + 4;
    return true;
}

// The decimal number that follows an item's letter, with an optional sign; held below the size at which a
// wait of a tenth of a second per unit would overflow.
int DecimalAfterLetter(const char* item) {
    constexpr int LARGEST = 9999999;
    const char* p = item + 1;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= LARGEST) n = n * 10 + (*p - '0');
    if (n > LARGEST) n = LARGEST;
    return negative ? -n : n;
}

void Wait(int ms, int kind) {
    WaitForDeadline(0, ms);
    WaitForDeadline(1, kind);
}

void RestoreTextSpeed() {
    if (g_TextSpeedSaved != -1) {
        g_TextSpeed = g_TextSpeedSaved;
        g_TextSpeedSaved = -1;
    }
}

// A voice item's voice, on the back end in use.
void PlayMessageVoice(int speaker, uint32_t archive, uint32_t offset) {
    int volume = ScaleVolume(ScaleVolume(g_CharacterVoiceLevel[speaker], g_MasterVolume), g_VoiceVolume);
    if (g_DirectSoundStatus != 1) g_VoicePlaying = 0;
    if (g_WaveOutMode != 0) {
        // A voice the player cannot open is not played: no end message would clear the flag.
        g_VoiceWavePlayer.OpenVoice(static_cast<int>(archive), offset);
        if (g_VoiceWavePlayer.m_error) return;
        if (!g_VoiceWavePlayer.m_playing) {
            g_VoiceWavePlayer.Start(g_MainWindow, 1, 0);
            g_VoicePlaying = 1;
        }
    } else if (g_DirectSoundStatus == 1) {
        if (g_BgmDuckEnabled && g_BgmDuckPercent < 100 && !g_BgmDucked) {
            g_BgmDucked = 1;
            SetBgmChannelVolume(DuckedBgmLevel());
        }
        if (g_VoiceChannel) {
            if (g_VoicePlaying) {
                g_VoiceChannel->Stop(STOP_FOR_NEXT_VOICE);
                WaitVoiceEnd();
            }
            if (g_VoiceChannel->Play(static_cast<int>(archive), offset, 1, volume) == 1) g_VoicePlaying = 1;
        }
    } else {
        // One player for everything: the effect player takes the voice.
        g_EffectWavePlayer.OpenVoice(static_cast<int>(archive), offset);
        if (g_EffectWavePlayer.m_error) return;
        if (!g_EffectWavePlayer.m_playing) {
            g_SeLoops = 0;
            g_EffectWavePlayer.Start(g_MainWindow, 1, 0);
            g_VoicePlaying = 1;
        }
    }
}

// 'V': the message's voice, with its archive index and offset behind the item.
void VoiceItem(const char* item) {
    StopVoice();
    uint32_t archive = ReadScriptWord();
    uint32_t offset = ReadScriptDword();
    if (g_ScriptFault) return;
    g_MessageVoiceIndex = static_cast<int32_t>(archive);
    g_MessageVoiceOffset = static_cast<int32_t>(offset);
    // Characters 3 and 4 of the item are the speaker code of the voice.
    size_t length = std::strlen(item);
    char code[2] = {length > 3 ? item[3] : '\0', length > 4 ? item[4] : '\0'};
    if (Recording()) {
        BacklogEntry& entry = CurrentBacklogEntry();
        entry.speakerCode = static_cast<uint8_t>(GetBacklogSpeakerCode(g_SpeakerSlot));
        entry.voiceArchive = static_cast<uint8_t>(archive);
        entry.voiceOffset = offset;
        entry.voiceCode[0] = code[0];
        entry.voiceCode[1] = code[1];
        entry.voiceCode[2] = '\0';
    }
    int speaker = FindVoiceSpeaker(code);
    g_VoiceOff = g_CharacterVoiceOff[speaker];
    if (g_VoiceOff || IsFastForwarding() || offset == 0xFFFFFFFFu) return;
    PlayMessageVoice(speaker, archive, offset);
}

// 'W0': waits for the voice; a click cuts the voice off.
void CuttableVoiceWait() {
    g_EffectState = 1;
    if (!g_VoiceOff && g_VoicePlaying) {
        bool cut = false;
        while (g_VoicePlaying && !cut) {
            WaitForDeadline(0, VOICE_WAIT_STEP);
            cut = WaitForDeadline(1, 1) == 1 || g_EffectState == 2;
        }
        if (cut) {
            if (g_WaveOutMode != 0) {
                g_VoiceWavePlayer.Stop();
                g_VoiceWavePlayer.Close();
            } else if (g_DirectSoundStatus == 1) {
                if (g_VoiceChannel) {
                    g_VoiceChannel->Stop(STOP_FOR_CLICK);
                    WaitVoiceEnd();
                }
            } else {
                g_EffectWavePlayer.Stop();
                g_EffectWavePlayer.Close();
            }
            g_SeLoops = 0;
            g_VoicePlaying = 0;
        }
        Wait(VOICE_WAIT_STEP, 0);
    }
    g_EffectState = 0;
}

void WaitItem(const char* item) {
    int n = DecimalAfterLetter(item);
    if (n == 1) {
        while (!g_VoiceOff && g_VoicePlaying) Wait(VOICE_WAIT_STEP, 0);
    } else if (n == 0) {
        CuttableVoiceWait();
    } else if (n >= 2 && !IsFastForwarding()) {
        Wait(n * 100, 0);
    }
}

void SpeakerItem(const char* item) {
    g_MessageVoiceIndex = g_MessageVoiceOffset = -1;
    g_VoiceOff = 1;
    g_SpeakerSlot = static_cast<uint8_t>(DecimalAfterLetter(item));
    if (g_SkipMode < 0 && g_SpeakerSlot != 2) RestoreDuckedBgm();
    ShowSpeakerName(g_SpeakerSlot);
    if (Recording())
        CurrentBacklogEntry().speakerCode = static_cast<uint8_t>(GetBacklogSpeakerCode(g_SpeakerSlot));
}

// A replayed page consumes the next record; the newest one ends the replay.
void AdvanceReplay() {
    if (++g_ReplayIndex < NEWEST_REWIND_RECORD) return;
    g_ReplayIndex = -2;
    g_SkipAllowed = g_SkipUnread || g_MessageWasRead ? 1 : 0;
    if (g_SkipMode > 0 || g_SkipKeyState == 1) {
        StopSkipMode();
        g_SkipMode = 0;
        ResetMessageText();
    }
}

// The page is left: while skipping the interpreter goes on at once with the next page; in auto mode after
// the pause; otherwise it leaves to wait for the click.
bool LeavePage() {
    if (IsFastForwarding()) return true;
    if (g_SkipMode < 0) return AutoModeWait(g_PageCharCount) == 1;
    return false;
}

void HoldPage(uint32_t count, uint32_t taken) {
    g_PendingOpcode = 80;
    g_MessageItemCount = static_cast<int>(count);
    g_MessageItemIndex = static_cast<int>(taken);
}

bool EndMessage() {
    if (Recording()) {
        CurrentBacklogEntry().speakerCode = static_cast<uint8_t>(GetBacklogSpeakerCode(g_SpeakerSlot));
        CloseBacklogEntry();
    }
    g_PendingOpcode = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    RecordSpeakerInHistory();
    return true;
}

// A damaged item list: the interpreter stops, and nothing is left pending.
bool AbandonMessage() {
    g_PendingOpcode = 0;
    g_MessageItemCount = g_MessageItemIndex = 0;
    return true;
}

// 80: the message. Its items are read one at a time as the pages are shown, so a page that waits for a click
// keeps the cursor inside the item list and the opcode pending; every entry (the first and each one after a
// click) shows one page.
bool Op80(uint32_t) {
    g_PageCharCount = 0;
    bool first = g_PendingOpcode == 0;
    if (!Replaying()) {
        AppendRewindRecord(RewindEvent::MessagePage, first ? OpcodeOffset() : ScriptOffset());
        if (g_BacklogRecording) PrepareBacklogEntry();
    } else {
        AdvanceReplay();
    }
    uint32_t count, taken;
    if (first) {
        g_LastTextOpcodeOffset = OpcodeOffset();
        count = ReadScriptWord();
        if (g_ScriptFault) return AbandonMessage();
        g_MessageItemCount = g_MessageItemIndex = 0;
        taken = 0;
    } else {
        count = static_cast<uint32_t>(g_MessageItemCount);
        taken = static_cast<uint32_t>(g_MessageItemIndex);
    }
    if (Recording()) ClaimBacklogEntry(ScriptOffset());
    ClearMessagePage(1);
    if (count == 0 || taken >= count) return EndMessage();
    int line = 0;
    for (;;) {
        // At the start of the page and after every text line.
        if (g_SkipKeyState == 1 && !(plat::GetAsyncKeyState(g_SkipKey) & 0x8000)) {
            StopSkipMode();
            ResetMessageText();
        }
        PumpMessages();
        if (line == PAGE_LINES) {
            // The page is full: the rest waits for the next page.
            HoldPage(count, taken);
            RecordSpeakerInHistory();
            return LeavePage();
        }
        for (bool textLine = false; !textLine;) {
            char item[ITEM_SIZE];
            ReadScriptString(item);
            if (g_ScriptFault) return AbandonMessage();
            g_MessageItemIndex = static_cast<int>(++taken);
            switch (item[0]) {
                case '@':
                    if (Recording()) {
                        BacklogEntry& entry = CurrentBacklogEntry();
                        entry.itemIndex = static_cast<uint8_t>(g_MessageItemIndex);
                        entry.kind = 0;
                    }
                    break;
                case 'M':
                case 'm':
                    RestoreTextSpeed();
                    g_EffectState = 0;
                    if (Recording()) {
                        BacklogEntry& entry = CurrentBacklogEntry();
                        entry.speakerCode = static_cast<uint8_t>(GetBacklogSpeakerCode(g_SpeakerSlot));
                        entry.fontFace = static_cast<uint8_t>(g_FontFace);
                        entry.itemIndex = static_cast<uint8_t>(g_MessageItemIndex);
                        entry.kind = 0;
                    }
                    FlushMessageText();
                    if (line > 0) {
                        // The click wait.
                        HoldPage(count, taken);
                        if (Recording()) CloseBacklogEntry();
                        RecordSpeakerInHistory();
                        return LeavePage();
                    }
                    break;
                case 'N':
                case 'n':
                    SpeakerItem(item);
                    break;
                case 'V':
                case 'v':
                    VoiceItem(item);
                    if (g_ScriptFault) return AbandonMessage();
                    break;
                case 'W':
                case 'w':
                    WaitItem(item);
                    break;
                default: {
                    char text[MESSAGE_LINE_BYTES + 1];
                    g_PageCharCount += CopyStringCountChars(item, text);
                    PrintMessageLine(text, line);
                    if (Recording()) ++CurrentBacklogEntry().lineCount;
                    ++line;
                    textLine = true;
                    break;
                }
            }
            if (taken >= count) return EndMessage();
        }
    }
}

// The choice texts come in the style of the choice window: the font of opcode 132's values 7 and 8, white
// on a red shadow.
void ChoiceTextStyle() {
    if (g_SceneRenderer)
        g_SceneRenderer->SetTextStyle(0, g_ChoiceLayout[6], g_ChoiceLayout[7], 0xFFFFFF, 0xFF);
}

// Reads n choice texts; the ten slots keep the first ten.
void ReadChoiceTexts(uint32_t n, bool store) {
    for (uint32_t i = 0; i < n && !g_ScriptFault; ++i) {
        char text[ITEM_SIZE];
        ReadScriptString(text);
        if (store && i < CHOICE_TEXT_COUNT) CopyStringBounded(g_ChoiceTexts[i], CHOICE_TEXT_SIZE, text);
    }
}

// The start both choice-text opcodes share: the page and the frame go in normal play, the item flags are
// cleared. True in normal play.
bool StartChoiceTexts() {
    g_LastTextOpcodeOffset = OpcodeOffset();
    bool normal = !Replaying();
    if (normal) {
        ClearMessagePage(1);
        HideMessageFrame();
    }
    std::memset(g_ChoiceItemEnabled, 0, sizeof g_ChoiceItemEnabled);
    return normal;
}

// 81: the choice texts, recorded in the backlog as a choice entry.
bool Op81(uint32_t) {
    bool normal = StartChoiceTexts();
    int keptFastForward = g_FastForward, keptWasRead = g_MessageWasRead;
    int keptSize = g_FontSize, keptWeight = g_FontWeight, keptPaint = g_PaintSuppressed;
    uint32_t keptText = g_TextColour, keptShadow = g_TextShadowColour;
    g_FastForward = g_MessageWasRead = 0;
    g_FontSize = g_ChoiceLayout[6];
    g_FontWeight = g_ChoiceLayout[7];
    g_TextColour = 0xFFFFFF;
    g_TextShadowColour = 0xFF;
    g_PaintSuppressed = 1;
    uint32_t n = ReadScriptWord();
    g_ChoiceCount = static_cast<int>(n);
    g_MessageItemCount = g_MessageItemIndex = 0;
    bool recording = Recording();
    if (recording) {
        ClaimBacklogEntry(ScriptOffset());
        CurrentBacklogEntry().lineCount = 0;
    }
    ChoiceTextStyle();
    std::memset(g_ChoiceTexts, 0, sizeof g_ChoiceTexts);
    ReadChoiceTexts(n, true);
    uint32_t stored = n < CHOICE_TEXT_COUNT ? n : CHOICE_TEXT_COUNT;
    for (uint32_t i = 0; i < stored && normal; ++i) {
        g_ChoiceItemEnabled[i] = 1;
        if (recording) ++CurrentBacklogEntry().lineCount;
    }
    if (recording) {
        BacklogEntry& entry = CurrentBacklogEntry();
        entry.kind = BACKLOG_CHOICE;
        entry.itemIndex = static_cast<uint8_t>(g_MessageItemIndex);
        CloseBacklogEntry();
    }
    g_FastForward = keptFastForward;
    g_MessageWasRead = keptWasRead;
    g_FontSize = keptSize;
    g_FontWeight = keptWeight;
    g_TextColour = keptText;
    g_TextShadowColour = keptShadow;
    g_PaintSuppressed = keptPaint;
    return true;
}

// 82: the choice texts alone: no item flags, no backlog; the choice count stays.
bool Op82(uint32_t) {
    bool normal = StartChoiceTexts();
    uint32_t n = ReadScriptWord();
    g_MessageItemCount = static_cast<int>(n);
    g_MessageItemIndex = 0;
    ReadChoiceTexts(n, normal);
    return true;
}

// 90: the end of a message without a click-wait item.
bool Op90(uint32_t) {
    g_InputCode = 0;
    FlushMessageText();
    if (IsFastForwarding()) return true;
    if (g_SkipMode < 0 && AutoModeWait(g_PageCharCount) == 1) {
        if (g_SkipMode < 0) RestoreDuckedBgm();
        return true;
    }
    // Nothing is pending: the click goes on after this opcode.
    return false;
}

// 98: one line at a given place.
bool Op98(uint32_t) {
    ReadScriptWord();
    int x = static_cast<int>(ReadScriptWord());
    int y = static_cast<int>(ReadScriptWord());
    char text[ITEM_SIZE];
    ReadScriptString(text);
    if (!g_ScriptFault) DrawMessageText(text, x, y, 1);
    return true;
}

// 14: the text colours of a replay, as COLORREF values from three low bytes each.
bool Op14(uint32_t) {
    uint32_t v[6];
    for (uint32_t& value : v) value = ReadScriptWord() & 0xFF;
    uint32_t text = v[0] << 16 | v[1] << 8 | v[2];
    uint32_t shadow = v[3] << 16 | v[4] << 8 | v[5];
    if (Replaying() && !g_ScriptFault) {
        g_RunTextColour = text;
        g_RunShadowColour = shadow;
    }
    return true;
}

// 62: hides the frame and dims the scene. In a replay it consumes a record instead.
bool Op62(uint32_t) {
    int n = static_cast<int>(ReadScriptWord());
    if (Replaying()) {
        // The record it lands on tells a choice that was passed (no effect) from one that was still open
        // when the player rewound: there the replay is over and the opcode does its work.
        if (n == 0) return true;
        if (TakeReplayRecord().type != REWIND_OPEN_CHOICE) return true;
        g_ReplayIndex = -2;
    }
    HideMessageFrame();
    g_SceneDimmed = n > 10 ? n - 10 : n;
    return true;
}

bool Op76(uint32_t) {
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    return true;
}

// 77, 78: the typing is over; a speed held for the rest of a page goes back.
bool Op77(uint32_t) {
    g_EffectState = 0;
    RestoreTextSpeed();
    return true;
}

// The message that had the current id is read: its bit is set, and the file rewritten when it was new.
void SetPreviousMessageRead() {
    int32_t id = g_CurrentMessageId;
    if (id < 0 || id >= MESSAGE_ID_COUNT || Replaying()) return;
    uint8_t& bits = g_MessageReadBits[id / 8];
    uint8_t mask = READ_FLAG_MASKS[id % 8];
    if (bits & mask) return;
    bits |= mask;
    SaveMessageFlags();
}

// Messages of called scripts and of the galleries are never read-tested.
void StartMessageId(uint32_t id) {
    g_CurrentMessageId = static_cast<int32_t>(id);
    if (g_ReturnDepth == 0 && g_ExtrasMode == 0) CheckMessageRead();
}

// 38: a message id.
bool Op38(uint32_t) {
    uint32_t id = ReadScriptWord();
    if (g_ScriptFault) return true;
    SetPreviousMessageRead();
    StartMessageId(id);
    return true;
}

// 67: a message id that is also counted (in a replay too).
bool Op67(uint32_t) {
    uint32_t id = ReadScriptWord();
    if (g_ScriptFault) return true;
    SetPreviousMessageRead();
    if (id < MESSAGE_COUNTER_COUNT) ++g_MessageCounters[id];
    StartMessageId(id);
    return true;
}

// 143: mode 0 stops skip and auto mode, mode 1 skip mode only.
bool Op143(uint32_t) {
    uint32_t mode = ReadScriptWord();
    if ((g_SkipMode != 0 && mode == 0) || (mode == 1 && g_SkipMode > 0)) {
        g_SkipMode = 1;
        StopSkipMode();
        ResetMessageText();
        g_SkipMode = 0;
    }
    return true;
}

bool Op144(uint32_t) {
    g_SkipAllowed = static_cast<uint8_t>(ReadScriptWord());
    return true;
}

bool Op6(uint32_t) {
    ResetBacklog();
    return true;
}

bool Op7(uint32_t) {
    if (ReadScriptWord() != 0) {
        g_BacklogRecording = 1;
        g_BacklogOpen = 0;
    } else {
        g_BacklogRecording = 0;
    }
    return true;
}

}  // namespace

void CheckMessageRead() {
    int32_t id = g_CurrentMessageId;
    bool read = id >= 0 && id < MESSAGE_ID_COUNT && (g_MessageReadBits[id / 8] & READ_FLAG_MASKS[id % 8]);
    if (read) {
        g_SkipAllowed = 1;
        if (g_ReadFastForward) {
            // Auto mode starts passing read text like skip: what plays now is cut once.
            if (g_SkipMode < 0 && !g_FastForward) StopSoundsKeepingMusic();
            g_FastForward = 1;
        } else {
            g_FastForward = 0;
        }
        g_MessageWasRead = 1;
    } else {
        if (g_MessageWasRead && g_SkipMode != 0 && !g_SkipUnread) {
            StopSkipMode();
            if (!Replaying() && g_SkipMode > 0) g_SkipMode = 0;
        }
        if (!g_SkipUnread) {
            if (g_SkipKeyState == 1) StopSkipMode();
            g_SkipAllowed = 0;
        }
        g_FastForward = 0;
        g_MessageWasRead = 0;
    }
    if (g_SceneRenderer && g_SceneRenderer->m_messageWindow.m_buttonPanel)
        g_SceneRenderer->m_messageWindow.m_buttonPanel->Refresh();
}

int StopSkipMode() {
    if (g_StopSkipGuard) return g_StopSkipGuard;
    g_StopSkipGuard = 1;
    const int found = g_SkipMode;
    int m = found;
    bool stop = false;
    if (m > 0) {
        stop = true;
        if (g_SkipStop) m = 0;
    } else if (m < 0 && g_FastForward) {
        stop = true;
    }
    if (g_SkipKeyState == 1) stop = true;
    if (stop) {
        g_SkipMode = 0;
        g_SkipKeyState = 0;
        // The music that skipping only recorded.
        if (g_BgmMode == 1) {
            if (g_BgmNumber != g_BgmRequest && g_BgmRequestLoops != 0)
                PlayBgm(g_BgmRequest, g_BgmRequestLoops, 0);
        } else if (g_BgmMode != 0) {
            g_BgmNumber = g_BgmRequest;
            g_BgmLoops = g_BgmRequestLoops;
        }
        g_SkipMode = m;
    }
    if (g_SkipMode < 0 && g_AutoStop) g_SkipMode = 0;
    g_StopSkipGuard = 0;
    return found;
}

int AutoModeWait(int characters) {
    if (g_VoiceOff || !g_VoicePlaying) {
        int t = g_AutoSpeed;
        int wait = t == 0 ? 0 : characters * t > t * 100 ? characters * t : t * 100;
        WaitForDeadline(0, wait);
        if (WaitForDeadline(1, 1) == 1) return 0;
    } else {
        while (g_VoicePlaying) {
            WaitForDeadline(0, VOICE_WAIT_STEP);
            if (WaitForDeadline(1, 1) == 1) {
                g_SkipMode = 0;
                return 0;
            }
        }
    }
    return g_SkipMode < 0 ? 1 : -1;
}

int IsScriptAtSafePoint() {
    if (g_ScriptCursor == g_ScriptStart) return 0;
    uint32_t pending = g_PendingOpcode;
    if (pending == 0 || pending == 80 || pending == 92) return 1;
    if (g_ScreenMode == 25 && (pending == 112 || pending == 113 || pending == 200)) return 1;
    return 0;
}

void StopSoundsForSkip() {
    bool skipGoesOn = !g_SkipStop && (g_SkipMode > 0 || (g_SkipMode < 0 && g_FastForward));
    bool keyGoesOn = g_SkipKeyState == 1 && (g_FastForward || g_SkipUnread);
    if (skipGoesOn || keyGoesOn) StopSoundsKeepingMusic();
}

void InstallMessageOpcodes() {
    const struct {
        uint32_t code;
        OpcodeHandler handler;
    } handlers[] = {
        {6, Op6},   {7, Op7},   {14, Op14}, {36, Op36},   {38, Op38},   {62, Op62},
        {67, Op67}, {76, Op76}, {77, Op77}, {78, Op77},   {80, Op80},   {81, Op81},
        {82, Op82}, {90, Op90}, {98, Op98}, {143, Op143}, {144, Op144},
    };
    for (const auto& h : handlers) SetOpcodeHandler(h.code, h.handler);
}
