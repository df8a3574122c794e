/*
 * Plays the blocking screen effects of the scene renderer: a shake, an overlay sliding in from a
 * side, a change of background through a rule mask, and the return to a recorded scene. The
 * pictures on screen form the front set; a change loads its pictures into the back set and then
 * swaps the two, slot by slot. The shake and the mask change run between StartEffectState and a
 * reset of g_EffectState to 0, and look at that state while looping to end early. The decode and
 * mask buffers are shared with other loads, so a picture has to be taken from them before the next
 * load.
 */
#include "render/scene_effects.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "message/button_panel.h"
#include "message/message_window.h"
#include "platform/clock.h"
#include "render/bytes.h"
#include "render/composition.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "shell/options.h"
#include "shell/utilities.h"

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

// Loads a character through the shared decode buffer, so LoadSceneImage has to come before
// LoadNamed. The caller must have put the wanted position into the entry's wordE beforehand.
void LoadRecordedCharacter(SceneRenderer* r, Picture* picture, const char* path, int channel,
                           SceneRecordEntry* entry) {
    r->LoadSceneImage(path, channel, entry);
    const CloseUpLayout& layout = CLOSE_UP_LAYOUT[FindCloseUpLayout(LastPathComponent(path))];
    r->m_currentImage.x = layout.x;
    r->m_currentImage.y = layout.y;
    picture->Reset();
    // The entry's wordE is the x position plus 400, so 560 places the picture at 160.
    // ShowRecordedScene adds the same 400 back when it compares positions; change both together.
    picture->LoadNamed(g_Device, path, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, entry->wordE - 400, 0,
                       layout.x, layout.y);
    picture->m_zOrder = entry->order[0];
}

}  // namespace

namespace {

// The message window and, when it is the current screen, the button panel, as a kept window is drawn
// through a shake.
void DrawShakeWindow(SceneRenderer* r, bool withLetterbox) {
    // Without a kept window nothing is drawn here, the button panel included.
    if (!g_KeepMessageWindow) return;
    if (withLetterbox) {
        r->DrawOverlays();
    } else {
        // A speaker is set but the plate is hidden: it is brought back before the window is drawn.
        // The number goes through a local because the global is zeroed first, so ShowSpeakerName
        // starts with no speaker recorded.
        if (r->m_messageWindow.m_namePlateShown == 0 && g_NamePlateSpeaker != 0) {
            int speaker = g_NamePlateSpeaker;
            g_NamePlateSpeaker = 0;
            ShowSpeakerName(speaker);
        }
        r->m_messageWindow.Draw();
    }
    WindowButtonPanel* panel = r->m_messageWindow.m_buttonPanel;
    if (panel && r->m_currentScreen == panel) panel->Draw(-1, 0);
}

// Draws the front background and the listed characters moved by (dx, dy). The offset is stored in
// the pictures, so a caller has to finish with a call for (0, 0). Characters with z order 0 are
// neither moved nor drawn.
void DrawShakeFrame(SceneRenderer* r, const int* slots, int count, int dx, int dy) {
    r->FrontBackground()->SetExtraOffset(dx, dy);
    r->FrontBackground()->Draw(g_Device);
    for (int j = 0; j < count; ++j) {
        Picture* picture = r->FrontCharacter(slots[j]);
        if (picture->m_zOrder == 0) continue;
        picture->SetExtraOffset(dx, dy);
        picture->Draw(g_Device);
    }
}

// The 8-bit rule picture in the mask buffers: where its bytes start and how many rows of how many
// columns there are.
struct RuleView {
    // Counted from the start of the buffer and valid in both mask buffers, since LoadRule leaves
    // them with the same layout. A width of 0 marks a rule that could not be used.
    size_t offset = 0;
    int width = 0;
    int height = 0;
};

// The rule of a mask transition as an 8-bit picture in the mask image, and a copy in the work image. A
// picture of 24 or 32 bits gives its blue bytes (the rule pictures are grey); the rows keep their file
// order. A picture that is not a readable BMP leaves an empty rule.
RuleView LoadRule(SceneRenderer* r, const char* path) {
    RuleView rule;
    uint8_t* image = r->m_maskImage.get();
    uint8_t* work = r->m_maskWork.get();
    constexpr size_t capacity = IMAGE_BUFFER_SIZE;
    PictureHeader header;
    LoadComposedImage(r, path, image, capacity, &header);
    if (image[0] != 'B' || image[1] != 'M') return rule;
    // Fields of the BMP headers: pixel data offset at byte 10, width at 18, height at 22, bits per
    // pixel at 28.
    uint32_t dataOffset = ReadU32(image + 10);
    int32_t width = static_cast<int32_t>(ReadU32(image + 18));
    int32_t height = static_cast<int32_t>(ReadU32(image + 22));
    int bits = image[28] | image[29] << 8;
    // 54 is the size of the two BMP headers. The limits keep the subtraction and the division
    // below valid, and a top-down BMP, whose height is negative, is refused as well.
    if (dataOffset < 54 || dataOffset >= capacity || width <= 0 || height <= 0 || width > 8192 ||
        height > 8192)
        return rule;
    int bytesPerPixel = bits / 8;
    // This test has to stay ahead of the division by rowBytes: a depth below 8 would make
    // bytesPerPixel 0.
    if (bits != 8 && bits != 24 && bits != 32) return rule;
    // Only the rows that lie in the buffer are read.
    size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    // Rows are taken as packed, without padding to four bytes: 800 columns of 24 bits count 2400
    // bytes. A picture whose header promises more rows than the buffer can hold is cut to the
    // whole rows that fit.
    size_t rows = std::min<size_t>(static_cast<size_t>(height), (capacity - dataOffset) / rowBytes);
    if (rows == 0) return rule;
    if (bits == 8) {
        rule.offset = dataOffset;
        rule.width = width;
        rule.height = static_cast<int>(rows);
        size_t fileSize = ReadU32(image + 2);
        size_t used = dataOffset + rows * rowBytes;
        // Copies at least the headers and the kept rows, at most the buffer, whatever size the
        // file header claims. The clamp's bounds are in order because the rows were already cut to
        // the capacity.
        std::memcpy(work, image, std::clamp(fileSize, used, capacity));
        // The header tells the rows kept.
        WriteU32(work + 22, static_cast<uint32_t>(rows));
        WriteU32(image + 22, static_cast<uint32_t>(rows));
        return rule;
    }
    size_t offset = WriteBmpHeader(work, width, static_cast<int>(rows), 8);
    const uint8_t* source = image + dataOffset;
    uint8_t* destination = work + offset;
    size_t count = rows * static_cast<size_t>(width);
    // BMP pixels are stored blue first, so the first byte of each pixel is taken: with 24 bits,
    // pixel 2 comes from source byte 6.
    for (size_t k = 0; k < count; ++k) destination[k] = source[k * bytesPerPixel];
    // The reduced picture replaces the original once all its pixels have been read. MaskTransition
    // needs both copies: it reads the rule from the mask image and writes each step's mask into
    // the work image.
    std::memcpy(image, work, offset + count);
    rule.offset = offset;
    rule.width = width;
    rule.height = static_cast<int>(rows);
    return rule;
}

}  // namespace

