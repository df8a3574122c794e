/*
 * Plays a packed frame animation as the background, scrolls the background to its place, and runs
 * the credits with text, pictures, voice cues and music. Each of the three paces and draws its own
 * frames and sets g_EffectState back to 0 when it ends. Picture data takes one path:
 * ReadPictureRecord puts a record in the renderer's packed buffer, UnpackRecord expands it into
 * the decode buffer, and a background layer is loaded from there. The buffers are shared, so a
 * record must be unpacked and loaded before the next one is used.
 */
#include "render/animations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "message/text_layer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/message.h"
#include "render/bytes.h"
#include "shell/decompressor.h"
#include "render/image_cutting.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/message_opcodes.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"

void (*g_CreditCueVoicePlayer)(int voice, int32_t argument) = PlayVoice;

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
constexpr size_t RECORD_TRAILER = 20;

// A read that gives fewer bytes than asked counts as a failure. A count beyond 32 bits is refused
// first, since the cast for File::Read would cut it down.
bool ReadExactly(plat::File& file, void* buffer, size_t count) {
    uint32_t got = 0;
    return count <= 0xFFFFFFFFu && file.Read(buffer, static_cast<uint32_t>(count), &got) && got == count;
}

// One picture record of an animation or slideshow file: a lead byte, the packed length, the packed data,
// then x, y, kind, extra and the size word. The data goes to the renderer's packed buffer; false when the
// record is cut short or larger than the buffer.
bool ReadPictureRecord(SceneRenderer* r, plat::File& file, size_t* length, uint32_t* sizeWord) {
    // The first byte is read but not used; the packed length is the 32-bit value in bytes 1 to 4.
    uint8_t lead[5];
    if (!ReadExactly(file, lead, sizeof lead)) return false;
    *length = ReadU32(lead + 1);
    // The length comes from the file, so it is checked before the read. The limit leaves 20 bytes
    // free behind the data, because the trailer goes into the same buffer.
    if (*length > IMAGE_BUFFER_SIZE - RECORD_TRAILER || !ReadExactly(file, r->m_packedBuffer.get(), *length))
        return false;
    uint8_t* trailer = r->m_packedBuffer.get() + *length;
    if (!ReadExactly(file, trailer, RECORD_TRAILER)) return false;
    *sizeWord = ReadU32(trailer + 16);
    return true;
}

// Unpacks the record read last into the decode buffer.
void UnpackRecord(SceneRenderer* r, size_t length, uint32_t sizeWord) {
    Decompressor decompressor(r->m_packedBuffer.get(), length, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE,
                              static_cast<int32_t>(sizeWord));
    decompressor.Decode();
    ForgetLastComposedImage();  // the decode buffer no longer holds a composed picture
}

// Tests the sign of the difference instead of now >= time, because a 32-bit millisecond count
// wraps to 0 after about 49.7 days and a deadline may lie just past the wrap.
bool Reached(uint32_t now, uint32_t time) {
    return plat::TimeDiff(now, time) >= 0;
}

// A time in whole seconds after t0; the script's values are bounded to a day.
uint32_t SecondsAfter(uint32_t t0, int32_t seconds) {
    // A negative value gives t0 itself and 3 gives t0 + 3000; the largest, 86400, makes
    // 86,400,000, which fits in 32 bits.
    return t0 + 1000u * static_cast<uint32_t>(std::clamp<int32_t>(seconds, 0, 86400));
}

// The scroll's frame: the front background at (x, y), the characters and a kept message window.
void DrawScrollFrame(SceneRenderer* r, int x, int y, const int* slots, int count) {
    // A negative result means that no frame was begun, so EndFrame must not follow.
    if (r->BeginFrame() < 0) return;
    r->DrawBackgroundAt(x, y);
    for (int i = 0; i < count; ++i) r->FrontCharacter(slots[i])->DrawWithColour(g_Device, OPAQUE_WHITE);
    r->DrawKeptMessageWindow();
    r->EndFrame();
}

}  // namespace

