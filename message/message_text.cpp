// Message text output: the page's four lines, typed character by character or revealed left to right
// through the gradient picture, one band per frame, at the text speed.
//
// Every line is drawn into the two message images (text and shadow, 792 x 120) first; the message
// window's textures receive their pixels per character, per band, or whole at the page end. Everything
// runs on the window thread with nested message pumping, so the loops read the effect state, the skip
// flags and the window's activity at every step, and take the renderer and its textures again after
// every pump.
#include "message/message_text.h"

#include <algorithm>
#include <cstring>

#include "message/message_window.h"
#include "render/image_header.h"
#include "render/picture_files.h"
#include "render/scene_renderer.h"
#include "render/transition.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/message_opcodes.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "shell/options.h"
#include "shell/utilities.h"
#include "shell/window_state.h"

int g_FontFace = 0;
int g_FontSize = 24;
int g_FontWeight = 400;

namespace {

constexpr int IMAGE_WIDTH = SceneRenderer::MESSAGE_TEXT_WIDTH;
constexpr int IMAGE_HEIGHT = SceneRenderer::MESSAGE_TEXT_HEIGHT;
constexpr size_t LINE_SIZE = sizeof g_MessageLines[0];
// The gradient's width: the band of partly shown pixels behind the reveal's edge.
constexpr int GRADIENT_WIDTH = 96;
// A line as the callers hand it over (longer text is cut at a character boundary).
constexpr size_t TEXT_BUFFER_SIZE = 1024;

// Auto mode: the script goes on by itself, at the auto speed.
bool InAutoMode() {
    return g_SkipMode < 0 && !g_FastForward;
}

// The speed that types the text: the auto speed in auto mode, else the text speed.
int& TypingSpeed() {
    return InAutoMode() ? g_AutoSpeed : g_TextSpeed;
}

// The speed that decides whether a line is revealed: in auto mode the auto speed, or the text speed when
// that is 0.
int RevealSpeed() {
    if (InAutoMode()) return g_AutoSpeed != 0 ? g_AutoSpeed : g_TextSpeed;
    return g_TextSpeed;
}

// One line's height and a double-byte character's advance.
int LineStep() {
    return std::max(g_FontSize + 2, 1);
}

// The next multiple of four advances strictly to the right of x.
int NextTabStop(int x) {
    int tab = 4 * LineStep();
    int q = x >= 0 ? x / tab : -((-x + tab - 1) / tab);
    return (q + 1) * tab;
}

int Advance(int length) {
    return length == 2 ? LineStep() : LineStep() / 2;
}

void EmptyLines() {
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
}

// The colours of the next character: rewinding shows the rewind colours; text read before shows the read
// colours on the message screen when they are switched on (never in the extras); else the normal colours.
struct Colours {
    uint32_t text, shadow;
};
Colours CharacterColours() {
    if (g_ReplayIndex != -2) return {g_RewindTextColour, g_RewindShadowColour};
    if (g_MessageWasRead == 1 && g_ScreenMode == 0 && g_ReadColourOn && !g_ExtrasMode)
        return {g_ReadTextColour, g_ReadShadowColour};
    return {g_TextColour, g_TextShadowColour};
}

// The pixels of a message image.
const uint8_t* ImagePixels(const SceneRenderer* r, int which) {
    const uint8_t* image = r->m_messageTextImages[which].get();
    return image ? image + DDS_HEADER_SIZE : nullptr;
}

// Copies the columns left to right - 1 of `rows` rows from `top` of an image into the same place of a
// texture, clipped to both. With `gradient`, the alpha of the copied columns gradientLeft + i
// (0 <= i < GRADIENT_WIDTH, below gradientEnd) is then scaled by gradient[i] / 255.
struct RowCopy {
    int left, right;
    int top, rows;
    const uint8_t* gradient = nullptr;
    int gradientLeft = 0;
    int gradientEnd = 0;
};
void CopyImageRows(const uint8_t* image, plat::Texture* texture, const RowCopy& copy) {
    if (!image || !texture) return;
    int width = std::min(IMAGE_WIDTH, texture->Width());
    int height = std::min(IMAGE_HEIGHT, texture->Height());
    int left = std::max(copy.left, 0), right = std::min(copy.right, width);
    int top = std::max(copy.top, 0), bottom = std::min(copy.top + copy.rows, height);
    if (left >= right || top >= bottom) return;
    plat::LockedRect locked;
    if (texture->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return;
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = locked.bits + static_cast<size_t>(y) * locked.pitch;
        const uint8_t* source = image + static_cast<size_t>(y) * IMAGE_WIDTH * 4;
        std::memcpy(row + left * 4, source + left * 4, static_cast<size_t>(right - left) * 4);
        if (!copy.gradient) continue;
        for (int i = 0; i < GRADIENT_WIDTH; ++i) {
            int x = copy.gradientLeft + i;
            if (x < left || x >= right || x >= copy.gradientEnd) continue;
            uint8_t* alpha = row + x * 4 + 3;
            *alpha = static_cast<uint8_t>(*alpha * copy.gradient[i] / 255);
        }
    }
    texture->UnlockRect();
}

// The reveal's gradient: the first bytes of the mask of "MSGGR" (its bottom row). What the picture does not
// hold shows at full strength.
void LoadRevealGradient(SceneRenderer* r, uint8_t gradient[GRADIENT_WIDTH]) {
    std::fill(gradient, gradient + GRADIENT_WIDTH, 255);
    char path[260];
    MakePicturePath(path, "MSGGR");
    LoadCurrentImage(r, path);
    BmpView view;
    if (!ReadBmpView(r->m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, true, &view) || !view.mask) return;
    size_t available = static_cast<size_t>(std::max(view.maskWidth, 0)) * std::max(view.maskHeight, 0);
    std::memcpy(gradient, view.mask, std::min<size_t>(GRADIENT_WIDTH, available));
}

// One frame of the reveal with its edge at offset k of a line of `width` pixels from x0: the pixels that
// just left the band and the band itself go to the textures, the band attenuated by the gradient; the
// pixels from the edge on stay as they are. The shadow follows two pixels right and down.
void RevealBand(SceneRenderer* r, int x0, int y, int width, int k, const uint8_t* gradient) {
    MessageWindow& window = r->m_messageWindow;
    int size = g_FontSize;
    int first = std::max(0, k - GRADIENT_WIDTH - LineStep());
    for (int which = 0; which < 2; ++which) {
        int shift = which == 0 ? 0 : 2;
        int left = x0 + shift;
        RowCopy copy{left + first, left + k, y + shift, size};
        copy.gradient = gradient;
        copy.gradientLeft = left + k - GRADIENT_WIDTH;
        copy.gradientEnd = left + width + 1;
        CopyImageRows(ImagePixels(r, which), which == 0 ? window.m_textTexture : window.m_shadowTexture,
                      copy);
    }
}

// The line's rows from x0 to the images' right edge, unattenuated.
void CopyLineWhole(SceneRenderer* r, int x0, int y) {
    MessageWindow& window = r->m_messageWindow;
    int size = g_FontSize;
    CopyImageRows(ImagePixels(r, 0), window.m_textTexture, RowCopy{x0, IMAGE_WIDTH, y, size});
    CopyImageRows(ImagePixels(r, 1), window.m_shadowTexture, RowCopy{x0 + 2, IMAGE_WIDTH, y + 2, size});
}

}  // namespace

