/*
 * Runs the sound opcodes from small assembled scripts and checks the music, effect and voice state
 * they leave, partly with generated sounds and partly with no channel at all. Run dispatches the
 * instructions itself, without a stop word. Opcodes that wait keep delivering window messages, so
 * actions planned with After fire through TimerProc during the wait and can click, end a voice or
 * look at the state midway. Tests that need playback call MakeSounds first; the others check the
 * fade and queue values alone. Elapsed time is measured on the platform clock around each Run.
 */
#include "script/sound_opcodes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "message/message_text.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/render_fixture.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/opcode_table.h"
#include "script/script_reader.h"
#include "script/variables.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/utilities.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "test_support.h"
#include "tools/mkgame/assembler.h"
#include "tools/mkgame/sounds.h"

namespace {

// The user's data and configuration folders inside the test's folder, for the life of the object.
class UserFolders {
  public:
    // Remembers both variables before pointing them below the base folder, so that opcodes that
    // copy files or write the registry stay inside the test's directory.
    explicit UserFolders(const std::string& base) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may become invalid
            // once setenv changes the same variable.
            m_saved.push_back({name, value != nullptr, value ? value : ""});
        }
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    }
    // A variable that did not exist before is removed rather than set to an empty string.
    ~UserFolders() {
        for (const Saved& s : m_saved) s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    }

  private:
    struct Saved {
        const char* name;
        // Tells a variable that was unset from one that was set to an empty string; value is empty
        // in both cases.
        bool set;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

// Actions that a test's timers carry out while an opcode waits, as the input handlers and the sound end
// would: timer id -> action.
std::vector<std::function<void()>> g_timerActions;

// Timer ids start at 1, so id w runs action w - 1. An id beyond the list, such as one left over
// after the list was cleared, goes to the default handling.
plat::LRESULT TimerProc(plat::HWND window, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    if (message == plat::WM_TIMER && w >= 1 && w <= g_timerActions.size()) {
        // Killed before the action runs, which makes each timer fire once; otherwise it would
        // repeat for as long as the wait lasts.
        plat::KillTimer(window, w);
        g_timerActions[w - 1]();
        return 0;
    }
    // The end of a sound has to reach the program's own window procedure, which this one has
    // replaced for the test.
    if (message == SOUND_END_MESSAGE) return MainWindowProc(window, message, w, l);
    return plat::DefWindowProc(window, message, w, l);
}

// A click as the input handlers take it while a wait runs.
void Click() {
    // Does nothing outside these states: a wait that sets neither a timed wait of 1 or 2 nor
    // effect state 5 cannot be cut by a click.
    if (g_TimedWait == 1 || g_TimedWait == 2) g_TimedWait = 99;
    if (g_EffectState == 5) g_EffectState = 6;
}

// Adds the sound state to the renderer's fixture, whose temporary directory and main window it
// uses. A test sets the globals, plans actions with After if an opcode is going to wait, and then
// calls Run.
class SoundOpcodeTest : public RendererFixture {
  protected:
    // The base comes first because the timer procedure is attached to its main window. ResetSound
    // comes last, when the install flag that decides about the voice channel is already cleared.
    void SetUp() override {
        RendererFixture::SetUp();
        g_timerActions.clear();
        plat::SetWindowProc(g_MainWindow, TimerProc);
        g_TransitionTime = 0;
        g_SoundPrefix = "";
        g_VoicePrefix = "";
        g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = 0;
        g_SeNumber = g_SeLoops = 0;
        g_BgmMode = 1;
        g_SeOff = g_VoiceOff = 0;
        g_VoicePlaying = 0;
        // With the master volume of 90, music is expected at ScaleVolume(-400, 90) and effects at
        // ScaleVolume(-200, 90).
        g_BgmVolume = -400;
        g_SeVolume = -200;
        g_VoiceVolume = 80;
        g_MasterVolume = 90;
        g_BgmDuckPercent = 100;
        g_QueuedBgm = g_QueuedBgmLoops = g_QueuedBgmFadeTime = 0;
        g_BgmFadeState = 0;
        g_SavedBgmMode = g_SavedVoiceOff = 99;
        g_SavedSeOff = 0;
        g_SeQueueCount = g_SeQueuePlayIndex = 0;
        std::memset(g_ScriptVars, 0, sizeof g_ScriptVars);
        g_CgViewerVar = 0;
        g_GalleryPictureIndex = 0;
        // No voice data: no voice channel.
        g_InstallFlags[4] = 0;
        ResetSound();
    }
    // The sound objects are released first, while the window and the directory of the base fixture
    // still exist; the base is torn down last.
    void TearDown() override {
        ReleaseSoundObjects();
        g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = g_SeNumber = g_SeLoops = 0;
        g_BgmFadeState = 0;
        g_VoicePlaying = 0;
        g_SkipMode = 0;
        g_EffectState = 0;
        g_timerActions.clear();
        SetScenarioImage(nullptr, 0);
        RendererFixture::TearDown();
    }
    // Assembles the instructions and runs them one by one as the interpreter does; the cursor must end at
    // the image's end. Returns what the last handler returned (false: the interpreter leaves).
    bool Run(const std::string& source) {
        std::string error;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(AssembleScenario(source, m_image, error)) << error;
        SetScenarioImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        // A handler returning false does not end the loop, so instructions after it still run and
        // the last one decides the result. A script fault does end it.
        bool goOn = true;
        while (ScriptOffset() < m_image.size() && !g_ScriptFault) goOn = DispatchOpcode(ReadScriptWord());
        EXPECT_EQ(ScriptOffset(), m_image.size()) << source;
        EXPECT_FALSE(g_ScriptFault) << source;
        return goOn;
    }
    // The sound objects as at start-up: the device made, no channel yet.
    static void ResetSound() {
        ReleaseSoundObjects();
        // Called with no file, this brings up the device without starting a sound, as the two
        // assertions below confirm.
        PlayStreamFile(nullptr, 0, 0);
        ASSERT_EQ(g_DirectSoundStatus, 1);
        ASSERT_EQ(g_WaveOutMode, 0);
    }
    // The game's sounds: the format templates, two pieces of music of three seconds and an effect.
    static void MakeSounds() {
        // Writes to the current directory under the names that the opcodes look for. The mkdir
        // checks fail on a folder that exists already, so a test can call this only once.
        std::string error;
        ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
        ASSERT_EQ(mkdir("MUS", 0755), 0);
        ASSERT_EQ(mkdir("SND", 0755), 0);
        ASSERT_EQ(mkdir("VoiceS", 0755), 0);
        std::vector<uint8_t> ogg;
        ASSERT_TRUE(MakeOggVorbis(MakeTone(22050, 1, 440, 3.0), 0.1f, ogg, &error)) << error;
        for (const char* name : {"MUS/M001.ogg", "MUS/M002.ogg"})
            test::WriteFile(name, std::string(ogg.begin(), ogg.end()));
        // The effect lasts 0.3 seconds, a tenth of the music, so that waits on it stay short.
        std::vector<uint8_t> wav = MakePcmWav(MakeTone(22050, 1, 880, 0.3));
        test::WriteFile("SND/W001.wav", std::string(wav.begin(), wav.end()));
    }
    // Music plays on channel 0: its worker runs and its buffer plays.
    static bool MusicPlays() {
        // The three conditions are tested in order, since the channel may not exist yet and a
        // stopped one may have no worker.
        StreamChannel* c = g_StreamChannels[0];
        return c && c->m_thread && c->m_buffer && (c->m_buffer->GetStatus() & plat::DSBSTATUS_PLAYING);
    }
    static int MusicLevel() {
        // DirectSound volumes are 0 or below, so 1 cannot be a real level and stands for a missing
        // channel or buffer.
        StreamChannel* c = g_StreamChannels[0];
        return c && c->m_buffer ? c->m_buffer->GetVolume() : 1;
    }
    // Runs `action` after `ms` of the wait that follows.
    void After(uint32_t ms, std::function<void()> action) {
        // The action is stored before the timer is set, so the new size of the list is at once the
        // timer's id and the number TimerProc expects. Call it before the Run that waits, as the
        // time counts from here.
        g_timerActions.push_back(std::move(action));
        plat::SetTimer(g_MainWindow, g_timerActions.size(), ms);
    }
    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(SoundOpcodeTest, EverySoundOpcodeConsumesExactlyItsOperands) {
    // Opcode 163 in mode 1 is among the cases and may write to the user's folders.
    UserFolders folders(m_dir.path());
    g_VoiceOff = 1;
    g_Opcode165Deadline = plat::GetTimeMs();
    struct Case {
        const char* source;
        // What the handler returns: true lets the interpreter go on, false makes it leave, as 163
        // does in mode 1.
        bool goesOn;
    } const cases[] = {
        {"9 3 v1", true},       {"21 0 1 0", true},   {"22 1", true},        {"23 0 1 0", true},
        {"24", true},           {"25 0 1 0 5", true}, {"26 5", true},        {"27 0 1 0 5 5", true},
        {"86 0 1 0", true},     {"88 1", true},       {"145 0", true},       {"163 0 v1 v2", true},
        {"163 1 v1 v2", false}, {"165 1 3 7", true},  {"165 0 200 9", true}, {"166 1", true},
        {"169 0 v1", true},     {"170 1", true},      {"175 0 1 0", true},   {"176 2 1", true},
        {"5 \"\" 0 0 9", true}, {"177", true},
    };
    std::set<int> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Run(std::string(c.source) + "\n"), c.goesOn);
        // atoi stops at the space, so "163 0 v1 v2" counts as opcode 163.
        covered.insert(std::atoi(c.source));
    }
    // Every sound opcode has its handler and is in the table above.
    for (int code = 0; code < OPCODE_COUNT; ++code)
        if (OPCODE_TABLE[code].family == OpcodeFamily::Sound) {
            // A sound opcode added to the table without a case above fails here.
            EXPECT_TRUE(covered.count(code)) << code;
        }
}

