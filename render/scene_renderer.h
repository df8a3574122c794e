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
#include "render/composition.h"
#include "render/layer.h"
#include "render/picture.h"

class MenuScreen;
struct SceneRecordEntry;
struct TransitionRecord;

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
    void SetGlyphTargets(uint8_t* textImage, uint8_t* shadowImage);
    void ResetGlyphTargets();

    // Backgrounds and cross-fades. Paths are made by MakePicturePath.
    void ResetScene(int unused);
    void LoadSceneImage(const char* path, int channel, SceneRecordEntry* entry);
    int SetBackground(const char* path, TransitionRecord* record);
    void SetBackgroundLayer(const char* path, int time);
    int SetBackgroundAndPicture(const char* backgroundPath, const char* picturePath, TransitionRecord* record);
    int ShowSinglePicture(const char* path, TransitionRecord* record);
    void SetBlackBackground();
    int SetWhiteBackground(TransitionRecord* record);
    int LoadBackgroundAndWait(int variant, const char* backgroundPath, const char* picturePath,
                              TransitionRecord* record);
    int SetBackgroundCrossFade(const char* backgroundPath, const char* picturePath, TransitionRecord* record);
    int CrossFadeScene(TransitionRecord* record);
    int RunCrossFade(TransitionRecord* record);
    int RunFullScreenCrossFade(int unused1, int unused2, TransitionRecord* record);
    void DimScene(int dim, int unused);
    void ReleaseScene();
    void CopyPixelsToFrontBackground(int pitch, const uint8_t* pixels);
    void RequestRedraw(int kind, int unused1, int unused2);
    void PrepareCharacterMerges();
    // The letterbox frame and band of centred full screen, drawn in display pixels.
    void DrawLetterbox();
    // While the script keeps the message window through a scene change: the window and, with the buttons
    // locked on, the button panel. False when it is not kept.
    bool DrawKeptMessageWindow();

    // Character pictures: show (slide, fade), arrange, add (unfold), remove (fold). Paths may be null.
    int ShowCharacters(const char* name0, const char* name1, const char* name2, TransitionRecord* record);
    void ArrangeCharacters();
    int AddCharacters(const char* name0, const char* name1, const char* name2, TransitionRecord* record);
    int MakeRoomForCharacters(const char* const names[3], const int codes[3], TransitionRecord* record);
    int RemoveCharacters(const char* name0, const char* name1, const char* name2, TransitionRecord* record);
    Picture* FindFrontCharacter(const char* name);
    void NormaliseCharacterSlots();
    void SetCharacterPosition(int index, int value);
    // Writes the front characters into the scene record.
    void RecordScene();
    int32_t m_characterPositions[5] = {-248, -200, 0, 180, 248};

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
    CompositionRecord m_compositionScratch{};
    GlyphCache m_glyphCache[2];

    // The halving flag of the background loaded last: a background is reloaded when its path or this changes.
    int32_t m_backgroundHalved = 0;
    // Where glyph drawing writes: the message window's text and shadow images unless a text layer's.
    uint8_t* m_glyphTargets[2] = {};
    // The message window's text and shadow images, "DDS " images of 792 x 120.
    static constexpr int MESSAGE_TEXT_WIDTH = 792;
    static constexpr int MESSAGE_TEXT_HEIGHT = 120;
    std::unique_ptr<uint8_t[]> m_messageTextImages[2];
    // The glyph work bitmap: 80 x 80 at 8 bits, bottom-up, white text on black.
    static constexpr int GLYPH_BITMAP_SIZE = 80;
    uint8_t m_glyphBits[GLYPH_BITMAP_SIZE * GLYPH_BITMAP_SIZE] = {};
    int32_t m_glyphRect[4] = {0, 0, GLYPH_BITMAP_SIZE, GLYPH_BITMAP_SIZE};
    // The style every string is drawn in: colours as COLORREF values, the size, weight and face index.
    struct TextStyle {
        uint32_t colour = 0x00FFFFFFu;
        uint32_t shadowColour = 0;
        int32_t size = 0;
        int32_t weight = 0;
        int32_t face = 0;
    } m_textStyle;

    Layer* FrontBackground() const { return m_pictureFrontBack[0].background; }
    Picture* FrontCharacter(int i) const { return m_pictureFrontBack[0].characters[i]; }
    Layer* BackBackground() const { return m_pictureFrontBack[1].background; }
    Picture* BackCharacter(int i) const { return m_pictureFrontBack[1].characters[i]; }

    // Opens the picture archives and reads their directories and the composition table (the constructor
    // does this once).
    void OpenArchives();

private:
    bool CreateDevice();
    void ReloadAfterReset();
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
void ReleaseOverlayLayer();
// The front character slots whose z order is not 0, largest first (equal values keep slot order).
int CollectFrontCharacters(int slots[3]);
// The start point of a character picture for an entrance code, or its end point for a destination code.
void CharacterCodePoint(const Picture& picture, int code, bool destination, int* x, int* y);
// The back character slots that hold a picture, largest z order first (equal values keep slot order).
int CollectBackCharacters(int slots[3]);
// The background's position and the picture size.
struct SceneRect {
    int32_t x, y, width, height;
};
extern SceneRect g_BackgroundRect;
// The pixels a front character shares with the back character that replaces it, as a "DDS " image with
// its offsets; false when they share none.
bool BuildSharedPixelsImage(const uint8_t* front, int frontX, int frontY, const uint8_t* back, int backX, int backY,
                            uint8_t* out, size_t capacity, int* outX, int* outY);
