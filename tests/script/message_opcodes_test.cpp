/*
 * Runs message, choice and skip opcodes on a headless window and checks the page, the backlog, the
 * read marks, the sounds and the skip state that they leave. One RunScenario shows text up to the
 * next click wait and leaves; the following run stands for the click, and the pending opcode with
 * its item count and index carries the place between the two. All of this lives in globals that
 * SetUp puts into a neutral state. Where leaving the interpreter would itself change what is
 * checked, a test dispatches single opcodes instead. Waits are measured on the platform clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/message_text.h"
#include "message/message_window.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "message/window_geometry.h"
#include "render/render_fixture.h"
#include "screens/backlog.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/read_flags.h"
#include "script/rewind.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/sounds.h"

namespace {

// Assembles the instructions and runs them one by one; the cursor must end at the image's end.
void RunScript(const std::string& source) {
    // The image is local to this function, so the interpreter's pointer to it is cleared before
    // returning.
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleScenario(source, image, error)) << error;
    SetScenarioImage(image.data(), static_cast<uint32_t>(image.size()));
    // Dispatching directly leaves out what RunScenario does on entry and exit. The scripts need no
    // stop word, because the loop ends with the image or at a fault.
    while (g_ScriptCursor < g_ScriptStart + g_ScenarioSize && !g_ScriptFault)
        DispatchOpcode(ReadScriptWord());
    EXPECT_FALSE(g_ScriptFault);
    SetScenarioImage(nullptr, 0);
}

TEST(MessageFontOpcode, SetsTheFontAndTheClickIconOffsetsAndRefusesSizesTheCellsCannotHold) {
    // taken tells whether the opcode accepts the size; weightSet is the weight after clamping, so
    // 1200 becomes 900.
    struct Case {
        int face, size, weight;
        bool taken;
        int weightSet;
    } const cases[] = {
        {1, 24, 700, true, 700}, {0, 32, 1200, true, 900}, {2, 1, 100, true, 100},
        {0, 0, 400, false, 0},   {0, 33, 400, false, 0},   {0, 200, 400, false, 0},
    };
    for (const Case& c : cases) {
        // Start values that no case uses, so that a refused opcode shows by leaving them as they
        // are.
        g_FontFace = 5;
        g_FontSize = 20;
        g_FontWeight = 300;
        g_ClickIconOffsetX = g_ClickIconOffsetY = -1;
        RunScript("set_message_font " + std::to_string(c.face) + " " + std::to_string(c.size) + " " +
                  std::to_string(c.weight) + "\n");
        SCOPED_TRACE(c.size);
        if (c.taken) {
            EXPECT_EQ(g_FontFace, c.face);
            EXPECT_EQ(g_FontSize, c.size);
            EXPECT_EQ(g_FontWeight, c.weightSet);
            // For size 24: 24 x 27 = 648, less (72 + 6) / 2 = 39, plus 52 gives 661 across, and 24
            // x 3 + 4 = 76 down. The halving rounds down: size 1 subtracts 4.
            EXPECT_EQ(g_ClickIconOffsetX, c.size * 27 - (c.size * 3 + 6) / 2 + 52);
            EXPECT_EQ(g_ClickIconOffsetY, c.size * 3 + 4);
        } else {
            EXPECT_EQ(g_FontSize, 20);
            // A refused size refuses the whole opcode: the face is not taken over either.
            EXPECT_EQ(g_FontFace, 5);
            EXPECT_EQ(g_ClickIconOffsetX, -1);
        }
    }
    // No fixture looks after these globals here, so the test sets the usual font again itself.
    g_FontFace = 0;
    g_FontSize = 24;
    g_FontWeight = 400;
    g_ClickIconOffsetX = g_ClickIconOffsetY = 0;
}

// A frame for the message window and its twelve click-wait pictures.
std::string WindowPictures() {
    std::string s = "picture frame 800 150\nfill 2040A0FE\nstore iaf CG\\WAKU10\n";
    // The number is padded to two digits, so the names run from CLICK_00 to CLICK_11.
    for (int i = 0; i < 12; ++i)
        s += "picture c" + std::to_string(i) + " 8 8\nfill 808080\nstore iaf CG\\CLICK_" +
             (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    return s;
}

// The voice channel and the music channel on the headless device, over a voice archive of two entries
// (a tone of 0.4 s and one of 3 s) that "VOICE.LST" names as archives 1 and 6.
struct VoiceChannels {
    // Writes the archive and its list before the channels are made, then publishes the channels
    // through the globals by which the opcodes find them.
    VoiceChannels() {
        std::string error;
        EXPECT_TRUE(WriteFormatTemplates(".", &error)) << error;
        std::vector<uint8_t> shortVoice, longVoice;
        EXPECT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 300, 0.4), 0.3f, shortVoice, &error)) << error;
        EXPECT_TRUE(MakeOggVorbis(MakeTone(44100, 1, 300, 3.0), 0.3f, longVoice, &error)) << error;
        // offsets receives where each voice starts in the archive; scripts give these numbers as
        // the second operand of a voice item.
        std::vector<uint8_t> archive = MakeVoiceArchive({shortVoice, longVoice}, &offsets);
        test::WriteFile("VOICES/v.sud", std::string(archive.begin(), archive.end()));
        // Lines end in CR LF.
        test::WriteFile("VOICE.LST", "\r\nVOICES\\v.sud\r\n\r\n\r\n\r\n\r\nVOICES\\v.sud\r\n");
        g_DirectSoundStatus = 1;
        g_WaveOutMode = 0;
        device = new SoundDevice(g_MainWindow);
        voice = new VoiceChannel(device, g_MainWindow, 2);
        music = new StreamChannel(device, g_MainWindow, 0);
        g_VoiceChannel = voice;
        g_StreamChannels[0] = music;
    }
    // Runs at the end of the test body, before TearDown, while the window still exists. The voice
    // is stopped while the global still names its channel, the globals are cleared before the
    // objects go, and the device goes last because both channels were made on it.
    ~VoiceChannels() {
        g_BgmDucked = 0;
        StopVoice();
        voice->Stop();
        g_VoiceChannel = nullptr;
        g_StreamChannels[0] = nullptr;
        delete voice;
        delete music;
        delete device;
        g_DirectSoundStatus = 0;
        g_VoicePlaying = 0;
    }
    // A voice plays exactly as long as its channel has a thread.
    bool VoicePlays() const { return voice->m_thread != nullptr; }
    // DirectSound volumes are 0 or below, so 1 can only mean that there is no buffer.
    int VoiceVolume() const { return voice->m_buffer ? voice->m_buffer->GetVolume() : 1; }
    int MusicVolume() const { return music->m_buffer ? music->m_buffer->GetVolume() : 1; }
    std::vector<uint32_t> offsets;
    SoundDevice* device = nullptr;
    VoiceChannel* voice = nullptr;
    StreamChannel* music = nullptr;
};

// The loudest sample of a captured mix (44100 Hz stereo) between two times.
int Peak(const std::vector<int16_t>& samples, double from, double to) {
    // Seconds become frames and each frame holds two samples: 0.1 s is frame 4410 and index 8820.
    // Doubling after the cast keeps the start on a left sample.
    size_t a = static_cast<size_t>(from * 44100) * 2, b = static_cast<size_t>(to * 44100) * 2;
    int peak = 0;
    // A range that reaches past the capture is cut at its end, and an empty one gives 0.
    for (size_t i = a; i < b && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

// A click as the input handlers take it during a wait: a cuttable wait ends. Posted, or due on a timer.
constexpr uint32_t TEST_CLICK = plat::WM_APP + 1;
constexpr uintptr_t CLICK_TIMER = 77;
// Stands in for the game's input handling. A click acts only on a wait of state 1 or 2, which it
// sets to 99, the mark that the wait was cut; at other times it is swallowed without effect.
plat::LRESULT ClickingProc(plat::HWND window, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    // The end of a voice still goes to the real window procedure, which does its own work on it.
    if (message == SOUND_END_MESSAGE) return MainWindowProc(window, message, w, l);
    if (message == TEST_CLICK || (message == plat::WM_TIMER && w == CLICK_TIMER)) {
        // Timers repeat, so this one is removed at its first tick to give a single click.
        if (message == plat::WM_TIMER) plat::KillTimer(window, CLICK_TIMER);
        if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
        return 0;
    }
    return plat::DefWindowProc(window, message, w, l);
}

// Adds a message window, its pictures and a neutral message state to the renderer fixture, with
// helpers that load a script and click through it.
class MessageOpcodeTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        Pictures(WindowPictures());
        test::SetMessageWindowState();
        // Lines are typed at once, and the interpreter's exit reads the speeds back from these lines.
        WriteOptionLine(OPT_SPEED, 0, 0);
        WriteOptionLine(OPT_ASPEED, 0, 0);
        g_TextSpeed = g_AutoSpeed = 0;
        // -1 means that no speed is held back for the rest of a page.
        g_TextSpeedSaved = -1;
        g_ScreenMode = 0;
        g_PendingOpcode = 0;
        g_MessageItemCount = g_MessageItemIndex = 0;
        // -2 is the value for not replaying; 0 and above are positions in a replay.
        g_ReplayIndex = -2;
        g_ReturnDepth = 0;
        g_ExtrasMode = 0;
        g_ScriptStopped = 0;
        // -1 stands for no message so far, so the first id that arrives marks nothing as read.
        g_CurrentMessageId = -1;
        g_MessageWasRead = 0;
        g_SkipAllowed = 1;
        g_SkipStop = g_AutoStop = 0;
        g_ReadFastForward = g_SkipUnread = 0;
        g_SkipKey = 17;
        g_VoiceOff = 0;
        g_VoicePlaying = 0;
        g_BgmDucked = 0;
        g_BgmDuckEnabled = 0;
        g_SpeakerSlot = 0;
        g_WindowShown = 0;
        g_NamePlateSpeaker = 0;
        g_StopSkipGuard = 0;
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        std::memset(g_MessageCounters, 0, sizeof g_MessageCounters);
        std::memset(g_SpeakerVoiceTable, 0, sizeof g_SpeakerVoiceTable);
        std::memset(g_CharacterVoiceOff, 0, sizeof g_CharacterVoiceOff);
        std::memset(g_CharacterVoiceLevel, 0, sizeof g_CharacterVoiceLevel);
        ResetBacklog();
        Make();
    }
    void TearDown() override {
        // A test may end with a page still waiting. A pending opcode left behind would be entered
        // again by the next run, in the middle of a message that is gone.
        g_PendingOpcode = 0;
        g_MessageItemCount = g_MessageItemIndex = 0;
        g_SkipMode = g_SkipKeyState = g_FastForward = 0;
        g_ReplayIndex = -2;
        g_CurrentMessageId = -1;
        g_MessageWasRead = 0;
        g_VoiceChannel = nullptr;
        g_StreamChannels[0] = nullptr;
        g_VoicePlaying = 0;
        g_WindowShown = 0;
        g_NamePlateSpeaker = 0;
        g_SpeakerSlot = 0;
        // The key state is simulated for the whole process, so a key left down would go on
        // skipping elsewhere.
        plat::SetKeyDown(g_SkipKey, false);
        ResetBacklog();
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        // m_image goes with the fixture; the interpreter must not keep pointing into it.
        SetScenarioImage(nullptr, 0);
        RendererFixture::TearDown();
    }
    // Starts a new script but leaves the pending opcode and the item position alone. A test that
    // abandons a waiting page clears g_PendingOpcode before its next run.
    void Load(const std::string& source) {
        std::string error;
        ASSERT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        g_ScriptStopped = 0;
    }
    // The page on screen: the four line slots up to the last one in use.
    static std::vector<std::string> Page() {
        std::vector<std::string> lines;
        // Empty slots are dropped only from the end, so an empty line between two others stays in
        // the result.
        for (const auto& slot : g_MessageLines) lines.emplace_back(slot);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    // Runs the script as clicks would, one run after the other, until it stops; the page at each stop.
    std::vector<std::vector<std::string>> ClickThrough() {
        std::vector<std::vector<std::string>> pages;
        // The limit turns a script that never stops into a failure instead of an endless loop.
        for (int run = 0; run < 20 && !g_ScriptStopped; ++run) {
            RunScenario();
            pages.push_back(Page());
        }
        EXPECT_EQ(g_ScriptStopped, 1);
        // Stopping is not enough: the cursor has to be past the last word, so no item was left
        // unread or read twice.
        EXPECT_EQ(ScriptOffset(), m_image.size());
        return pages;
    }
    std::vector<uint8_t> m_image;
};

using Pages = std::vector<std::vector<std::string>>;

TEST_F(MessageOpcodeTest, PagesHoldFourLinesAndWaitAtTheClickWaitItems) {
    struct Case {
        const char* what;
        const char* items;
        Pages pages;  // the page at each click wait, then the page when the script stops
    } const cases[] = {
        {"five lines wait after the fourth", R"("a" "b" "c" "d" "e")", {{"a", "b", "c", "d"}, {"e"}}},
        {"four lines and M wait once", R"("a" "b" "c" "d" "M")", {{"a", "b", "c", "d"}, {}}},
        {"M right after M does not wait again", R"("a" "M" "M" "b")", {{"a"}, {"b"}}},
        {"M with no line on the page does not wait", R"("M" "a" "M")", {{"a"}, {}}},
        {"four lines end the message without a wait", R"("a" "b" "c" "d")", {{"a", "b", "c", "d"}}},
        {"an empty message", "", {{}}},
        {"items that are not lines do not fill the page",
         R"("N0" "a" "@" "b" "W0" "c" "d" "e" "M")",
         {{"a", "b", "c", "d"}, {"e"}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(std::string("message [ ") + c.items + " ]\nword 0\n");
        // One page is noted for each run, so three pages mean two clicks. In the last case the
        // first run stops with the page full before "e", the second shows "e" and stops at M, and
        // the third clears the page and reaches the stop.
        EXPECT_EQ(ClickThrough(), c.pages);
        EXPECT_EQ(g_PendingOpcode, 0u);
        EXPECT_EQ(g_MessageItemCount, 0);
        // Count and index back at 0 show that the message is finished and not merely waiting.
        EXPECT_EQ(g_MessageItemIndex, 0);
    }
}

TEST_F(MessageOpcodeTest, AWaitingPageKeepsTheOpcodePendingInsideItsItems) {
    Load("message [ \"a\" \"b\" \"c\" \"d\" \"e\" \"M\" ]\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_PendingOpcode, 80u);
    EXPECT_EQ(g_ScreenMode, 0);
    EXPECT_EQ(g_MessageItemCount, 6);
    // The page is full after four lines, and the wait begins before the fifth item is read, so the
    // index is still 4.
    EXPECT_EQ(g_MessageItemIndex, 4);
    EXPECT_EQ(g_LastTextOpcodeOffset, 0u);
    // The cursor stands on the fifth item: 2 + 2 bytes of opcode and count, four items of two bytes.
    EXPECT_EQ(ScriptOffset(), 12u);
    RunScenario();
    EXPECT_EQ(g_PendingOpcode, 80u);
    // Here the wait comes from the M item, which has been taken: all six items are done, yet the
    // opcode stays pending until the click.
    EXPECT_EQ(g_MessageItemIndex, 6);
    EXPECT_EQ(Page(), std::vector<std::string>{"e"});
    RunScenario();
    EXPECT_EQ(g_ScriptStopped, 1);
}

TEST_F(MessageOpcodeTest, SkippingPassesEveryPageInOneRun) {
    const char* script =
        "message [ \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\" \"i\" ]\nset_var v1 5\nword 0\n";
    // runs is how often the interpreter has to be entered. Nine lines make pages of four, four and
    // one, so there are two waits and three runs without skipping, and one run with it.
    struct Case {
        const char* what;
        int skipMode, skipKeyState, fastForward;
        bool keyHeld;
        int runs;
    } const cases[] = {
        {"skip from the menu", 2, 0, 0, false, 1},
        {"skip from the window button", 1, 0, 0, false, 1},
        {"auto mode passing read text", -1, 0, 1, false, 1},
        {"the skip key held", 0, 1, 0, true, 1},
        // Released, the key stops skipping at the first page, which then waits.
        {"the skip key released", 0, 1, 0, false, 3},
        {"no skipping", 0, 0, 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(script);
        g_ScriptVars[1] = 0;
        g_SkipMode = c.skipMode;
        g_SkipKeyState = c.skipKeyState;
        g_FastForward = c.fastForward;
        plat::SetKeyDown(g_SkipKey, c.keyHeld);
        EXPECT_EQ(ClickThrough().size(), static_cast<size_t>(c.runs));
        EXPECT_EQ(g_ScriptVars[1], 5);
        // Skipping still goes through the pages in turn, so only the line of the last one is left.
        EXPECT_EQ(Page(), std::vector<std::string>{"i"});
        plat::SetKeyDown(g_SkipKey, false);
        g_SkipMode = g_SkipKeyState = g_FastForward = 0;
    }
}

TEST_F(MessageOpcodeTest, AutoModeGoesOnAfterItsPauseAndEndsWhenTheRunLeaves) {
    Load("message [ \"one line\" \"M\" \"two\" \"M\" ]\nword 0\n");
    g_SkipMode = -1;
    // The pause grows with this speed and the length of the page, but a page counts as at least
    // 100 characters.
    g_AutoSpeed = 20;
    uint32_t start = plat::GetTimeMs();
    RunScenario();
    EXPECT_EQ(g_ScriptStopped, 1);
    // Two pages of 8 and 3 characters: 20 x 100 ms each at least.
    EXPECT_GE(plat::GetTimeMs() - start, 4000u);
    // Leaving in play ends auto mode.
    EXPECT_EQ(g_SkipMode, 0);
}

TEST_F(MessageOpcodeTest, SpeakerWaitAndVoiceItemsTakeTheirOperands) {
    Load(
        "message [ \"N3\" \"W5\" \"w0\" \"Vab04\" 2 77 \"text\" \"@\" \"M\" \"n0\" \"W1\" \"v\" 9 4294967295 "
        "]\n"
        "set_var v1 5\nword 0\n");
    g_ScriptVars[1] = 0;
    uint32_t start = plat::GetTimeMs();
    RunScenario();
    EXPECT_GE(plat::GetTimeMs() - start, 500u) << "W5 waits half a second";
    EXPECT_EQ(g_PendingOpcode, 80u);
    // N3 set the speaker. The voice item then took its two numbers as archive 2 and offset 77.
    EXPECT_EQ(g_SpeakerSlot, 3);
    EXPECT_EQ(g_MessageVoiceIndex, 2);
    EXPECT_EQ(g_MessageVoiceOffset, 77);
    // Seven items are done, M included. The voice item counts once, although two numbers follow it
    // in the script.
    EXPECT_EQ(g_MessageItemIndex, 7);
    RunScenario();
    // The n0 item after the click wait sets the speaker back to none.
    EXPECT_EQ(g_SpeakerSlot, 0);
    EXPECT_EQ(g_ScriptVars[1], 5);
    EXPECT_EQ(g_ScriptStopped, 1);
    EXPECT_EQ(ScriptOffset(), m_image.size());
    // While skipping no wait item waits.
    Load("message [ \"W50\" \"a\" ]\nword 0\n");
    g_SkipMode = 1;
    start = plat::GetTimeMs();
    RunScenario();
    // W counts tenths of a second, so W50 would take five seconds if it waited.
    EXPECT_LT(plat::GetTimeMs() - start, 100u);
}

TEST_F(MessageOpcodeTest, VoiceItemsPlayBySpeakerUnlessSilencedOrSkipped) {
    VoiceChannels sound;
    ASSERT_NE(sound.voice->m_buffer, nullptr);
    ASSERT_NE(sound.music->m_buffer, nullptr);
    plat::SetWindowProc(g_MainWindow, ClickingProc);
    const std::string entry = std::to_string(sound.offsets[0]);
    g_CharacterVoiceLevel[1] = -500;
    g_CharacterVoiceLevel[4] = -1000;
    g_MasterVolume = 80;
    g_VoiceVolume = 50;
    g_BgmVolume = -1000;
    g_BgmDuckPercent = 50;
    g_BacklogRecording = 1;
    // The item's last two characters choose the speaker: 02 is index 1 of the voice tables, and
    // the unknown 77 falls to index 4.
    struct Case {
        const char* what;
        const char* item;
        bool valid;          // a real entry, or offset -1
        uint8_t speakerOff;  // the flag of the item's speaker
        int skipMode, fastForward;
        bool played;
        int volume;
        uint8_t voiceOffAfter;
    } const cases[] = {
        // (-500 + 3000) x 80 / 100 - 3000 = -1000, then (-1000 + 3000) x 50 / 100 - 3000 = -2000.
        {"speaker 02 at its level", "Vxx02", true, 0, 0, 0, true, -2000, 0},
        // An unknown code is the fifth setting: -1000 -> -1400 -> -2200.
        {"an unknown code", "Vxx77", true, 0, 0, 0, true, -2200, 0},
        {"a speaker whose voices are off", "Vxx02", true, 1, 0, 0, false, 0, 1},
        {"skipping", "Vxx02", true, 0, 1, 0, false, 0, 0},
        {"auto mode passing read text", "Vxx02", true, 0, -1, 1, false, 0, 0},
        {"offset -1", "Vxx02", false, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_VoicePlaying = 0;
        g_BgmDucked = 0;
        g_BgmDuckEnabled = 1;
        // A volume that the lowering never produces, so an untouched channel can be told from a
        // lowered one.
        sound.music->m_buffer->SetVolume(-111);
        bool unknown = std::string(c.item) == "Vxx77";
        g_CharacterVoiceOff[unknown ? 4 : 1] = c.speakerOff;
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        // Offset -1 is written as the unsigned 4294967295, the form the assembler takes.
        const std::string offset = c.valid ? entry : "4294967295";
        // Archive 6 makes the run find its file through the last line of the list.
        Load(std::string("message [ \"N1\" \"") + c.item + "\" 6 " + offset + " \"line\" \"M\" ]\nword 0\n");
        RunScenario();
        EXPECT_EQ(sound.VoicePlays(), c.played);
        EXPECT_EQ(g_VoicePlaying, c.played ? 1 : 0);
        if (c.played) {
            EXPECT_EQ(sound.VoiceVolume(), c.volume);
            // The music is lowered: (-1000 + 3000) x 80 / 100 - 3000 = -1400, at 50 %: -2200.
            EXPECT_EQ(sound.MusicVolume(), -2200);
            EXPECT_EQ(g_BgmDucked, 1);
        } else {
            EXPECT_EQ(sound.MusicVolume(), -111);
            EXPECT_EQ(g_BgmDucked, 0);
        }
        // The N1 item turns the switch on, and the voice item then overwrites it with its
        // speaker's own flag. So 1 remains only in the case of the silenced speaker.
        EXPECT_EQ(g_VoiceOff, c.voiceOffAfter);
        // The backlog entry keeps the voice whether it played or not.
        const BacklogEntry& entry = g_BacklogStore[0];
        EXPECT_EQ(entry.voiceArchive, 6);
        EXPECT_EQ(entry.voiceOffset, std::strtoul(offset.c_str(), nullptr, 10));
        EXPECT_EQ(std::string(entry.voiceCode), unknown ? "77" : "02");
        // Each case leaves in the middle of its message. Its flags and the pending opcode are
        // cleared so that the next case starts its own script.
        g_CharacterVoiceOff[unknown ? 4 : 1] = 0;
        g_SkipMode = g_FastForward = 0;
        g_PendingOpcode = 0;
        g_BgmDucked = 0;
        g_VoiceOff = 0;
        StopVoice();
        EXPECT_FALSE(sound.VoicePlays());
        ResetBacklog();
        // The checks read entry 0, so the ring is emptied for each case, and recording is switched
        // on again after the reset.
        g_BacklogRecording = 1;
    }
    // A speaker item silences the voices that follow until a voice item sets the switch again.
    Load("message [ \"N2\" \"line\" \"M\" ]\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_VoiceOff, 1);
    EXPECT_EQ(g_MessageVoiceIndex, -1);
    g_PendingOpcode = 0;
}

TEST_F(MessageOpcodeTest, TheCuttableVoiceWaitStopsTheVoiceOnAClick) {
    VoiceChannels sound;
    // A count that the stopped voice wait has to bring down to 0.
    g_SeLoops = 3;
    // The click comes in the middle of the sixth step of the wait, while the voice of 3 s plays.
    plat::SetWindowProc(g_MainWindow, ClickingProc);
    plat::SetTimer(g_MainWindow, CLICK_TIMER, 1100);
    // Offset 1 is the voice of 3 s, and W0 waits for its end unless a click comes.
    Load("message [ \"Vxx01\" 1 " + std::to_string(sound.offsets[1]) + " \"W0\" ]\nword 0\n");
    // Capture, clock and run start together, so the times in the mix can be compared with the time
    // of the click.
    plat::StartAudioCapture();
    uint32_t start = plat::GetTimeMs();
    RunScenario();
    uint32_t waited = plat::GetTimeMs() - start;
    std::vector<int16_t> mix = plat::TakeAudioCapture();
    EXPECT_FALSE(sound.VoicePlays());
    EXPECT_EQ(g_VoicePlaying, 0);
    EXPECT_EQ(g_SeLoops, 0);
    EXPECT_EQ(g_EffectState, 0);
    // Heard until the click, silent after it.
    EXPECT_GT(Peak(mix, 0.1, 1.05), 2000);
    // The silent range starts a little after the click at 1.1 s, because the wait notices it only
    // at the end of its step.
    EXPECT_EQ(Peak(mix, 1.2, 1.3), 0);
    // A further 200 ms follow the click and the stop.
    EXPECT_GE(waited, 1300u);
    EXPECT_LT(waited, 1420u);
    EXPECT_EQ(g_ScriptStopped, 1);
}

// One bit for each id, lowest bit first: id 300 is bit 4 of byte 37.
bool ReadBit(int id) {
    return g_MessageReadBits[id / 8] & (1 << (id % 8));
}

TEST_F(MessageOpcodeTest, AMessageIsReadWhenTheNextIdArrives) {
    Load("set_message_id 8\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_CurrentMessageId, 8);
    // While message 8 is the current one it does not count as read yet.
    EXPECT_EQ(g_MessageReadBits[1], 0);
    Load("set_message_id 9\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_MessageReadBits[1], 0x01) << "id 8 is bit 0 of byte 1";
    EXPECT_EQ(g_CurrentMessageId, 9);
    EXPECT_EQ(g_MessageWasRead, 0);
    // Read again, message 8 is known.
    Load("set_message_id 8\nword 0\n");
    RunScenario();
    // The read test looks at the id that has just arrived, not at the one it replaces.
    EXPECT_EQ(g_MessageWasRead, 1);
    // Going back to 8 closed message 9 in the same way.
    EXPECT_TRUE(ReadBit(9));
}

TEST_F(MessageOpcodeTest, MessageIdsInReplaysCalledScriptsAndGalleries) {
    // bitSet is whether the message before gets its read bit, checked whether the new id is tested
    // for having been read, and counted the new id's counter afterwards.
    struct Case {
        const char* what;
        const char* opcode;
        int replayIndex, depth, extras;
        bool bitSet, checked;
        uint32_t counted;
    } const cases[] = {
        {"38 in play", "set_message_id", -2, 0, 0, true, true, 0},
        {"67 in play", "count_message_id", -2, 0, 0, true, true, 1},
        {"38 in a replay", "set_message_id", 3, 0, 0, false, true, 0},
        {"67 in a replay still counts", "count_message_id", 3, 0, 0, false, true, 1},
        {"inside a called script", "set_message_id", -2, 1, 0, true, false, 0},
        {"in a gallery", "count_message_id", -2, 0, 1, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        g_MessageCounters[12] = 0;
        // Message 300 is the one being left, so its bit shows whether the arrival of 12 marked it.
        g_CurrentMessageId = 300;
        g_ReplayIndex = c.replayIndex;
        g_ExtrasMode = c.extras;
        // Message 12 was read; a read test would set the read state.
        g_MessageReadBits[1] = 0x10;
        g_MessageWasRead = 0;
        Load(std::string(c.opcode) + " 12\nword 0\n");
        // Set after loading, as if the script had been entered by a call. The depth holds only for
        // this case and is taken back below.
        g_ReturnDepth = static_cast<uint8_t>(c.depth);
        while (!g_ScriptStopped) DispatchOpcode(ReadScriptWord());
        // A replay leaves the bit alone but still tests the new id. A called script and a gallery
        // do the opposite: they mark the old message and skip the test.
        EXPECT_EQ(ReadBit(300), c.bitSet);
        EXPECT_EQ(g_CurrentMessageId, 12);
        EXPECT_EQ(g_MessageWasRead, c.checked ? 1 : 0);
        // Only count_message_id raises the counter, and it does so in a replay and in a gallery
        // too.
        EXPECT_EQ(g_MessageCounters[12], c.counted);
        g_ReturnDepth = 0;
        g_ExtrasMode = 0;
        g_ReplayIndex = -2;
    }
    // No message yet (-1): nothing is set.
    std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
    g_CurrentMessageId = -1;
    Load("set_message_id 5\nword 0\n");
    RunScenario();
    for (uint8_t byte : g_MessageReadBits) ASSERT_EQ(byte, 0);
}

TEST_F(MessageOpcodeTest, TheReadTestDecidesFastForwardAndSkipping) {
    // kidoku and midoku go into g_ReadFastForward and g_SkipUnread; the columns after the marker
    // are the state that CheckMessageRead leaves.
    struct Case {
        const char* what;
        bool read;
        uint8_t kidoku, midoku;
        int skipMode, skipKey, fastForward, wasRead;
        bool replaying;
        // after
        int skipAllowed, fastForwardAfter, wasReadAfter, skipModeAfter, skipKeyAfter;
        bool soundsStopped;
    } const cases[] = {
        {"read, auto mode starts fast-forwarding", true, 1, 0, -1, 0, 0, 0, false, 1, 1, 1, -1, 0, true},
        {"read, already fast-forwarding", true, 1, 0, -1, 0, 1, 1, false, 1, 1, 1, -1, 0, false},
        {"read in play", true, 1, 0, 0, 0, 0, 0, false, 1, 1, 1, 0, 0, false},
        {"read without KIDOKU", true, 0, 0, -1, 0, 1, 1, false, 1, 0, 1, -1, 0, false},
        {"unread after read stops skip", false, 0, 0, 1, 0, 0, 1, false, 0, 0, 0, 0, 0, false},
        {"unread after read, skipping unread too", false, 0, 1, 1, 0, 0, 1, false, 1, 0, 0, 1, 0, false},
        {"unread with the skip key held", false, 0, 0, 0, 1, 0, 0, false, 0, 0, 0, 0, 0, false},
        {"unread in a replay keeps skip mode", false, 0, 0, 1, 0, 0, 1, true, 0, 0, 0, 1, 0, false},
        {"unread after read in auto mode", false, 0, 0, -1, 0, 1, 1, false, 0, 0, 0, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(g_MessageReadBits, 0, sizeof g_MessageReadBits);
        g_CurrentMessageId = 100;
        // Id 100 is bit 4 of byte 12, hence 0x10.
        if (c.read) g_MessageReadBits[12] = 0x10;
        g_ReadFastForward = c.kidoku;
        g_SkipUnread = c.midoku;
        g_SkipMode = c.skipMode;
        g_SkipKeyState = c.skipKey;
        g_FastForward = c.fastForward;
        g_MessageWasRead = c.wasRead;
        g_ReplayIndex = c.replaying ? 4 : -2;
        g_SkipAllowed = 1;
        g_BgmMode = 0;
        // The music that plays; stopping it keeps it as the requested music.
        g_BgmNumber = 7;
        g_BgmLoops = 255;
        // With the request at 0, a 7 after the call shows that the sounds were stopped and the
        // music was kept as a request.
        g_BgmRequest = g_BgmRequestLoops = 0;
        CheckMessageRead();
        EXPECT_EQ(g_SkipAllowed, c.skipAllowed);
        EXPECT_EQ(g_FastForward, c.fastForwardAfter);
        EXPECT_EQ(g_MessageWasRead, c.wasReadAfter);
        // Skip mode 1 falls to 0 when unread text follows read text, unless unread text may be
        // skipped as well or a replay runs. Auto mode, -1, stays in every case here.
        EXPECT_EQ(g_SkipMode, c.skipModeAfter);
        EXPECT_EQ(g_SkipKeyState, c.skipKeyAfter);
        // This happens only where fast-forwarding begins in auto mode. Neither a fast-forward that
        // was already on nor one that begins in plain play stops the sounds.
        EXPECT_EQ(g_BgmRequest, c.soundsStopped ? 7 : 0);
        EXPECT_EQ(g_BgmRequestLoops, c.soundsStopped ? 255 : 0);
    }
    g_BgmMode = 1;
    g_BgmNumber = g_BgmLoops = 0;
}

TEST_F(MessageOpcodeTest, StopSkipModeLeavesSkipAsTheSettingsSayAndPutsTheMusicBack) {
    // mode, fastForward and skipKey are the state at the call, the next three the settings, and
    // the last three what is left afterwards.
    struct Case {
        const char* what;
        int mode, fastForward, skipKey;
        uint8_t skipStop, autoStop, bgmMode;
        int modeAfter, skipKeyAfter, bgmNumberAfter;
    } const cases[] = {
        {"skip goes on without SKIPSTOP", 1, 0, 0, 0, 0, 2, 1, 0, 5},
        {"skip ends with SKIPSTOP", 2, 0, 0, 1, 0, 2, 0, 0, 5},
        {"auto mode without fast-forward is not stopped", -1, 0, 0, 0, 0, 2, -1, 0, 3},
        {"AUTOSTOP ends auto mode", -1, 0, 0, 0, 1, 2, 0, 0, 3},
        {"auto mode fast-forwarding", -1, 1, 0, 0, 0, 2, -1, 0, 5},
        {"the skip key", 0, 0, 1, 0, 0, 2, 0, 0, 5},
        {"the skip key just pressed is not stopped", 0, 0, 2, 0, 0, 2, 0, 2, 3},
        {"music off: nothing is recorded", 1, 0, 0, 1, 0, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SkipMode = c.mode;
        g_FastForward = c.fastForward;
        g_SkipKeyState = c.skipKey;
        g_SkipStop = c.skipStop;
        g_AutoStop = c.autoStop;
        g_BgmMode = c.bgmMode;
        // 3 is the music as recorded, 5 the music asked for while skipping. The number turns to 5
        // where the stop puts the requested music back.
        g_BgmNumber = 3;
        g_BgmRequest = 5;
        g_BgmRequestLoops = 2;
        // The result is the mode found on entry, even where the call changes it.
        EXPECT_EQ(StopSkipMode(), c.mode);
        EXPECT_EQ(g_SkipMode, c.modeAfter);
        EXPECT_EQ(g_SkipKeyState, c.skipKeyAfter);
        // Plain auto mode and a key that has just been pressed (state 2) passed over no sounds, so
        // the number stays 3. With music mode 0 it stays 3 although skipping ends.
        EXPECT_EQ(g_BgmNumber, c.bgmNumberAfter);
    }
    // A call while one runs returns the guard at once and changes nothing.
    g_SkipMode = 1;
    g_SkipStop = 1;
    g_SkipKeyState = 1;
    // Imitates a call that comes in while another is still running.
    g_StopSkipGuard = 1;
    EXPECT_EQ(StopSkipMode(), 1);
    EXPECT_EQ(g_SkipMode, 1);
    EXPECT_EQ(g_SkipKeyState, 1);
    g_StopSkipGuard = 0;
    // The same state with the guard down: skip mode ends, and the guard is released again on the
    // way out.
    EXPECT_EQ(StopSkipMode(), 1);
    EXPECT_EQ(g_SkipMode, 0);
    EXPECT_EQ(g_StopSkipGuard, 0);
    g_SkipStop = g_AutoStop = 0;
    g_BgmMode = 1;
    g_BgmNumber = g_BgmRequest = g_BgmRequestLoops = 0;
}

TEST_F(MessageOpcodeTest, AutoModeWaitResults) {
    plat::SetWindowProc(g_MainWindow, ClickingProc);
    // result is 1 when the text goes on by itself, 0 when a click cut the wait and -1 when auto
    // mode was no longer on at the end of the pause.
    struct Case {
        const char* what;
        int autoSpeed, characters, skipMode;
        uint8_t voicePlaying, voiceOff;
        bool click;
        int result, skipModeAfter;
        uint32_t atLeast, below;
    } const cases[] = {
        {"a short page waits a hundred steps", 30, 10, -1, 0, 0, false, 1, -1, 3000, 3050},
        {"a long page waits a step a character", 30, 200, -1, 0, 0, false, 1, -1, 6000, 6050},
        {"speed 0 does not wait", 0, 200, -1, 0, 0, false, 1, -1, 0, 20},
        {"auto mode ended meanwhile", 10, 10, 0, 0, 0, false, -1, 0, 1000, 1050},
        {"a click cuts the pause", 30, 10, -1, 0, 0, true, 0, -1, 0, 20},
        {"a voice switched off is not waited for", 10, 10, -1, 1, 1, false, 1, -1, 1000, 1050},
        {"a click cuts the voice wait and ends auto mode", 10, 10, -1, 1, 0, true, 0, 0, 0, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pause is the speed in ms times the characters, with at least 100 counted: 10
        // characters at 30 give 3000 ms, 200 characters give 6000 ms.
        g_AutoSpeed = c.autoSpeed;
        g_SkipMode = c.skipMode;
        g_VoicePlaying = c.voicePlaying;
        g_VoiceOff = c.voiceOff;
        // Posted before the call, so the wait finds it as soon as it handles messages. The pause
        // ends almost at once, while the voice wait ends only with its step of 200 ms.
        if (c.click) plat::PostMessage(g_MainWindow, TEST_CLICK, 0, 0);
        uint32_t start = plat::GetTimeMs();
        EXPECT_EQ(AutoModeWait(c.characters), c.result);
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
        // A click during the pause leaves auto mode on; a click during the voice wait ends it.
        EXPECT_EQ(g_SkipMode, c.skipModeAfter);
    }
    g_VoicePlaying = g_VoiceOff = 0;
    g_SkipMode = 0;
}

TEST_F(MessageOpcodeTest, SoundsStopAtAChoiceOnlyWhenSkippingGoesOnPastIt) {
    // stopped is whether the music moves into the request, which is how the stop shows.
    struct Case {
        const char* what;
        uint8_t skipStop, midoku;
        int skipMode, fastForward, skipKey;
        bool stopped;
    } const cases[] = {
        {"skip mode", 0, 0, 1, 0, 0, true},
        {"skip mode that SKIPSTOP ends at the choice", 1, 0, 2, 0, 0, false},
        {"auto mode passing read text", 0, 0, -1, 1, 0, true},
        {"plain auto mode", 0, 0, -1, 0, 0, false},
        {"the skip key over read text", 1, 0, 0, 1, 1, true},
        {"the skip key with MIDOKU", 1, 1, 0, 0, 1, true},
        {"the skip key over unread text", 0, 0, 0, 0, 1, false},
        {"no skipping", 0, 1, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        g_SkipStop = c.skipStop;
        g_SkipUnread = c.midoku;
        g_SkipMode = c.skipMode;
        g_FastForward = c.fastForward;
        g_SkipKeyState = c.skipKey;
        g_BgmNumber = 4;
        g_BgmLoops = 1;
        g_BgmRequest = g_BgmRequestLoops = 0;
        // Skip mode counts only while SKIPSTOP is off, because otherwise it ends at the choice.
        // Auto mode counts only while it fast-forwards. The key ignores SKIPSTOP but needs text
        // that was read or the MIDOKU setting.
        StopSoundsForSkip();
        EXPECT_EQ(g_BgmRequest, c.stopped ? 4 : 0) << c.what;
    }
    g_SkipStop = g_SkipUnread = 0;
    g_BgmNumber = g_BgmLoops = 0;
}

TEST_F(MessageOpcodeTest, SafePointsForSavingAndTheMenus) {
    // Two words, so that the cursor can stand at the start or just after the first opcode.
    Load("word 91\nword 0\n");
    struct Case {
        bool atStart;
        uint32_t pending;
        int screenMode, result;
    } const cases[] = {
        {true, 0, 0, 0},     {false, 0, 0, 1},    {false, 80, 0, 1},   {false, 92, 2, 1},
        {false, 112, 10, 0}, {false, 112, 25, 1}, {false, 113, 25, 1}, {false, 200, 25, 1},
        {false, 201, 25, 0}, {false, 69, 1, 0},   {false, 110, 8, 0},  {true, 80, 0, 0},
    };
    for (const Case& c : cases) {
        // At the start of the script the result is 0 even with message 80 pending, so the position
        // is decided before the opcode.
        g_ScriptCursor = g_ScriptStart + (c.atStart ? 0 : 2);
        g_PendingOpcode = c.pending;
        g_ScreenMode = c.screenMode;
        // The pending opcode and the mode count together: 112 gives 1 in mode 25 and 0 in mode 10,
        // while 201 gives 0 in mode 25 as well.
        EXPECT_EQ(IsScriptAtSafePoint(), c.result) << c.pending << " in mode " << c.screenMode;
    }
    g_PendingOpcode = 0;
    g_ScreenMode = 0;
}

TEST_F(MessageOpcodeTest, TheBacklogRingWrapsAndTakesAMessageShownAgainBack) {
    // matching names an entry that is given the offset 42 beforehand, as though the message had
    // been recorded there already.
    struct Case {
        const char* what;
        int writeIndex, wrapped;
        int matching;  // the entry that holds the offset already (-1 none)
        int indexAfter, wrappedAfter;
    } const cases[] = {
        {"a new message", 5, 0, -1, 5, 0},
        {"the message before shown again", 5, 0, 4, 4, 0},
        {"an older message is not looked for", 5, 0, 3, 5, 0},
        {"index 0 before the ring wrapped looks at nothing", 0, 0, 199, 0, 0},
        {"index 0 of a wrapped ring looks at entry 199", 0, 1, 199, 199, 1},
        {"the 201st message wraps the ring", 200, 0, -1, 0, 1},
        {"and finds entry 199 shown again", 200, 0, 199, 199, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBacklog();
        for (int i = 0; i < BACKLOG_ENTRY_COUNT; ++i) {
            // Offsets from 1000 up, so that none but the matching entry can hold 42. The line
            // count of 3 lets the check see that a claimed entry is emptied.
            g_BacklogStore[i].scriptOffset = 1000 + static_cast<uint32_t>(i);
            g_BacklogStore[i].lineCount = 3;
        }
        if (c.matching >= 0) g_BacklogStore[c.matching].scriptOffset = 42;
        g_BacklogControl.writeIndex = c.writeIndex;
        g_BacklogControl.wrapped = c.wrapped;
        PrepareBacklogEntry();
        // Only the entry just before the write index is compared. From index 5, a match in entry 4
        // steps back to 4 and a match in entry 3 is ignored. Index 200 becomes 0 with the ring
        // marked as wrapped, and a match in entry 199 then steps back to 199.
        ClaimBacklogEntry(42);
        EXPECT_EQ(g_BacklogControl.writeIndex, c.indexAfter);
        EXPECT_EQ(g_BacklogControl.wrapped, c.wrappedAfter);
        const BacklogEntry& entry = g_BacklogStore[c.indexAfter];
        EXPECT_EQ(entry.scriptOffset, 42u);
        EXPECT_EQ(entry.lineCount, 0);
        EXPECT_EQ(entry.voiceArchive, BACKLOG_NO_VOICE);
        BacklogEntry zero{};
        // The store has one entry beyond the ring. It has to be zero still, even when the write
        // index arrived at 200.
        EXPECT_EQ(std::memcmp(&g_BacklogStore[BACKLOG_ENTRY_COUNT], &zero, sizeof zero), 0);
    }
    // Closing entry 199 starts entry 0 of a wrapped ring.
    ResetBacklog();
    // An old offset in entry 0, which has to be gone once the ring comes round to it.
    g_BacklogStore[0].scriptOffset = 9;
    g_BacklogControl.writeIndex = 199;
    CloseBacklogEntry();
    EXPECT_EQ(g_BacklogControl.writeIndex, 0);
    EXPECT_EQ(g_BacklogControl.wrapped, 1);
    EXPECT_EQ(g_BacklogStore[0].scriptOffset, 0u);
    EXPECT_EQ(g_BacklogStore[0].voiceArchive, BACKLOG_NO_VOICE);
}

TEST_F(MessageOpcodeTest, MessagesWriteTheirBacklogEntries) {
    g_SpeakerVoiceTable[1] = 2;
    Load("set_backlog_recording 1\nmessage [ \"N1\" \"a\" \"b\" \"@\" \"M\" \"c\" ]\nword 0\n");
    // The item list starts after the recording opcode (4 bytes), the message's code and its count.
    constexpr uint32_t ITEMS = 8;
    RunScenario();
    EXPECT_EQ(g_BacklogRecording, 1);
    // The click wait has closed entry 0, so writing is already at the next one.
    EXPECT_EQ(g_BacklogControl.writeIndex, 1);
    const BacklogEntry& first = g_BacklogStore[0];
    EXPECT_EQ(first.scriptOffset, ITEMS);
    EXPECT_EQ(first.lineCount, 2);
    EXPECT_EQ(first.speakerCode, 126) << "speaker 1 in name state 2";
    // Five items up to the wait: the speaker, two lines, the '@' and M itself.
    EXPECT_EQ(first.itemIndex, 5);
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(first.voiceArchive, BACKLOG_NO_VOICE);
    // Loaded again at the same message (the cursor back on the opcode): its entry is taken back.
    uint32_t clickWait = ScriptOffset();
    g_ScriptCursor = g_ScriptStart + 4;
    // With the opcode still pending, the run would go on inside the message instead of starting it
    // again.
    g_PendingOpcode = 0;
    RunScenario();
    // The message finds its own offset in the entry before and reuses it. Without that the index
    // would be 2 and the page would be listed twice.
    EXPECT_EQ(g_BacklogControl.writeIndex, 1);
    EXPECT_EQ(g_BacklogStore[0].scriptOffset, ITEMS);
    EXPECT_EQ(g_BacklogStore[0].lineCount, 2);
    // The page after the click wait is an entry of its own, closed at the end of the message.
    RunScenario();
    EXPECT_EQ(g_ScriptStopped, 1);
    EXPECT_EQ(g_BacklogControl.writeIndex, 2);
    const BacklogEntry& second = g_BacklogStore[1];
    EXPECT_EQ(second.scriptOffset, clickWait);
    EXPECT_EQ(second.lineCount, 1);
    // The second page has no speaker item of its own and keeps the speaker of the first.
    EXPECT_EQ(second.speakerCode, 126);
    EXPECT_EQ(g_BacklogStore[2].voiceArchive, BACKLOG_NO_VOICE);
    // Nothing is recorded while replaying, or with recording off.
    for (int replay : {5, -2}) {
        ResetBacklog();
        // Recording is on in the replayed case, so there only the replay can be what keeps the
        // ring empty.
        g_BacklogRecording = replay == 5 ? 1 : 0;
        g_ReplayIndex = replay;
        Load("message [ \"a\" \"M\" ]\nword 0\n");
        while (!g_ScriptStopped) RunScenario();
        EXPECT_EQ(g_BacklogControl.writeIndex, 0);
        EXPECT_EQ(g_BacklogStore[0].scriptOffset, 0u);
        g_ReplayIndex = -2;
    }
}

TEST_F(MessageOpcodeTest, AReplayEndsAtItsNewestRecord) {
    Load("message [ \"a\" \"M\" \"b\" \"M\" ]\nword 0\n");
    g_ReplayIndex = 37;
    g_MessageWasRead = 0;
    g_SkipUnread = 0;
    g_SkipAllowed = 1;
    RunScenario();
    // A page shown in a replay uses up one record, so the index goes from 37 to 38.
    EXPECT_EQ(g_ReplayIndex, 38);
    RunScenario();
    EXPECT_EQ(g_ReplayIndex, -2);
    // With the replay over, the usual rule holds again: unread text may not be skipped while
    // g_SkipUnread is 0.
    EXPECT_EQ(g_SkipAllowed, 0) << "an unread page without MIDOKU";
}

TEST_F(MessageOpcodeTest, ChoiceTextsFillTheChoiceWindowAndTheBacklog) {
    g_BacklogRecording = 1;
    // These values differ from zero, so the checks below notice if showing the choice changes them
    // and does not put them back.
    g_FastForward = 1;
    g_MessageWasRead = 1;
    g_FontSize = 24;
    g_FontWeight = 400;
    g_TextColour = 0x123456;
    g_TextShadowColour = 0x654321;
    g_PaintSuppressed = 0;
    // A wrong count, which the opcode has to replace by the number of texts.
    g_ChoiceCount = 7;
    Load("choice_texts [ \"yes\" \"no\" ]\nset_var v1 5\nword 0\n");
    g_ScriptVars[1] = 0;
    RunScenario();
    EXPECT_EQ(g_ScriptVars[1], 5);
    EXPECT_STREQ(g_ChoiceTexts[0], "yes");
    EXPECT_STREQ(g_ChoiceTexts[1], "no");
    EXPECT_STREQ(g_ChoiceTexts[2], "");
    EXPECT_EQ(g_ChoiceCount, 2);
    // The rest of the array is zero: the two texts are offered and every other item is switched
    // off.
    const uint8_t offered[CHOICE_TEXT_COUNT] = {1, 1};
    EXPECT_EQ(std::memcmp(g_ChoiceItemEnabled, offered, sizeof offered), 0);
    EXPECT_EQ(g_LastTextOpcodeOffset, 0u);
    // Everything kept comes back.
    EXPECT_EQ(g_FastForward, 1);
    EXPECT_EQ(g_MessageWasRead, 1);
    EXPECT_EQ(g_FontSize, 24);
    EXPECT_EQ(g_FontWeight, 400);
    EXPECT_EQ(g_TextColour, 0x123456u);
    EXPECT_EQ(g_TextShadowColour, 0x654321u);
    EXPECT_EQ(g_PaintSuppressed, 0);
    EXPECT_EQ(g_BacklogControl.writeIndex, 1);
    const BacklogEntry& entry = g_BacklogStore[0];
    // Choices are recorded under the offset of their first text, behind the two bytes of the
    // opcode and the two of the count.
    EXPECT_EQ(entry.scriptOffset, 4u);
    EXPECT_EQ(entry.kind, BACKLOG_CHOICE);
    EXPECT_EQ(entry.lineCount, 2);
    // The plain form: texts only, no item flags, the count and the backlog left alone; more than ten texts
    // are read past.
    std::string texts;
    for (int i = 0; i < 12; ++i) texts += " \"t" + std::to_string(i) + "\"";
    Load("choice_texts_plain [" + texts + " ]\nset_var v1 6\nword 0\n");
    RunScenario();
    // The assignment behind the list runs only if the two texts beyond the tenth were read as
    // well.
    EXPECT_EQ(g_ScriptVars[1], 6);
    EXPECT_STREQ(g_ChoiceTexts[9], "t9");
    EXPECT_EQ(g_ChoiceCount, 2);
    // The flags that the earlier choice set are cleared, not just left unset.
    for (uint8_t flag : g_ChoiceItemEnabled) EXPECT_EQ(flag, 0);
    EXPECT_EQ(g_BacklogControl.writeIndex, 1);
    // In a replay the texts are read, no item is offered and nothing is recorded.
    g_ReplayIndex = 3;
    Load("choice_texts [ \"left\" ]\nword 0\n");
    RunScenario();
    EXPECT_STREQ(g_ChoiceTexts[0], "left");
    EXPECT_EQ(g_ChoiceItemEnabled[0], 0);
    EXPECT_EQ(g_BacklogControl.writeIndex, 1);
}

TEST_F(MessageOpcodeTest, AMessageEndWithoutClickWaitItemLeavesWithNothingPending) {
    Load("message [ \"a\" ]\nmessage_end\nset_var v1 5\nword 0\n");
    g_ScriptVars[1] = 0;
    RunScenario();
    // The run leaves as if for a click, but nothing is pending. The next run therefore reads a new
    // opcode, the assignment, instead of entering the message end again.
    EXPECT_EQ(g_PendingOpcode, 0u);
    EXPECT_EQ(g_ScriptVars[1], 0);
    RunScenario();
    EXPECT_EQ(g_ScriptVars[1], 5);
    // Skipping passes it.
    Load("message [ \"a\" ]\nmessage_end\nset_var v1 6\nword 0\n");
    g_SkipMode = 1;
    RunScenario();
    EXPECT_EQ(g_ScriptVars[1], 6);
}

TEST_F(MessageOpcodeTest, SkipStopsTextSpeedsDimmingAndReplayColours) {
    // Operand 0 ends every mode; operand 1 spares auto mode (-1) and ends the others.
    struct Stop {
        int operand, skipMode, after;
    } const stops[] = {{0, 1, 0}, {0, -1, 0}, {0, 2, 0}, {1, -1, -1}, {1, 2, 0}, {1, 0, 0}};
    for (const Stop& s : stops) {
        g_SkipMode = s.skipMode;
        Load("stop_skip_mode " + std::to_string(s.operand) + "\nword 0\n");
        // Dispatched by itself because leaving RunScenario in play ends auto mode, which would
        // hide that operand 1 keeps it.
        DispatchOpcode(ReadScriptWord());
        EXPECT_EQ(g_SkipMode, s.after) << s.operand << " in mode " << s.skipMode;
    }
    g_SkipMode = 0;
    // A speed held for the rest of a page goes back.
    for (const char* op : {"restore_text_speed", "restore_text_speed_b"}) {
        g_TextSpeed = 0;
        g_TextSpeedSaved = 40;
        g_EffectState = 1;
        Load(std::string(op) + "\nword 0\n");
        // Dispatched by itself again: the interpreter's exit would read the speed back from its
        // option line, which holds 0, and overwrite the 40.
        DispatchOpcode(ReadScriptWord());
        EXPECT_EQ(g_TextSpeed, 40);
        EXPECT_EQ(g_TextSpeedSaved, -1);
        EXPECT_EQ(g_EffectState, 0);
    }
    struct Dim {
        int operand, dimmed;
    } const dims[] = {{0, 0}, {5, 5}, {10, 10}, {12, 2}, {256, 246}, {512, 502}};
    for (const Dim& d : dims) {
        Load("set_scene_dimmed " + std::to_string(d.operand) + "\nword 0\n");
        DispatchOpcode(ReadScriptWord());
        // Operands up to 10 are stored as they are, and 10 is taken off larger ones: 12 gives 2
        // and 256 gives 246. The large cases show that the result is not cut to a byte.
        EXPECT_EQ(g_SceneDimmed, d.dimmed) << d.operand;
    }
    // Replayed, the dimming opcode consumes a record and dims nothing.
    g_SceneDimmed = 0;
    g_ReplayIndex = 3;
    Load("set_scene_dimmed 12\nword 0\n");
    DispatchOpcode(ReadScriptWord());
    EXPECT_EQ(g_SceneDimmed, 0);
    EXPECT_EQ(g_ReplayIndex, 4);
    // The replay colours hold for the rest of the replayed run.
    g_TextColour = g_TextShadowColour = 0x111111;
    Load("set_replay_text_colours 1 2 259 4 5 6\nword 0\n");
    RunScenario();
    // The six operands are red, green and blue of the text and then of its shadow, each cut to its
    // low byte: 259 is 0x103 and counts as 3.
    EXPECT_EQ(g_TextColour, 0x010203u);
    EXPECT_EQ(g_TextShadowColour, 0x040506u);
    g_ReplayIndex = -2;
    g_TextColour = g_TextShadowColour = 0x111111;
    Load("set_replay_text_colours 1 2 3 4 5 6\nword 0\n");
    RunScenario();
    // Outside a replay the operands are read and the colours stay as they were.
    EXPECT_EQ(g_TextColour, 0x111111u);
    // The page lines, the skip permission and the backlog's switch.
    std::strcpy(g_MessageLines[2], "x");
    Load("clear_message_lines\nset_skip_allowed 0\nset_backlog_recording 3\nword 0\n");
    RunScenario();
    EXPECT_STREQ(g_MessageLines[2], "");
    EXPECT_EQ(g_SkipAllowed, 0);
    // The operand 3 is stored as 1, so the switch only holds on or off.
    EXPECT_EQ(g_BacklogRecording, 1);
    // A value that is not the default, so the reset has something to put back.
    g_BacklogControl.textX = 144;
    Load("reset_backlog\nword 0\n");
    RunScenario();
    EXPECT_EQ(g_BacklogRecording, 0);
    EXPECT_EQ(g_BacklogControl.textX, 384);
    EXPECT_EQ(g_BacklogControl.wheelDivisor, 2);
    EXPECT_EQ(g_BacklogControl.lineHeight, 22);
}

}  // namespace