// Shakes the front scene for record->x on the clock, then draws it at rest. Returns the wait's
// non-zero result when that ended the shake, otherwise 0, also when state 12 ended it.
int ShakeScreen(TransitionRecord* record) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return 0;
    StartEffectState();
    int result = 0;
    int amplitude = record->byte40;
    // byte39 selects the axis: 0 shakes sideways, another value up and down. With an amplitude of
    // 6 the frames stand at -6, 0 and +6 in turn.
    int dx = record->byte39 ? 0 : amplitude;
    int dy = record->byte39 ? amplitude : 0;
    int slots[3];
    int count = CollectFrontCharacters(slots);
    uint32_t now = plat::GetTimeMs();
    uint32_t end = now + static_cast<uint32_t>(record->x);
    for (int n = 0; plat::TimeDiff(end, now) > 0; ++n) {
        if (g_EffectState == 12) break;
        // The two waits bracket the frame: this one is given the frame's time before drawing, the
        // one after EndFrame tells whether to stop.
        WaitForDeadline(0, record->time);
        int sign = n % 3 - 1;  // -1, 0, +1 in turn
        r->BeginFrame();
        DrawShakeFrame(r, slots, count, sign * dx, sign * dy);
        DrawShakeWindow(r, true);
        r->EndFrame();
        result = WaitForDeadline(1, record->cutKind);
        if (result != 0) break;
        now = plat::GetTimeMs();
    }
    // Drawn however the loop ended, even when it never ran, so the pictures do not keep the last
    // offset.
    r->BeginFrame();
    DrawShakeFrame(r, slots, count, 0, 0);
    DrawShakeWindow(r, false);
    r->EndFrame();
    g_EffectState = 0;
    return result;
}