// The three opcodes share one scheme: a value becomes the new switch and the old one is put aside,
// while 255 swaps the saved value back. For music from 2, the values 1, 2 and 255 leave the switch
// at 1, then 2, then 1 again, because only the latest former value is kept.
TEST_F(SoundOpcodeTest, SwitchOpcodesPutTheFormerValueAsideAndBack) {
    struct Step {
        // The operand, then the switch and the saved value expected after it. The steps of a case
        // run in sequence on the same state.
        int value, switchAfter, savedAfter;
    };
    struct Case {
        int code;
        int start;
        std::vector<Step> steps;
    } const cases[] = {
        // Music: 99 means nothing is saved, and putting back nothing sets the switch to 99.
        {88, 1, {{255, 99, 99}}},
        {88, 1, {{2, 2, 1}, {255, 1, 99}, {255, 99, 99}}},
        {88, 2, {{1, 1, 2}, {2, 2, 1}, {255, 1, 99}}},
        // Effects: 0 means nothing is saved.
        {145, 0, {{1, 1, 0}, {255, 0, 0}}},
        {145, 1, {{0, 0, 1}, {255, 1, 0}, {255, 0, 0}}},
        // Voices.
        {170, 0, {{1, 1, 0}, {255, 0, 99}, {255, 99, 99}}},
    };
    for (const Case& c : cases) {
        // Bound as a reference, so that the loop can set and check whichever switch the opcode
        // changes.
        uint8_t& current = c.code == 88 ? g_BgmMode : c.code == 145 ? g_SeOff : g_VoiceOff;
        // A function and not a copy, because the saved value has to be read again after each step.
        auto saved = [&] {
            return c.code == 88 ? g_SavedBgmMode : c.code == 145 ? g_SavedSeOff : g_SavedVoiceOff;
        };
        current = static_cast<uint8_t>(c.start);
        g_SavedBgmMode = g_SavedVoiceOff = 99;
        g_SavedSeOff = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(s.value));
            Run(std::to_string(c.code) + " " + std::to_string(s.value) + "\n");
            EXPECT_EQ(current, s.switchAfter);
            EXPECT_EQ(saved(), s.savedAfter);
        }
    }
    g_BgmMode = 1;
    g_SeOff = g_VoiceOff = 0;
}

