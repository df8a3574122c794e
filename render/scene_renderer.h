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
#include "render/zeroed_memory.h"

class MenuScreen;
struct SceneRecordEntry;
struct TextRun;
struct TransitionRecord;

// A picture archive kept open for the renderer's life: its entry count and directory.
struct PictureArchive {
    plat::File file;
    uint32_t count = 0;
    std::vector<uint8_t> directory;
};

// One entry of a glyph cache: 16 bytes as the glyph-cache files hold them.
struct GlyphCacheEntry {
    int32_t hits;
    int32_t size;
    int32_t length;  // key bytes: 1 or 2
    uint8_t key[4];  // the character's Shift-JIS bytes, lead byte first, the rest zero
};
static_assert(sizeof(GlyphCacheEntry) == 16, "the glyph-cache file's entry layout");

// A glyph cache: entries and their coverage blocks (32 x 32 alpha values, top row first). Entry i owns
// block i; sorting moves an entry and its block together. Preloaded from "FCASH%02d.FNT".
struct GlyphCache {
    static constexpr int BLOCK_COUNT = 512;
    static constexpr int BLOCK_SIDE = 32;
    static constexpr int BLOCK_SIZE = BLOCK_SIDE * BLOCK_SIDE;
    static constexpr int INDEX_SIZE = BLOCK_COUNT * 16;
    int32_t count = 0;
    GlyphCacheEntry entries[BLOCK_COUNT] = {};
    uint8_t* blocks[BLOCK_COUNT] = {};
    ZeroedBytes storage;  // BLOCK_COUNT x BLOCK_SIZE
};

constexpr size_t COMPOSITION_TABLE_SIZE = 0x3F000;

// Packed picture records kept after they were read: a 6 MB data area of records back to back, oldest
// first, each the packed data and a 20-byte trailer {x, y, kind, extra, size word}.
struct PackedImageCache {
    static constexpr int MAX_RECORDS = 256;
    static constexpr size_t DATA_SIZE = 6291456;
    static constexpr size_t TRAILER_SIZE = 20;
    ZeroedBytes data;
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

    // Text style and glyphs. Characters are one Shift-JIS byte, or a lead and a trail byte. Glyphs go to
    // the glyph targets at (x, y) (the shadow at (x + 2, y + 2)); width and height are the target images'
    // size. Textures may be null or point to null (nothing is uploaded into a missing texture).
    void SetTextStyle(int face, int size, int weight, uint32_t colour, uint32_t shadowColour);
    void GetTextStyle(TextRun* run) const;
    uint32_t GetTextColour() const { return m_textStyle.colour; }
    void DrawGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture, const char* bytes, int x, int y,
                   int width, int height, uint32_t colour, uint32_t shadowColour);
    void DrawGlyphPlain(plat::Texture** textTexture, plat::Texture** shadowTexture, const char* bytes, int x, int y,
                        int width, int height, uint32_t colour, uint32_t shadowColour);
    void DrawSmoothGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture, const char* bytes, int x, int y,
                         int width, int height, uint32_t colour, uint32_t shadowColour);
    // Straight into the two textures, without staging images or cache (the name plate).
    void DrawGlyphUncached(plat::Texture* textTexture, plat::Texture* shadowTexture, const char* bytes, int x, int y,
                           int width, int height, uint32_t colour, uint32_t shadowColour);
    void DrawCachedGlyph(plat::Texture** textTexture, plat::Texture** shadowTexture, int width, int x, int y,
                         uint32_t colour, uint32_t shadowColour, int cache, int entry);
    // One message character into the message images and the message window's textures.
    void DrawMessageChar(int redraw, int x, int y, const char* bytes);
    int FindCachedGlyph(int cache, const char* bytes, int length);
    void SortGlyphCache(int cache);
    void InsertGlyph(int cache, const char* bytes, int length);
    // Copies rows 0 to height - 1, width pixels each, of the glyph targets into the two textures.
    void UploadTextImages(plat::Texture** textTexture, plat::Texture** shadowTexture, int width, int height);
    static int PickTextureSize(int width, int height, int* textureWidth, int* textureHeight) {
        return ChooseTextureSize(width, height, textureWidth, textureHeight);
    }
    int CreateTextureFromImage(const uint8_t* image, plat::Texture** texture);
    void CreateMessageTextTextures(plat::Texture** textTexture, plat::Texture** shadowTexture);

    // The message window's frame, glue and button bar.
    void OpenMessageWindow(const char* framePath);
    int CloseMessageWindow();
    void RebuildMessageWindow();
    void RecreateWindowButtonPanel();
    void HideNamePlate();
    void MoveMessageWindow(int dy);
    void ShowWindowButtonPanel(int redraw);
    void SlideInButtonPanel(int steps);
    void SlideOutButtonPanel(int steps);
    void RefreshScreen();
    void DrawSpeakerName(const char* name);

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
    ZeroedBytes m_workImage;
    ZeroedBytes m_decodeBuffer;
    ZeroedBytes m_packedBuffer;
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
    ZeroedBytes m_maskImage;
    ZeroedBytes m_maskWork;
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    // The save thumbnail and, right behind it, the preview block the save/load screens read a slot into.
    uint8_t m_saveThumbnail[2 * 69120] = {};
    PictureArchive m_stArchive;
    PictureArchive m_evbArchive;
    PictureArchive m_evArchive;
    uint32_t m_compositionCount = 0;
    ZeroedBytes m_compositionTable;
    CompositionRecord m_compositionScratch{};
    GlyphCache m_glyphCache[2];

    // The halving flag of the background loaded last: a background is reloaded when its path or this changes.
    int32_t m_backgroundHalved = 0;
    // Where glyph drawing writes: the message window's text and shadow images unless a text layer's.
    uint8_t* m_glyphTargets[2] = {};
    // The message window's text and shadow images, "DDS " images of 792 x 120.
    static constexpr int MESSAGE_TEXT_WIDTH = 792;
    static constexpr int MESSAGE_TEXT_HEIGHT = 120;
    ZeroedBytes m_messageTextImages[2];
    // The glyph work bitmap: 80 x 80 at 8 bits, bottom-up, white text on black.
    static constexpr int GLYPH_BITMAP_SIZE = 80;
    uint8_t m_glyphBits[GLYPH_BITMAP_SIZE * GLYPH_BITMAP_SIZE] = {};
    // The grey outline bitmap of one character.
    uint8_t m_outlineBuffer[16384] = {};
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
    // Reads the two glyph caches from "FCASH00.FNT" and "FCASH01.FNT" (the constructor does this once).
    void LoadGlyphCaches();

private:
    // Chooses the device type and creates the device with the fallbacks; false when the game ends. Without
    // `requireDynamicTextures` (a device made again) a device without dynamic textures is not refused.
    bool CreateDevice(bool requireDynamicTextures = true);
    void ReloadAfterReset();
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
// Sorts character slots of a set by z order, largest first (equal values keep slot order), in place.
void SortSlotsByZOrder(const SceneRenderer::SceneSet& set, int* slots, int count);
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
