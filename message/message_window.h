// The message window: the frame picture, the four-line text area drawn from the message textures, the
// speaker's name plate, the twelve-frame click-wait icon and the button panel on the strip below.
#pragma once

#include <cstdint>

#include "platform/device.h"
#include "render/image_header.h"

class Picture;
class WindowButtonPanel;

// The vertices every text quad starts from: bottom-left, top-left, bottom-right, top-right, z 0, rhw 1,
// opaque white, the texture stretched over the quad.
extern const plat::QuadVertex QUAD_TEMPLATE[4];

class MessageWindow {
  public:
    static constexpr int CLICK_ICON_FRAMES = 12;

    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    void Reset();
    // The frame picture is the decoded in-memory picture (BMP and mask) of `size` bytes.
    void Open(plat::Device* device, const char* framePath, const uint8_t* picture, size_t size, int x, int y,
              int textOffsetX, int textOffsetY);
    void CreateTextures(plat::Device* device, const uint8_t* picture, size_t size);
    int LoadFrameTexture(plat::Device* device, const uint8_t* picture, size_t size, plat::Texture** texture,
                         int* textureWidth, int* textureHeight);
    void ReleaseTextures();
    void MoveTo(int x, int y);
    void UpdateTextQuad();
    void UpdateNameQuad();
    // -1 when hidden.
    int Draw();
    void SetShown(int flag) { m_shown = flag; }
    void ClearNamePlate();
    void LoadClickWaitIcon();
    void ShowClickWaitFrame(int frame);
    void AdvanceClickWaitIcon();
    void FreeClickWaitIcon();
    void DeleteButtonPanel();
    bool HasFrameName() const { return m_header.name[0] != '\0'; }
    // Where the click-wait icon is drawn.
    void ClickWaitIconPosition(int* x, int* y) const;

    ImageHeader m_header;
    int m_shown = 0;
    // Cleared by a repaint, so that a recorded speaker's plate is drawn again.
    int m_namePlateShown = 0;
    int m_textOffsetX = 0;
    int m_textOffsetY = 0;
    int m_textWidth = 0;
    int m_textHeight = 0;
    int m_nameOffsetX = 0;
    int m_nameOffsetY = 0;
    int m_nameWidth = 0;
    int m_nameHeight = 0;
    plat::Texture* m_textTexture = nullptr;
    plat::Texture* m_shadowTexture = nullptr;
    plat::Texture* m_nameTexture = nullptr;
    plat::Texture* m_nameShadowTexture = nullptr;
    WindowButtonPanel* m_buttonPanel = nullptr;
    plat::VertexBuffer* m_frameBuffer = nullptr;
    plat::VertexBuffer* m_textBuffer = nullptr;
    plat::VertexBuffer* m_nameBuffer = nullptr;
    plat::Texture* m_frameTexture = nullptr;
    plat::QuadVertex m_frameQuad[4];
    plat::QuadVertex m_textQuad[4];
    plat::QuadVertex m_nameQuad[4];
    Picture* m_clickIcon[CLICK_ICON_FRAMES] = {};
    int m_clickIconIndex = -1;
};

// The frame is open.
extern int g_WindowShown;
// Set by the message font opcode: where the click-wait icon sits relative to the window.
extern int g_ClickIconOffsetX;
extern int g_ClickIconOffsetY;

void ShowMessageFrame(int unused);
// 0 when the frame was not open.
int HideMessageFrame();
void ShowSpeakerName(int speaker);
void SlideInButtonBar();
void SlideOutButtonBar();
