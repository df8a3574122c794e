// The renderer: the one SceneRenderer owns the device set-up, the scene's layers and pictures, the
// screen slots and the fixed-size image buffers; every visible change ends in a whole-frame redraw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/files.h"

#include "message/message_window.h"
#include "platform/device.h"
#include "platform/message.h"
#include "render/layer.h"
#include "render/picture.h"

class MenuScreen;

// A picture archive kept open for the renderer's life: its entry count and directory.
struct PictureArchive {
    plat::File file;
    uint32_t count = 0;
    std::vector<uint8_t> directory;
};

// A glyph cache read from "FCASH%02d.FNT": an index and 512 coverage blocks of 1024 bytes.
struct GlyphCache {
    static constexpr int BLOCK_COUNT = 512;
    static constexpr int BLOCK_SIZE = 1024;
    static constexpr int INDEX_SIZE = 8192;
    uint32_t count = 0;
    uint8_t index[INDEX_SIZE] = {};
    std::vector<uint8_t> blocks;  // BLOCK_COUNT x BLOCK_SIZE, zero where the file has nothing
};

constexpr size_t COMPOSITION_TABLE_SIZE = 0x3F000;

// Packed picture records kept after they were read: a 6 MB data area of records back to back, oldest
// first, each the packed data and a 20-byte trailer {x, y, kind, extra, size word}.
struct PackedImageCache {
    static constexpr int MAX_RECORDS = 256;
    static constexpr size_t DATA_SIZE = 6291456;
    static constexpr size_t TRAILER_SIZE = 20;
    std::unique_ptr<uint8_t[]> data;
    char names[MAX_RECORDS][260] = {};
    int32_t offsets[MAX_RECORDS] = {};
    int32_t sizes[MAX_RECORDS] = {};
    int count = 0;
};

constexpr size_t IMAGE_BUFFER_SIZE = 4u << 20;

struct CurrentImage {
    char name[260];
    int32_t x, y, kind, extra;
};

class SceneRenderer {
public:
    SceneRenderer(plat::HWND window, int width, int height);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // True when the device was made; otherwise the program is ending.
    bool IsUsable() const { return g_Device != nullptr; }

    // 0 done, -1 the device reset failed (the caller tries again).
    int RebuildDeviceResources(int resetFlag);
    void ReleaseDeviceResources();
    void RecreateDevice();

    int BeginFrame();
    void EndFrame();
    void DrawScene();
    void DrawBackgroundAt(int x, int y);
    void DrawOverlays();
    // Clears the screen slots that point at a screen being deleted.
    void ForgetScreen(MenuScreen* screen);

    CurrentImage m_currentImage{};
    MessageWindow m_messageWindow;
    std::unique_ptr<uint8_t[]> m_workImage;
    std::unique_ptr<uint8_t[]> m_decodeBuffer;
    std::unique_ptr<uint8_t[]> m_packedBuffer;
    MenuScreen* m_topScreen = nullptr;
    MenuScreen* m_currentScreen = nullptr;
    MenuScreen* m_previousScreen = nullptr;
    plat::PresentParameters m_presentParams;
    plat::Texture* m_backBuffer = nullptr;
    plat::Texture* m_screenSurface = nullptr;
    Layer m_backgroundLayers[2];
    Picture m_characterPictures[6];
    Picture m_mergePictures[3];
    Layer m_overlayLayer;
    Layer m_letterboxBand;
    Layer m_letterboxFrame;
    // The front set (shown) and the back set (being prepared): a background and three characters each;
    // a cross-fade swaps the two.
    struct SceneSet {
        Layer* background;
        Picture* characters[3];
    };
    SceneSet m_pictureFrontBack[2] = {};
    PackedImageCache m_packedImageCache;
    std::unique_ptr<uint8_t[]> m_maskImage;
    std::unique_ptr<uint8_t[]> m_maskWork;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    uint8_t m_saveThumbnail[69120] = {};
    PictureArchive m_stArchive;
    PictureArchive m_evbArchive;
    PictureArchive m_evArchive;
    uint32_t m_compositionCount = 0;
    std::unique_ptr<uint8_t[]> m_compositionTable;
    GlyphCache m_glyphCache[2];

    Layer* FrontBackground() const { return m_pictureFrontBack[0].background; }
    Picture* FrontCharacter(int i) const { return m_pictureFrontBack[0].characters[i]; }

private:
    bool CreateDevice();
    void ReloadAfterReset();
    void OpenArchives();
    void LoadGlyphCaches();
};

extern SceneRenderer* g_SceneRenderer;
extern int g_DeviceType;
extern int g_PresentParity;
// What an effect loop is doing: 1 animation, 2 cut by a click; 11 transition, 12 cut short; 4 (waits).
extern int g_EffectState;
// The overlay picture's name (empty when none), its y and height.
extern char g_OverlayName[260];
extern int g_OverlayY;
extern int g_OverlayHeight;

void RedrawScreen();
void RedrawScreenHighlight(MenuScreen* screen, int item, int state);
void RepaintScreen();
void SetCurrentScreen(MenuScreen* screen);
int IsCurrentScreen(MenuScreen* screen);
void ResetScene(const char* basePicturePath);
void ReleaseOverlayLayer();
void ClearSceneRecordNames();
// The front character slots whose z order is not 0, largest first (equal values keep slot order).
int CollectFrontCharacters(int slots[3]);