namespace {

// The scene with the overlay at x: background, characters, overlay, window and, when current, the panel.
void DrawSlideFrame(SceneRenderer* r, int x, int y) {
    r->DrawScene();
    r->m_overlayLayer.SetPosition(x, y);
    r->m_overlayLayer.Draw(g_Device);
    r->DrawOverlays();
    WindowButtonPanel* panel = r->m_messageWindow.m_buttonPanel;
    if (panel && r->m_currentScreen == panel) panel->Draw(-1, 0);
}

}  // namespace

// Direction 0 slides the overlay in from the right edge, 1 from the left; another value, or a
// skipped transition, goes straight to the final frame. The caller's record->time is overwritten
// with the scaled duration.
int SlideOverlayLayer(int direction, const char* path, TransitionRecord* record) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return 0;
    LoadCurrentImage(r, path);
    // Kind 400 means a mask image follows the colour image in the decode buffer, so the loader
    // that reads both is used.
    if (r->m_currentImage.kind == 400) {
        r->m_overlayLayer.LoadMaskedBmp(g_Device, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    } else {
        r->m_overlayLayer.LoadBmp(g_Device, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    }
    r->m_overlayLayer.m_colour = OPAQUE_WHITE;
    int x = 0, step = 0;
    if (direction == 0) {
        x = g_ClientWidth;
        step = -8;
    } else if (direction == 1) {
        x = -g_ClientWidth;
        step = 8;
    }
    uint32_t start = plat::GetTimeMs();
    record->time *= 100;
    int result = 0;
    if ((direction == 0 || direction == 1) && !IsTransitionSkipped()) {
        // A time of 5 has become 500 here; with g_TransitionTime at 100 it stays 500, and a client
        // width of 800 gives 100 steps of 5 each. A width below 8 gives no steps, hence the guard
        // on the division.
        record->time = record->time * g_TransitionTime / 100;
        int steps = g_ClientWidth / 8;
        int period = steps > 0 ? record->time / steps : 0;
        // The slide ends when x reaches or passes 0, whatever the width.
        for (int i = 0; step < 0 ? x > 0 : x < 0; ++i, x += step) {
            // Due times count from the start, not from the previous frame, so delays do not add
            // up: a late step is dropped while x still moves on.
            uint32_t due = start + static_cast<uint32_t>(period) * static_cast<uint32_t>(i);
            if (plat::TimeDiff(due, plat::GetTimeMs()) < 0) continue;  // behind the clock: not drawn
            WaitForDeadline(0, period);
            r->BeginFrame();
            DrawSlideFrame(r, x, record->y);
            result = WaitForDeadline(1, record->cutKind);
            r->EndFrame();
            // Tested after EndFrame, so a slide that is cut short still closes the frame it began.
            if (result == 1 || g_EffectState == 6) break;
        }
    }
    // The final frame puts the overlay exactly at 0, which the steps of 8 can miss: from 804 they
    // go to 4 and then -4.
    r->BeginFrame();
    DrawSlideFrame(r, 0, record->y);
    if (r->m_topScreen) r->m_topScreen->Draw(-1, 0);
    r->EndFrame();
    return result;
}

void ShowOverlayBand(int direction, const char* path) {
    ShowOverlayLayer(direction, 150, 300, path);
}

// The time of 5 becomes 500 in SlideOverlayLayer before g_TransitionTime scales it; the changed
// value stays in this local record.
void ShowOverlayLayer(int direction, int y, int height, const char* path) {
    TransitionRecord record{};
    record.y = y;
    record.width = 800;
    record.height = height;
    record.time = 5;
    record.cutKind = 1;
    SlideOverlayLayer(direction, path, &record);
}

// Turns the rule into the mask of one step: 0 below the threshold, a ramp across the band, 255
// above it. With thresholdStep 2, step 50 and bandDivisor 4 the threshold is 100 and the band 64,
// so rule byte 99 gives 0, 132 gives 127 and 164 gives 255. In MaskTransition 0 shows the new
// picture, so dark parts of the rule appear first.
void RuleMaskStep(uint8_t* destination, const uint8_t* rule, int width, int height, int thresholdStep,
                  int bandDivisor, int step) {
    if (width <= 0 || height <= 0 || bandDivisor == 0) return;
    const int band = 256 / bandDivisor;
    const int threshold = thresholdStep * step;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t k = 0; k < count; ++k) {
        int m = rule[k];
        uint8_t out;
        if (m == 0 || m < threshold) {
            out = 0;
        } else if (m - threshold < band) {
            out = static_cast<uint8_t>((m - threshold) * 255 / band);
        } else {
            out = 255;
        }
        destination[k] = out;
    }
}