TEST_F(SoundOpcodeTest, QuickFadeOutIsLeftToTheTransitionOrSkippedOrIgnored) {
    // The first three fields are set before the opcode runs and the last two are expected after
    // it; numberAfter is checked against both the playing and the requested music.
    struct Case {
        int transitionTime, requestLoops, skipMode;
        int stateAfter, numberAfter;
    } const cases[] = {
        // Nothing requested: nothing happens.
        {100, 0, 0, 0, 3},
        // A transition time set, or no music channel: the next transition fades the music out.
        {100, 255, 0, 1, 3},
        {0, 255, 0, 1, 3},
        // Skipping: the music stops at once.
        {100, 255, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transitionTime * 1000 + c.requestLoops * 10 + c.skipMode);
        g_TransitionTime = c.transitionTime;
        g_SkipMode = c.skipMode;
        // Music 3 is only entered as a number; no channel exists, so the test sees nothing but the
        // state values.
        g_BgmNumber = g_BgmRequest = 3;
        g_BgmLoops = 255;
        g_BgmRequestLoops = c.requestLoops;
        g_BgmFadeState = 0;
        Run("24\n");
        EXPECT_EQ(g_BgmFadeState, c.stateAfter);
        EXPECT_EQ(g_BgmNumber, c.numberAfter);
        EXPECT_EQ(g_BgmRequest, c.numberAfter);
    }
}

// The operand counts tenths of a second and the fade takes a step each 50 ms, so the number of
// steps is twice the operand: 10 gives 20 steps, one second. State -1 marks the running fade. With
// nothing requested no fade starts, and skipping clears the music at once.
TEST_F(SoundOpcodeTest, FadeOutArmsTheFadeEngineWithoutAMusicChannel) {
    struct Case {
        int fade, requestLoops, skipMode;
        int state, steps, numberAfter;
    } const cases[] = {
        {2, 255, 0, -1, 4, 3}, {1, 255, 0, -1, 2, 3}, {10, 255, 0, -1, 20, 3},
        {10, 0, 0, 0, 0, 3},   {10, 255, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade * 100 + c.skipMode);
        g_SkipMode = c.skipMode;
        g_BgmNumber = g_BgmRequest = 3;
        g_BgmRequestLoops = c.requestLoops;
        g_BgmFadeState = 0;
        g_BgmFadeSteps = 0;
        // Read just before the opcode, so that the first step can be expected exactly 50 ms later.
        uint32_t now = plat::GetTimeMs();
        Run("26 " + std::to_string(c.fade) + "\n");
        EXPECT_EQ(g_BgmFadeState, c.state);
        EXPECT_EQ(g_BgmNumber, c.numberAfter);
        if (c.state == -1) {
            EXPECT_EQ(g_BgmFadeSteps, c.steps);
            EXPECT_EQ(g_BgmFadeIndex, 0u);
            EXPECT_EQ(g_BgmFadeTarget, ScaleVolume(-400, 90));
            EXPECT_EQ(g_BgmFadeNextTime, now + 50);
        }
    }
}

