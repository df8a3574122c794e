// The sound manager over the real channels on the headless device: routing, the playing state, the fade
// engine read from the music buffer's volume under the virtual clock, ducking, the waits and the end
// messages.
#include "sound/sound_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/window.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"
#include "shell/utilities.h"
#include "test_support.h"
#include "tools/mkgame/game_files.h"
#include "tools/mkgame/sounds.h"

namespace {

// The sounds every test folder holds, made once: music 1 and 2 (Ogg Vorbis tones of a second), effect 1
// (a PCM tone of 0.3 s), and a voice archive of one entry (an Ogg tone of 0.4 s).
struct Sounds {
    // Each vector holds a whole file as bytes. The archive is the form in which the 0.4 s voice is
    // kept, since the voice channel plays an entry of an archive and not a file of its own.
    std::vector<uint8_t> music1, music2, effect, archive;
    // The place of the single entry inside the archive, as MakeVoiceArchive reports it. PlayVoice
    // is given this offset, not an entry number.
    uint32_t voiceOffset = 0;
};

// The function-local static encodes the tones on the first call and hands out the same bytes
// afterwards, so the tests do not pay for Vorbis encoding again. Encoder errors are not reported
// here; an empty music1 is caught by the assertion in SetUp.
const Sounds& TestSounds() {
    static const Sounds sounds = [] {
        Sounds s;
        std::string error;
        MakeOggVorbis(MakeTone(44100, 1, 440, 1.0), 0.3f, s.music1, &error);
        MakeOggVorbis(MakeTone(44100, 1, 660, 1.0), 0.3f, s.music2, &error);
        s.effect = MakePcmWav(MakeTone(44100, 1, 880, 0.3));
        std::vector<uint8_t> voice;
        MakeOggVorbis(MakeTone(44100, 1, 300, 0.4), 0.3f, voice, &error);
        std::vector<uint32_t> offsets;
        s.archive = MakeVoiceArchive({voice}, &offsets);
        s.voiceOffset = offsets.empty() ? 0 : offsets[0];
        return s;
    }();
    return sounds;
}

// A std::string can hold zero bytes, so binary data passes through the text writer unchanged.
// Relative paths land in the test's temporary folder, which is the current directory.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// What the window procedure of a test does: the end messages go to the engine's, timers to the test.
std::function<void(uintptr_t)> g_onTimer;

// End messages must reach the engine's own procedure, because it clears the playing numbers and
// joins the workers; without it the blocking waits would run to their limits. With no g_onTimer
// set, a timer message falls through to the default procedure.
plat::LRESULT TestProc(plat::HWND window, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (message == SOUND_END_MESSAGE || message == WAVEOUT_END_MESSAGE)
        return MainWindowProc(window, message, wParam, lParam);
    if (message == plat::WM_TIMER && g_onTimer) {
        g_onTimer(wParam);
        return 0;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// Puts the playing numbers, switches, queue and fade back to idle. It leaves the volume levels
// alone, so SetUp assigns those itself, and it clears g_DirectSoundStatus, so a test that calls it
// midway must set that to 1 again before playing through the channels.
void ResetSoundState() {
    g_BgmNumber = g_BgmLoops = g_SeNumber = g_SeLoops = g_BgmRequest = g_BgmRequestLoops = 0;
    g_VoicePlaying = 0;
    g_BgmDucked = 0;
    g_CdTrack = g_CdLoops = 0;
    // Mode 1 lets music play; in mode 2 PlayBgm only records the request.
    g_BgmMode = 1;
    g_SeOff = g_VoiceOff = 0;
    g_BgmDuckEnabled = 0;
    g_DirectSoundStatus = 0;
    g_WaveOutMode = g_WaveOutModeLock = 0;
    g_SeQueueCount = g_SeQueuePlayIndex = 0;
    g_QueuedBgm = g_QueuedBgmLoops = g_QueuedBgmFadeTime = 0;
    g_Busy = 0;
    g_SkipMode = g_SkipKeyState = g_FastForward = 0;
    std::memset(g_StringBuffer, 0, sizeof g_StringBuffer);
    std::memset(g_CharacterVoiceOff, 0, sizeof g_CharacterVoiceOff);
    std::memset(g_CharacterVoiceLevel, 0, sizeof g_CharacterVoiceLevel);
    for (WaveOutPlayer* player : {&g_VoiceWavePlayer, &g_MusicWavePlayer, &g_EffectWavePlayer})
        player->Close();
    ResetBgmFade();
}

// Gives each test its own folder with the sounds, a main window on the virtual clock and an opened
// sound device. The engine state is global, so whatever a test changes has to be put back in SetUp
// or TearDown.
class SoundManagerTest : public ::testing::Test {
  protected:
    // The order matters: the window and the files must exist before the sound objects are created,
    // and ResetSoundState must run before PlayStreamFile because it clears the status which that
    // call sets.
    void SetUp() override {
        plat::ResetAudioForTests();
        plat::ResetMessageQueue();
        plat::SetWindowProc(nullptr, nullptr);
        g_MainWindow = plat::CreateMainWindow("t", 0, 0, 800, 600);
        // The test procedure goes in only once the window exists, because it is registered for
        // that window's handle.
        plat::SetWindowProc(g_MainWindow, TestProc);
        std::string text, error;
        ASSERT_TRUE(BuildOptionFile({}, text, error)) << error;
        // The option file's name is built from this stem, which is why the text is written to "DT"
        // for the stem "T".
        g_OptionFileStem = "T";
        test::WriteFile("DT", text);
        ASSERT_EQ(ReadOptionFile(), 1);
        ASSERT_TRUE(WriteFormatTemplates(".", &error)) << error;
        mkdir("MUS", 0755);
        mkdir("SND", 0755);
        const Sounds& sounds = TestSounds();
        ASSERT_FALSE(sounds.music1.empty());
        WriteBytes("MUS/M001.ogg", sounds.music1);
        WriteBytes("MUS/M002.ogg", sounds.music2);
        WriteBytes("SND/W001.wav", sounds.effect);
        WriteBytes("SND/W002.wav", sounds.effect);
        WriteBytes("VOICES/v00.sud", sounds.archive);
        test::WriteFile("VOICE.LST", "VOICES\\v00.sud\r\n");
        // With an empty prefix the names are plain M001.ogg and W001.wav, matching the files
        // written above.
        g_SoundPrefix = "";
        ResetSoundState();
        // The levels most expectations build on. The full music level is (-600 + 3000) x 90 / 100
        // - 3000 = -840, and ducked to 40 % it is (-840 + 3000) x 40 / 100 - 3000 = -2136.
        g_BgmVolume = -600;
        g_SeVolume = 0;
        g_MasterVolume = 90;
        g_VoiceVolume = 100;
        g_BgmDuckPercent = 40;
        g_InstallFlags[4] = 1;
        // Called with no file, this opens the device and makes the voice channel but plays
        // nothing. The music channel stays null until the first PlayBgm that really plays, which
        // the test without a music channel relies on.
        PlayStreamFile(nullptr);
        ASSERT_EQ(g_DirectSoundStatus, 1);
        ASSERT_NE(g_SoundDevice, nullptr);
    }
    // The timer callback goes first because it may hold references to a finished test's locals.
    // The sound objects are released while the device and the window still exist, since their
    // workers have to be stopped and joined.
    void TearDown() override {
        g_onTimer = nullptr;
        ReleaseSoundObjects();
        ResetSoundState();
        plat::ResetAudioForTests();
        g_InstallFlags[4] = 0;
        plat::SetWindowProc(nullptr, nullptr);
        plat::DestroyMainWindow();
        g_MainWindow = nullptr;
        g_OptionFileStem = "";
    }
    static StreamChannel* Music() { return g_StreamChannels[0]; }
    // Levels run from 0 downwards, so 1 cannot be mistaken for a real volume and marks a missing
    // channel or buffer.
    static int MusicVolume() { return Music() && Music()->m_buffer ? Music()->m_buffer->GetVolume() : 1; }
    // The thread handle stays set until the worker has been joined, so this turns false only after
    // the stop is complete, not when the last sample has been mixed.
    static bool MusicPlays() { return Music() && Music()->m_thread; }
    // -840: ScaleVolume(-600, 90).
    static int Full() { return ScaleVolume(g_BgmVolume, g_MasterVolume); }
    // Every change of `read` while `pass` runs once a millisecond, as (time since the start, value), up
    // to `ms` or until `done`.
    static std::vector<std::pair<int, int>> Watch(int ms, const std::function<int()>& read,
                                                  const std::function<void()>& pass,
                                                  const std::function<bool()>& done = nullptr) {
        std::vector<std::pair<int, int>> changes;
        uint32_t start = plat::GetTimeMs();
        int last = read();
        // The end condition is tested before the sleep, so the change made by the pass that
        // fulfilled it is still recorded.
        for (int t = 0; t < ms && !(done && done()); ++t) {
            plat::SleepMs(1);
            pass();
            // Only the value left after a whole pass is seen. Two levels sent within one pass
            // therefore show up as the second one alone.
            int now = read();
            if (now != last) changes.emplace_back(static_cast<int>(plat::GetTimeMs() - start), now);
            last = now;
        }
        return changes;
    }
    // Timer 5 records every change of the music volume while a blocking call runs, from the call's start;
    // other timers go to `other`. The timer comes a millisecond after a change made at a deadline.
    std::vector<std::pair<int, int>> WatchDuring(const std::function<void()>& call,
                                                 const std::function<void(uintptr_t)>& other = nullptr) {
        // Works only for calls that dispatch messages while they wait, because the changes are
        // noticed in the timer handler on this same thread.
        std::vector<std::pair<int, int>> changes;
        uint32_t start = plat::GetTimeMs();
        int last = MusicVolume();
        auto note = [&] {
            int now = MusicVolume();
            if (now != last) changes.emplace_back(static_cast<int>(plat::GetTimeMs() - start), now);
            last = now;
        };
        g_onTimer = [&](uintptr_t id) {
            if (id == 5) {
                note();
            } else if (other) {
                other(id);
            }
        };
        plat::SetTimer(g_MainWindow, 5, 1);
        call();
        plat::KillTimer(g_MainWindow, 5);
        // A change made just before the call returned has had no timer message yet, so it is
        // picked up here.
        note();
        // The handler refers to locals of this function and must not outlive it.
        g_onTimer = nullptr;
        return changes;
    }
    // Times may differ by `slack` milliseconds, but values must match exactly. The size assertion
    // returns from this helper before the loop could index past the shorter list; it does not end
    // the calling test.
    static void ExpectChanges(const std::vector<std::pair<int, int>>& changes,
                              const std::vector<std::pair<int, int>>& expected, int slack) {
        ASSERT_EQ(changes.size(), expected.size());
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_NEAR(changes[i].first, expected[i].first, slack) << i;
            EXPECT_EQ(changes[i].second, expected[i].second) << i;
        }
    }
    test::TempDir m_dir;
};

TEST(SoundVolume, ScaleVolumeKeepsThePercentageOfTheRangeAboveTheFloor) {
    // The result is (level + 3000) x percent / 100 - 3000 in whole numbers. For -840 and 25 % that
    // is 2160 x 25 / 100 = 540, so -2460. A level below the floor is not clamped: -4000 at 33 %
    // gives -330 - 3000 = -3330.
    struct Case {
        int level, percent, result;
    } const cases[] = {
        {0, 100, 0},        {0, 50, -1500},    {0, 0, -3000},      {-3000, 80, -3000},
        {-1000, 80, -1400}, {-840, 25, -2460}, {-1, 33, -2011},  // 2999 x 33 / 100 = 989, truncated
        {-3001, 50, -3000},  // -1 x 50 / 100 truncates toward zero, not down
        {-4000, 33, -3330}, {-600, 90, -840},  {-1400, 50, -2200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleVolume(c.level, c.percent), c.result) << c.level << " " << c.percent;
}

TEST(SoundNames, FilesAndLoopPartsByNumber) {
    // These tests run without the fixture, so the global prefix has to be restored by hand for
    // whatever runs next.
    const char* saved = g_SoundPrefix;
    g_SoundPrefix = "YD";
    char path[260];
    FormatBgmPath(path, sizeof path, 7);
    EXPECT_STREQ(path, "MUS\\YDM007.ogg");
    FormatSoundEffectPath(path, sizeof path, 123);
    EXPECT_STREQ(path, "SND\\YDW123.wav");
    g_SoundPrefix = saved;
    // The numbers sit on both sides of the edges, such as 17 and 18 or 28 and 29. Zero, negative
    // and large numbers must answer 0 as well.
    struct Case {
        int number;
        uint8_t loopPart;
    } const cases[] = {{11, 1}, {17, 1}, {18, 0}, {20, 1}, {22, 0}, {28, 1},  {29, 0},
                       {10, 0}, {1, 0},  {0, 0},  {60, 0}, {61, 0}, {200, 0}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(BgmHasLoopPart(c.number), c.loopPart) << c.number;
}

TEST(SoundNames, SpeakerCodes) {
    // Codes 01 to 05 give the index one below the number, and unknown, short or empty ones fall
    // back to the last speaker, 4. "041" gives 3, so only the first two characters count.
    struct Case {
        const char* code;
        int speaker;
    } const cases[] = {{"01", 0}, {"02", 1}, {"03", 2}, {"04", 3}, {"05", 4},
                       {"00", 4}, {"10", 4}, {"0", 4},  {"", 4},   {"041", 3}};
    for (const Case& c : cases) EXPECT_EQ(FindVoiceSpeaker(c.code), c.speaker) << c.code;
}

TEST(SoundQueue, TakesFourEffectsAndIgnoresTheFifth) {
    const char* saved = g_SoundPrefix;
    g_SoundPrefix = "P";
    g_SeQueueCount = 0;
    // The second effect gets the count 255 and the others their own number, so the checks below
    // show that each count stays in the slot of its file.
    for (int n = 1; n <= 5; ++n) QueueSoundEffectFile(n, n == 2 ? 255 : n);
    EXPECT_EQ(g_SeQueueCount, 4);
    EXPECT_STREQ(g_SeQueue[0], "SND\\PW001.wav");
    EXPECT_STREQ(g_SeQueue[3], "SND\\PW004.wav");
    EXPECT_EQ(g_SeQueueLoops[1], 255);
    EXPECT_EQ(g_SeQueueLoops[3], 4);
    g_SeQueueCount = 0;
    g_SoundPrefix = saved;
}

TEST(SoundCd, TracksAreRecordedOnly) {
    PlayCdTrack(4, 2, 1);
    EXPECT_EQ(g_CdTrack, 4);
    EXPECT_EQ(g_CdLoops, 2);
    g_CdTrack = g_CdLoops = 0;
}

TEST_F(SoundManagerTest, AOneSecondFadeOutStepsDownEvery50MsThenSilencesAndTheNextPassStops) {
    PlayBgm(1, 255, 0);
    ASSERT_EQ(g_BgmNumber, 1);
    ASSERT_TRUE(MusicPlays());
    EXPECT_EQ(MusicVolume(), Full());
    // A fade step comes every 50 ms, so twenty steps make the one second. State -1 is a fade-out
    // that ends in a stop; it turns to -3 when silence is reached.
    StartBgmFade(-1, 20);
    int stateAtSilence = 0;
    auto changes = Watch(
        1100, MusicVolume,
        [&] {
            // The test takes the steps itself instead of leaving them to ServiceMusicFade, so that
            // the state between silence and the stop can be examined.
            StepBgmFade();
            if (g_BgmFadeState == -3) stateAtSilence = -3;
        },
        [] { return g_BgmFadeState == -3; });
    // Step k (at 50 k ms) sends (21 - k) x 5 %; the first, 100 %, changes nothing; the twentieth sends
    // 5 % and at once silence.
    std::vector<std::pair<int, int>> expected;
    // For k = 2 the share is 19 x 5 = 95 %, so 2160 x 95 / 100 - 3000 = -948; for k = 19 it is 10
    // %, so -2784.
    for (int k = 2; k <= 19; ++k) expected.emplace_back(50 * k, ScaleVolume(Full(), (21 - k) * 5));
    expected.emplace_back(1000, -10000);
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(stateAtSilence, -3);
    EXPECT_EQ(g_BgmNumber, 1) << "the worker never stops the music itself";
    EXPECT_EQ(g_BgmFadeTarget, -10000);
    EXPECT_EQ(g_BgmFadeNextTime, 0xFFFFFFFFu);
    // Stepping only lowers the volume and leaves state -3 behind. This call finds that state and
    // does the actual stop, which clears the number and joins the worker.
    ServiceMusicFade();
    EXPECT_EQ(g_BgmFadeState.load(), 0);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_EQ(g_BgmRequest, 0);
    EXPECT_FALSE(MusicPlays());
}

TEST_F(SoundManagerTest, AFadeOutThenTheQueuedMusicComesInOnTheWindowThread) {
    PlayBgm(1, 255, 0);
    g_QueuedBgm = 2;
    g_QueuedBgmLoops = 255;
    g_QueuedBgmFadeTime = 0;
    // State -5 is the fade-out with music queued behind it, and it ends in -7 where the plain one
    // ends in -3. Four steps take 200 ms, well inside the 300 ms watched.
    StartBgmFade(-5, 4);
    Watch(
        300, MusicVolume, [] { StepBgmFade(); }, [] { return g_BgmFadeState == -7; });
    EXPECT_EQ(g_BgmFadeState.load(), -7);
    EXPECT_EQ(g_BgmNumber, 1);
    // The queued music starts here and not in the stepping: the number was still 1 on the line
    // above. The queue entry is used up, so a later pass cannot start it again.
    ServiceMusicFade();
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmLoops, 255);
    EXPECT_EQ(g_QueuedBgm, 0);
    EXPECT_EQ(MusicVolume(), Full());
    EXPECT_EQ(g_BgmFadeState.load(), 0);
}

TEST_F(SoundManagerTest, FadeInsReachTheFullLevelAtOnceOrInQuarters) {
    // Time 2: four steps; 0 % (the level it starts at), 25 %, 50 %, then 75 % and at once the full level.
    PlayBgmWithFadeIn(1, 255, 0, 2);
    ASSERT_EQ(g_BgmNumber, 1);
    // The fade-in starts at the floor, which scaling by the master volume leaves at -3000.
    EXPECT_EQ(MusicVolume(), -3000);
    EXPECT_EQ(g_BgmFadeState.load(), -2);
    EXPECT_EQ(g_BgmVolume, -600) << "the music level is put back";
    // Here ServiceMusicFade takes the steps too, so a fade-in needs no separate call to
    // StepBgmFade.
    auto changes = Watch(400, MusicVolume, [] { ServiceMusicFade(); });
    std::vector<std::pair<int, int>> expected = {
        {100, ScaleVolume(Full(), 25)}, {150, ScaleVolume(Full(), 50)}, {200, Full()}};
    // Nothing is listed at 50 ms because 0 % equals the starting level. The 25 % step gives -2460
    // and the 50 % step -1920; the 75 % level is overwritten by -840 in the same pass and never
    // seen.
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(g_BgmFadeState.load(), 0);
    // Times 0 and 1 (and below 0): the full level before the call returns; other music is replaced.
    for (int time : {0, 1, -5}) {
        SCOPED_TRACE(time);
        // The number must differ from the one playing, since asking for the same music again would
        // only change its count.
        int other = g_BgmNumber == 1 ? 2 : 1;
        PlayBgmWithFadeIn(other, 255, 0, time);
        EXPECT_EQ(g_BgmNumber, other);
        EXPECT_EQ(MusicVolume(), Full());
        EXPECT_EQ(g_BgmFadeState.load(), 0);
        // A fade has two steps for each unit of time, so time 1 gives 2 steps. Zero and negative
        // times give none.
        EXPECT_EQ(g_BgmFadeSteps, time > 0 ? time * 2 : 0);
    }
}

TEST_F(SoundManagerTest, AFadeWithoutAMusicChannelStillEnds) {
    ASSERT_EQ(Music(), nullptr);
    // Set by hand to pretend that music is playing; no channel exists that could ever send an end
    // message.
    g_BgmNumber = g_BgmRequest = 3;
    StartBgmFade(-1, 4);
    // The recorded changes are ignored here; Watch serves only to run the steps under the clock.
    Watch(
        300, [] { return static_cast<int>(g_BgmFadeState); }, [] { StepBgmFade(); });
    EXPECT_EQ(g_BgmFadeState.load(), -3);
    // The stop must clear the number even though there is no worker to stop and no end message to
    // come.
    ServiceMusicFade();
    EXPECT_EQ(g_BgmFadeState.load(), 0);
    EXPECT_EQ(g_BgmNumber, 0);
    // A fade-in on no channel goes idle too.
    StartBgmFade(-2, 4);
    Watch(
        300, [] { return static_cast<int>(g_BgmFadeState); }, [] { StepBgmFade(); });
    EXPECT_EQ(g_BgmFadeState.load(), 0);
}

TEST_F(SoundManagerTest, MusicStartedDuringAVoiceIsDuckedWhenTheSettingsSaySo) {
    struct Case {
        const char* what;
        uint8_t enabled;
        int percent;
        uint8_t voice;
        int ducked;
    } const cases[] = {
        {"ducked to 40 %", 1, 40, 1, 1},
        {"no voice", 1, 40, 0, 0},
        {"ducking off", 0, 40, 1, 0},
        {"100 % keeps the level", 1, 100, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_BgmDuckEnabled = c.enabled;
        g_BgmDuckPercent = c.percent;
        g_VoicePlaying = c.voice;
        g_BgmDucked = 0;
        // Stopping first makes the next call a real start. Otherwise music 1 would still be
        // playing from the previous case, only its count would change, and the ducking decision
        // would not be made again.
        PlayBgm(0, 0, 0);
        PlayBgm(1, 255, 0);
        EXPECT_EQ(g_BgmDucked, c.ducked);
        // ScaleVolume(-840, 40) = -2136.
        EXPECT_EQ(MusicVolume(), c.ducked ? -2136 : Full());
        // The ducked level is computed from the settings alone, whether or not ducking is switched
        // on or a voice is playing.
        EXPECT_EQ(DuckedBgmLevel(), ScaleVolume(Full(), c.percent));
    }
    g_VoicePlaying = 0;
}

TEST_F(SoundManagerTest, TheDuckedMusicRisesInThreeStepsUnlessAVoiceDucksItAgain) {
    g_BgmDuckEnabled = 1;
    g_BgmDuckPercent = 40;
    PlayBgm(1, 255, 0);
    // With these settings d is -2136, f is -840 and the gap 1296, so the first two steps are -2136
    // + 129 = -2007 and -2136 + 259 = -1877.
    const int d = DuckedBgmLevel(), f = Full(), gap = f - d;
    for (bool duckedAgain : {false, true}) {
        SCOPED_TRACE(duckedAgain);
        SetBgmChannelVolume(d);
        g_BgmDucked = 1;
        // 120 ms falls between the second step at 100 ms and the last at 150 ms, so the new
        // ducking arrives while the music is still rising.
        if (duckedAgain) plat::SetTimer(g_MainWindow, 6, 120);
        auto changes = WatchDuring([] { EXPECT_EQ(RestoreDuckedBgm(), 1); },
                                   [](uintptr_t id) {
                                       if (id != 6) return;
                                       plat::KillTimer(g_MainWindow, 6);
                                       // Stands for a voice that starts during the rise. Setting
                                       // the flag makes a difference only because RestoreDuckedBgm
                                       // has already cleared it, and at its end it looks at the
                                       // flag to choose between the full and the ducked level.
                                       g_BgmDucked = 1;
                                   });
        // 10 % and 20 % of the gap at 50 and 100 ms; 30 % and the end level both at 150 ms.
        ExpectChanges(changes, {{50, d + gap / 10}, {100, d + gap * 2 / 10}, {150, duckedAgain ? d : f}}, 1);
        EXPECT_EQ(MusicVolume(), duckedAgain ? d : f);
    }
    g_BgmDucked = 0;
    // With nothing ducked the call reports 0 and leaves the volume alone.
    EXPECT_EQ(RestoreDuckedBgm(), 0);
}

TEST_F(SoundManagerTest, PlayingTheMusicThatPlaysOnlyChangesItsCount) {
    PlayBgm(1, 255, 0);
    ASSERT_TRUE(MusicPlays());
    // Each start creates a new worker, so an unchanged thread id proves that the music went on
    // without a restart.
    uint32_t worker = Music()->m_threadId;
    plat::SleepMs(300);
    PlayBgm(1, 3, 0);
    EXPECT_EQ(Music()->m_playCount, 3);
    EXPECT_EQ(Music()->m_threadId, worker) << "the music did not restart";
    EXPECT_EQ(g_BgmNumber, 1);
    // Other music replaces it: the first is stopped and its end message cleared the numbers first.
    PlayBgm(2, 255, 0);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_EQ(g_BgmRequest, 2);
    EXPECT_NE(Music()->m_threadId, worker);
}

TEST_F(SoundManagerTest, AStopAsksTheChannelOnceAndASecondCallerOnlyWaits) {
    PlayBgm(1, 255, 0);
    ASSERT_TRUE(MusicPlays());
    // The first caller asks: the channel stops and its end message clears the numbers.
    uint32_t start = plat::GetTimeMs();
    PlayBgm(0, 0, 0);
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_LT(plat::GetTimeMs() - start, 500u);
    // A caller that finds the request already taken does not stop the channel; it waits for the end
    // message, which comes here 100 ms later.
    PlayBgm(1, 255, 0);
    // Imitates a first caller that has already taken the request: the number still says 1, but
    // nobody is left to ask the channel to stop.
    g_BgmRequest = 0;
    bool playedDuringTheWait = false;
    g_onTimer = [&](uintptr_t id) {
        plat::KillTimer(g_MainWindow, id);
        if (id == 7) playedDuringTheWait = MusicPlays();
        if (id == 8) plat::PostMessage(g_MainWindow, SOUND_END_MESSAGE, SOUND_END_TAG, 0);
    };
    // Timer 7 looks shortly before the end message is posted by timer 8, which shows that the
    // waiting call itself did not stop the channel.
    plat::SetTimer(g_MainWindow, 7, 80);
    plat::SetTimer(g_MainWindow, 8, 100);
    start = plat::GetTimeMs();
    PlayBgm(0, 0, 0);
    uint32_t waited = plat::GetTimeMs() - start;
    EXPECT_TRUE(playedDuringTheWait);
    EXPECT_GE(waited, 100u);
    // The upper bound shows that the wait ended with the message and did not run on long after it.
    EXPECT_LT(waited, 400u);
    EXPECT_EQ(g_BgmNumber, 0);
    EXPECT_FALSE(MusicPlays()) << "the end message's handler stopped it";
}

TEST_F(SoundManagerTest, FastForwardingRemembersEndlessMusicAndDropsTheRest) {
    // An endless effect plays when the skipping starts.
    PlaySoundEffect(1, 255, 0);
    ASSERT_EQ(g_SeNumber, 1);
    ASSERT_TRUE(g_StreamChannels[1] && g_StreamChannels[1]->m_thread);
    // Both flags are needed for the dropping; the end of the test clears g_Busy alone and music
    // plays again.
    g_Busy = 1;
    g_SkipMode = 1;
    struct Case {
        const char* what;
        bool music;
        int count;
        int number, request, requestLoops;
    } const cases[] = {
        {"endless music is remembered", true, 255, 0, 2, 255},
        {"music with a count is dropped", true, 1, 0, 0, 0},
        {"an endless effect is dropped", false, 255, 0, 0, 0},
        {"an effect with a count is dropped", false, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The remembered request of one case would otherwise still be there in the next and hide
        // whether that case recorded anything.
        g_BgmRequest = g_BgmRequestLoops = 0;
        if (c.music) {
            PlayBgm(2, c.count, 0);
            EXPECT_EQ(g_BgmNumber, c.number);
            // Endless music leaves the number at 0 but the request at 2, so it is known what
            // should be playing although nothing sounds.
            EXPECT_EQ(g_BgmRequest, c.request);
            EXPECT_EQ(g_BgmRequestLoops, c.requestLoops);
            EXPECT_FALSE(MusicPlays());
        } else {
            PlaySoundEffect(2, c.count, 0);
            EXPECT_EQ(g_SeNumber, c.number);
            EXPECT_FALSE(g_StreamChannels[1]->m_thread) << "the playing effect was stopped";
        }
    }
    // Skipping without the interpreter busy plays as usual.
    g_Busy = 0;
    PlayBgm(2, 255, 0);
    EXPECT_EQ(g_BgmNumber, 2);
    EXPECT_TRUE(MusicPlays());
}

TEST_F(SoundManagerTest, MusicOffOnlyRecordsTheRequest) {
    g_BgmMode = 2;
    // Before any channel exists, and with the channel made.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PlayBgm(11, 3, 1);
        EXPECT_EQ(g_BgmNumber, 11);
        EXPECT_EQ(g_BgmLoops, 3);
        EXPECT_EQ(g_BgmRequest, 11);
        EXPECT_EQ(g_BgmRequestLoops, 3);
        EXPECT_EQ(g_BgmLoopPart, 1);
        EXPECT_FALSE(MusicPlays());
        PlayBgm(10, 255, 0);
        // Music 11 has a loop part and 10 has none, so the second request must clear what the
        // first one set.
        EXPECT_EQ(g_BgmLoopPart, 0);
        EXPECT_EQ(g_BgmNumber, 10);
        // The stop clears the numbers without waiting.
        uint32_t start = plat::GetTimeMs();
        PlayBgm(0, 0, 0);
        EXPECT_EQ(g_BgmNumber, 0);
        EXPECT_EQ(g_BgmRequest, 0);
        // No worker runs, so no end message will ever come; a stop that waited for one would use
        // up the whole limit.
        EXPECT_LT(plat::GetTimeMs() - start, 50u);
        // Playing and stopping real music once creates the channel, so that the second round
        // repeats the same checks with a channel present.
        g_BgmMode = 1;
        PlayBgm(1, 255, 0);
        ASSERT_TRUE(MusicPlays());
        PlayBgm(0, 0, 0);
        g_BgmMode = 2;
    }
    g_BgmMode = 1;
}

TEST_F(SoundManagerTest, EffectsPlayAndTheWaitingFormReturnsAfterTheEndMessage) {
    uint32_t start = plat::GetTimeMs();
    // The last argument 1 makes the call block until the end message has been handled, which is
    // why the number is already 0 and the worker joined when it returns.
    PlaySoundEffect(1, 1, 1);
    uint32_t waited = plat::GetTimeMs() - start;
    EXPECT_GE(waited, 300u) << "the effect is 0.3 s long";
    EXPECT_LT(waited, 800u);
    EXPECT_EQ(g_SeNumber, 0);
    EXPECT_FALSE(g_StreamChannels[1]->m_thread) << "the end message's handler joined the worker";
    // Effects off: nothing plays, only an endless request is recorded.
    g_SeOff = 1;
    PlaySoundEffect(1, 255, 0);
    EXPECT_EQ(g_SeNumber, 1);
    EXPECT_EQ(g_SeLoops, 255);
    EXPECT_FALSE(g_StreamChannels[1]->m_thread);
    // A request with a count does not merely go unrecorded: it also clears the endless one left by
    // the call before.
    PlaySoundEffect(1, 2, 0);
    EXPECT_EQ(g_SeNumber, 0);
    g_SeOff = 0;
    // A missing file records nothing.
    PlaySoundEffect(9, 1, 0);
    EXPECT_EQ(g_SeNumber, 0);
}

TEST_F(SoundManagerTest, TheWaitsGiveUpAtTheirLimits) {
    // `arm` raises a playing flag with nothing behind it, so no end message can arrive and only
    // the limit can end the wait. `flag` then shows that giving up also clears the state, so that
    // later calls do not wait again.
    struct Case {
        const char* what;
        std::function<void()> arm;
        std::function<void()> wait;
        std::function<int()> flag;
        uint32_t limit;
    } const cases[] = {
        {"voice", [] { g_VoicePlaying = 1; }, [] { EXPECT_NE(WaitVoiceEnd(), 0); },
         [] { return static_cast<int>(g_VoicePlaying); }, 800},
        {"effect", [] { g_SeNumber = 4; }, [] { WaitSoundEffectEnd(); }, [] { return g_SeNumber; }, 400},
        {"music", [] { g_BgmNumber = g_BgmRequest = 5; }, [] { WaitBgmStopped(); },
         [] { return g_BgmNumber + g_BgmRequest; }, BGM_STOP_WAIT_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        uint32_t start = plat::GetTimeMs();
        c.wait();
        uint32_t waited = plat::GetTimeMs() - start;
        EXPECT_GE(waited, c.limit);
        EXPECT_LT(waited, c.limit + 15);
        EXPECT_EQ(c.flag(), 0);
    }
    // An end that comes ends the wait; switched off, a wait does not wait.
    g_VoicePlaying = 1;
    // The message is already in the queue before the wait begins, so the wait has to dispatch
    // messages itself to see it. WaitVoiceEnd answers 0 for such an end and nonzero when it gave
    // up.
    plat::PostMessage(g_MainWindow, SOUND_END_MESSAGE, SOUND_END_TAG, 2);
    uint32_t start = plat::GetTimeMs();
    EXPECT_EQ(WaitVoiceEnd(), 0);
    EXPECT_LT(plat::GetTimeMs() - start, 20u);
    g_VoiceOff = 2;
    g_VoicePlaying = 1;
    // With voices off the value of the switch is returned at once and the flag stays as it was.
    EXPECT_EQ(WaitVoiceEnd(), 2);
    EXPECT_EQ(g_VoicePlaying, 1);
    g_VoicePlaying = 0;
    g_SeOff = 1;
    g_SeNumber = 4;
    g_BgmMode = 2;
    g_BgmNumber = 5;
    start = plat::GetTimeMs();
    WaitSoundEffectEnd();
    WaitBgmStopped();
    // The clock is virtual and moves only when someone waits, so exact equality is a valid check
    // here.
    EXPECT_EQ(plat::GetTimeMs(), start);
    EXPECT_EQ(g_SeNumber, 4);
    EXPECT_EQ(g_BgmNumber, 5);
}

TEST_F(SoundManagerTest, TheEndMessagesClearThePlayingState) {
    struct Case {
        const char* what;
        uint32_t message;
        plat::WPARAM tag;
        plat::LPARAM lParam;
        int bgm, bgmRequest, se, voice;  // after, from 1 everywhere
    } const cases[] = {
        {"music", SOUND_END_MESSAGE, SOUND_END_TAG, 0, 0, 0, 1, 1},
        {"effects", SOUND_END_MESSAGE, SOUND_END_TAG, 1, 1, 1, 0, 1},
        {"voice", SOUND_END_MESSAGE, SOUND_END_TAG, 2, 1, 1, 1, 0},
        {"another tag", SOUND_END_MESSAGE, 0x1234, 0, 1, 1, 1, 1},
        {"another channel", SOUND_END_MESSAGE, SOUND_END_TAG, 3, 1, 1, 1, 1},
        {"waveOut voice", WAVEOUT_END_MESSAGE, WAVEOUT_END_TAG, 0, 1, 1, 1, 0},
        {"waveOut music", WAVEOUT_END_MESSAGE, WAVEOUT_END_TAG, 1, 0, 0, 1, 1},
        {"waveOut effects, any tag", WAVEOUT_END_MESSAGE, 0, 2, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything starts at 1, so a case shows both what its message clears and that it leaves
        // the other sounds alone.
        g_BgmNumber = g_BgmLoops = g_BgmRequest = g_BgmRequestLoops = g_SeNumber = g_SeLoops = 1;
        g_VoicePlaying = 1;
        // Called directly and not through the queue, so the result can be read at once. The first
        // kind of end message counts only with its own tag, while the waveOut effects case clears
        // its number with tag 0.
        MainWindowProc(g_MainWindow, c.message, c.tag, c.lParam);
        EXPECT_EQ(g_BgmNumber, c.bgm);
        EXPECT_EQ(g_BgmRequest, c.bgmRequest);
        EXPECT_EQ(g_SeNumber, c.se);
        EXPECT_EQ(g_VoicePlaying, c.voice);
        if (c.message == SOUND_END_MESSAGE && c.lParam == 0 && c.tag == SOUND_END_TAG) {
            EXPECT_EQ(g_BgmLoops, 0);
            EXPECT_EQ(g_BgmRequestLoops, 0);
        }
        if (c.message == SOUND_END_MESSAGE && c.lParam == 1 && c.tag == SOUND_END_TAG) {
            EXPECT_EQ(g_SeLoops, 0);
        }
    }
    ResetSoundState();
    // ResetSoundState has just cleared the status, and the music below has to go through a
    // channel.
    g_DirectSoundStatus = 1;
    // A playing channel is stopped by its end message and its worker joined.
    PlayBgm(1, 255, 0);
    ASSERT_TRUE(MusicPlays());
    // Sent while the endless music is still playing, so the handler has to stop the worker before
    // it can join it.
    MainWindowProc(g_MainWindow, SOUND_END_MESSAGE, SOUND_END_TAG, 0);
    EXPECT_FALSE(MusicPlays());
    EXPECT_EQ(g_BgmNumber, 0);
}

TEST_F(SoundManagerTest, PlayVoiceFindsTheSpeakerAndPlaysUnlessSilencedOrSkipped) {
    ASSERT_NE(g_VoiceChannel, nullptr);
    ASSERT_NE(g_VoiceChannel->m_buffer, nullptr);
    const int32_t entry = static_cast<int32_t>(TestSounds().voiceOffset);
    // Speaker 1 belongs to code "02" and speaker 4 is the fallback. Their levels differ, so the
    // resulting volume tells which speaker was chosen.
    g_CharacterVoiceLevel[1] = -500;
    g_CharacterVoiceLevel[4] = -1000;
    g_MasterVolume = 80;
    g_VoiceVolume = 50;
    struct Case {
        const char* what;
        const char* text;  // the shared string buffer; the code at positions 3 and 4
        bool valid;        // a real entry, or -1
        int skipMode;
        uint8_t speakerOff;
        bool played;
        int volume;
        uint8_t voiceOffAfter;
    } const cases[] = {
        // (-500 + 3000) x 80 / 100 - 3000 = -1000, then (-1000 + 3000) x 50 / 100 - 3000 = -2000.
        {"speaker 02", "Vxx02", true, 0, 0, true, -2000, 0},
        // No code matches: the fifth speaker's level, -1000 -> -1400 -> -2200.
        {"no known code", "Vxx77", true, 0, 0, true, -2200, 0},
        {"offset -1", "Vxx02", false, 0, 0, false, 0, 0},
        {"skipping", "Vxx02", true, 1, 0, false, 0, 0},
        {"the speaker's voices off", "Vxx02", true, 0, 3, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::snprintf(g_StringBuffer, sizeof g_StringBuffer, "%s", c.text);
        int speaker = FindVoiceSpeaker(c.text + 3);
        g_CharacterVoiceOff[speaker] = c.speakerOff;
        g_SkipMode = c.skipMode;
        // Starts from a value that no case expects afterwards. PlayVoice must copy the speaker's
        // own switch over it, even when the voice is then skipped or has offset -1.
        g_VoiceOff = 1;
        PlayVoice(0, c.valid ? entry : -1);
        EXPECT_EQ(g_VoiceOff, c.voiceOffAfter);
        EXPECT_EQ(g_VoicePlaying, c.played ? 1 : 0);
        EXPECT_EQ(g_VoiceChannel->m_thread != nullptr, c.played);
        if (c.played) {
            EXPECT_EQ(g_VoiceChannel->m_buffer->GetVolume(), c.volume);
        }
        // Must be harmless when nothing was played, and otherwise stops and joins the worker so
        // that the next case starts idle.
        StopVoice();
        EXPECT_EQ(g_VoicePlaying, 0);
        EXPECT_FALSE(g_VoiceChannel->m_thread);
        g_CharacterVoiceOff[speaker] = 0;
        g_SkipMode = 0;
    }
    // A voice that ends by itself clears the flag through its end message.
    std::snprintf(g_StringBuffer, sizeof g_StringBuffer, "Vxx01");
    PlayVoice(0, entry);
    ASSERT_EQ(g_VoicePlaying, 1);
    uint32_t start = plat::GetTimeMs();
    // The tone lasts 0.4 s, below the 800 ms at which WaitVoiceEnd gives up, so the 0 means that
    // the voice really ended by itself.
    EXPECT_EQ(WaitVoiceEnd(), 0);
    uint32_t waited = plat::GetTimeMs() - start;
    EXPECT_GE(waited, 350u);
    EXPECT_LT(waited, 700u);
}

TEST_F(SoundManagerTest, ReleasingTheSoundObjectsJoinsOnlyWorkersThatRun) {
    // Nothing playing: the channels go at once.
    PlayBgm(1, 1, 0);
    PlayBgm(0, 0, 0);
    ASSERT_NE(Music(), nullptr);
    uint32_t start = plat::GetTimeMs();
    ReleaseSoundObjects();
    // A release that waited for an end message or a worker here would exceed these few
    // milliseconds.
    EXPECT_LT(plat::GetTimeMs() - start, 10u);
    EXPECT_EQ(Music(), nullptr);
    EXPECT_EQ(g_VoiceChannel, nullptr);
    EXPECT_EQ(g_SoundDevice, nullptr);
    // Music and an effect playing: both are stopped and joined.
    PlayStreamFile(nullptr);
    PlayBgm(1, 255, 0);
    PlaySoundEffect(1, 255, 0);
    ASSERT_TRUE(MusicPlays());
    // Both sounds are endless, so their workers would not finish alone; the release has to stop
    // them before it can join them and free the channels.
    ReleaseSoundObjects();
    EXPECT_EQ(g_StreamChannels[0], nullptr);
    EXPECT_EQ(g_StreamChannels[1], nullptr);
}

}  // namespace
