// The scene's two sets: the front set is shown, the back set is where the next scene is prepared; a
// cross-fade blends the back set over the front set and swaps the two.
#include <algorithm>
#include <cstring>
#include <utility>

#include "message/message_window.h"
#include "message/text_layer.h"
#include "render/bytes.h"
#include "render/composition.h"
#include "render/image_cutting.h"
#include "render/picture_effects.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/picture_commands.h"
#include "script/interpreter.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/tick.h"

// The x and y are where the backgrounds loaded here are placed, and where a cross-fade without a
// new background slides the old one. ResetScene sets it to the client area.
SceneRect g_BackgroundRect = {0, 0, 800, 600};

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
// Opaque, with each colour channel at 127 of 255, about half brightness.
constexpr uint32_t DIMMED = 0xFF7F7F7Fu;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }


// The time decides what the record asks for: 0 shows at once, a positive value cross-fades, and
// SetBackground takes a negative one as preparing the back set without showing it.
TransitionRecord WholePicture(int width, int height, int time) {
    TransitionRecord record{};
    record.width = width;
    record.height = height;
    record.time = time;
    return record;
}

}  // namespace

// A slot counts as used when its picture has a name. Slots 0 and 2 in use give a count of 2,
// ordered by the back set's z order; entries of slots past the count are left unset.
int CollectBackCharacters(int slots[3]) {
    int count = 0;
    if (!g_SceneRenderer) return 0;
    for (int i = 0; i < 3; ++i)
        if (g_SceneRenderer->BackCharacter(i)->m_header.name[0]) slots[count++] = i;
    SortSlotsByZOrder(g_SceneRenderer->m_pictureFrontBack[1], slots, count);
    return count;
}

