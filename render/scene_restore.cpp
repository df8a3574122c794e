// Rebuilding the scene from the scene record (the new scene is prepared whole in the back set and the old
// background fades away above it), and reloading the shown scene after the effect table has changed.
#include "render/scene_restore.h"

#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "render/composition.h"
#include "render/image_cutting.h"
#include "render/picture_effects.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/picture_commands.h"
#include "shell/options.h"
#include "shell/window_state.h"

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

// A record field as a terminated string: a damaged save may fill the field to its end.
template <size_t N>
struct Field {
    char text[N + 1] = {};
    explicit Field(const char (&field)[N]) { std::memcpy(text, field, N); }
};

// A character entry stands for an empty slot when its base name is "NULL" (or was cleared).
bool EntryEmpty(const SceneRecordEntry& entry) {
    Field<sizeof entry.baseName> name(entry.baseName);
    return name.text[0] == '\0' || std::strcmp(name.text, "NULL") == 0;
}

// The x of each character entry by which entries are shown: two characters stand at the left and right
// places, one or three at the far left, centre and far right by their slot.
void PlaceRecordedCharacters() {
    bool empty[3];
    int shown = 0;
    for (int i = 0; i < 3; ++i) {
        empty[i] = EntryEmpty(g_SceneRecord[i]);
        if (!empty[i]) ++shown;
    }
    int places[3] = {0, 2, 4};
    if (shown == 2) {
        static const int WITHOUT[3][3] = {{0, 1, 3}, {1, 2, 3}, {1, 3, 4}};
        int missing = empty[0] ? 0 : empty[1] ? 1 : 2;
        for (int i = 0; i < 3; ++i) places[i] = WITHOUT[missing][i];
    }
    for (int i = 0; i < 3; ++i) g_SceneRecord[i].wordA = g_CharacterPositions[places[i]];
}

// Loads the background entry's picture into the decode buffer, blurred when the entry asks for it.
void LoadRecordedBackground(SceneRenderer* r, const char* path, bool blur) {
    SceneRecordEntry& entry = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    r->LoadSceneImage(path, 3, &entry);
    if (blur && entry.wordF != 0) {
        BlurSceneImage();
        ForgetLastComposedImage();
    }
}

void DrawCharacters(SceneRenderer* r, bool back, const int* slots, int count) {
    for (int j = 0; j < count; ++j)
        (back ? r->BackCharacter(slots[j]) : r->FrontCharacter(slots[j]))
            ->DrawWithColour(g_Device, OPAQUE_WHITE);
}

}  // namespace

int RestoreScene(TransitionRecord* record) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !record) return 0;

    Field<sizeof g_SceneRecord[0].path> backgroundPath(g_SceneRecord[SCENE_BACKGROUND_ENTRY].path);
    LoadRecordedBackground(r, backgroundPath.text, false);
    r->BackBackground()->Reset();
    r->BackBackground()->LoadNamedBmp(g_Device, backgroundPath.text, r->m_decodeBuffer.get(),
                                      IMAGE_BUFFER_SIZE);
    r->BackBackground()->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);

    PlaceRecordedCharacters();
    for (int i = 0; i < 3; ++i) {
        SceneRecordEntry& entry = g_SceneRecord[i];
        Picture* picture = r->BackCharacter(i);
        if (EntryEmpty(entry)) {
            picture->Reset();  // the back set holds only what the record shows
            continue;
        }
        Field<sizeof entry.baseName> baseName(entry.baseName);
        Field<sizeof entry.path> path(entry.path);
        int layout = FindCloseUpLayout(baseName.text);
        r->LoadSceneImage(path.text, i, &entry);
        r->m_currentImage.x = CLOSE_UP_LAYOUT[layout].x;
        r->m_currentImage.y = CLOSE_UP_LAYOUT[layout].y;
        picture->LoadNamed(g_Device, path.text, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, entry.wordA, 0,
                           r->m_currentImage.x, r->m_currentImage.y);
        picture->m_zOrder = entry.order[0];
    }

    int back[3];
    int count = CollectBackCharacters(back);
    uint32_t start = plat::GetTimeMs();
    int n = 2 * record->time;
    int period = g_TransitionTime / 2;
    int result = 0;
    for (int i = 0; i < n; ++i) {
        // A step whose time has already passed is left out.
        if (plat::TimeDiff(start + static_cast<uint32_t>(period * i), plat::GetTimeMs()) < 0) continue;
        if (WaitForStep(period, record->cutKind) == 1 || g_EffectState == 12) {
            result = 1;
            break;
        }
        uint32_t alpha = static_cast<uint32_t>(255 - 255 * i / n);
        uint32_t oldColour = alpha << 24 | 0x00FFFFFFu;
        r->BeginFrame();
        if (g_FullScreen && g_CentreOnScreen) r->DrawLetterbox();
        r->BackBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
        DrawCharacters(r, true, back, count);
        r->FrontBackground()->DrawWithColour(g_Device, oldColour);
        r->EndFrame();
    }

    // The sets swap, whether the fade ran to its end or was cut short.
    SceneRenderer::SceneSet* sets = r->m_pictureFrontBack;
    r->FrontBackground()->Reset();
    std::swap(sets[0].background, sets[1].background);
    for (int s = 0; s < 3; ++s) {
        r->FrontCharacter(s)->Reset();
        std::swap(sets[0].characters[s], sets[1].characters[s]);
    }
    r->BeginFrame();
    r->FrontBackground()->DrawWithColour(g_Device, OPAQUE_WHITE);
    DrawCharacters(r, false, back, count);
    r->EndFrame();
    return result;
}

int ReapplySceneEffects(int animate) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return 0;
    char backgroundName[sizeof r->FrontBackground()->m_header.name];
    std::memcpy(backgroundName, r->FrontBackground()->m_header.name, sizeof backgroundName);
    backgroundName[sizeof backgroundName - 1] = '\0';

    if (animate && !IsTransitionSkipped() && g_AppActive) {
        LoadRecordedBackground(r, backgroundName, true);
        r->BackBackground()->LoadNamedBmp(g_Device, backgroundName, r->m_decodeBuffer.get(),
                                          IMAGE_BUFFER_SIZE);
        r->BackBackground()->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
        for (int i = 0; i < 3; ++i) {
            Picture* front = r->FrontCharacter(i);
            if (!front || !front->m_header.name[0]) continue;
            const ImageHeader& h = front->m_header;
            r->LoadSceneImage(h.name, i, &g_SceneRecord[i]);
            Picture* back = r->BackCharacter(i);
            back->LoadNamed(g_Device, h.name, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, h.x, h.y, h.offsetX,
                            h.offsetY);
            back->m_zOrder = front->m_zOrder;
            back->SetColour(OPAQUE_WHITE);
        }
        TransitionRecord fade{};
        fade.width = g_ClientWidth;
        fade.height = g_ClientHeight;
        fade.time = 2;
        fade.cutKind = 0;
        return r->CrossFadeScene(&fade);
    }

    // At once, in place: the caller redraws.
    r->FrontBackground()->ReleaseTexture();
    for (int i = 0; i < 3; ++i) r->FrontCharacter(i)->ReleaseTexture();
    LoadRecordedBackground(r, backgroundName, true);
    r->FrontBackground()->LoadBmp(g_Device, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    r->FrontBackground()->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    for (int i = 0; i < 3; ++i) {
        Picture* front = r->FrontCharacter(i);
        if (!front->m_header.name[0]) continue;
        r->LoadSceneImage(front->m_header.name, i, &g_SceneRecord[i]);
        front->LoadMaskedBmp(g_Device, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    }
    return 0;
}
