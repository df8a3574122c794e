/*
 * Creates the drawing device, builds the picture on screen and rebuilds it after a device reset.
 * Image loads decode into one shared buffer from which a layer makes its texture, so each load is
 * uploaded before the next begins. A frame is drawn back to front: background, characters,
 * overlay, message window, current screen, top screen. Before a reset, what was made from the
 * device is released; afterwards the front set loads again from names and effects kept outside the
 * textures. Flags hold input and the interpreter off meanwhile.
 */
#include "render/scene_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "message/button_panel.h"
#include "message/message_text.h"
#include "message/text_layer.h"
#include "platform/system.h"
#include "platform/text.h"
#include "render/image_cutting.h"
#include "render/picture_effects.h"
#include "render/picture_files.h"
#include "render/scene_effects.h"
#include "render/scene_record.h"
#include "render/transition.h"
#include "screens/menu_screen.h"
#include "script/game_state.h"
#include "script/interpreter.h"
#include "script/picture_commands.h"
#include "shell/menu_strings.h"
#include "shell/options.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "shell/tick.h"

SceneRenderer* g_SceneRenderer = nullptr;
int g_DeviceType = plat::D3DDEVTYPE_HAL;
int g_PresentParity = 0;
int g_EffectState = 0;
// The overlay's name and place are kept outside its layer so that a rebuild can bring it back; an
// empty name, a y of -1 or a height of 0 each mean there is nothing to restore.
char g_OverlayName[260];
int g_OverlayY = -1;
int g_OverlayHeight = 0;

namespace {

bool CentredFullScreen() { return g_FullScreen && g_CentreOnScreen; }

// The letterbox layers are placed in display pixels: the offsets read 0 while one is made or drawn.
class LetterboxOffsetsCleared {
public:
    // The members are initialised before the body runs, so the offsets are saved before they are
    // zeroed. While the object lives, code that needs the real offsets reads m_x and m_y.
    LetterboxOffsetsCleared() : m_x(g_LetterboxOffsetX), m_y(g_LetterboxOffsetY) {
        g_LetterboxOffsetX = g_LetterboxOffsetY = 0;
    }
    ~LetterboxOffsetsCleared() {
        g_LetterboxOffsetX = m_x;
        g_LetterboxOffsetY = m_y;
    }
    const int m_x, m_y;
};

void ReleaseScreen(MenuScreen* screen) {
    if (screen) screen->ReleaseAll();
}

bool CoversPicture(const MenuScreen* screen) {
    return screen && screen->m_backgroundX == 0 && screen->m_backgroundY == 0 &&
           screen->m_backgroundWidth == g_ClientWidth && screen->m_backgroundHeight == g_ClientHeight;
}

}  // namespace

SceneRenderer::SceneRenderer(plat::HWND, int width, int height)
    : m_workImage(MakeZeroedBytes(IMAGE_BUFFER_SIZE)),
      m_decodeBuffer(MakeZeroedBytes(IMAGE_BUFFER_SIZE)),
      m_packedBuffer(MakeZeroedBytes(IMAGE_BUFFER_SIZE)),
      m_maskImage(MakeZeroedBytes(IMAGE_BUFFER_SIZE)),
      m_maskWork(MakeZeroedBytes(IMAGE_BUFFER_SIZE)),
      m_compositionTable(MakeZeroedBytes(COMPOSITION_TABLE_SIZE)) {
    g_Device = nullptr;
    m_presentParams.backBufferWidth = g_ClientWidth;
    m_presentParams.backBufferHeight = g_ClientHeight;
    m_presentParams.windowed = !g_FullScreen;
    // The sets only point into the member arrays. Set 0, the front one, starts with layer 0 and
    // pictures 0 to 2, set 1 with layer 1 and pictures 3 to 5.
    m_pictureFrontBack[0] = {&m_backgroundLayers[0], {&m_characterPictures[0], &m_characterPictures[1], &m_characterPictures[2]}};
    m_pictureFrontBack[1] = {&m_backgroundLayers[1], {&m_characterPictures[3], &m_characterPictures[4], &m_characterPictures[5]}};
    m_pictureWidth = width;
    m_pictureHeight = height;
    m_packedImageCache.data = MakeZeroedBytes(PackedImageCache::DATA_SIZE);
    if (!CreateDevice()) return;
    OpenArchives();
    size_t textImageSize = DDS_HEADER_SIZE + static_cast<size_t>(MESSAGE_TEXT_WIDTH) * MESSAGE_TEXT_HEIGHT * 4;
    for (auto& image : m_messageTextImages) {
        image = MakeZeroedBytes(textImageSize);
        WriteDdsHeader(image.get(), MESSAGE_TEXT_WIDTH, MESSAGE_TEXT_HEIGHT);
    }
    ResetGlyphTargets();
    g_LockFlags = plat::D3DLOCK_NO_DIRTY_UPDATE;
    LoadGlyphCaches();
}