// Leaves the finished picture in the decode buffer, from which the caller loads a layer. An effect
// table entry for this path and channel wins over the effect the scene record requests; "NULL" and
// "NONE" request nothing. The entry's appliedEffect ends up naming what was really applied, or
// "NULL".
void SceneRenderer::LoadSceneImage(const char* path, int channel, SceneRecordEntry* entry) {
    LoadCurrentImage(this, path);
    CopyStringBounded(entry->appliedEffect, sizeof entry->appliedEffect, "NULL");
    int found = FindEffectEntry(path, channel);
    if (found >= 0) {
        const EffectChannelEntry& effect = g_EffectTable[found];
        // One byte longer than the table's field and zeroed, so the name is terminated even when
        // it fills the field completely.
        char name[sizeof effect.effect + 1] = {};
        std::memcpy(name, effect.effect, sizeof effect.effect);
        ApplyPictureEffect(name, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        // The effect has changed the decode buffer, so it must not be taken for the picture as
        // composed.
        ForgetLastComposedImage();
        CopyStringBounded(entry->appliedEffect, sizeof entry->appliedEffect, name);
    } else if (std::strcmp(entry->requestedEffect, "NULL") != 0 && std::strcmp(entry->requestedEffect, "NONE") != 0) {
        char name[sizeof entry->requestedEffect];
        CopyStringBounded(name, sizeof name, entry->requestedEffect);
        ApplyPictureEffect(name, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        ForgetLastComposedImage();
        CopyStringBounded(entry->appliedEffect, sizeof entry->appliedEffect, name);
    }
}

// Besides emptying the layers, this undoes any shift of the background by setting its rectangle
// back to the client area. The argument is not used.
void SceneRenderer::ResetScene(int) {
    RebuildDeviceResources(0);
    for (Layer& layer : m_backgroundLayers) layer.Reset();
    for (Picture& picture : m_characterPictures) picture.Reset();
    m_overlayLayer.Reset();
    m_messageWindow.ClearNamePlate();
    m_messageWindow.m_shown = 0;
    g_BackgroundRect = {0, 0, g_ClientWidth, g_ClientHeight};
}

// With time 0 the front set is changed and redrawn at once. A positive time loads the back set and
// cross-fades to it, and the result is then 1 if the fade was cut. A negative time only prepares
// the back set, for a later fade.
int SceneRenderer::SetBackground(const char* path, TransitionRecord* record) {
    bool now = record->time == 0;
    Layer* target = now ? FrontBackground() : BackBackground();
    // Compared with the front background even when the back one is the target: a picture already
    // on show is not loaded again. The halving flag is part of the test, since the same path may
    // be wanted in the other brightness.
    if (std::strcmp(path, FrontBackground()->m_header.name) != 0 || record->byte37 != m_backgroundHalved) {
        m_backgroundHalved = record->byte37;
        LoadSceneImage(path, 3, &g_SceneRecord[SCENE_BACKGROUND_ENTRY]);
        if (record->byte37) {
            HalveImageColours(m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
            ForgetLastComposedImage();  // the decode buffer no longer holds the picture as composed
        }
        target->Reset();
        target->LoadNamedBmp(g_Device, path, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        target->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
        if (now) target->m_colour = OPAQUE_WHITE;
    }
    // A new background comes without characters. Emptying the back slots makes the cross-fade
    // remove the characters on show, because the sets swap slot by slot.
    for (int i = 0; i < 3; ++i) {
        Picture* character = now ? FrontCharacter(i) : BackCharacter(i);
        if (character->m_header.name[0]) character->Reset();
    }
    if (record->time > 0) return CrossFadeScene(record);
    if (now) RedrawScreen();
    return 0;
}

// Loads and blurs the picture every time, even when its path is already on show. For a fade the
// back characters are left as they are, so any prepared there appear with the background.
void SceneRenderer::SetBackgroundLayer(const char* path, int time) {
    LoadSceneImage(path, 3, &g_SceneRecord[SCENE_BACKGROUND_ENTRY]);
    BlurSceneImage();
    ForgetLastComposedImage();
    Layer* target = time == 0 ? FrontBackground() : BackBackground();
    target->Reset();
    target->LoadNamedBmp(g_Device, path, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    target->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    if (time == 0) {
        target->m_colour = OPAQUE_WHITE;
        for (int i = 0; i < 3; ++i)
            if (FrontCharacter(i)->m_header.name[0]) FrontCharacter(i)->Reset();
        RedrawScreen();
        return;
    }
    TransitionRecord record = WholePicture(g_ClientWidth, g_ClientHeight, time);
    CrossFadeScene(&record);
}

// Only puts the background in place; ShowSinglePicture, given the same record, then sets the
// character slots and runs the fade for both. A background already on show is not loaded again.
int SceneRenderer::SetBackgroundAndPicture(const char* backgroundPath, const char* picturePath,
                                           TransitionRecord* record) {
    if (std::strcmp(backgroundPath, FrontBackground()->m_header.name) != 0) {
        LoadSceneImage(backgroundPath, 3, &g_SceneRecord[SCENE_BACKGROUND_ENTRY]);
        Layer* target = record->time == 0 ? FrontBackground() : BackBackground();
        target->Reset();
        target->LoadNamedBmp(g_Device, backgroundPath, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        target->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
        if (record->time == 0) target->m_colour = OPAQUE_WHITE;
    }
    ShowSinglePicture(picturePath, record);
    return 0;
}

// Shows the picture alone, in the middle slot, with the other slots emptied. With time 0 it goes
// into the front set without a frame being drawn here; with a positive time the back set is filled
// and cross-faded. The result is 0 even when the fade was cut.
int SceneRenderer::ShowSinglePicture(const char* path, TransitionRecord* record) {
    LoadSceneImage(path, 1, &g_SceneRecord[1]);
    // A negative time stops after composing: the picture stays in the decode buffer and no
    // character slot is touched.
    if (record->time < 0) return 0;
    // The layout is looked up by what follows the first backslash, or by the whole path when there
    // is none.
    const char* slash = std::strchr(path, '\\');
    int layout = FindCloseUpLayout(slash ? slash + 1 : path);
    m_currentImage.x = CLOSE_UP_LAYOUT[layout].x;
    m_currentImage.y = CLOSE_UP_LAYOUT[layout].y;
    bool now = record->time == 0;
    for (int i = 0; i < 3; ++i) (now ? FrontCharacter(i) : BackCharacter(i))->Reset();
    Picture* picture = now ? FrontCharacter(1) : BackCharacter(1);
    picture->LoadNamed(g_Device, path, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, record->x, record->y,
                       m_currentImage.x, m_currentImage.y);
    picture->m_zOrder = 1;
    if (now) {
        picture->SetColour(OPAQUE_WHITE);
        return 0;
    }
    CrossFadeScene(record);
    return 0;
}

void SceneRenderer::SetBlackBackground() {
    // Emptying the layer first clears its name, so SetBackground finds a different path and loads
    // the picture even if black was already on show.
    FrontBackground()->Reset();
    char path[260];
    MakePicturePath(path, "BLACK");
    TransitionRecord record = WholePicture(g_ClientWidth, g_ClientHeight, 0);
    SetBackground(path, &record);
}

int SceneRenderer::SetWhiteBackground(TransitionRecord* record) {
    char path[260];
    MakePicturePath(path, "WHITE");
    return SetBackground(path, record);
}

// Prepares the pictures with time -1, so nothing is shown yet, and leaves the timed part to
// TimedEffectWait. That call gets the caller's record with its real time, which is why the
// preparation works on a copy.
int SceneRenderer::LoadBackgroundAndWait(int variant, const char* backgroundPath, const char* picturePath,
                                         TransitionRecord* record) {
    if (picturePath) {
        TransitionRecord copy = *record;
        copy.time = -1;
        copy.cutKind = 0;
        SetBackgroundAndPicture(backgroundPath, picturePath, &copy);
    } else {
        TransitionRecord prepared = WholePicture(m_pictureWidth, m_pictureHeight, -1);
        SetBackground(backgroundPath, &prepared);
    }
    return TimedEffectWait(variant, record);
}

// With a picture, SetBackgroundAndPicture loads both and fades in one go. With a background alone,
// it is first prepared with time -1 and then faded by a record of its own. The copies also protect
// the caller's time, which CrossFadeScene overwrites. With neither path nothing happens.
int SceneRenderer::SetBackgroundCrossFade(const char* backgroundPath, const char* picturePath,
                                          TransitionRecord* record) {
    if (picturePath) {
        std::memset(m_currentImage.name, 0, sizeof m_currentImage.name);
        TransitionRecord copy = *record;
        copy.cutKind = 0;
        SetBackgroundAndPicture(backgroundPath, picturePath, &copy);
    } else if (backgroundPath) {
        TransitionRecord copy = *record;
        copy.time = -1;
        copy.cutKind = 0;
        SetBackground(backgroundPath, &copy);
        TransitionRecord fade = WholePicture(m_pictureWidth, m_pictureHeight, record->time);
        fade.byte41 = record->byte41;
        CrossFadeScene(&fade);
    }
    return 0;
}

// Finds characters that stay in place across a fade and builds the pixels both pictures share.
// Without them the background would show through: halfway, a front at 128/255 over which a back at
// 127/255 is drawn lets about a quarter of it pass. The work, packed and decode buffers are all
// overwritten, so pictures to be shown must already be in their layers.
void SceneRenderer::PrepareCharacterMerges() {
    for (int s = 0; s < 3; ++s) {
        Picture* front = FrontCharacter(s);
        if (!front->m_header.name[0]) continue;
        front->m_mergeIndex = -1;
        for (int t = 0; t < 3; ++t) {
            Picture* back = BackCharacter(t);
            if (!back->m_header.name[0]) continue;
            // The same character is assumed when the first three characters of the file names
            // agree and both stand at the same position. If several back slots match, the last one
            // is kept.
            if (std::strncmp(LastPathComponent(front->m_header.name), LastPathComponent(back->m_header.name), 3) != 0 ||
                front->m_header.x != back->m_header.x || front->m_header.y != back->m_header.y)
                continue;
            front->m_mergeIndex = t;
            int frontX = 0, frontY = 0, backX = 0, backY = 0, outX = 0, outY = 0;
            front->WriteDds(m_workImage.get(), IMAGE_BUFFER_SIZE, &frontX, &frontY);
            back->WriteDds(m_packedBuffer.get(), IMAGE_BUFFER_SIZE, &backX, &backY);
            BuildSharedPixelsImage(m_workImage.get(), frontX, frontY, m_packedBuffer.get(), backX, backY,
                                   m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, &outX, &outY);
            ForgetLastComposedImage();
            // The non-empty name is what marks this merge picture as in use for CrossFadeScene.
            m_mergePictures[s].LoadNamedImage(g_Device, "TMP", m_decodeBuffer.get(), IMAGE_BUFFER_SIZE,
                                              front->m_header.x, front->m_header.y, outX, outY, -1);
        }
    }
}

// Cuts out the overlap of two DDS images placed at their offsets. A front over x 10 to 110 and a
// back over 40 to 140 give outX 40 and width 70; column 0 then reads column 30 of the front and
// column 0 of the back. Returns false for an empty overlap, with a header of size 0 written all
// the same.
bool BuildSharedPixelsImage(const uint8_t* front, int frontX, int frontY, const uint8_t* back, int backX, int backY,
                            uint8_t* out, size_t capacity, int* outX, int* outY) {
    int frontWidth = static_cast<int>(ReadU32(front + 16)), frontHeight = static_cast<int>(ReadU32(front + 12));
    int backWidth = static_cast<int>(ReadU32(back + 16)), backHeight = static_cast<int>(ReadU32(back + 12));
    *outX = std::max(frontX, backX);
    *outY = std::max(frontY, backY);
    int width = std::min(frontX + frontWidth, backX + backWidth) - *outX;
    int height = std::min(frontY + frontHeight, backY + backHeight) - *outY;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    // An overlap too large for the output buffer is treated as an empty one.
    if (DDS_HEADER_SIZE + static_cast<size_t>(width) * height * 4 > capacity) width = height = 0;
    WriteDdsHeader(out, width, height);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(out + DDS_HEADER_SIZE);
    std::memset(pixels, 0, static_cast<size_t>(width) * height * 4);
    bool sameOffsets = frontX == backX && frontY == backY;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            int screenX = *outX + column, screenY = *outY + row;
            uint32_t f, b;
            // Copied with memcpy because the inputs are byte buffers, whose alignment for 32-bit
            // reads is not given.
            std::memcpy(&f, front + DDS_HEADER_SIZE +
                                (static_cast<size_t>(screenY - frontY) * frontWidth + (screenX - frontX)) * 4, 4);
            std::memcpy(&b, back + DDS_HEADER_SIZE +
                                (static_cast<size_t>(screenY - backY) * backWidth + (screenX - backX)) * 4, 4);
            // Only opaque front pixels are kept; the rest stay fully transparent. The back pixel
            // must be opaque too, unless both images have equal offsets, where the front's alpha
            // alone decides.
            if ((f >> 24) == 255 && ((b >> 24) == 255 || f == b || sameOffsets))
                pixels[static_cast<size_t>(row) * width + column] = f;
        }
    }
    return width > 0 && height > 0;
}

// Draws the front set fading out under the back set fading in, then swaps the sets and draws the
// final frame. Returns 1 when a wait was cut or the effect state became 12, else 0.
int SceneRenderer::CrossFadeScene(TransitionRecord* record) {
    StartEffectState();
    BgmRamp ramp;
    ramp.Start();
    int front[3], back[3];
    int f = CollectFrontCharacters(front);
    int b = CollectBackCharacters(back);
    PrepareCharacterMerges();
    // With time 20 and g_TransitionTime 50 this gives 10, so 20 frames. The record's time is
    // replaced by the result, so a record used again would start from the step count. A product
    // below 100 gives 0: no frame is faded and the sets swap directly.
    int steps = record->time * g_TransitionTime / 100;
    record->time = steps;
    int n = 2 * steps;
    // These flags are read before the swap, after which the back layer is a different one.
    const char* backName = LastPathComponent(BackBackground()->m_header.name);
    bool backNamed = BackBackground()->m_header.name[0] != '\0';
    bool backIsWhite = StartsWith(backName, "WHITE");
    bool backIsDark = StartsWith(backName, "BLACK") || StartsWith(backName, "BASE");
    int startX = FrontBackground()->m_header.x, startY = FrontBackground()->m_header.y;

    int result = 0;
    for (int i = 0; i < n; ++i) {
        // Runs from 0 to just under 255: with n = 20, frame 10 has 127 and frame 19 has 242. Full
        // strength comes with the final frame after the swap.
        uint32_t a = static_cast<uint32_t>(255 * i / n);
        uint32_t oldColour = (255 - a) << 24 | 0x00FFFFFFu;
        uint32_t newColour = a << 24 | 0x00FFFFFFu;
        // Opaque with equal channels: at a = 127 it is 0xFF808080. Towards a dark background the
        // characters darken with it instead of turning transparent.
        uint32_t grey = 0xFF000000u | (255 - a) * 0x010101u;
        ramp.Step(i, n);
        // A cut leaves the loop only, so the swap below still brings the new scene up.
        if (WaitForStep(50, record->cutKind) == 1 || g_EffectState == 12) {
            result = 1;
            break;
        }
        BeginFrame();
        if (backNamed) {
            FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
            if (!backIsWhite) BackBackground()->DrawWithColour(g_Device, newColour);
        } else {
            // Without a new background the old one stays and may slide: from x = -100 to 0 in 20
            // frames, frame 5 stands at -75.
            if (startX != g_BackgroundRect.x || startY != g_BackgroundRect.y)
                FrontBackground()->SetPosition(startX - (startX - g_BackgroundRect.x) * i / n,
                                               startY - (startY - g_BackgroundRect.y) * i / n);
            FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
        }
        // Pairs the two sets by rank in z order: the first front character, the first back one,
        // then the second of each. The shorter list simply runs out.
        for (int j = 0; j < f || j < b; ++j) {
            if (j < f) {
                int s = front[j];
                // Drawn opaque beneath the fading character, so the shared pixels stay solid.
                if (m_mergePictures[s].m_header.name[0]) m_mergePictures[s].DrawWithColour(g_Device, OPAQUE_WHITE);
                FrontCharacter(s)->DrawWithColour(g_Device, backIsWhite ? OPAQUE_WHITE : backIsDark ? grey : oldColour);
            }
            if (j < b) BackCharacter(back[j])->DrawWithColour(g_Device, newColour);
        }
        // White goes over the characters, not behind them, so the whole scene brightens together;
        // that is also why they kept full colour above.
        if (backIsWhite) BackBackground()->DrawWithColour(g_Device, newColour);
        if (!DrawKeptMessageWindow() && g_FullScreen && g_CentreOnScreen) DrawLetterbox();
        EndFrame();
    }
    // The sets swap, whether the fade ran to its end or was cut short.
    if (backNamed) {
        // The old picture is released before the swap, so the back set is left empty for the next
        // scene. An unnamed back background is not swapped in, and the front one stays.
        FrontBackground()->Reset();
        std::swap(m_pictureFrontBack[0].background, m_pictureFrontBack[1].background);
    }
    // Unlike the background, the character slots swap even when the back ones are empty; that is
    // how characters disappear.
    for (int s = 0; s < 3; ++s) {
        FrontCharacter(s)->Reset();
        std::swap(m_pictureFrontBack[0].characters[s], m_pictureFrontBack[1].characters[s]);
        if (m_mergePictures[s].m_header.name[0]) m_mergePictures[s].Reset();
    }
    BeginFrame();
    FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
    FrontBackground()->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    // The slot numbers gathered from the back set still hold, since each slot was swapped with its
    // own counterpart.
    for (int j = 0; j < b; ++j) FrontCharacter(back[j])->DrawWithColour(g_Device, OPAQUE_WHITE);
    DrawKeptMessageWindow();
    EndFrame();
    FinishBgmFade();
    g_EffectState = 0;
    return result;
}

int SceneRenderer::RunCrossFade(TransitionRecord* record) { return CrossFadeScene(record); }

// The two leading arguments have no influence on the fade.
int SceneRenderer::RunFullScreenCrossFade(int, int, TransitionRecord* record) { return CrossFadeScene(record); }

// Changes colours and the window flag only; the caller has to redraw. Layers without a picture are
// skipped.
void SceneRenderer::DimScene(int dim, int) {
    uint32_t colour = OPAQUE_WHITE;
    if (dim) {
        m_messageWindow.m_shown = 0;
        colour = DIMMED;
    } else {
        // The window comes back only if g_WindowShown says it was shown.
        m_messageWindow.m_shown = g_WindowShown;
    }
    if (FrontBackground()->m_header.name[0]) FrontBackground()->m_colour = colour;
    for (int i = 0; i < 3; ++i)
        if (FrontCharacter(i)->m_header.name[0]) FrontCharacter(i)->SetColour(colour);
}

// Empties the front set only, so a scene prepared in the back set survives.
void SceneRenderer::ReleaseScene() {
    FrontBackground()->Reset();
    for (int i = 0; i < 3; ++i) FrontCharacter(i)->Reset();
}

// Covers the whole client area with a single rectangle, so the pixels must supply g_ClientHeight
// rows at the given pitch.
void SceneRenderer::CopyPixelsToFrontBackground(int pitch, const uint8_t* pixels) {
    const int32_t rect[6] = {0, 0, g_ClientWidth, g_ClientHeight, 0, 0};
    FrontBackground()->BlitPixelRects(pixels, pitch, g_ClientWidth, g_ClientHeight, rect, 1);
}

// Kind -1 redraws at once; other kinds are ignored.
void SceneRenderer::RequestRedraw(int kind, int, int) {
    if (kind == -1) RedrawScreen();
}