// Uncovers a new background over the front scene in the order given by the rule picture. Returns 1
// when the wait or state 12 cut it short, otherwise 0; either way the new scene is in place at the
// end. The caller's record->time is overwritten with the scaled value.
int MaskTransition(const char* backgroundPath, const char* rulePath, TransitionRecord* record,
                   int thresholdStep, int bandDivisor, int) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return 0;
    RuleView rule = LoadRule(r, rulePath);
    uint8_t* work = r->m_maskWork.get();
    const uint8_t* ruleBytes = r->m_maskImage.get() + rule.offset;
    const size_t workSize = rule.offset + static_cast<size_t>(rule.width) * rule.height;
    // A copy with time -1 has SetBackground put the picture into the back set without playing a
    // change; the sweep below shows it.
    TransitionRecord prepared = *record;
    prepared.time = -1;
    prepared.cutKind = 0;
    r->SetBackground(backgroundPath, &prepared);
    StartEffectState();
    int slots[3];
    int count = CollectFrontCharacters(slots);
    uint32_t start = plat::GetTimeMs();
    record->time = record->time * g_TransitionTime / 100;
    const int n = 2 * record->time;
    // The divisor is a byte; with 0 there is no band to sweep and the change goes to its end at once.
    const int divisor = static_cast<uint8_t>(bandDivisor);
    const int period = g_TransitionTime / 2;
    int result = 0;
    // sum is i times the divisor, so sum / n climbs from 0 to just under the divisor: with divisor
    // 8 and n 20 the last step is 152 / 20 = 7. It advances in the loop header so that dropped
    // frames still count.
    int sum = 0;
    for (int i = 0; divisor != 0 && i < n; ++i, sum += divisor) {
        uint32_t due = start + static_cast<uint32_t>(period) * static_cast<uint32_t>(i);
        if (plat::TimeDiff(due, plat::GetTimeMs()) < 0) continue;
        if (WaitForStep(period, record->cutKind) == 1 || g_EffectState == 12) {
            result = 1;
            break;
        }
        r->BeginFrame();
        r->FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
        for (int j = 0; j < count; ++j) r->FrontCharacter(slots[j])->DrawWithColour(g_Device, OPAQUE_WHITE);
        if (rule.width > 0) {
            RuleMaskStep(work + rule.offset, ruleBytes, rule.width, rule.height, thresholdStep, divisor,
                         sum / n);
            r->BackBackground()->SetAlphaFromMask(work, workSize);
        }
        r->BackBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
        r->DrawKeptMessageWindow();
        r->EndFrame();
    }
    // The front background is given up only when the back set holds a named one. The characters
    // below are swapped regardless, so the old ones leave the scene even without successors.
    if (r->BackBackground()->m_header.name[0]) {
        r->FrontBackground()->Reset();
        std::swap(r->m_pictureFrontBack[0].background, r->m_pictureFrontBack[1].background);
    }
    for (int s = 0; s < 3; ++s) {
        r->FrontCharacter(s)->Reset();
        std::swap(r->m_pictureFrontBack[0].characters[s], r->m_pictureFrontBack[1].characters[s]);
        if (r->m_mergePictures[s].m_header.name[0]) r->m_mergePictures[s].Reset();
    }
    r->BeginFrame();
    // An all-zero mask shows the whole picture. Without it the new background would keep the
    // partly covered state of the last step drawn, above all after an early end.
    if (rule.width > 0) {
        std::memset(work + rule.offset, 0, static_cast<size_t>(rule.width) * rule.height);
        r->FrontBackground()->SetAlphaFromMask(work, workSize);
    }
    r->FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
    r->DrawKeptMessageWindow();
    r->EndFrame();
    g_EffectState = 0;
    return result;
}

// Loads the rule into the mask buffers and the new pictures into the back set, without drawing a
// frame itself. A null picturePath loads just the background; with both paths null just the rule
// is loaded.
int PrepareMaskTransition(const char* backgroundPath, const char* picturePath, const char* rulePath,
                          TransitionRecord* record, int) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return 0;
    LoadRule(r, rulePath);
    TransitionRecord prepared = *record;
    prepared.time = -1;
    prepared.cutKind = 0;
    if (picturePath) {
        std::memset(r->m_currentImage.name, 0, sizeof r->m_currentImage.name);
        r->SetBackgroundAndPicture(backgroundPath, picturePath, &prepared);
    } else if (backgroundPath) {
        r->SetBackground(backgroundPath, &prepared);
    }
    return 0;
}