void SceneRenderer::SetGlyphTargets(uint8_t* textImage, uint8_t* shadowImage) {
    m_glyphTargets[0] = textImage;
    m_glyphTargets[1] = shadowImage;
}

void SceneRenderer::ResetGlyphTargets() { SetGlyphTargets(m_messageTextImages[0].get(), m_messageTextImages[1].get()); }

namespace {

uint32_t ReadU32(plat::File& file, bool* ok) {
    uint8_t b[4];
    uint32_t got = 0;
    *ok = file.Read(b, 4, &got) && got == 4;
    // Lowest byte first: hexadecimal 10 01 00 00 gives 0x110, or 272. The top byte is cast before
    // its shift, as an int of 0x80 or more would run into the sign bit.
    return *ok ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24) : 0;
}

// Opens an archive and reads its directory; a missing or damaged archive has no entries.
void OpenArchive(PictureArchive& archive, const char* name, size_t entrySize) {
    archive.count = 0;
    archive.directory.clear();
    if (!archive.file.Open(name, plat::File::kRead, plat::File::kOpenExisting)) return;
    bool ok = false;
    uint32_t count = ReadU32(archive.file, &ok);
    int64_t size = archive.file.Size();
    // The count comes from the file, so it is held against the file's size before memory is
    // reserved: with 32-byte entries a 100-byte file has room for 96 / 32 = 3. The product is
    // taken in 64 bits so that a huge count cannot wrap, and the size < 4 test keeps size - 4 from
    // going negative.
    if (!ok || size < 4 || static_cast<uint64_t>(count) * entrySize > static_cast<uint64_t>(size - 4)) return;
    archive.directory.resize(static_cast<size_t>(count) * entrySize);
    uint32_t got = 0;
    if (!archive.file.Read(archive.directory.data(), static_cast<uint32_t>(archive.directory.size()), &got) ||
        got != archive.directory.size()) {
        archive.directory.clear();
        return;
    }
    // Set last, so a count above 0 means the whole directory is in memory. The file stays open
    // until the destructor closes it.
    archive.count = count;
}

}  // namespace

void SceneRenderer::OpenArchives() {
    OpenArchive(m_stArchive, "CG\\ST.CGF", 32);
    OpenArchive(m_evbArchive, "CG\\EVB.CGF", 20);
    plat::File table;
    // Stays 0 when the table cannot be opened or read. A stated count of 10 with seven and a half
    // records read gives 7.
    m_compositionCount = 0;
    if (table.Open("CG\\EVINFO.BIN", plat::File::kRead, plat::File::kOpenExisting)) {
        bool ok = false;
        uint32_t count = ReadU32(table, &ok);
        uint32_t got = 0;
        // Only the records actually read count.
        if (ok && table.Read(m_compositionTable.get(), COMPOSITION_TABLE_SIZE, &got))
            m_compositionCount = std::min<uint32_t>(count, got / COMPOSITION_RECORD_SIZE);
        table.Close();
    }
    OpenArchive(m_evArchive, "CG\\EV.CGF", 32);
}

void SceneRenderer::LoadGlyphCaches() {
    for (int i = 0; i < 2; ++i) {
        GlyphCache& cache = m_glyphCache[i];
        std::memset(cache.entries, 0, sizeof cache.entries);
        cache.count = 0;
        cache.storage = MakeZeroedBytes(static_cast<size_t>(GlyphCache::BLOCK_COUNT) * GlyphCache::BLOCK_SIZE);
        for (int block = 0; block < GlyphCache::BLOCK_COUNT; ++block)
            cache.blocks[block] = cache.storage.get() + static_cast<size_t>(block) * GlyphCache::BLOCK_SIZE;
        char name[32];
        std::snprintf(name, sizeof name, "FCASH%02d.FNT", i);
        plat::File file;
        if (!file.Open(name, plat::File::kRead, plat::File::kOpenExisting)) continue;
        // The index is little-endian 32-bit words, as in memory here; what the file does not hold stays zero.
        uint32_t got = 0;
        file.Read(cache.entries, GlyphCache::INDEX_SIZE, &got);
        cache.count = GlyphCache::BLOCK_COUNT;
        for (int block = 0; block < GlyphCache::BLOCK_COUNT; ++block)
            file.Read(cache.blocks[block], GlyphCache::BLOCK_SIZE, &got);
    }
}

