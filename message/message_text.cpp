#include "message/message_text.h"

#include <cstring>

#include "message/message_window.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "shell/options.h"
#include "script/game_state.h"

int g_FontFace = 0;
int g_FontSize = 24;
int g_FontWeight = 400;

void ClearMessagePage(int clearLines) {
    if (clearLines) std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    if (g_SceneRenderer) ClearMessageTextImages();
}

void ClearMessageTextImages() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    r->ResetGlyphTargets();
    constexpr int w = SceneRenderer::MESSAGE_TEXT_WIDTH, h = SceneRenderer::MESSAGE_TEXT_HEIGHT;
    for (auto& image : r->m_messageTextImages) {
        if (!image) continue;
        std::memset(image.get(), 0, DDS_HEADER_SIZE + static_cast<size_t>(w) * h * 4);
        WriteDdsHeader(image.get(), w, h);
    }
    for (plat::Texture* texture : {r->m_messageWindow.m_textTexture, r->m_messageWindow.m_shadowTexture}) {
        plat::LockedRect locked;
        if (!texture || texture->LockRect(&locked, plat::D3DLOCK_DISCARD) != plat::D3D_OK) continue;
        int rows = h < texture->Height() ? h : texture->Height();
        int columns = w < texture->Width() ? w : texture->Width();
        for (int y = 0; y < rows; ++y)
            std::memset(locked.bits + static_cast<size_t>(y) * locked.pitch, 0,
                        static_cast<size_t>(columns) * 4);
        texture->UnlockRect();
    }
}

void PrintMessageLine(const char* text, int slot) {
    SceneRenderer* r = g_SceneRenderer;
    if (!text || slot < 0 || slot > 3) return;
    if (slot == 0) std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    // At most 95 bytes, cut at a character boundary.
    size_t length = 0;
    while (text[length] && length < sizeof g_MessageLines[0] - 1) {
        size_t step = plat::IsLeadByte(static_cast<unsigned char>(text[length])) && text[length + 1] ? 2 : 1;
        if (length + step > sizeof g_MessageLines[0] - 1) break;
        length += step;
    }
    std::memcpy(g_MessageLines[slot], text, length);
    g_MessageLines[slot][length] = '\0';
    g_MessageTextX = g_MessageTextY = -1;
    if (!g_WindowShown && text[0]) ShowMessageFrame(1);
    if (!r) return;
    if (slot == 0) ClearMessageTextImages();
    r->ResetGlyphTargets();
    int face = g_SpeakerSlot ? 1 : 0;
    int size = g_FontSize;
    r->SetTextStyle(face, size, g_FontWeight, g_TextColour, g_TextShadowColour);
    int keptBatch = g_GlyphBatchMode;
    g_GlyphBatchMode = 99;
    int x = 0, y = slot * (size + 2);
    const char* line = g_MessageLines[slot];
    for (size_t i = 0; line[i];) {
        size_t step = plat::IsLeadByte(static_cast<unsigned char>(line[i])) && line[i + 1] ? 2 : 1;
        if (line[i] == '\t') {
            int tab = 4 * (size + 2);
            x = (x / tab + 1) * tab;
        } else {
            r->DrawMessageChar(-2, x, y, line + i);
            x += step == 2 ? size + 2 : (size + 2) / 2;
        }
        i += step;
    }
    g_GlyphBatchMode = keptBatch;
    FlushMessageText();
}

void FlushMessageText() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    r->ResetGlyphTargets();
    MessageWindow& window = r->m_messageWindow;
    window.SetShown(1);
    r->UploadTextImages(&window.m_textTexture, &window.m_shadowTexture, SceneRenderer::MESSAGE_TEXT_WIDTH,
                        SceneRenderer::MESSAGE_TEXT_HEIGHT);
    RedrawScreen();
}