// Shows the scene a record describes: the background entry's picture and the three character entries at
// the x positions prepared in the background entry, either in place (mode 0, time 0) or through the back
// set and a cross-fade.
int ShowRecordedScene(SceneRecordEntry* record, int mode, int time, int) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !record) return 0;
    SceneRecordEntry& scene = record[SCENE_BACKGROUND_ENTRY];
    // One byte more than the field leaves room for the closing zero when the text fills it.
    char backgroundPath[sizeof scene.path + 1];
    RecordFieldText(backgroundPath, scene.path);
    // The x positions for slots 0, 1 and 2, in that order, each with the 400 included. They are
    // copied up front and written into the entries once the background has been dealt with.
    const int32_t prepared[3] = {scene.wordA, scene.wordE, scene.wordC};
    char paths[3][sizeof scene.path + 1];
    char names[3][sizeof scene.baseName + 1];
    for (int i = 0; i < 3; ++i) {
        RecordFieldText(paths[i], record[i].path);
        RecordFieldText(names[i], record[i].baseName);
    }
    if (mode == 0 && time == 0) {
        if (backgroundPath[0] && std::strcmp(backgroundPath, r->FrontBackground()->m_header.name) != 0) {
            r->LoadSceneImage(backgroundPath, 3, &scene);
            Layer* front = r->FrontBackground();
            front->Reset();
            front->LoadNamedBmp(g_Device, backgroundPath, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
            front->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
            front->m_colour = OPAQUE_WHITE;
        }
        // A character already on screen in another slot moves to its entry's slot.
        for (int i = 0; i < 3; ++i) {
            // The swap exchanges whole pictures between slots, which spares a reload when the
            // position also matches below.
            if (IsNullRecordName(names[i])) continue;
            for (int j = 0; j < 3; ++j) {
                if (j == i || std::strcmp(r->FrontCharacter(j)->m_header.name, paths[i]) != 0) continue;
                std::swap(r->m_pictureFrontBack[0].characters[i], r->m_pictureFrontBack[0].characters[j]);
                break;
            }
        }
        for (int i = 0; i < 3; ++i) record[i].wordE = prepared[i];
        for (int i = 0; i < 3; ++i) {
            Picture* picture = r->FrontCharacter(i);
            if (IsNullRecordName(names[i])) {
                picture->Reset();
                continue;
            }
            // A picture with the right name and place is kept. An x of 160 matches a wordE of 560;
            // any difference in name or position loads it again.
            if (std::strcmp(picture->m_header.name, paths[i]) != 0 ||
                picture->m_header.x + 400 != record[i].wordE) {
                LoadRecordedCharacter(r, picture, paths[i], i, &record[i]);
                picture->m_colour = OPAQUE_WHITE;
            }
        }
        RedrawScreen();
        return 0;
    }
    TransitionRecord prepare{};
    prepare.width = g_ClientWidth;
    prepare.height = g_ClientHeight;
    prepare.time = -1;
    bool backgroundLoaded = false;
    // From here on the pictures go into the back set, leaving the front set on screen until the
    // change. backgroundLoaded records whether there is a new background to swap in.
    if (backgroundPath[0] && std::strcmp(backgroundPath, r->FrontBackground()->m_header.name) != 0) {
        r->SetBackground(backgroundPath, &prepare);
        r->BackBackground()->m_colour = OPAQUE_WHITE;
        backgroundLoaded = true;
    }
    for (int i = 0; i < 3; ++i) record[i].wordE = prepared[i];
    for (int i = 0; i < 3; ++i)
        if (!IsNullRecordName(names[i])) LoadRecordedCharacter(r, r->BackCharacter(i), paths[i], i, &record[i]);
    TransitionRecord change{};
    change.width = g_ClientWidth;
    change.height = g_ClientHeight;
    change.time = time;
    // With time -1 the work ends at CrossFadeScene: the window flag is not touched and
    // RedrawScreen is not called.
    if (time == -1) {
        r->CrossFadeScene(&change);
        return 0;
    }
    if (g_KeepMessageWindow == 1) r->m_messageWindow.m_shown = 1;
    if (time != 0) {
        r->CrossFadeScene(&change);
    } else {
        // Reached with time 0 and a non-zero mode: the sets are swapped without a fade. An
        // unchanged background was not loaded into the back set, so swapping it in here would lose
        // the one on screen.
        if (backgroundLoaded) {
            r->FrontBackground()->Reset();
            std::swap(r->m_pictureFrontBack[0].background, r->m_pictureFrontBack[1].background);
        }
        for (int s = 0; s < 3; ++s) {
            r->FrontCharacter(s)->Reset();
            std::swap(r->m_pictureFrontBack[0].characters[s], r->m_pictureFrontBack[1].characters[s]);
            if (r->FrontCharacter(s)->m_zOrder != 0) r->FrontCharacter(s)->m_colour = OPAQUE_WHITE;
        }
    }
    RedrawScreen();
    return 0;
}