// Tries up to three devices: the chosen type and vertex processing, the same type with software
// vertex processing, then the reference device with software. Returns true with g_Device set, or
// false after a message and ShutdownGame. m_presentParams must be filled beforehand.
bool SceneRenderer::CreateDevice(bool requireDynamicTextures) {
    bool windowed = !g_FullScreen;
    plat::DeviceType type = plat::Device::CheckDeviceType(plat::D3DDEVTYPE_HAL, windowed) ? plat::D3DDEVTYPE_HAL
                                                                                       : plat::D3DDEVTYPE_REF;
    unsigned behaviour = type == plat::D3DDEVTYPE_HAL ? plat::D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                      : plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Once a fallback has cleared this flag, hardware vertex processing is not tried again, and
    // the type is HAL even if the check above chose REF.
    if (!g_HardwareVertexProcessing) {
        type = plat::D3DDEVTYPE_HAL;
        behaviour = plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    g_DeviceType = type;
    // The capabilities are always asked for; only the first creation ends the game without dynamic textures.
    bool dynamicTextures = (plat::Device::GetDeviceCaps(type).caps2 & plat::D3DCAPS2_DYNAMICTEXTURES) != 0;
    if (requireDynamicTextures && !dynamicTextures) {
        plat::ShowSystemMessageBox(
            plat::Sjis("お客様の環境は、本製品で使用しているDirectXの機能が使用できないためプログラムを終了します。\n\n"
                       "ビデオカードのドライバを更新することで解決できる場合がございます。\n"
                       "ドライバにつきましてはご使用のPCまたはビデオカードのメーカー様にお問い合わせください。"),
            plat::Sjis("ザルヴェンド　スクリプト"), plat::MB_OK);
        ShutdownGame();
        return false;
    }
    g_TextureUsage = plat::D3DUSAGE_DYNAMIC;
    g_Device = plat::Device::Create(type, behaviour, m_presentParams);
    if (g_Device) return true;
    g_Device = plat::Device::Create(type, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, m_presentParams);
    if (!g_Device) {
        g_DeviceType = plat::D3DDEVTYPE_REF;
        g_Device = plat::Device::Create(plat::D3DDEVTYPE_REF, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, m_presentParams);
    }
    // After a failure the next start goes straight to software vertex processing.
    g_HardwareVertexProcessing = 0;
    WriteOptionLine(OPT_EFFECT, 0, 0);
    if (g_Device) return true;
    plat::ShowSystemMessageBox(plat::Sjis("D3Dデバイスの作成に失敗しました。"), "", plat::MB_OK);
    ShutdownGame();
    return false;
}

SceneRenderer::~SceneRenderer() {
    if (g_TextCanvas) g_TextCanvas->ReleaseTextures();
    ReleaseScreen(m_currentScreen);
    ReleaseScreen(m_topScreen);
    for (Layer& layer : m_backgroundLayers) layer.ReleaseTexture();
    for (Picture& picture : m_characterPictures) picture.ReleaseTexture();
    for (Picture& picture : m_mergePictures) picture.ReleaseTexture();
    m_overlayLayer.ReleaseTexture();
    m_messageWindow.DeleteButtonPanel();
    m_messageWindow.FreeClickWaitIcon();
    m_messageWindow.ReleaseTextures();
    m_letterboxBand.Reset();
    m_letterboxFrame.Reset();
    if (m_screenSurface) m_screenSurface->Release();
    m_screenSurface = nullptr;
    if (m_backBuffer) m_backBuffer->Release();
    m_backBuffer = nullptr;
    if (g_Device) g_Device->Release();
    g_Device = nullptr;
    for (PictureArchive* archive : {&m_stArchive, &m_evbArchive, &m_evArchive}) archive->file.Close();
    ResetGlyphTargets();
    for (GlyphCache& cache : m_glyphCache) cache.count = 0;
}

// Clears pointers only and brings no earlier screen back, unlike SetCurrentScreen(nullptr).
void SceneRenderer::ForgetScreen(MenuScreen* screen) {
    if (m_currentScreen == screen) m_currentScreen = nullptr;
    if (m_previousScreen == screen) m_previousScreen = nullptr;
    if (m_topScreen == screen) m_topScreen = nullptr;
}

void SceneRenderer::ReleaseDeviceResources() {
    // Input and the interpreter stay out until the following rebuild.
    int keptBusy = g_Busy;
    g_ClickInProgress = 1;
    g_InterpreterDisabled = 1;
    g_Busy = 1;
    ResetGlyphTargets();
    if (g_TextCanvas) g_TextCanvas->ReleaseTextures();
    ReleaseScreen(m_currentScreen);
    // These pointers can name a screen already handled above; the comparisons keep ReleaseAll from
    // running on it again.
    if (g_ChoiceWindow != m_currentScreen) ReleaseScreen(g_ChoiceWindow);
    if (m_previousScreen != m_currentScreen && m_previousScreen != g_ChoiceWindow) ReleaseScreen(m_previousScreen);
    ReleaseScreen(m_topScreen);
    for (Layer& layer : m_backgroundLayers) layer.ReleaseTexture();
    for (SceneSet& set : m_pictureFrontBack)
        for (Picture* picture : set.characters)
            if (picture) picture->ReleaseTexture();
    for (Picture& picture : m_mergePictures) picture.ReleaseTexture();
    m_overlayLayer.ReleaseTexture();
    m_messageWindow.ReleaseTextures();
    ReleaseScreen(m_messageWindow.m_buttonPanel);
    m_messageWindow.FreeClickWaitIcon();
    if (m_screenSurface) m_screenSurface->Release();
    m_screenSurface = nullptr;
    if (m_backBuffer) m_backBuffer->Release();
    m_backBuffer = nullptr;
    g_Busy = keptBusy;
}

// In a window with resetFlag 0 the reset is skipped and only the resources are made again; full
// screen always resets. Returns 0, or -1 when the reset fails: nothing is reloaded then, and the
// interpreter stays disabled until a later call succeeds.
int SceneRenderer::RebuildDeviceResources(int resetFlag) {
    int keptBusy = g_Busy;
    g_ClickInProgress = 1;
    g_InterpreterDisabled = 1;
    g_Busy = 1;
    ResetGlyphTargets();
    // Direct3D 9 refuses a reset while default-pool resources or the back buffer are held, so this
    // and the two letterbox resets come before it. g_Busy is already 1 here, so the nested call
    // puts back 1, not the caller's value.
    ReleaseDeviceResources();
    m_letterboxBand.Reset();
    m_letterboxFrame.Reset();
    if (!(resetFlag == 0 && !g_FullScreen)) {
        if (!g_FullScreen) {
            m_presentParams.backBufferWidth = g_ClientWidth;
            m_presentParams.backBufferHeight = g_ClientHeight;
            m_presentParams.windowed = true;
            g_LetterboxOffsetX = g_LetterboxOffsetY = g_ButtonBarOffsetY = 0;
        } else if (!g_CentreOnScreen) {
            m_presentParams.backBufferWidth = g_DisplayWidth = g_ClientWidth;
            m_presentParams.backBufferHeight = g_DisplayHeight = g_ClientHeight;
            m_presentParams.windowed = false;
            g_LetterboxOffsetX = g_LetterboxOffsetY = g_ButtonBarOffsetY = 0;
        } else {
            DisplayArea area = ComputeDisplayArea(true, g_FullScreenMode.width, g_FullScreenMode.height, g_ClientWidth,
                                                  g_ClientHeight, g_WindowY, g_WindowHeight);
            g_DisplayWidth = area.width;
            g_DisplayHeight = area.height;
            g_LetterboxOffsetX = area.offsetX;
            g_LetterboxOffsetY = area.offsetY;
            g_ButtonBarOffsetY = area.buttonBarOffsetY;
            m_presentParams.backBufferWidth = area.width;
            m_presentParams.backBufferHeight = area.height;
            m_presentParams.windowed = false;
        }
        if (!g_Device || g_Device->Reset(m_presentParams) != plat::D3D_OK) {
            g_Busy = keptBusy;
            g_ClickInProgress = 0;
            return -1;
        }
        // EndFrame presents twice in full screen only when it starts from parity 0.
        g_PresentParity = 0;
    }
    if (g_Device && !m_backBuffer) g_Device->GetBackBuffer(&m_backBuffer);
    if (g_Device && g_Device->CreateOffscreenSurface(g_ClientWidth, g_ClientHeight, &m_screenSurface) == plat::D3D_OK) {
        plat::LockedRect locked;
        // A trial lock with the flags set at construction; if it fails, later locks through
        // g_LockFlags use D3DLOCK_DISCARD.
        if (m_screenSurface->LockRect(&locked, g_LockFlags) != plat::D3D_OK) {
            g_LockFlags = plat::D3DLOCK_DISCARD;
        } else {
            m_screenSurface->UnlockRect();
        }
        if (m_screenSurface->LockRect(&locked, plat::D3DLOCK_DISCARD) == plat::D3D_OK) {
            // The pitch can exceed the bytes of a row's pixels, so the size is pitch times rows:
            // 3200 x 600 clears 1,920,000 bytes.
            ClearBytes(locked.bits, static_cast<size_t>(locked.pitch) * m_screenSurface->Height());
            m_screenSurface->UnlockRect();
        }
    }
    if (g_CentreOnScreen) {
        // The band goes below the picture at the kept offsets; the frame blackens the rest.
        LetterboxOffsetsCleared kept;
        // The band takes the height the picture leaves over: a display of 768 and a picture of 600
        // give 168 rows.
        m_letterboxBand.CreateBlank(g_Device, g_ClientWidth, g_DisplayHeight - g_ClientHeight);
        m_letterboxBand.SetPosition(kept.m_x, kept.m_y + g_ClientHeight);
        m_letterboxFrame.CreateFrame(g_Device, g_DisplayWidth, g_DisplayHeight, kept.m_x, kept.m_y, g_ClientWidth,
                                     g_DisplayHeight);
    }
    ReloadAfterReset();
    g_InterpreterDisabled = 0;
    g_Busy = keptBusy;
    g_ClickInProgress = 0;
    return 0;
}

// Works because the names in the headers outlive the released textures. An empty name marks a
// layer with nothing to load. The back set is not reloaded here.
void SceneRenderer::ReloadAfterReset() {
    // The front set loads again from the names it keeps, with its picture effects.
    Layer* background = FrontBackground();
    SceneRecordEntry& backgroundEntry = g_SceneRecord[SCENE_BACKGROUND_ENTRY];
    if (background->m_header.name[0]) {
        LoadSceneImage(background->m_header.name, 3, &backgroundEntry);
        // The blur is known only from the record, so it is applied again to the decoded image,
        // before LoadBmp makes the texture from it.
        if (backgroundEntry.wordF != 0) {
            BlurSceneImage();
            ForgetLastComposedImage();
        }
        background->LoadBmp(g_Device, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
        background->SetPosition(g_BackgroundRect.x, g_BackgroundRect.y);
    }
    for (int i = 0; i < 3; ++i) {
        Picture* character = FrontCharacter(i);
        if (!character->m_header.name[0]) continue;
        LoadSceneImage(character->m_header.name, i, &g_SceneRecord[i]);
        character->LoadMaskedBmp(g_Device, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    }
    if (m_messageWindow.HasFrameName()) {
        char path[260];
        std::snprintf(path, sizeof path, "%s", m_messageWindow.m_header.name);
        LoadCurrentImage(this, path);
        m_messageWindow.CreateTextures(g_Device, m_decodeBuffer.get(), IMAGE_BUFFER_SIZE);
    }
    WindowButtonPanel*& panel = m_messageWindow.m_buttonPanel;
    // Taken before Rebuild and put back after it, so the panel keeps its place whatever Rebuild
    // does to those pointers. Without a panel both are false, so a new one does not become current
    // through them.
    bool panelWasCurrent = panel && m_currentScreen == panel, panelWasPrevious = panel && m_previousScreen == panel;
    if (!panel && g_SceneRecord[SCENE_BACKGROUND_ENTRY].baseName[0]) panel = new WindowButtonPanel;
    if (panel) {
        panel->Rebuild();
        if (g_ButtonBarShown || g_ButtonLock) panel->SetShown(1);
        if (panelWasCurrent) m_currentScreen = panel;
        if (panelWasPrevious) m_previousScreen = panel;
    }
    m_messageWindow.LoadClickWaitIcon();
    if (g_TextCanvas) g_TextCanvas->RecreateTextures();
    for (MenuScreen* screen : {g_SystemOptionScreen, g_SoundOptionScreen, g_SaveLoadListScreen, g_SaveLoadGridScreen,
                               g_ChoiceWindow, g_TitleMenuScreen, g_CgGalleryScreen, g_SceneGalleryScreen,
                               g_BgmGalleryScreen, g_BacklogScreen, g_CgViewerPanel})
        if (screen) screen->Rebuild();
    if (m_topScreen) m_topScreen->Rebuild();
    if (g_OverlayHeight != 0 && g_OverlayY != -1 && g_OverlayName[0]) {
        char path[260];
        MakePicturePath(path, g_OverlayName);
        // The overlay returns through the same slide that transitions use, with a record filled by
        // hand; fields not set here are zero.
        TransitionRecord band{};
        band.y = g_OverlayY;
        band.width = 800;
        band.height = g_OverlayHeight;
        band.time = 5;
        band.cutKind = 1;
        SlideOverlayLayer(-1, path, &band);
    }
}

// Passing false keeps a lack of dynamic textures from ending the game at this point. The flag 1
// makes the rebuild fill m_presentParams for the present mode and reset the new device, in a
// window too.
void SceneRenderer::RecreateDevice() {
    if (g_Device) g_Device->Release();
    g_Device = nullptr;
    if (CreateDevice(false)) RebuildDeviceResources(1);
}

// Returns 1 when drawing can start and -1 when it cannot; both are nonzero, so compare the result
// with 0.
int SceneRenderer::BeginFrame() {
    if (!g_Device || g_Device->BeginScene() != plat::D3D_OK) return -1;
    return 1;
}

void SceneRenderer::EndFrame() {
    if (!g_Device) return;
    if (CentredFullScreen()) {
        LetterboxOffsetsCleared kept;
        m_letterboxFrame.DrawWithColour(g_Device, 0xFFFFFFFFu);
    }
    g_Device->EndScene();
    g_Device->Present();
    g_PresentParity ^= 1;
    // In full screen a frame that starts at parity 0 goes to 1, presents again and ends at 0, so
    // each frame is presented twice. In a window the parity just alternates.
    if (g_FullScreen && g_PresentParity == 1) {
        g_Device->Present();
        g_PresentParity ^= 1;
    }
}

// The slots come with the largest z order first, so that character lies furthest back and smaller
// values cover it.
void SceneRenderer::DrawScene() {
    FrontBackground()->Draw(g_Device);
    int slots[3];
    int count = CollectFrontCharacters(slots);
    for (int i = 0; i < count; ++i) FrontCharacter(slots[i])->Draw(g_Device);
}

void SceneRenderer::DrawBackgroundAt(int x, int y) {
    FrontBackground()->SetPosition(x, y);
    FrontBackground()->Draw(g_Device);
}

void SceneRenderer::DrawLetterbox() {
    LetterboxOffsetsCleared kept;
    m_letterboxFrame.DrawWithColour(g_Device, 0xFFFFFFFFu);
    m_letterboxBand.DrawWithColour(g_Device, 0xFFFFFFFFu);
}

bool SceneRenderer::DrawKeptMessageWindow() {
    if (!g_KeepMessageWindow) return false;
    m_messageWindow.Draw();
    if (g_ButtonLock && m_messageWindow.m_buttonPanel) m_messageWindow.m_buttonPanel->Draw(-1, 0);
    return true;
}

void SceneRenderer::DrawOverlays() {
    if (CentredFullScreen()) {
        LetterboxOffsetsCleared kept;
        m_letterboxBand.DrawWithColour(g_Device, 0xFFFFFFFFu);
    }
    // The speaker is copied out because the global is cleared before the call; clearing it
    // afterwards would wipe out a value set during the call.
    if (m_messageWindow.m_namePlateShown == 0 && g_NamePlateSpeaker != 0) {
        int speaker = g_NamePlateSpeaker;
        g_NamePlateSpeaker = 0;
        ShowSpeakerName(speaker);
    }
    m_messageWindow.Draw();
}

void SortSlotsByZOrder(const SceneRenderer::SceneSet& set, int* slots, int count) {
    // Insertion sort in place (no buffer): largest z order first, equal values in slot order.
    for (int i = 1; i < count; ++i) {
        int slot = slots[i], j = i;
        int z = set.characters[slot]->m_zOrder;
        // The strict comparison keeps equal values in slot order. For z orders 2, 5, 2 slot 1
        // moves ahead of slot 0, then slot 2 stops behind slot 0, giving 1, 0, 2.
        for (; j > 0 && set.characters[slots[j - 1]]->m_zOrder < z; --j) slots[j] = slots[j - 1];
        slots[j] = slot;
    }
}

// A z order of 0 leaves a slot out. Orders 0, 3, 7 collect slots 1 and 2, which come back as 2, 1
// with a count of 2; the third element is not written.
int CollectFrontCharacters(int slots[3]) {
    int count = 0;
    if (!g_SceneRenderer) return 0;
    for (int i = 0; i < 3; ++i)
        if (g_SceneRenderer->FrontCharacter(i)->m_zOrder != 0) slots[count++] = i;
    SortSlotsByZOrder(g_SceneRenderer->m_pictureFrontBack[0], slots, count);
    return count;
}

namespace {

// highlight: the frame of a hover or press, which leaves out the global text layer and the click-wait icon
// (when the scene is drawn) whether or not a screen is lit.
void Redraw(bool highlight, MenuScreen* lit, int item, int state) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || !g_Device) return;
    auto drawScreen = [&](MenuScreen* screen) {
        if (!screen) return;
        // A null lit matches nothing, as null screens have already returned, so a plain redraw
        // draws every screen unlit.
        if (screen == lit) {
            screen->Draw(item, state);
        } else {
            screen->Draw(-1, 0);
        }
    };
    r->BeginFrame();
    // A screen that fills the picture hides the scene, so background, characters, overlay and
    // message window are skipped; the text layer and the top screen still go over it.
    if (CoversPicture(r->m_currentScreen)) {
        drawScreen(r->m_currentScreen);
        if (g_TextCanvas) g_TextCanvas->Draw();
        drawScreen(r->m_topScreen);
        r->EndFrame();
        return;
    }
    r->DrawScene();
    r->m_overlayLayer.Draw(g_Device);
    r->DrawOverlays();
    drawScreen(r->m_currentScreen);
    if (!highlight && g_TextCanvas) g_TextCanvas->Draw();
    drawScreen(r->m_topScreen);
    if (!highlight && g_TickPhase == 8) r->m_messageWindow.AdvanceClickWaitIcon();
    r->EndFrame();
}

}  // namespace

void RedrawScreen() { Redraw(false, nullptr, -1, 0); }

void RedrawScreenHighlight(MenuScreen* screen, int item, int state) { Redraw(true, screen, item, state); }

void RepaintScreen() {
    // With this at 0, DrawOverlays shows the name plate again if a speaker is set.
    if (g_SceneRenderer) g_SceneRenderer->m_messageWindow.m_namePlateShown = 0;
    RedrawScreen();
}

// Remembers one earlier screen. With A current, setting B keeps A as previous; null then brings A
// back, and a second null leaves none. After A, B, C only B is remembered. Setting the screen that
// is already current changes nothing, and no screen is released here.
void SetCurrentScreen(MenuScreen* screen) {
    SceneRenderer* r = g_SceneRenderer;
    if (!r || r->m_currentScreen == screen) return;
    if (r->m_currentScreen && screen) r->m_previousScreen = r->m_currentScreen;
    r->m_currentScreen = screen;
    if (!screen && r->m_previousScreen) {
        r->m_currentScreen = r->m_previousScreen;
        r->m_previousScreen = nullptr;
    }
}

// Null asks whether no screen is current; without a renderer the answer is 0 even then.
int IsCurrentScreen(MenuScreen* screen) { return g_SceneRenderer && g_SceneRenderer->m_currentScreen == screen ? 1 : 0; }

void ReleaseOverlayLayer() {
    // Resets the layer only: g_OverlayName, g_OverlayY and g_OverlayHeight, which ReloadAfterReset
    // goes by, keep their values.
    if (g_SceneRenderer) g_SceneRenderer->m_overlayLayer.Reset();
}