void ClearMessagePage(int clearLines) {
    if (clearLines) EmptyLines();
    if (g_SceneRenderer) ClearMessageTextImages();
}

void ClearMessageTextImages() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    r->ResetGlyphTargets();
    for (auto& image : r->m_messageTextImages) {
        if (!image) continue;
        ClearBytes(image.get(), DDS_HEADER_SIZE + static_cast<size_t>(IMAGE_WIDTH) * IMAGE_HEIGHT * 4);
        WriteDdsHeader(image.get(), IMAGE_WIDTH, IMAGE_HEIGHT);
    }
    for (plat::Texture* texture : {r->m_messageWindow.m_textTexture, r->m_messageWindow.m_shadowTexture}) {
        plat::LockedRect locked;
        if (!texture || texture->LockRect(&locked, plat::D3DLOCK_DISCARD) != plat::D3D_OK) continue;
        int rows = std::min(IMAGE_HEIGHT, texture->Height());
        int columns = std::min(IMAGE_WIDTH, texture->Width());
        for (int y = 0; y < rows; ++y)
            ClearBytes(locked.bits + static_cast<size_t>(y) * locked.pitch, static_cast<size_t>(columns) * 4);
        texture->UnlockRect();
    }
}

void PrintMessageLine(const char* text, int slot) {
    if (!text || slot < 0 || slot > 3) return;
    // The text may be one of the slots emptied below.
    char line[TEXT_BUFFER_SIZE];
    CopyStringBounded(line, sizeof line, text);
    bool batchSet = g_GlyphBatchMode == -1;
    if (batchSet) g_GlyphBatchMode = TypingSpeed();
    if (slot == 0) {
        EmptyLines();
        g_EffectState = 1;
    }
    CopyStringBounded(g_MessageLines[slot], LINE_SIZE, line);
    g_MessageTextX = g_MessageTextY = -1;
    if (!g_WindowShown && line[0]) ShowMessageFrame(1);
    DrawMessageText(line, 0, slot * (g_FontSize + 2), 0);
    if (batchSet) g_GlyphBatchMode = -1;
}