// Makes one pass per frame shown: drop a record if late, read and unpack the next, load it into
// the front background, draw it and wait out its time. Only the background is drawn, so characters
// and text are out of sight meanwhile.
void PlayIafAnimation(const char* name, int frames, int frameMs, int cutKind) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !name) return;
    g_EffectState = 1;
    BgmRamp ramp;
    ramp.Start();
    int n = std::clamp(frames, 0, MAX_ANIMATION_FRAMES);
    uint32_t period = static_cast<uint32_t>(std::max(frameMs, 0));
    // WaitForDeadline with 0 sets a deadline and with 1 waits for it, so the first frame's time
    // already runs while the file is opened.
    WaitForDeadline(0, static_cast<int>(period));
    char path[300];
    std::snprintf(path, sizeof path, "%s.IAF", name);
    plat::File file;
    if (!file.Open(path, plat::File::kRead, plat::File::kOpenExisting)) {
        g_EffectState = 0;
        return;
    }
    // The first frame is due once its file is open.
    uint32_t due = plat::GetTimeMs();
    size_t length = 0;
    uint32_t sizeWord = 0;
    Layer* background = r->FrontBackground();
    for (int i = 0; i < n; ++i) {
        ramp.Step(i, n);
        // Records simply follow one another, so a frame is dropped by reading its record and
        // letting the next read overwrite it. With n = 5 and lateness at i = 2, record 2 is
        // dropped, i becomes 3, due moves on by one period and record 3 is shown under the number
        // 003.
        if (plat::TimeDiff(plat::GetTimeMs(), due) > 0) {
            // Late: this frame is dropped and the next one shown in its place.
            if (!ReadPictureRecord(r, file, &length, &sizeWord)) break;
            ++i;
            due += period;
            if (i >= n) break;
        }
        if (!ReadPictureRecord(r, file, &length, &sizeWord)) break;  // a short file ends the animation
        UnpackRecord(r, length, sizeWord);
        char frameName[320];
        std::snprintf(frameName, sizeof frameName, "%s%03d", name, i);
        background->LoadNamedBmp(g_Device, frameName, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        background->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
        if (r->BeginFrame() >= 0) {
            background->DrawWithColour(g_Device, OPAQUE_WHITE);
            r->EndFrame();
        }
        // The wait comes after the drawing, so the frame is already presented when a cut or state
        // 2 ends the loop.
        if (WaitForDeadline(1, cutKind) == 1 || g_EffectState == 2) break;
        WaitForDeadline(0, static_cast<int>(period));
        due += period;
    }
    file.Close();
    g_EffectState = 0;
}

// Interpolates from the layer's own position to the target and finishes with a frame exactly on
// it. With startY -600, targetY 0 and amount 10 there are 20 steps: step 5 draws y = -600 + 150 =
// -450 and the last, step 19, draws y = -30.
void ScrollBackground(int amount) {
    StartEffectState();
    SceneRenderer* r = g_SceneRenderer;
    if (!r) {
        g_EffectState = 0;
        return;
    }
    Layer* background = r->FrontBackground();
    const int startX = background->m_header.x, startY = background->m_header.y;
    const int targetX = g_BackgroundRect.x, targetY = g_BackgroundRect.y;
    // With nothing to move, no frame is drawn and the music ramp is not started.
    if (startX == targetX && startY == targetY) {
        g_EffectState = 0;
        return;
    }
    BgmRamp ramp;
    ramp.Start();
    int slots[3];
    int count = CollectFrontCharacters(slots);
    // An amount of 0 or less gives no steps, and the background goes straight to the target. The
    // upper bound keeps the doubling within an int.
    const int steps = std::clamp(amount, 0, 1 << 20) * 2;
    for (int i = 0; i < steps; ++i) {
        if (IsTransitionSkipped() || g_EffectState == 12) break;
        ramp.Step(i, steps);
        WaitForDeadline(0, g_TransitionTime / 2);
        // The product is formed in 64 bits: a distance of 2000 times an i near 2^21 is about 4.2
        // billion, more than an int holds.
        int x = startX - static_cast<int>(static_cast<int64_t>(startX - targetX) * i / steps);
        int y = startY - static_cast<int>(static_cast<int64_t>(startY - targetY) * i / steps);
        DrawScrollFrame(r, x, y, slots, count);
        // A click ends the wait; the skip test of the next step then ends the scroll.
        WaitForDeadline(1, 1);
    }
    // Drawn after a full run and after a skip alike, since the last step stops short of the
    // target.
    DrawScrollFrame(r, targetX, targetY, slots, count);
    FinishBgmFade();
    g_EffectState = 0;
}

