#include "render/scene_effects.h"

#include <cstring>
#include <utility>

#include "render/composition.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/interpreter.h"
#include "shell/options.h"

namespace {

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

bool IsNullName(const char* name) { return std::strncmp(name, "NULL", 5) == 0; }

// A name field of the record as a terminated string (the field may be full).
template <size_t N>
void FieldText(char (&out)[N + 1], const char (&field)[N]) {
    std::memcpy(out, field, N);
    out[N] = '\0';
}

const char* LastComponent(const char* path) {
    const char* last = std::strrchr(path, '\\');
    return last ? last + 1 : path;
}

void LoadRecordedCharacter(SceneRenderer* r, Picture* picture, const char* path, int channel,
                           SceneRecordEntry* entry) {
    r->LoadSceneImage(path, channel, entry);
    const CloseUpLayout& layout = CLOSE_UP_LAYOUT[FindCloseUpLayout(LastComponent(path))];
    r->m_currentImage.x = layout.x;
    r->m_currentImage.y = layout.y;
    picture->Reset();
    picture->LoadNamed(g_Device, path, r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, entry->wordE - 400, 0, layout.x,
                       layout.y);
    picture->m_zOrder = entry->order[0];
}

}  // namespace

// Shakes, overlay slides, mask transitions and recorded scenes arrive with their own work; until then
// the background ones change the background at once and the rest leave the scene as it is.
int ShakeScreen(TransitionRecord*) { return 0; }

int SlideOverlayLayer(int, const char*, TransitionRecord*) { return 0; }

void ShowOverlayBand(int, const char*) {}

void ShowOverlayLayer(int, int, int, const char*) {}

int MaskTransition(const char* backgroundPath, const char*, TransitionRecord* record, int, int, int) {
    if (!g_SceneRenderer) return 0;
    TransitionRecord now = *record;
    now.time = 0;
    return g_SceneRenderer->SetBackground(backgroundPath, &now);
}

int PrepareMaskTransition(const char* backgroundPath, const char*, const char*, TransitionRecord* record, int) {
    if (!g_SceneRenderer) return 0;
    TransitionRecord prepared = *record;
    prepared.time = -1;
    g_SceneRenderer->SetBackground(backgroundPath, &prepared);
    return 0;
}

// Shows the scene a record describes: the background entry's picture and the three character entries at
// the x positions prepared in the background entry, either in place (mode 0, time 0) or through the back
// set and a cross-fade.
int ShowRecordedScene(SceneRecordEntry* record, int mode, int time, int) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !record) return 0;
    SceneRecordEntry& scene = record[SCENE_BACKGROUND_ENTRY];
    char backgroundPath[sizeof scene.path + 1];
    FieldText(backgroundPath, scene.path);
    const int32_t prepared[3] = {scene.wordA, scene.wordE, scene.wordC};
    char paths[3][sizeof scene.path + 1];
    char names[3][sizeof scene.baseName + 1];
    for (int i = 0; i < 3; ++i) {
        FieldText(paths[i], record[i].path);
        FieldText(names[i], record[i].baseName);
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
            if (IsNullName(names[i])) continue;
            for (int j = 0; j < 3; ++j) {
                if (j == i || std::strcmp(r->FrontCharacter(j)->m_header.name, paths[i]) != 0) continue;
                std::swap(r->m_pictureFrontBack[0].characters[i], r->m_pictureFrontBack[0].characters[j]);
                break;
            }
        }
        for (int i = 0; i < 3; ++i) record[i].wordE = prepared[i];
        for (int i = 0; i < 3; ++i) {
            Picture* picture = r->FrontCharacter(i);
            if (IsNullName(names[i])) {
                picture->Reset();
                continue;
            }
            if (std::strcmp(picture->m_header.name, paths[i]) != 0 ||
                static_cast<int>(picture->m_screenX) + 400 != record[i].wordE) {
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
    if (backgroundPath[0] && std::strcmp(backgroundPath, r->FrontBackground()->m_header.name) != 0) {
        r->SetBackground(backgroundPath, &prepare);
        r->BackBackground()->m_colour = OPAQUE_WHITE;
        backgroundLoaded = true;
    }
    for (int i = 0; i < 3; ++i) record[i].wordE = prepared[i];
    for (int i = 0; i < 3; ++i)
        if (!IsNullName(names[i])) LoadRecordedCharacter(r, r->BackCharacter(i), paths[i], i, &record[i]);
    TransitionRecord change{};
    change.width = g_ClientWidth;
    change.height = g_ClientHeight;
    change.time = time;
    if (time == -1) {
        r->CrossFadeScene(&change);
        return 0;
    }
    if (g_KeepMessageWindow == 1) r->m_messageWindow.m_shown = 1;
    if (time != 0) {
        r->CrossFadeScene(&change);
    } else {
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
