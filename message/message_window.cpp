/*
 * Draws the message window and keeps its geometry. The frame picture, name plate and text are
 * textured quads placed from one header position, so a move rebuilds all three quads.
 * ShowMessageFrame picks the frame picture, the renderer decodes it into its buffer, and
 * MessageWindow::Open turns that into textures and vertex buffers; message_text.cpp then fills the
 * text and shadow textures. The button bar below the window slides by moving both the panel and
 * the window against g_WindowY. Release must come before CreateTextures, which overwrites the
 * pointers it fills.
 */
#include "message/message_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "message/button_panel.h"
#include "message/message_text.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "render/image_cutting.h"
#include "render/picture.h"
#include "render/picture_files.h"
#include "render/scene_record.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/layout_state.h"
#include "script/picture_commands.h"
#include "script/rewind.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/tick.h"

// Positions stay 0 here and are filled in by UpdateQuadVertices. The texture coordinates fix the
// corner order: bottom left, top left, bottom right, top right.
const plat::QuadVertex QUAD_TEMPLATE[4] = {
    {0, 0, 0, 1, 0xFFFFFFFFu, 0, 1},
    {0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
    {0, 0, 0, 1, 0xFFFFFFFFu, 1, 1},
    {0, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
};

// Set by ShowMessageFrame and cleared by HideMessageFrame; the text code opens the frame itself
// when a line is due and this is 0.
int g_WindowShown = 0;
// Both offsets at 0 mean that the script has no click icon, and LoadClickWaitIcon then loads
// nothing.
int g_ClickIconOffsetX = 0;
int g_ClickIconOffsetY = 0;

namespace {

// The message font size the window's geometry follows.
int FontSize() {
    return std::clamp(g_FontSize, 1, 32);
}

// The window's y for a requested y: shifted for the display mode and, with the buttons locked on, so that
// the bar's strip fits between the window and the client bottom.
int ApplyBarRule(int y) {
    y += g_ButtonBarOffsetY;
    // With y equal to g_WindowY and no display offset, this puts the window's bottom edge 20 above
    // the client bottom. Client height 600, window height 150, g_WindowY 440: 10 free, so y goes
    // up by 10 to 430.
    if (g_ButtonLock) y -= 20 - (g_ClientHeight - g_WindowHeight - g_WindowY);
    return y;
}

// Takes the pointer by reference and nulls it, so a second release does nothing.
void ReleaseTexture(plat::Texture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

void ReleaseBuffer(plat::VertexBuffer*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

void FillTexture(plat::Texture* texture, uint32_t pixel) {
    plat::LockedRect locked;
    if (!texture || texture->LockRect(&locked, plat::D3DLOCK_DISCARD) != plat::D3D_OK) return;
    for (int y = 0; y < texture->Height(); ++y) {
        // Rows start at multiples of the pitch, which may be larger than the width times four
        // bytes.
        uint32_t* row = reinterpret_cast<uint32_t*>(locked.bits + static_cast<size_t>(y) * locked.pitch);
        std::fill(row, row + texture->Width(), pixel);
    }
    texture->UnlockRect();
}

// A quad at (x, y) of the given extent.
void UpdateQuadAt(plat::VertexBuffer* buffer, plat::QuadVertex quad[4], int x, int y, int width, int height) {
    // A temporary header carries the rectangle, because UpdateQuadVertices takes its position and
    // extent from one.
    ImageHeader header;
    InitImageHeader(&header);
    header.x = x;
    header.y = y;
    header.textureWidth = width;
    header.textureHeight = height;
    UpdateQuadVertices(header, buffer, quad);
}

}  // namespace

MessageWindow::MessageWindow() {
    InitImageHeader(&m_header);
    std::memcpy(m_frameQuad, QUAD_TEMPLATE, sizeof m_frameQuad);
    std::memcpy(m_textQuad, QUAD_TEMPLATE, sizeof m_textQuad);
    std::memcpy(m_nameQuad, QUAD_TEMPLATE, sizeof m_nameQuad);
}

// The window owns its textures, buffers, panel and icon frames, so they all go with it.
MessageWindow::~MessageWindow() {
    ReleaseTextures();
    DeleteButtonPanel();
    FreeClickWaitIcon();
}

// The button panel, the icon frames and the header stay as they are: reopening the window reuses
// the panel and the frames already loaded.
void MessageWindow::Reset() {
    m_shown = 0;
    std::memcpy(m_frameQuad, QUAD_TEMPLATE, sizeof m_frameQuad);
    std::memcpy(m_textQuad, QUAD_TEMPLATE, sizeof m_textQuad);
    std::memcpy(m_nameQuad, QUAD_TEMPLATE, sizeof m_nameQuad);
    m_textWidth = m_textHeight = 0;
    m_nameOffsetX = m_nameOffsetY = 8;
    m_nameWidth = m_nameHeight = 0;
    ReleaseTextures();
}

void MessageWindow::Open(plat::Device* device, const char* framePath, const uint8_t* picture, size_t size,
                         int x, int y, int textOffsetX, int textOffsetY) {
    // The path is kept because RebuildMessageWindow reads the frame picture again from it.
    std::snprintf(m_header.name, sizeof m_header.name, "%s", framePath ? framePath : "");
    m_header.x = x;
    m_shown = 1;
    m_textOffsetX = textOffsetX;
    m_textOffsetY = textOffsetY;
    // Must be set before CreateTextures, which builds the three quads from the header's position.
    m_header.y = ApplyBarRule(y);
    CreateTextures(device, picture, size);
}

// Expects the old textures and buffers to be released already, by Reset or ReleaseTextures;
// otherwise the pointers overwritten here would leak.
void MessageWindow::CreateTextures(plat::Device* device, const uint8_t* picture, size_t size) {
    int tw = 0, th = 0;
    LoadFrameTexture(device, picture, size, &m_frameTexture, &tw, &th);
    m_header.textureWidth = tw;
    m_header.textureHeight = th;
    int cell = FontSize() + 2;
    // Room for 27 characters on each of four lines. At font size 24 a cell is 26, so 702 x 104 is
    // requested; the size chosen from that becomes the quad's extent.
    ChooseTextureSize(27 * cell, 4 * cell, &m_textWidth, &m_textHeight);
    if (g_SceneRenderer) g_SceneRenderer->CreateMessageTextTextures(&m_textTexture, &m_shadowTexture);
    ChooseTextureSize(27 * cell, cell, &m_nameWidth, &m_nameHeight);
    if (device && m_nameWidth > 0 && m_nameHeight > 0) {
        if (device->CreateTexture(m_nameWidth, m_nameHeight, &m_nameTexture) != plat::D3D_OK)
            m_nameTexture = nullptr;
        if (device->CreateTexture(m_nameWidth, m_nameHeight, &m_nameShadowTexture) != plat::D3D_OK)
            m_nameShadowTexture = nullptr;
    }
    if (device && device->CreateVertexBuffer(&m_frameBuffer) != plat::D3D_OK) m_frameBuffer = nullptr;
    UpdateQuadVertices(m_header, m_frameBuffer, m_frameQuad);
    if (device && device->CreateVertexBuffer(&m_textBuffer) != plat::D3D_OK) m_textBuffer = nullptr;
    UpdateTextQuad();
    if (device && device->CreateVertexBuffer(&m_nameBuffer) != plat::D3D_OK) m_nameBuffer = nullptr;
    UpdateNameQuad();
    // New textures hold no defined pixels, so both name textures are filled. This also hides the
    // plate, and the name has to be drawn again after a rebuild.
    ClearNamePlate();
}

// Returns the result of creating the texture. When the picture can't be parsed or the texture
// can't be locked, that result still stands and the alpha is left as created.
int MessageWindow::LoadFrameTexture(plat::Device* device, const uint8_t* picture, size_t size,
                                    plat::Texture** texture, int* textureWidth, int* textureHeight) {
    ImageHeader header;
    InitImageHeader(&header);
    int result = CreateTextureFromBmp(&header, device, picture, size, texture, textureWidth, textureHeight);
    BmpView view;
    plat::LockedRect locked;
    if (result != plat::D3D_OK || !*texture || !ReadBmpView(picture, size, true, &view)) return result;
    if ((*texture)->LockRect(&locked, g_LockFlags) != plat::D3D_OK) return result;
    // The mask gives the alpha; its value 1 marks the window's body, which takes the WINDWPNTR setting.
    int rows = std::min({view.maskHeight, view.height, (*texture)->Height()});
    int columns = std::min({view.maskWidth, view.width, (*texture)->Width()});
    for (int i = 0; i < rows; ++i) {
        // Mask rows are stored bottom up, texture rows top down: with a mask of 150 rows, texture
        // row 0 reads mask row 149.
        const uint8_t* mask = view.mask + static_cast<size_t>(view.maskHeight - 1 - i) * view.maskWidth;
        uint8_t* row = locked.bits + static_cast<size_t>(i) * locked.pitch;
        // Mask 0 gives alpha 255 and mask 255 gives 0. Mask 1 with g_WindowAlpha at 100 gives 155,
        // so a higher setting makes the body more transparent.
        for (int j = 0; j < columns; ++j)
            row[j * 4 + 3] = mask[j] == 1 ? static_cast<uint8_t>(255 - std::clamp(g_WindowAlpha, 0, 255))
                                          : static_cast<uint8_t>(255 - mask[j]);
    }
    (*texture)->UnlockRect();
    return result;
}

// Frees the device objects only. The header, offsets and shown flag remain, which lets
// CreateTextures build the same window again.
void MessageWindow::ReleaseTextures() {
    ReleaseTexture(m_frameTexture);
    ReleaseBuffer(m_frameBuffer);
    ReleaseBuffer(m_textBuffer);
    ReleaseBuffer(m_nameBuffer);
    ReleaseTexture(m_textTexture);
    ReleaseTexture(m_shadowTexture);
    ReleaseTexture(m_nameTexture);
    ReleaseTexture(m_nameShadowTexture);
}

// Takes y before the bar rule. The header is updated first because the text and name quads are
// placed relative to it.
void MessageWindow::MoveTo(int x, int y) {
    m_header.x = x;
    m_header.y = ApplyBarRule(y);
    UpdateQuadVertices(m_header, m_frameBuffer, m_frameQuad);
    UpdateTextQuad();
    UpdateNameQuad();
}

void MessageWindow::UpdateTextQuad() {
    UpdateQuadAt(m_textBuffer, m_textQuad, m_header.x + m_textOffsetX, m_header.y + m_textOffsetY,
                 m_textWidth, m_textHeight);
}

void MessageWindow::UpdateNameQuad() {
    UpdateQuadAt(m_nameBuffer, m_nameQuad, m_header.x + m_nameOffsetX, m_header.y + m_nameOffsetY,
                 m_nameWidth, m_nameHeight);
}

// Painted back to front: frame, name, then text, each shadow just before its letters. Text and
// shadow share one quad, so the shadow's displacement lies in the texture's own pixels. Returns -1
// while hidden.
int MessageWindow::Draw() {
    if (!m_shown) return -1;
    DrawTexturedQuad(g_Device, m_frameBuffer, m_frameTexture);
    if (m_namePlateShown) {
        if (g_TextShadowOn) DrawTexturedQuad(g_Device, m_nameBuffer, m_nameShadowTexture);
        DrawTexturedQuad(g_Device, m_nameBuffer, m_nameTexture);
    }
    if (g_TextShadowOn) DrawTexturedQuad(g_Device, m_textBuffer, m_shadowTexture);
    DrawTexturedQuad(g_Device, m_textBuffer, m_textTexture);
    return 0;
}

void MessageWindow::ClearNamePlate() {
    m_namePlateShown = 0;
    // Zero alpha makes the plate invisible until glyphs are drawn; the colour beneath is the white
    // of the name's letters.
    FillTexture(m_nameTexture, 0x00FFFFFFu);
    FillTexture(m_nameShadowTexture, 0);
}

void MessageWindow::ClickWaitIconPosition(int* x, int* y) const {
    // Half a cell is taken off to centre the icon. At font size 24 half is 13, so x is the
    // window's x plus the offset plus 97.
    int half = (FontSize() + 2) / 2;
    *x = m_header.x + g_ClickIconOffsetX - half + 110;
    *y = m_header.y + g_ClickIconOffsetY - half + 22;
}

void MessageWindow::LoadClickWaitIcon() {
    // A window still at (0, 0) counts as not placed, so the icon waits for a later call.
    if ((g_ClickIconOffsetX == 0 && g_ClickIconOffsetY == 0) || (m_header.x == 0 && m_header.y == 0)) return;
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    int x = 0, y = 0;
    ClickWaitIconPosition(&x, &y);
    for (int i = 0; i < CLICK_ICON_FRAMES; ++i) {
        // Frames already loaded are kept, so repeated calls fill only the gaps. Their position may
        // be out of date by then; ShowClickWaitFrame sets it again before drawing.
        if (m_clickIcon[i]) continue;
        char name[16], path[260];
        std::snprintf(name, sizeof name, "CLICK_%02d", i);
        MakePicturePath(path, name);
        int masked = CutImageRect(r, path, 0, 0, -1, -1);
        Picture* frame = new Picture;
        frame->LoadNamedImage(g_Device, path, r->m_workImage.get(), IMAGE_BUFFER_SIZE, x, y, 0, 0, masked);
        m_clickIcon[i] = frame;
    }
}

// A number out of range resets the index to -1, and the next advance then starts at frame 0. The
// index also moves on when a frame's picture is missing, so the cycle continues.
void MessageWindow::ShowClickWaitFrame(int frame) {
    if (frame < 0 || frame >= CLICK_ICON_FRAMES) {
        m_clickIconIndex = -1;
        return;
    }
    m_clickIconIndex = frame;
    Picture* picture = m_clickIcon[frame];
    if (!picture) return;
    int x = 0, y = 0;
    ClickWaitIconPosition(&x, &y);
    picture->SetPosition(x, y);
    picture->DrawWithColour(g_Device, 0xFFFFFFFFu);
}

void MessageWindow::AdvanceClickWaitIcon() {
    int next = m_clickIconIndex + 1;
    if (next >= CLICK_ICON_FRAMES) next = 0;
    ShowClickWaitFrame(next);
}

void MessageWindow::FreeClickWaitIcon() {
    for (Picture*& frame : m_clickIcon) {
        delete frame;
        frame = nullptr;
    }
}

void MessageWindow::DeleteButtonPanel() {
    if (!m_buttonPanel) return;
    // The renderer may still hold the panel as a screen, so it has to drop that pointer before the
    // delete.
    if (g_SceneRenderer) g_SceneRenderer->ForgetScreen(m_buttonPanel);
    delete m_buttonPanel;
    m_buttonPanel = nullptr;
}

// The renderer's side of the window.

namespace {

bool BackgroundRecorded() {
    return g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0] != '\0';
}

}  // namespace

void SceneRenderer::OpenMessageWindow(const char* framePath) {
    ResetGlyphTargets();
    LoadCurrentImage(this, framePath);
    // Releases the previous window's textures before Open creates new ones over the same pointers.
    m_messageWindow.Reset();
    // The script gives the text area in screen coordinates; the window keeps it relative to its
    // own corner, so the text follows every move. Text area x 120 and window x 40 give 60.
    int textOffsetX = g_TextAreaX - g_WindowX - 20;
    int textOffsetY = g_TextAreaY - g_WindowY + 20;
    // The raise below applies only with the lock off. With the lock on, Open makes the same shift
    // through ApplyBarRule, and doing both would count it twice.
    int y = g_WindowY;
    // Raised so that the bar shown by the pointer fits below.
    if (!g_ButtonLock && g_ButtonBarShown) y = g_WindowY - (g_WindowHeight + g_WindowY - g_ClientHeight + 20);
    m_messageWindow.Open(g_Device, framePath, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE, g_WindowX, y,
                         textOffsetX, textOffsetY);
    m_messageWindow.m_shown = 1;
    if (!m_messageWindow.m_buttonPanel && BackgroundRecorded())
        m_messageWindow.m_buttonPanel = new WindowButtonPanel;
    m_messageWindow.LoadClickWaitIcon();
}

// Hides the window but keeps its textures until the next open or rebuild. If the bar was in use,
// the screen before it becomes current again.
int SceneRenderer::CloseMessageWindow() {
    m_messageWindow.m_shown = 0;
    m_messageWindow.m_namePlateShown = 0;
    if (g_ButtonLock || g_ButtonBarShown) {
        if (m_messageWindow.m_buttonPanel) m_messageWindow.m_buttonPanel->SetShown(0);
        if (m_currentScreen) {
            m_currentScreen = m_previousScreen;
            m_previousScreen = nullptr;
        }
    }
    return 1;
}

// Makes all textures anew from the stored frame name, without Reset, so position, offsets and the
// shown flag survive. Does nothing if no window was ever opened.
void SceneRenderer::RebuildMessageWindow() {
    if (!m_messageWindow.HasFrameName()) return;
    ResetGlyphTargets();
    m_messageWindow.ReleaseTextures();
    char path[260];
    std::snprintf(path, sizeof path, "%s", m_messageWindow.m_header.name);
    LoadCurrentImage(this, path);
    m_messageWindow.CreateTextures(g_Device, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    WindowButtonPanel*& panel = m_messageWindow.m_buttonPanel;
    if (!panel && BackgroundRecorded()) panel = new WindowButtonPanel;
    if (panel) {
        panel->ReleaseAll();
        panel->Rebuild();
        if (g_ButtonBarShown || g_ButtonLock) panel->SetShown(1);
    }
    m_messageWindow.LoadClickWaitIcon();
}

void SceneRenderer::RecreateWindowButtonPanel() {
    WindowButtonPanel*& panel = m_messageWindow.m_buttonPanel;
    if (!panel) return;
    WindowButtonPanel* old = panel;
    WindowButtonPanel* fresh = new WindowButtonPanel;
    // Compared before the delete, so that the renderer's current and previous screen can be
    // redirected to the new panel and never point to the deleted one.
    bool wasCurrent = m_currentScreen == old, wasPrevious = m_previousScreen == old;
    delete old;
    panel = fresh;
    if (wasCurrent) m_currentScreen = fresh;
    if (wasPrevious) m_previousScreen = fresh;
}

void SceneRenderer::HideNamePlate() {
    m_messageWindow.ClearNamePlate();
}

void SceneRenderer::MoveMessageWindow(int dy) {
    // dy counts from g_WindowY, not from the present position, so calls don't add up and 0 puts
    // the window back.
    if (m_messageWindow.HasFrameName()) m_messageWindow.MoveTo(g_WindowX, g_WindowY + dy);
}

void SceneRenderer::ShowWindowButtonPanel(int redraw) {
    WindowButtonPanel* panel = m_messageWindow.m_buttonPanel;
    if (!panel) return;
    panel->MoveTo(0, 0);
    panel->SetShown(1);
    if (redraw) RedrawScreen();
}

namespace {

// The steps of a bar slide: step i (0 to count) is due at t0 + i x T / count; a step whose time has
// passed is skipped, the last one never. Steps are not waited for.
template <typename Step>
void RunSlideSteps(int count, Step step) {
    if (count <= 0) {
        step(0);
        return;
    }
    // Five milliseconds per unit of g_TransitionTime: 100 gives 500 ms, so 20 steps are 25 ms
    // apart.
    uint32_t period = static_cast<uint32_t>(g_TransitionTime) * 500 / 100;
    uint32_t start = plat::GetTimeMs();
    for (int i = 0; i <= count; ++i) {
        // Multiplied before dividing to keep the fraction. In that example, at 60 ms step 2 (due
        // at 50) is skipped and step 3 (due at 75) runs early.
        uint32_t due = start + period * static_cast<uint32_t>(i) / static_cast<uint32_t>(count);
        if (plat::TimeDiff(due, plat::GetTimeMs()) >= 0 || i == count) step(i);
    }
}

}  // namespace

void SceneRenderer::SlideInButtonPanel(int steps) {
    WindowButtonPanel* panel = m_messageWindow.m_buttonPanel;
    // The space below the window. The bar rises one pixel per step, and the window moves only once
    // the bar is taller than this space. Client height 600, window height 150 at 440: free is 10,
    // step 11 moves the window to 439 and step 20 to 430 (lock off).
    int free = g_ClientHeight - g_WindowHeight - g_WindowY;
    if (panel) panel->SetShown(1);
    if (g_TransitionTime == 0) return;
    RunSlideSteps(steps, [&](int i) {
        if (panel) panel->MoveTo(0, steps - i);
        if (i > free) m_messageWindow.MoveTo(g_WindowX, g_WindowY + free - i);
        RedrawScreenHighlight(panel, -1, 0);
    });
    RedrawScreen();
}

void SceneRenderer::SlideOutButtonPanel(int steps) {
    WindowButtonPanel* panel = m_messageWindow.m_buttonPanel;
    RunSlideSteps(steps, [&](int i) {
        if (panel) panel->MoveTo(0, i);
        // The reverse of the slide in: with the same numbers the window goes down from 430 during
        // steps 0 to 10, then rests at 440 while the bar sinks on alone.
        if (steps + g_WindowHeight + g_WindowY - g_ClientHeight >= i)
            m_messageWindow.MoveTo(g_WindowX, g_ClientHeight - g_WindowHeight - steps + i);
        RedrawScreenHighlight(panel, -1, 0);
    });
    // The step that would have reached the resting place may have been skipped, so the window is
    // put there explicitly.
    m_messageWindow.MoveTo(g_WindowX, g_WindowY);
    RedrawScreen();
    if (panel) panel->SetShown(0);
}

void SceneRenderer::RefreshScreen() {
    RedrawScreen();
}

void SceneRenderer::DrawSpeakerName(const char* name) {
    MessageWindow& window = m_messageWindow;
    window.ClearNamePlate();
    int keptSize = m_textStyle.size, keptWeight = m_textStyle.weight, keptFace = m_textStyle.face;
    m_textStyle.size = 20;
    m_textStyle.weight = 900;
    m_textStyle.face = 0;
    for (int b = 0; name && name[b];) {
        // A lead byte right before the terminator counts as a single byte, so the loop can't run
        // past the end of the name.
        int length = plat::IsLeadByte(static_cast<unsigned char>(name[b])) && name[b + 1] ? 2 : 1;
        // A character is placed by the index of its last byte.
        int last = b + length - 1;
        // Ten pixels per byte: two double-byte characters land at x 10 and 30, while a leading
        // single-byte one lands at 0.
        DrawGlyphUncached(window.m_nameTexture, window.m_nameShadowTexture, name + b, 10 * last, 0,
                          window.m_nameWidth, window.m_nameHeight, 0xFFFFFFu, 0);
        b += length;
    }
    window.m_namePlateShown = 1;
    // The style is shared with the message text, so it is put back for the next character.
    m_textStyle.size = keptSize;
    m_textStyle.weight = keptWeight;
    m_textStyle.face = keptFace;
}

void ShowMessageFrame(int) {
    SceneRenderer* r = g_SceneRenderer;
    // In these three screen modes the call does nothing, and g_WindowShown stays as it was.
    if (g_ScreenMode == 1 || g_ScreenMode == 12 || g_ScreenMode == 16 || !r) return;
    g_WindowShown = 1;
    char name[16], path[260];
    if (g_AltWindowLayout) {
        std::snprintf(name, sizeof name, "WAKU20");
    } else {
        std::snprintf(name, sizeof name, "WAKU%d0", g_WindowFrameNumber);
    }
    MakePicturePath(path, name);
    r->OpenMessageWindow(path);
    WindowButtonPanel*& panel = r->m_messageWindow.m_buttonPanel;
    // OpenMessageWindow creates the panel only when a background is recorded; here it is needed in
    // any case, as it becomes the current screen.
    if (!panel) panel = new WindowButtonPanel;
    SetCurrentScreen(panel);
    if (g_ButtonLock || g_ButtonBarShown) panel->SetShown(1);
}

int HideMessageFrame() {
    SceneRenderer* r = g_SceneRenderer;
    if (!g_WindowShown) return 0;
    SetCurrentScreen(nullptr);
    std::memset(g_MessageLines, 0, sizeof g_MessageLines);
    ClearMessageTextImages();
    int result = r ? r->CloseMessageWindow() : 0;
    g_WindowShown = 0;
    // Forgets the speaker, or ShowSpeakerName would take the same number from 7 up as already
    // shown and leave the plate empty.
    g_NamePlateSpeaker = 0;
    return result;
}

namespace {

// The //NameStr entry that shows speaker n in name state v.
int SpeakerNameIndex(int speaker, int state) {
    // The order matters: speaker 1 has entries of its own in states 3 and 4, tested before the
    // general rule. Speaker 3 gives 3 in state 0, 122 in state 1 and 128 in state 2.
    if (state == 0) return speaker;
    if (speaker == 1 && state == 3) return 118;
    if (speaker == 1 && state == 4) return 119;
    if (state == 2) return speaker + 125;
    return speaker + 119;
}

}  // namespace

void ShowSpeakerName(int speaker) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    // Speakers 1 to 6 are drawn again even when unchanged, because their name also depends on a
    // state that may have changed meanwhile.
    if (speaker == g_NamePlateSpeaker && speaker >= 7) return;
    if (speaker == 0) {
        r->HideNamePlate();
        g_NamePlateSpeaker = 0;
        return;
    }
    r->SetTextStyle(0, 20, 900, 0xFFFFFFu, 0);
    int state = 0;
    // While rewinding, the state comes from the replayed entry, not from the live table, so the
    // name matches the old line.
    if (speaker > 0 && speaker < 7)
        state = g_ReplayIndex != -2 ? GetRewindVoiceCategory(g_ReplayIndex) : g_SpeakerVoiceTable[speaker];
    int index = SpeakerNameIndex(speaker, state);
    // A number outside the table shows no name.
    if (speaker < 0 || index < 0 || index >= SPEAKER_NAME_COUNT || !g_SpeakerNames[index]) {
        r->HideNamePlate();
        g_NamePlateSpeaker = 0;
        return;
    }
    r->DrawSpeakerName(g_SpeakerNames[index]);
    g_NamePlateSpeaker = speaker;
}

void SlideInButtonBar() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    WindowButtonPanel* panel = r->m_messageWindow.m_buttonPanel;
    if (panel) {
        panel->Refresh();
        panel->SetShown(1);
    }
    if (g_TransitionTime != 0) {
        r->SlideInButtonPanel(20);
    } else {
        // Goes straight to the end position of the slide: with the numbers above dy is -10 and the
        // window stands at 430.
        r->MoveMessageWindow(g_ClientHeight - g_WindowHeight - g_WindowY - 20);
        r->ShowWindowButtonPanel(1);
    }
}

void SlideOutButtonBar() {
    SceneRenderer* r = g_SceneRenderer;
    if (!r) return;
    WindowButtonPanel* panel = r->m_messageWindow.m_buttonPanel;
    if (g_TransitionTime != 0) {
        r->SlideOutButtonPanel(20);
    } else {
        if (panel) panel->SetShown(0);
        RedrawScreen();
        r->MoveMessageWindow(0);
    }
    if (panel) {
        panel->SetShown(0);
        // No button stays selected for the next time the bar appears.
        panel->m_currentItem = -1;
    }
}