// Operands of 27 include the new music, its play count and, at the end, the fade-out and fade-in
// times. In "27 2 255 0 10 5" the 10 makes a fade-out of 20 steps and the 5 stays queued for the
// fade-in. The resulting state depends on what is already requested and on skipping.
TEST_F(SoundOpcodeTest, ChangeOfMusicQueuesTheNextAndArmsTheFadeOut) {
    struct Case {
        int request, requestLoops, skipMode;
        const char* source;
        int state, queued, queuedLoops, queuedFade, loopsAfter;
    } const cases[] = {
        // Music requested: it fades out over 20 steps, then the queued music fades in.
        {1, 255, 0, "27 2 255 0 10 5", -5, 2, 255, 5, 255},
        // The music requested already: only its play counts change.
        {2, 255, 0, "27 2 3 0 10 5", 0, 2, 3, 5, 3},
        // Skipping: the new music is asked for at once and nothing stays queued.
        {1, 255, 2, "27 2 255 0 10 5", 0, 0, 0, 0, 255},
        // Nothing requested: the new music fades in (10 steps), and nothing stays queued.
        {0, 0, 0, "27 2 1 0 10 5", -2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        g_SkipMode = c.skipMode;
        g_BgmRequest = g_BgmNumber = c.request;
        g_BgmRequestLoops = g_BgmLoops = c.requestLoops;
        g_BgmFadeState = 0;
        g_QueuedBgm = g_QueuedBgmLoops = g_QueuedBgmFadeTime = 0;
        Run(std::string(c.source) + "\n");
        EXPECT_EQ(g_BgmFadeState, c.state);
        EXPECT_EQ(g_QueuedBgm, c.queued);
        EXPECT_EQ(g_QueuedBgmLoops, c.queuedLoops);
        EXPECT_EQ(g_QueuedBgmFadeTime, c.queuedFade);
        // The count of the playing music is compared only where the requested music is the same;
        // in the other cases only the requested count is.
        if (c.request == 2) {
            EXPECT_EQ(g_BgmLoops, c.loopsAfter);
        }
        EXPECT_EQ(g_BgmRequestLoops, c.loopsAfter);
        if (c.state == -5) {
            EXPECT_EQ(g_BgmFadeSteps, 20);
        }
        g_SkipMode = 0;
    }
}

// The volume setting must stay at -400 whatever the ramp does to the buffer. With a transition
// time the music starts at -3000 in state 2 and waits for the transition to raise it; otherwise
// the opcode itself brings it to full level.
TEST_F(SoundOpcodeTest, RampInKeepsTheMusicLevelAndLeavesTheFadeInToTheTransition) {
    MakeSounds();
    const int full = ScaleVolume(-400, 90);
    struct Case {
        const char* name;
        int transitionTime, skipMode, musicMode;
        int state, level;  // level 1: no music channel
    } const cases[] = {
        {"skipping: full level at once", 100, 2, 1, 0, full},
        {"a transition time: the transition fades it in", 100, 0, 1, 2, -3000},
        {"no transition time: a quick ramp", 0, 0, 1, 0, full},
        {"no music channel: the transition fades it in", 0, 0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the channel of the previous case, whose music has the same number and would
        // otherwise just go on playing.
        ResetSound();
        g_TransitionTime = c.transitionTime;
        g_SkipMode = c.skipMode;
        g_BgmMode = static_cast<uint8_t>(c.musicMode);
        Run("23 1 255 0\n");
        EXPECT_EQ(g_BgmVolume, -400);
        EXPECT_EQ(g_BgmFadeState, c.state);
        EXPECT_EQ(MusicLevel(), c.level);
        EXPECT_EQ(g_BgmNumber, 1);
        // In music mode 2 the number is still recorded as 1 although nothing plays.
        EXPECT_EQ(MusicPlays(), c.musicMode == 1);
    }
    g_SkipMode = 0;
    g_BgmMode = 1;
}

TEST_F(SoundOpcodeTest, MusicOfAnotherNumberStopsTheOldFirstAndTheSameNumberOnlyTakesItsCount) {
    MakeSounds();
    Run("21 1 255 0\n");
    ASSERT_TRUE(MusicPlays());
    // The worker's handle identifies the playback: had the music been restarted, a new worker
    // would have taken its place.
    plat::HTHREAD worker = g_StreamChannels[0]->m_thread;
    Run("21 1 3 0\n");
    // The same music goes on: the same worker, a new play count.
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(g_StreamChannels[0]->m_thread, worker);
    EXPECT_EQ(g_StreamChannels[0]->m_playCount, 3);
    EXPECT_EQ(g_BgmNumber, 1);
    // Opcode 86 with another number replaces the music, so number, request and play count must all
    // follow.
    Run("86 2 255 0\n");
    EXPECT_TRUE(MusicPlays());
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmRequest, 2);
    EXPECT_EQ(g_BgmLoops, 255);
}

TEST_F(SoundOpcodeTest, QuickFadeOutWithAMusicChannel) {
    MakeSounds();
    // The pass with 0 comes first and ends with the music stopped; the pass with 100 starts it
    // anew and leaves it playing.
    for (int transitionTime : {0, 100}) {
        SCOPED_TRACE(transitionTime);
        Run("21 1 255 0\n");
        ASSERT_TRUE(MusicPlays());
        g_TransitionTime = transitionTime;
        Run("24\n");
        if (transitionTime) {
            // The music plays on until the next scene transition fades it out.
            EXPECT_EQ(g_BgmFadeState, 1);
            EXPECT_TRUE(MusicPlays());
            EXPECT_EQ(g_BgmNumber, 1);
            EXPECT_EQ(MusicLevel(), ScaleVolume(-400, 90));
        } else {
            // Without a transition time the opcode finishes the fade by itself, so the music is
            // already gone when Run returns.
            EXPECT_EQ(g_BgmFadeState, 0);
            EXPECT_FALSE(MusicPlays());
            EXPECT_EQ(g_BgmNumber, 0);
            EXPECT_EQ(g_BgmRequestLoops, 0);
        }
    }
}

// With a channel, a fade of 1 is over before the opcode returns, while a fade of 2 is handed to
// the fade engine as 4 steps and needs a later wait to move it on.
TEST_F(SoundOpcodeTest, ShortFadeOutStopsAtOnceAndALongerOneRunsInTheFadeEngineThroughTheTimedWait) {
    MakeSounds();
    Run("21 1 255 0\n26 1\n");
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_EQ(g_BgmFadeState, 0);

    Run("21 2 255 0\n");
    uint32_t start = plat::GetTimeMs();
    Run("26 2\n");
    EXPECT_EQ(g_BgmFadeState, -1);
    EXPECT_EQ(g_BgmFadeSteps, 4);
    EXPECT_EQ(g_BgmFadeNextTime, start + 50);
    EXPECT_TRUE(MusicPlays());
    // The timed wait steps the fade: after four steps the music is silent, and the wait stops it.
    int levelMidway = 1, stateMidway = 1;
    // Steps are due at 50, 100, 150 and 200 ms, so at 120 ms the fade is about half done and the
    // level lies between full and -3000. If the action never ran, the starting value 1 would fail
    // the comparison with full level.
    After(120, [&] {
        levelMidway = MusicLevel();
        stateMidway = g_BgmFadeState;
    });
    // The first 165 only sets a deadline 500 ms ahead; the second waits for it, which leaves time
    // for the 200 ms fade to finish.
    Run("165 1 5 0\n165 0 0 0\n");
    EXPECT_EQ(stateMidway, -1);
    EXPECT_LT(levelMidway, ScaleVolume(-400, 90));
    EXPECT_GT(levelMidway, -3000);
    EXPECT_GE(plat::GetTimeMs() - start, 500u);
    EXPECT_EQ(g_BgmFadeState, 0);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_FALSE(MusicPlays());
}

TEST_F(SoundOpcodeTest, QueuedEffectPlaysOnTheEffectsChannelEvenBeforeAnyEffectHasPlayed) {
    MakeSounds();
    ASSERT_EQ(g_StreamChannels[1], nullptr);
    // Two entries are queued, but 177 starts the one at play index 0, and the index stays there.
    Run("176 1 1\n176 1 2\n177\n");
    ASSERT_NE(g_StreamChannels[1], nullptr);
    StreamChannel* channel = g_StreamChannels[1];
    EXPECT_NE(channel->m_thread, nullptr);
    // The queue uses the effect volume, here -200, and not the music volume.
    EXPECT_EQ(channel->m_buffer->GetVolume(), ScaleVolume(-200, 90));
    EXPECT_EQ(g_SeQueuePlayIndex, 0);
    // The effect is not a numbered one: the effect number stays clear, and the channel plays on its own.
    EXPECT_EQ(g_SeNumber, 0);
    // Played again while it plays, it starts over.
    Run("177\n");
    EXPECT_NE(channel->m_thread, nullptr);
    EXPECT_EQ(g_StreamChannels[1], channel);
}

TEST_F(SoundOpcodeTest, EventVoicePlaysOnTheEffectsChannelWhateverTheEffectSwitchAndWaitsForItsEnd) {
    MakeSounds();
    std::vector<uint8_t> wav = MakePcmWav(MakeTone(22050, 1, 660, 0.4));
    // Kind 1 draws a variant from 1 to 4, so a file must exist for each draw. Variant 2 gives
    // 20001.wav: the variant, then 00, then the kind as 01.
    for (int first = 1; first <= 4; ++first)
        test::WriteFile("VoiceS/" + std::to_string(first) + "0001.wav", std::string(wav.begin(), wav.end()));
    for (int seOff : {0, 1}) {
        SCOPED_TRACE(seOff);
        g_SeOff = static_cast<uint8_t>(seOff);
        int seenNumber = -1;
        // Looks at the effect number during playback: the event voice shows as 99 and is cleared
        // when the wait ends.
        After(100, [&] { seenNumber = g_SeNumber; });
        uint32_t start = plat::GetTimeMs();
        Run("166 1\n");
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_EQ(seenNumber, 99);
        EXPECT_GE(waited, 400u);
        // The voice lasts 400 ms; the upper bound leaves room for the end being noticed a little
        // later.
        EXPECT_LE(waited, 700u);
        EXPECT_EQ(g_SeNumber, 0);
        EXPECT_EQ(g_SeOff, seOff);
        // The next After must get timer id 1 again, and the id follows the length of the list.
        g_timerActions.clear();
    }
    // A voice that is not there plays nothing and is not waited for.
    uint32_t start = plat::GetTimeMs();
    // The files written above all end in 01, so the name for kind 2 finds nothing.
    Run("166 2\n");
    EXPECT_EQ(plat::GetTimeMs(), start);
    EXPECT_EQ(g_SeNumber, 0);
    EXPECT_EQ(g_SeLoops, 0);
    g_SeOff = 0;
}

TEST_F(SoundOpcodeTest, TheEffectQueueTakesFourAndIsEmptiedByTheNextEffect) {
    // Five effects are offered and the fifth is dropped. The numbers become three digits, 12
    // turning into W012.wav; whether the file exists is not looked at yet.
    Run("176 1 1\n176 2 3\n176 12 255\n176 4 1\n176 5 1\n");
    ASSERT_EQ(g_SeQueueCount, 4);
    const char* paths[] = {"SND\\W001.wav", "SND\\W002.wav", "SND\\W012.wav", "SND\\W004.wav"};
    const int loops[] = {1, 3, 255, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(g_SeQueue[i], paths[i]);
        EXPECT_EQ(g_SeQueueLoops[i], loops[i]);
    }
    // Moved by hand, so that the reset by the next effect can be seen.
    g_SeQueuePlayIndex = 2;
    Run("175 0 0 0\n");
    EXPECT_EQ(g_SeQueueCount, 0);
    EXPECT_EQ(g_SeQueuePlayIndex, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(g_SeQueue[i], "");
        EXPECT_EQ(g_SeQueueLoops[i], 0);
    }
}

// Opcode 165 in mode 1 sets the deadline in tenths of a second, and in mode 0 waits for it. The
// wait borrows the effect state for its second operand and puts the former one back, here 7. A
// value of 128 skips the waiting but still settles a finished fade.
TEST_F(SoundOpcodeTest, TimedWaitRunsToTheDeadlineInItsEffectStateAndFinishesTheFade) {
    struct Case {
        const char* name;
        int a;            // the effect state of the wait
        int cutAt;        // ms at which a click comes, 0 none
        int fadeState;    // the fade state at the wait's end
        uint32_t waited;  // virtual ms the wait took
        int stateAfter;
    } const cases[] = {
        {"runs to the deadline", 0, 0, 0, 500, 0},
        {"a stopped fade stops the music", 0, 0, -3, 500, 0},
        {"a click in state 5 ends it", 5, 120, 0, 120, 0},
        {"a state of 128 or more does not wait", 128, 0, -3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_EffectState = 7;
        g_BgmNumber = g_BgmRequest = 3;
        g_BgmFadeState = c.fadeState;
        int seenActive = -1, seenState = -1;
        Run("165 1 5 0\n");
        uint32_t start = plat::GetTimeMs();
        EXPECT_EQ(g_Opcode165Deadline, start + 500);
        // Looks inside the wait, where the effect state and the active flag differ from what they
        // are afterwards.
        After(50, [&] {
            seenActive = g_ScriptWaitActive;
            seenState = g_EffectState;
        });
        if (c.cutAt) After(c.cutAt, Click);
        Run("165 0 " + std::to_string(c.a) + " 0\n");
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_GE(waited, c.waited);
        EXPECT_LE(waited, c.waited + 2);
        // A wait that ends sooner than 50 ms never reaches the look inside, so there is nothing to
        // compare.
        if (c.waited > 50) {
            EXPECT_EQ(seenActive, 1);
            EXPECT_EQ(seenState, c.a);
        }
        EXPECT_EQ(g_ScriptWaitActive, 0);
        EXPECT_EQ(g_EffectState, 7);
        EXPECT_EQ(g_BgmFadeState, c.stateAfter);
        // State -3 is a fade that has run out: the end of the wait stops the music and clears its
        // number.
        if (c.fadeState == -3) {
            EXPECT_EQ(g_BgmNumber, 0);
        }
        // An action planned for a wait that did not take place still has its timer; left alone, it
        // would fire in the next case and run that case's action with the same id.
        for (size_t i = 1; i <= g_timerActions.size(); ++i) plat::KillTimer(g_MainWindow, i);
        g_timerActions.clear();
    }
    g_EffectState = 0;
}

// State -7 is the finished fade-out of a change of music, so the queued music takes over. Its fade
// time of 10 gives 20 steps, and the queue is emptied.
TEST_F(SoundOpcodeTest, TimedWaitStartsTheQueuedMusicOfAFinishedChange) {
    g_BgmFadeState = -7;
    g_QueuedBgm = 6;
    g_QueuedBgmLoops = 255;
    g_QueuedBgmFadeTime = 10;
    // A deadline of now makes the wait end at once, so only its closing work is tested.
    g_Opcode165Deadline = plat::GetTimeMs();
    Run("165 0 0 0\n");
    EXPECT_EQ(g_QueuedBgm, 0);
    EXPECT_EQ(g_QueuedBgmLoops, 0);
    EXPECT_EQ(g_QueuedBgmFadeTime, 0);
    // The queued music fades in over 20 steps.
    EXPECT_EQ(g_BgmFadeState, -2);
    EXPECT_EQ(g_BgmFadeSteps, 20);
}

// The variable receives 1 if the wait was cut and 0 if it ended by itself. An end or state 6 is
// noticed at the next 100 ms step, so 250 becomes 300 and 150 becomes 200, while a click ends the
// wait at its own time.
TEST_F(SoundOpcodeTest, VoiceWaitEndsWithTheVoiceAndAClickCutsIt) {
    struct Case {
        const char* name;
        int voiceOff, kind, playing;
        // Times in ms from the start of the wait, 0 meaning that the event does not happen.
        int clickAt, voiceEndsAt, cutStateAt;
        int result;
        uint32_t waited;
    } const cases[] = {
        {"voices off: two seconds", 1, 1, 0, 0, 0, 0, 0, 2000},
        {"voices off: a click cuts the pause", 1, 1, 0, 300, 0, 0, 1, 300},
        {"voices off, kind 0: a click does not", 1, 0, 0, 300, 0, 0, 0, 2000},
        {"no voice: no wait", 0, 1, 0, 0, 0, 0, 0, 0},
        {"the voice ends by itself", 0, 1, 1, 0, 250, 0, 0, 300},
        {"a click cuts the voice", 0, 1, 1, 250, 0, 0, 1, 250},
        {"effect state 6 cuts the voice", 0, 0, 1, 0, 0, 150, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_VoiceOff = static_cast<uint8_t>(c.voiceOff);
        g_VoicePlaying = static_cast<uint8_t>(c.playing);
        g_SeLoops = 1;
        // A value the opcode never gives, so that a result of 0 is known to have been written.
        g_ScriptVars[4] = 9;
        int seenState = -1;
        After(50, [&] { seenState = g_EffectState; });
        if (c.clickAt) After(c.clickAt, Click);
        if (c.voiceEndsAt) After(c.voiceEndsAt, [] { g_VoicePlaying = 0; });
        if (c.cutStateAt) After(c.cutStateAt, [] { g_EffectState = 6; });
        uint32_t start = plat::GetTimeMs();
        Run("169 " + std::to_string(c.kind) + " v4\n");
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_GE(waited, c.waited);
        EXPECT_LE(waited, c.waited + 2);
        EXPECT_EQ(g_ScriptVars[4], c.result);
        EXPECT_EQ(g_VoicePlaying, 0);
        if (c.playing && c.result) {
            EXPECT_EQ(g_SeLoops, 0);
        }
        if (c.waited > 50) {
            // Kind 0 leaves the effect state alone, which is why Click has nothing to change there
            // and the pause runs its full two seconds.
            EXPECT_EQ(seenState, c.kind ? 5 : 0);
        }
        // Only a wait of a kind other than 0 owns the effect state.
        if (c.kind) {
            EXPECT_EQ(g_EffectState, 0);
        }
        for (size_t i = 1; i <= g_timerActions.size(); ++i) plat::KillTimer(g_MainWindow, i);
        g_timerActions.clear();
        g_EffectState = 0;
    }
    g_VoiceOff = 0;
}

TEST_F(SoundOpcodeTest, VoiceWaitOnARealVoiceEndsWithItOrIsCutByAClick) {
    std::string error;
    ASSERT_TRUE(
        BuildSounds("voices 0 \"VOICES\\v00.sud\"\nvoice long \"a:2 i:2 u:2 e:2 o:2\" at=0\n", ".", &error))
        << error;
    // Set before ResetSound, because the voice channel is made along with the device.
    g_InstallFlags[4] = 1;
    ResetSound();
    ASSERT_NE(g_VoiceChannel, nullptr);
    uint32_t length = 0;
    // The uncut pass must come first: it measures the length that the cut pass is compared with.
    for (int cutAt : {0, 200}) {
        SCOPED_TRACE(cutAt);
        ASSERT_EQ(g_VoiceChannel->Play(0, 0, 1, 0), 1);
        // Set by hand, because the voice is started on the channel directly and not by an opcode;
        // the wait goes by this flag.
        g_VoicePlaying = 1;
        if (cutAt) After(cutAt, Click);
        uint32_t start = plat::GetTimeMs();
        Run("169 1 v4\n");
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_EQ(g_VoicePlaying, 0);
        EXPECT_EQ(g_VoiceChannel->m_thread, nullptr);
        if (cutAt) {
            EXPECT_EQ(g_ScriptVars[4], 1);
            EXPECT_GE(waited, 200u);
            EXPECT_LT(waited, length);
        } else {
            // The voice's own end, in 100 ms steps.
            EXPECT_EQ(g_ScriptVars[4], 0);
            EXPECT_GT(waited, 500u);
            length = waited;
        }
        g_timerActions.clear();
    }
}

TEST(EventVoiceNames, KindsOneToThreeDrawTheirNumbersAndOtherKindsAnswerTheLastVoice) {
    g_VoicePrefix = "sa";
    plat::SeedRandom(1);
    GetRandomNumber(0);
    struct Count {
        std::set<int> firsts, thirds;
        // Indexed by kind, so entry 0 stays unused.
        int silent = 0;
    } counts[4];
    constexpr int DRAWS = 700;
    for (int kind = 1; kind <= 3; ++kind) {
        for (int i = 0; i < DRAWS; ++i) {
            char path[260];
            EventVoiceName name = MakeEventVoiceName(kind, path, sizeof path);
            char expect[64];
            // Prefix, variant, then two digits each for the middle and last number: kind 2 with
            // variant 3 gives sa30002.wav.
            std::snprintf(expect, sizeof expect, "VoiceS\\sa%d%02d%02d.wav", name.first, name.second,
                          name.third);
            ASSERT_STREQ(path, expect);
            ASSERT_EQ(g_EventVoiceVariant, name.first);
            counts[kind].firsts.insert(name.first);
            counts[kind].thirds.insert(name.third);
            // Variant 0 occurs for kind 3 alone and always has the last number 0; it is the silent
            // voice.
            if (kind == 3 && name.first == 0) {
                ASSERT_EQ(name.third, 0);
                ++counts[kind].silent;
            }
            ASSERT_EQ(name.second, kind == 3 ? 1 : 0);
        }
    }
    EXPECT_EQ(counts[1].firsts, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(counts[1].thirds, std::set<int>{1});
    EXPECT_EQ(counts[2].firsts, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(counts[2].thirds, std::set<int>{2});
    EXPECT_EQ(counts[3].firsts, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(counts[3].thirds, (std::set<int>{0, 2, 3}));
    // One time in seven, give or take.
    EXPECT_GT(counts[3].silent, DRAWS / 7 / 2);
    EXPECT_LT(counts[3].silent, DRAWS / 7 * 2);

    // Another kind answers the voice heard last: its variant, its middle number, the kind as the last.
    char path[260];
    EventVoiceName last = MakeEventVoiceName(3, path, sizeof path);
    EventVoiceName answer = MakeEventVoiceName(7, path, sizeof path);
    EXPECT_EQ(answer.first, last.first);
    EXPECT_EQ(answer.second, 1);
    EXPECT_EQ(answer.third, 7);
    // A voice of kind 2 changes the remembered middle number to 0, so the answer that follows must
    // take 0 instead of the 1 left by kind 3.
    MakeEventVoiceName(2, path, sizeof path);
    answer = MakeEventVoiceName(12, path, sizeof path);
    EXPECT_EQ(answer.second, 0);
    char expect[64];
    std::snprintf(expect, sizeof expect, "VoiceS\\sa%d0012.wav", g_EventVoiceVariant);
    EXPECT_STREQ(path, expect);
    g_VoicePrefix = "";
}

// The voice is drawn even with voices off, so the variant tells after each run whether the silent
// voice came up. Only then does the opcode take a second; the other draws return without any time
// passing.
TEST_F(SoundOpcodeTest, EventVoiceWithVoicesOffPausesOnlyForTheSilentVoice) {
    g_VoiceOff = 1;
    plat::SeedRandom(7);
    GetRandomNumber(0);
    int silent = 0;
    // About ten silent draws can be expected in 70, and the fixed seed makes the sequence the same
    // in each run.
    for (int i = 0; i < 70; ++i) {
        uint32_t start = plat::GetTimeMs();
        Run("166 3\n");
        uint32_t waited = plat::GetTimeMs() - start;
        if (g_EventVoiceVariant == 0) {
            ++silent;
            EXPECT_GE(waited, 1000u);
            EXPECT_LE(waited, 1002u);
        } else {
            EXPECT_EQ(waited, 0u);
        }
    }
    EXPECT_GT(silent, 0);
    // Kinds 1 and 2 never pause; a click cuts the pause short.
    uint32_t start = plat::GetTimeMs();
    Run("166 1\n166 2\n");
    EXPECT_EQ(plat::GetTimeMs(), start);
    // Kind 9 takes over the last variant instead of drawing one, so it keeps the 0 set here and
    // still takes no time.
    g_EventVoiceVariant = 0;
    After(200, Click);
    start = plat::GetTimeMs();
    Run("166 9\n");
    EXPECT_EQ(g_EventVoiceVariant, 0);
    EXPECT_EQ(plat::GetTimeMs(), start);
    g_VoiceOff = 0;
}

TEST(SystemVoiceEvents, TheTableMapsEntriesToSchemeEventsAndTheRestOnlyCopies) {
    // Fifteen entries, numbered from 0. The order is not that of the events: entry 2 maps to 16
    // and entry 3 to 2. Numbers outside the table give -1, the sign that there is no event to
    // register.
    const int expect[] = {0, 1, 16, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 17};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(SystemVoiceEvent(i), expect[i]) << i;
    for (int i : {-7, -1, 15, 16, 100}) EXPECT_EQ(SystemVoiceEvent(i), -1) << i;
}

TEST_F(SoundOpcodeTest, SystemVoiceInstallCopiesTheVoiceRegistersItsEventAndWaitsForAClick) {
    UserFolders folders(m_dir.path());
    // The disc is the current directory here.
    std::strcpy(g_DiscDrive, ".");
    // Kept to be put back at the end, since the stem is a global that outlives the test.
    const char* stem = g_GameStem;
    g_GameStem = "GAME";
    g_VoicePrefix = "sv";
    ASSERT_EQ(mkdir("GAME", 0755), 0);
    ASSERT_EQ(mkdir("GAME/SYSVOICE", 0755), 0);
    std::string windows = m_dir.path() + "/data/yomite/windows";
    std::string registry = m_dir.path() + "/config/yomite/registry.txt";
    struct Case {
        // Entries count from 1 with six to a page, so page 2 entry 3 is voice 15, the last one
        // with an event, and page 2 entry 4 is voice 16, which is only copied.
        int page, entry;  // g and c
        // Registry keys expected to point to the copied file; one voice may serve two of them, as
        // for page 1 entry 6.
        std::vector<const char*> keys;
        const char* line;
    } const cases[] = {
        {0, 2, {"AppEvents\\Schemes\\Apps\\.Default\\SystemExit\\.current"}, "登録しました。"},
        {1,
         6,
         {"AppEvents\\Schemes\\Apps\\.Default\\RestoreUp\\.current",
          "AppEvents\\Schemes\\Apps\\.Default\\RestoreDown\\.current"},
         "登録しました。"},
        {2, 3, {"AppEvents\\Schemes\\Apps\\Explorer\\EmptyRecycleBin\\.current"}, "登録しました。"},
        {2, 4, {}, "ファイルをコピーしました。"},
    };
    g_GalleryPictureIndex = 3;
    // Names the script variable that holds the page, which is why the loop writes the page to
    // variable 20, while the entry goes to v6, the last operand.
    g_CgViewerVar = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::to_string(c.page * 6 + c.entry));
        char file[64];
        // The last two digits are the voice number across pages: page 1 entry 6 gives 12 and thus
        // sv30212.wav.
        std::snprintf(file, sizeof file, "sv302%02d.wav", c.entry + c.page * 6);
        test::WriteFile(std::string("GAME/SYSVOICE/") + file, std::string("voice ") + file);
        g_ScriptVars[20] = static_cast<uint16_t>(c.page);
        g_ScriptVars[6] = static_cast<uint16_t>(c.entry);
        // Removed before each case, so that the text compared below holds only the keys of this
        // one.
        std::remove(registry.c_str());
        // False, because the opcode has put up a message and the interpreter has to leave.
        EXPECT_FALSE(Run("163 1 v5 v6\n"));
        std::string target = windows + "/Media/" + file;
        EXPECT_EQ(test::ReadFile(target), std::string("voice ") + file);
        EXPECT_STREQ(g_MessageLines[0], plat::Sjis(c.line));
        std::string text = test::ReadFile(registry);
        if (c.keys.empty()) {
            EXPECT_EQ(text, "");
        } else {
            // The scheme is selected once, ahead of the sounds; each key then gets the
            // Windows-style path of the copy.
            std::string expect = "AppEvents\\Schemes = .current\n";
            for (const char* key : c.keys)
                expect += std::string(key) + " = " + windows + "\\Media\\" + file + "\n";
            EXPECT_EQ(text, expect);
        }
    }
    std::strcpy(g_DiscDrive, "E:");
    g_GameStem = stem;
    g_VoicePrefix = "";
}

// With the file missing, mode 0 must return at once and leave the effect number, switch and volume
// as they were, whether voices are on or off.
TEST_F(SoundOpcodeTest, SystemVoiceFromTheDiscDriveFindsNoFileAndPlaysNothing) {
    g_GameStem = "GAME";
    for (int voiceOff : {0, 1}) {
        g_VoiceOff = static_cast<uint8_t>(voiceOff);
        uint32_t start = plat::GetTimeMs();
        EXPECT_TRUE(Run("163 0 v1 v2\n"));
        EXPECT_EQ(plat::GetTimeMs(), start);
        EXPECT_EQ(g_SeNumber, 0);
        EXPECT_EQ(g_SeOff, 0);
        EXPECT_EQ(g_SeVolume, -200);
    }
    g_VoiceOff = 0;
}