void DrawMessageText(const char* text, int x, int y, uint8_t store) {
    if (!text) return;
    char line[TEXT_BUFFER_SIZE];
    CopyStringBounded(line, sizeof line, text);
    g_FontFace = g_SpeakerSlot != 0 ? 1 : 0;
    if (!IsFastForwarding() && g_EffectState == 1 && RevealSpeed() != 0) {
        RevealMessageLine(x, y, line);
        return;
    }
    int redraw = TypingSpeed() != 0 ? -1 : -2;
    if (g_ScreenMode == 11) g_FontFace = 0;
    if (store) {
        EmptyLines();
        CopyStringBounded(g_MessageLines[0], LINE_SIZE, line);
        g_MessageTextX = x;
        g_MessageTextY = y;
    }
    if (g_SceneRenderer) {
        g_SceneRenderer->ResetGlyphTargets();
        g_SceneRenderer->SetTextStyle(g_FontFace, g_FontSize, g_FontWeight, g_TextColour, g_TextShadowColour);
    }
    for (const char* p = line; *p;) {
        int length = CharLengthAt(p);
        if (g_EffectState != 1 && g_TextSpeedSaved == -1) {
            // A click: the rest of the page is shown at once.
            g_TextSpeedSaved = g_TextSpeed;
            g_TextSpeed = 0;
            redraw = -2;
        }
        PumpMessages();
        WaitForDeadline(0, TypingSpeed());
        if (*p == '\t') {
            x = NextTabStop(x);
            p += length;
            continue;
        }
        SceneRenderer* r = g_SceneRenderer;
        if (!r) break;
        Colours colours = CharacterColours();
        // A screen drawn by the pump may have pointed the glyph targets at its own images.
        r->ResetGlyphTargets();
        r->SetTextStyle(g_FontFace, g_FontSize, g_FontWeight, colours.text, colours.shadow);
        r->DrawMessageChar(redraw, x, y, p);
        x += Advance(length);
        if (g_AppActive && !IsFastForwarding()) WaitForDeadline(1, 0);
        p += length;
    }
    g_FontFace = 0;
}

void DrawMessageTextInstant(const char* text, int x, int y, uint8_t store) {
    bool autoMode = InAutoMode();
    int& speed = autoMode ? g_AutoSpeed : g_TextSpeed;
    g_TextSpeedSaved = speed;
    speed = 0;
    DrawMessageText(text, x, y, store);
    speed = static_cast<int>(OptionValue(autoMode ? OPT_ASPEED : OPT_SPEED));
    g_TextSpeedSaved = -1;
}