namespace {

constexpr int PANEL_COUNT = 3;
constexpr int PANEL_LINES = 15;
constexpr int LINE_HEIGHT = 20;
// Two pixels more than the pitch of 15 x 20 = 300, so neighbouring panels overlap by two rows of
// pixels.
constexpr int PANEL_HEIGHT = 302;
constexpr int PANEL_PITCH = PANEL_LINES * LINE_HEIGHT;
constexpr int LINE_X = 28;
constexpr int FIRST_ROLLING_LINE = 30;
constexpr int FADE_STEPS = 16;

// Hold spans both the wait for the picture's end time and the fade-out after it. Load, Unpack and
// Texture prepare the next picture in separate passes of the loop, so the text can scroll between
// them.
enum class SlidePhase { FadeIn, Hold, Load, Unpack, Texture, Over };

// The state of one credits roll.
struct CreditsRoll {
    SceneRenderer* r = nullptr;
    // Owned here. There is no destructor, so each way out of RunCreditsRoll after the panels are
    // made has to call Release.
    TextLayer* panels[PANEL_COUNT] = {};
    const char* const* lines = nullptr;
    int lineCount = 0;

    // An index outside the list or a null entry gives an empty line, so the panels can be filled
    // from a short list.
    const char* Line(int i) const { return lines && i >= 0 && i < lineCount && lines[i] ? lines[i] : ""; }
    // Stacks the panels 300 pixels apart with panel `top` uppermost, then lifts them by the
    // scrolled pixels. With top = 1 and a counter of 40, panel 1 lies at y = -40, panel 2 at 260
    // and panel 0 at 560.
    void PlacePanels(int top, int scrollCounter) {
        for (int i = 0; i < PANEL_COUNT; ++i)
            panels[i]->SetPosition(0, PANEL_PITCH * ((PANEL_COUNT - top + i) % PANEL_COUNT) - scrollCounter);
    }
    // Opens a slideshow picture and reads its record into the packed buffer; the file is closed again.
    bool ReadPicture(const char* name, size_t* length, uint32_t* sizeWord) {
        plat::File file;
        if (!name || !file.Open(name, plat::File::kRead, plat::File::kOpenExisting)) return false;
        bool read = ReadPictureRecord(r, file, length, sizeWord);
        file.Close();
        return read;
    }
    // Loads from the decode buffer, so UnpackRecord has to run first.
    void LoadBackPicture(const char* name) {
        Layer* back = r->BackBackground();
        back->Reset();
        back->LoadNamedBmp(g_Device, name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        back->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    }
    // The slideshow picture is left out from the end of its fade-out until the next one is loaded.
    // The text is drawn last, on top of both backgrounds.
    void Draw(SlidePhase phase) {
        if (r->BeginFrame() < 0) return;
        r->FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
        if (phase == SlidePhase::FadeIn || phase == SlidePhase::Hold)
            r->BackBackground()->DrawWithColour(g_Device, r->BackBackground()->m_colour);
        for (TextLayer* panel : panels) panel->Draw();
        r->EndFrame();
    }
    void Release() {
        for (TextLayer*& panel : panels) {
            delete panel;
            panel = nullptr;
        }
    }
};

}  // namespace

// One loop drives cues, slideshow and scroll from the same clock reading, and draws at most once a
// pass, when the slideshow or the text has moved. It ends on a click, on g_EffectState 2, when the
// lines run out or when a picture cannot be read.
void RunCreditsRoll(const char* const* lines, int lineCount, int scrollPeriod,
                    const char* const* pictureNames, int pictureCount, const int32_t* pictureStart,
                    const int32_t* pictureEnd, int cueCount, const int32_t* cueTimes,
                    const int32_t* cueVoices, const int32_t* cueArgs, int fadeStepPeriod, int music,
                    int loops) {
    g_TextShadowOn = 1;
    if (!g_AppActive || !g_SceneRenderer) return;
    // A slideshow or cue list that lacks one of its arrays is dropped as a whole.
    if (!pictureNames || !pictureStart || !pictureEnd) pictureCount = 0;
    if (!cueTimes || !cueVoices || !cueArgs) cueCount = 0;
    pictureCount = std::max(pictureCount, 0);
    cueCount = std::max(cueCount, 0);
    const uint32_t period = static_cast<uint32_t>(std::max(scrollPeriod, 0));
    const uint32_t fadeStep = static_cast<uint32_t>(std::max(fadeStepPeriod, 0));

    CreditsRoll roll;
    roll.r = g_SceneRenderer;
    roll.lines = lines;
    roll.lineCount = std::max(lineCount, 0);
    SceneRenderer* r = roll.r;
    r->SetTextStyle(0, 18, 900, 0x00FFFFFFu, 0);
    for (TextLayer*& panel : roll.panels) {
        panel = new TextLayer(g_ClientWidth, PANEL_HEIGHT);
        panel->SetShown(1);
    }
    for (int i = 0; i <= FIRST_ROLLING_LINE; ++i)
        roll.panels[i / PANEL_LINES]->DrawString(roll.Line(i), LINE_X, LINE_HEIGHT * (i % PANEL_LINES), 0);
    roll.PlacePanels(0, 0);

    g_EffectState = 1;
    size_t length = 0;
    uint32_t sizeWord = 0;
    SlidePhase phase = SlidePhase::Over;
    if (pictureCount > 0) {
        // Loaded before the music and the clock start, so the loading time does not eat into the
        // schedule.
        if (!roll.ReadPicture(pictureNames[0], &length, &sizeWord)) {
            roll.Release();
            g_EffectState = 0;
            return;
        }
        r->BackBackground()->m_colour = OPAQUE_WHITE;
        UnpackRecord(r, length, sizeWord);
        roll.LoadBackPicture(pictureNames[0]);
        phase = SlidePhase::FadeIn;
    }
    if (g_SkipKeyState == 1) StopSkipMode();
    PlayBgm(music, loops, 0);

    const uint32_t t0 = plat::GetTimeMs();
    uint32_t phaseDeadline = SecondsAfter(t0, pictureCount > 0 ? pictureStart[0] : 0);
    uint32_t nextScroll = t0 + period;
    int picture = 0, step = 0, lineNumber = FIRST_ROLLING_LINE, scrollCounter = 0, top = 0, cue = 0;
    bool ended = g_EffectState == 2;
    while (!ended) {
        if (DrainClickMessages()) break;
        PumpMessages();
        uint32_t now = plat::GetTimeMs();
        bool redraw = false;

        // At most one cue is handled a pass, in array order, so an entry waits for those before it
        // whatever its time. A time of -1 becomes t0 - 1, which is already reached, and the entry
        // is passed over without a sound.
        if (cue < cueCount && Reached(now, t0 + static_cast<uint32_t>(cueTimes[cue]))) {
            if (cueTimes[cue] != -1 && cueVoices[cue] != -1 && cueArgs[cue] != -1) {
                int32_t kept = g_VoiceVolume;
                // Cues 0, 2, 4 and so on are started with g_VoiceVolume at 0; the earlier value is
                // put back right after the call.
                if (cue % 2 == 0) g_VoiceVolume = 0;
                g_CreditCueVoicePlayer(cueVoices[cue], cueArgs[cue]);
                g_VoiceVolume = kept;
            }
            ++cue;
        }

        if (phase != SlidePhase::Over && Reached(now, phaseDeadline)) {
            // The next step is timed from now, not from the missed deadline, so a delay stretches
            // a fade instead of making it jump. Some cases below replace this with a time from the
            // schedule.
            phaseDeadline = now + fadeStep;
            Layer* back = r->BackBackground();
            switch (phase) {
                case SlidePhase::FadeIn:
                    // Steps 1 to 15 set intermediate alphas and the 16th makes the picture opaque.
                    // With a step period of 50 ms that is 15 x 50 = 750 ms after the start time at
                    // the earliest.
                    if (++step == FADE_STEPS) {
                        back->m_colour = OPAQUE_WHITE;
                        phase = SlidePhase::Hold;
                        step = 0;
                        phaseDeadline = SecondsAfter(t0, pictureEnd[picture]);
                    } else {
                        back->m_colour = FadeAlpha(step);
                    }
                    break;
                case SlidePhase::Hold:
                    // First reached at the picture's end time. Step 1 gives FadeAlpha(14), step 15
                    // gives FadeAlpha(0), and step 16 clears the colour altogether.
                    if (++step == FADE_STEPS) {
                        back->m_colour = 0;
                        phase = SlidePhase::Load;
                        step = 0;
                    } else {
                        back->m_colour = FadeAlpha(FADE_STEPS - 1 - step);
                    }
                    break;
                case SlidePhase::Load:
                    if (++picture >= pictureCount) {
                        phase = SlidePhase::Over;
                    } else if (!roll.ReadPicture(pictureNames[picture], &length, &sizeWord)) {
                        roll.Release();
                        g_EffectState = 0;
                        return;
                    } else {
                        phase = SlidePhase::Unpack;
                    }
                    break;
                case SlidePhase::Unpack:
                    // The record has stayed in the packed buffer since Load, which is why length
                    // and sizeWord live outside the loop.
                    UnpackRecord(r, length, sizeWord);
                    phase = SlidePhase::Texture;
                    break;
                case SlidePhase::Texture:
                    phaseDeadline = SecondsAfter(t0, pictureStart[picture]);
                    roll.LoadBackPicture(pictureNames[picture]);
                    phase = SlidePhase::FadeIn;
                    break;
                case SlidePhase::Over:
                    break;
            }
            redraw = true;
        }

        if (Reached(now, nextScroll)) {
            // Adding to the old deadline, not to now, lets the text catch up after a slow pass,
            // one pixel at a time.
            nextScroll += period;
            // A new line is due every 20 pixels. With 40 lines the roll ends when lineNumber
            // reaches 40, ten lines or 200 pixels after the start.
            if (++scrollCounter % LINE_HEIGHT == 0) {
                if (++lineNumber >= roll.lineCount) break;
                int row = lineNumber % PANEL_LINES;
                if (row == 0) {
                    // After 15 lines the top panel has moved up by its whole pitch and becomes the
                    // bottom one. Taking 300 off the counter together with the change of top keeps
                    // the other two panels where they were.
                    scrollCounter = 0;
                    top = (top + 1) % PANEL_COUNT;
                }
                TextLayer* bottom = roll.panels[(top + 2) % PANEL_COUNT];
                bottom->ClearRows(0, row * LINE_HEIGHT, bottom->m_width, LINE_HEIGHT);
                bottom->DrawString(roll.Line(lineNumber), LINE_X, row * LINE_HEIGHT, 0);
            }
            roll.PlacePanels(top, scrollCounter);
            redraw = true;
        }

        if (redraw) roll.Draw(phase);
        ended = g_EffectState == 2;
        // The loop gives the system a millisecond between passes.
        if (!ended) plat::WaitForInput(1);
    }
    r->FrontBackground()->Reset();
    r->BackBackground()->Reset();
    roll.Release();
    g_EffectState = 0;
}