void RevealMessageLine(int x0, int y, const char* text) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !text) return;
    // Every glyph is drawn once, into the images only.
    r->ResetGlyphTargets();
    int x = x0;
    for (const char* p = text; *p;) {
        int length = CharLengthAt(p);
        if (*p == '\t') {
            x = NextTabStop(x);
        } else {
            Colours colours = CharacterColours();
            r->SetTextStyle(g_FontFace, g_FontSize, g_FontWeight, colours.text, colours.shadow);
            r->DrawSmoothGlyph(nullptr, nullptr, p, x, y, IMAGE_WIDTH, IMAGE_HEIGHT, colours.text,
                               colours.shadow);
            x += Advance(length);
        }
        p += length;
    }
    int width = x - x0;
    if (!r->m_messageWindow.m_textTexture) return;
    uint8_t gradient[GRADIENT_WIDTH];
    LoadRevealGradient(r, gradient);
    int step = LineStep();
    bool clicked = false, inactive = false;
    for (int k = 0; k < width + GRADIENT_WIDTH; k += step) {
        if (g_EffectState != 1) {
            clicked = true;
            break;
        }
        PumpMessages();
        if (!g_SceneRenderer) return;
        if (!g_AppActive) {
            inactive = true;
            break;
        }
        WaitForDeadline(0, g_SkipMode < 0 ? g_AutoSpeed : g_TextSpeed);
        RevealBand(g_SceneRenderer, x0, y, width, k, gradient);
        WaitForDeadline(1, 0);
        if (!g_SceneRenderer) return;
        RedrawScreen();
    }
    if (clicked) CopyLineWhole(g_SceneRenderer, x0, y);
    if (inactive) FlushMessageText();
}

void ResetMessageText() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    ClearMessageTextImages();
    MessageWindow& window = r->m_messageWindow;
    r->UploadTextImages(&window.m_textTexture, &window.m_shadowTexture, IMAGE_WIDTH, IMAGE_HEIGHT);
}

void FlushMessageText() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    r->ResetGlyphTargets();
    MessageWindow& window = r->m_messageWindow;
    window.SetShown(1);
    if (window.m_textTexture)
        r->UploadTextImages(&window.m_textTexture, &window.m_shadowTexture, IMAGE_WIDTH, IMAGE_HEIGHT);
    if (IsFastForwarding()) {
        // Made anew from the images once a page.
        plat::Texture** textures[2] = {&window.m_textTexture, &window.m_shadowTexture};
        for (int which = 0; which < 2; ++which) {
            if (!*textures[which]) continue;
            (*textures[which])->Release();
            *textures[which] = nullptr;
            r->CreateTextureFromImage(r->m_messageTextImages[which].get(), textures[which]);
        }
    }
    RedrawScreen();
}

int RedrawMessagePage() {
    // A line from a save without its terminator ends at the last whole character that fits.
    for (char* slot : g_MessageLines) {
        if (std::memchr(slot, 0, LINE_SIZE)) continue;
        char line[LINE_SIZE + 1];
        std::memcpy(line, slot, LINE_SIZE);
        line[LINE_SIZE] = '\0';
        CopyStringBounded(slot, LINE_SIZE, line);
    }
    if (!g_MessageLines[0][0]) return 0;
    if (g_SceneRenderer) g_SceneRenderer->ResetGlyphTargets();
    int keptMode = g_ScreenMode;
    uint32_t keptText = g_TextColour, keptShadow = g_TextShadowColour;
    g_GlyphBatchMode = 99;
    g_ScreenMode = 0;
    if (g_ReplayIndex != -2) {
        g_TextColour = g_RewindTextColour;
        g_TextShadowColour = g_RewindShadowColour;
    }
    ClearMessageTextImages();
    if (g_NamePlateSpeaker != 0) {
        int speaker = g_NamePlateSpeaker;
        g_NamePlateSpeaker = 0;
        ShowSpeakerName(speaker);
    }
    if (g_MessageTextX == -1) {
        for (int n = 0; n < 4; ++n) {
            if (!g_MessageLines[n][0]) continue;
            if (!g_WindowShown) ShowMessageFrame(1);
            DrawMessageTextInstant(g_MessageLines[n], 0, n * (g_FontSize + 2), 0);
        }
    } else {
        DrawMessageTextInstant(g_MessageLines[0], g_MessageTextX, g_MessageTextY, 0);
    }
    g_TextColour = keptText;
    g_TextShadowColour = keptShadow;
    g_GlyphBatchMode = -1;
    FlushMessageText();
    RedrawScreen();
    g_ScreenMode = keptMode;
    return 1;
}
