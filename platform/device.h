// The drawing device, in place of Direct3D 9 and D3DX9: a software compositor.
//
// Textures are CPU pixel arrays of the size asked for (the engine asks for powers of two), A8R8G8B8 (bytes
// blue, green, red, alpha), pitch exactly width x 4, padding at alpha 0, contents kept between locks. Sprites
// and pre-transformed quads are blended into a persistent back buffer that is never cleared; Present hands
// the frame to the window.
//
// Work in proportion to change: a frame's draws are recorded (texture and its content version, the snapped
// rectangle, the colour and the blend modes) and composed when the frame ends (EndScene, a Present after
// draws outside a scene, or a read of the back buffer). When the frame's first draw covers the whole back
// buffer opaquely and its list is as long as the previous frame's, only the rectangles of the entries that
// differ (old and new) are composed, every draw clipped to them in order: the same pixels a full compose
// over the previous frame gives. Any other frame is composed whole. Present hands the window only what
// changed since the last present: nothing, some rectangles, or the whole frame.
//
// Drawing rules (the same for sprites and quads):
//   - Where a float position lands: an edge at coordinate e lies on the pixel grid line floor(e + 0.5)
//     (round to nearest, halves up). A drawn rectangle from left to right covers the columns from the
//     left grid line up to, not including, the right one; rows likewise. With whole-number positions and
//     scale 1 a texture of width w at x covers columns x to x + w - 1, as on Direct3D 9.
//   - Sampling is nearest, at pixel centres, over that snapped rectangle: with the rectangle D pixels wide
//     and the texture W texels wide, column k of the rectangle (from 0) shows texel column
//     floor((k + 0.5) x W / D); rows likewise. The whole texture is drawn, its transparent padding too.
//   - Everything outside the back buffer is clipped.
//   - Source colour s of a texel t, per channel (blue, green, red, alpha):
//       sprite (D3DX modulation by the draw colour c):          s = MulDiv255(t, c)
//       quad (stage op BLENDDIFFUSEALPHA for colour and alpha, the diffuse colour d of the first vertex):
//                                                               s = Lerp255(t, d, d.alpha)
//   - Into the frame (source blend SRCALPHA, destination INVSRCALPHA), a = s.alpha:
//       frame = Lerp255(s, frame, a) for blue, green and red; the frame's alpha byte stays 255.
//     A sprite begun without D3DXSPRITE_ALPHABLEND writes s unblended.
//
// Test switches (environment variables):
//   YOMITE_DEVICE_CREATE_FAILS=N      the first N device creations of the process fail (read by Create)
//   YOMITE_DEVICE_RESET_FAILS=N       the first N resets of the process fail with D3DERR_DEVICELOST
//                                     (read when the device object is made)
//   YOMITE_DEVICE_BEGINSCENE_FAILS=N  the first N BeginScene calls of the process fail with
//                                     D3DERR_DEVICELOST (read when the device object is made)
//   YOMITE_DEVICE_NO_DYNAMIC=1        the device reports no dynamic textures (read by GetDeviceCaps)
//   YOMITE_DEVICE_NO_HAL=1            the hardware device type check fails and a hardware device cannot
//                                     be created (read by CheckDeviceType and Create)
//   YOMITE_DEVICE_VERIFY_DAMAGE=1     every frame composed by rectangles is also composed whole into a
//                                     second buffer; a difference is printed to stderr and aborts the
//                                     process (read when the device object is made)
// Device::ResetSwitchCounts starts the counts of the process again (for tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

// Result codes: 0 success, negative failure.
constexpr int D3D_OK = 0;
constexpr int D3DERR_INVALIDCALL = -1;
constexpr int D3DERR_NOTAVAILABLE = -2;
constexpr int D3DERR_DEVICELOST = -3;
// A file image in memory that is not PNG, a 24-bit BMP or a 32-bit "DDS ", or is damaged or truncated.
constexpr int D3DXERR_INVALIDDATA = -4;

enum DeviceType { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };
constexpr unsigned D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr unsigned D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr unsigned D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr unsigned D3DUSAGE_DYNAMIC = 0x200;
constexpr unsigned D3DLOCK_DISCARD = 0x2000;
constexpr unsigned D3DLOCK_NO_DIRTY_UPDATE = 0x8000;
constexpr unsigned D3DXSPRITE_ALPHABLEND = 0x10;

// The largest texture, surface or back buffer side.
constexpr int kMaxTextureSide = 8192;

struct PresentParameters {
    int backBufferWidth = 0;
    int backBufferHeight = 0;
    bool windowed = true;
};

struct DeviceCaps {
    unsigned caps2 = 0;
};

struct LockedRect {
    int pitch = 0;
    uint8_t* bits = nullptr;
};

class Device;

// A texture or an off-screen surface: width x height pixels of 32 bits.
class Texture {
  public:
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Locks the whole texture; the pixels stay as they were (also with the discard flag). A texture that
    // is already locked cannot be locked again (D3DERR_INVALIDCALL), nor one unlocked that is not locked.
    // Locking and unlocking give the contents a new version; draws of the texture still waiting to be
    // composed are composed first.
    int LockRect(LockedRect* locked, unsigned flags);
    int UnlockRect();
    void Release();

  private:
    friend class Device;
    friend class Sprite;
    Texture(Device* device, int width, int height, bool surface);
    ~Texture() = default;
    // Gives the contents a new version, unique in the process.
    void NewVersion();
    // True when every texel of columns x0 to x1 - 1 and rows y0 to y1 - 1 has alpha 255 (kept for the
    // version and region last asked about).
    bool Opaque(int x0, int y0, int x1, int y1);
    Device* m_device;
    int m_width;
    int m_height;
    bool m_surface;  // an off-screen surface: lockable, not drawable
    bool m_backBufferView = false;  // the back buffer: a lock reads the composed frame into it
    bool m_locked = false;
    uint64_t m_version = 0;
    uint64_t m_opaqueVersion = 0;  // the version m_opaque* describe, 0 for none
    int m_opaqueRegion[4] = {};
    bool m_opaque = false;
    std::vector<uint32_t> m_pixels;
};

// A 28-byte pre-transformed vertex: x, y, z, rhw, diffuse ARGB, u, v.
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "the engine's vertex layout");

// Four vertices (112 bytes): bottom-left, top-left, bottom-right, top-right.
class VertexBuffer {
  public:
    // The 112 bytes of the four vertices, kept between locks.
    int Lock(void** data);
    int Unlock();
    void Release();

  private:
    friend class Device;
    explicit VertexBuffer(Device* device) : m_device(device) {}
    ~VertexBuffer() = default;
    Device* m_device;
    QuadVertex m_vertices[4] = {};
};

// An alpha-blending sprite: draws a texture modulated by a colour at a position, through a scaling
// transform that scales the position too.
class Sprite {
  public:
    int SetTransform(float scaleX, float scaleY);
    // Begin twice, Draw outside Begin/End, or End without Begin: D3DERR_INVALIDCALL.
    int Begin(unsigned flags);
    // Draws (composed when the frame ends): the texture covers (x, y) to (x + width, y + height), both
    // corners multiplied by the transform's scale. A null texture, a surface or another device's texture:
    // D3DERR_INVALIDCALL.
    int Draw(Texture* texture, float x, float y, uint32_t colour);
    int End();
    void Release();

  private:
    friend class Device;
    explicit Sprite(Device* device) : m_device(device) {}
    ~Sprite() = default;
    Device* m_device;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    bool m_begun = false;
    unsigned m_flags = 0;
};

class Device {
  public:
    // Creation with the switches above; null when it fails (also for a type other than HAL or REF, for
    // behaviour flags without exactly one of the two vertex-processing flags, and for a back buffer size
    // outside 1 to kMaxTextureSide). The back buffer starts opaque black.
    static Device* Create(DeviceType type, unsigned behaviour, const PresentParameters& parameters);
    static bool CheckDeviceType(DeviceType type, bool windowed);
    static DeviceCaps GetDeviceCaps(DeviceType type);
    // Forgets the failures the switches have caused so far in this process.
    static void ResetSwitchCounts();

    // Display modes: a device made or reset with windowed false sets the display mode of its back buffer's
    // size (ChangeDisplaySettings, when the main window exists); made or reset windowed, or released, it
    // gives the desktop's mode back.
    // Every texture, sprite, vertex buffer and surface must be released first, as on Direct3D
    // (D3DERR_INVALIDCALL otherwise). A new back-buffer size starts opaque black; the same size keeps the
    // frame.
    int Reset(const PresentParameters& parameters);
    // The device goes when it is released and the last of its objects is released.
    void Release();
    // Live objects made by this device (a Reset with any alive fails).
    int LiveResources() const { return m_live; }

    // BeginScene within a scene, or EndScene outside one: D3DERR_INVALIDCALL. Drawing does not check the
    // scene.
    int BeginScene();
    int EndScene();
    // Hands the back buffer to the window (scaled and letterboxed at full screen): only the rectangles
    // changed since the last present, and nothing at all when none changed (the present still counts).
    int Present();

    // A texture of the given size (1 to kMaxTextureSide each way), all pixels 0.
    int CreateTexture(int width, int height, Texture** texture);
    // From a file image in memory: PNG, a 24-bit BMP, or an A8R8G8B8 "DDS " image. The texture has the
    // given size (the image at its top left, cut at the texture's edges, padding transparent black; a size
    // of 0 takes the image's, rounded up to a power of two); alpha 255 where the image has none.
    // D3DXERR_INVALIDDATA for data that is none of these, damaged or truncated.
    int CreateTextureFromFileInMemory(const void* data, size_t size, int width, int height,
                                      Texture** texture);
    // An off-screen plain surface: pixels 0, lockable like a texture.
    int CreateOffscreenSurface(int width, int height, Texture** surface);
    // The back buffer as a surface of its size: each lock holds the frame with every draw so far
    // composed (what is written into it stays in the surface and does not reach the frame). It counts as
    // a live object until it is released.
    int GetBackBuffer(Texture** surface);
    int CreateVertexBuffer(VertexBuffer** buffer);
    int CreateSprite(Sprite** sprite);

    // Draws a quad of the vertex buffer as a two-triangle strip with the texture: the texel colour blended
    // with the diffuse colour by the diffuse alpha, then blended into the frame by the result's alpha. The
    // quad is the bounding box of its four vertices, the texture stretched over it (u and v 0 to 1).
    int DrawQuad(VertexBuffer* buffer, Texture* texture);

    // The back buffer: width x height ARGB pixels, top row first, with every draw made so far composed.
    const std::vector<uint32_t>& BackBuffer();
    int BackBufferWidth() const { return m_parameters.backBufferWidth; }
    int BackBufferHeight() const { return m_parameters.backBufferHeight; }
    int PresentCount() const { return m_presents; }

    // What the compositor did, for tests and benchmarks: the pixels blended since the device was made
    // (a pixel once per draw that covers it), the area the last frame was composed in (the whole frame,
    // some rectangles, or none), and what the last Present handed to the window.
    enum class Area { None, Rects, Whole };
    uint64_t ComposedPixels() const { return m_composedPixels; }
    Area LastComposedArea() const { return m_lastComposedArea; }
    const std::vector<FrameRect>& LastComposedRects() const { return m_lastComposedRects; }
    Area LastPresentedArea() const { return m_lastPresentedArea; }
    const std::vector<FrameRect>& LastPresentedRects() const { return m_lastPresentedRects; }

    // The check behind YOMITE_DEVICE_VERIFY_DAMAGE: true when the frames are the same; otherwise false, with
    // the first differing pixel (top row first) and both its values in *report.
    static bool SameFrame(const std::vector<uint32_t>& whole, const std::vector<uint32_t>& damaged, int width,
                          std::string* report);

    // Draws one texture into the back buffer: the core both sprites and quads use. The texture covers
    // (x, y) to (x + width, y + height), both corners multiplied by the scale; colour is the sprite's
    // modulation colour, or with diffuseBlend the quad's diffuse colour.
    void Blend(const Texture& texture, float x, float y, float scaleX, float scaleY, uint32_t colour,
               bool diffuseBlend, bool alphaBlend = true);
    // The same over a rectangle given by its edges.
    void BlendRect(const Texture& texture, double left, double top, double right, double bottom,
                   uint32_t colour, bool diffuseBlend, bool alphaBlend = true);

  private:
    Device() = default;
    ~Device() = default;
    friend class Texture;
    friend class Sprite;
    friend class VertexBuffer;
    // One recorded draw: the texture at a content version over the snapped rectangle (grid lines left,
    // top, right, bottom, before clipping), with what the blend takes.
    struct DrawRecord {
        const Texture* texture;
        uint64_t version;
        int64_t left, top, right, bottom;
        uint32_t colour;
        bool diffuseBlend;
        bool alphaBlend;
        bool SameAs(const DrawRecord& other) const;
    };
    Texture* NewTexture(int width, int height, bool surface);
    void ObjectReleased();
    // A texture is about to change or go: its draws still waiting are composed first.
    void TextureChanging(const Texture* texture);
    // Composes the draws still waiting over the whole frame; the frame is then composed whole.
    void ComposePending();
    // Ends the frame: composes it (whole or by rectangles) and keeps its list for the next.
    void EndFrame();
    // True when the first draw of the frame covers the whole back buffer with opaque texels at full alpha.
    bool OpaqueCover(const DrawRecord& draw);
    // Blends a draw into a buffer of the back buffer's size, clipped to columns x0 to x1 - 1 and rows y0 to
    // y1 - 1; returns the pixels blended.
    uint64_t Compose(const DrawRecord& draw, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     std::vector<uint32_t>& frame);
    FrameRect ClippedRect(const DrawRecord& draw) const;
    void MarkWholeFrame();
    // Gives the lists and buffers of the frame their room at once, so that a frame allocates nothing.
    void ReserveFrameRoom();
    PresentParameters m_parameters;
    std::vector<uint32_t> m_backBuffer;
    std::vector<int> m_columns;       // texel column of each drawn column of a stretched draw, kept for reuse
    std::vector<DrawRecord> m_draws;  // the frame's draws so far
    size_t m_composedDraws = 0;       // of which this many are composed already
    bool m_frameWhole = false;        // the frame is composed whole (some of it already is)
    bool m_frameComparable = true;    // the frame's list describes its pixels for the next frame
    std::vector<DrawRecord> m_previousDraws;  // the last frame's list (its textures are not read)
    bool m_previousValid = false;             // the back buffer is the last frame's list composed
    bool m_changedWhole = true;               // since the last present: the whole frame changed
    std::vector<FrameRect> m_changedRects;    // or these rectangles
    std::vector<FrameRect> m_frameRects;      // the rectangles the frame composes
    uint64_t m_presentSerial = 0;             // the process's present count at this device's last present
    uint64_t m_composedPixels = 0;
    Area m_lastComposedArea = Area::None;
    std::vector<FrameRect> m_lastComposedRects;
    Area m_lastPresentedArea = Area::None;
    std::vector<FrameRect> m_lastPresentedRects;
    std::vector<uint32_t> m_verifyBuffer;  // the whole compose YOMITE_DEVICE_VERIFY_DAMAGE checks against
    bool m_verifyDamage = false;
    int m_live = 0;
    int m_presents = 0;
    int m_resetFailSwitch = 0;
    int m_beginSceneFailSwitch = 0;
    bool m_inScene = false;
    bool m_released = false;
};

// The one integer rounding rule of the compositor: v / 255 rounded to nearest, that is (v + 127) / 255,
// for v from 0 to 255 x 255. Computed without a division and in 16 bits (every step stays below 65536 in
// that range), so that the compiler can blend eight channels in one vector operation.
inline uint32_t Div255(uint32_t v) {
    uint16_t t = static_cast<uint16_t>(v + 128);
    return static_cast<uint16_t>(t + (t >> 8)) >> 8;
}
// (a * b + 127) / 255 for 8-bit products.
inline uint32_t MulDiv255(uint32_t a, uint32_t b) {
    return Div255(a * b);
}
// x weighted by w and y by 255 - w, rounded once by the same rule: (x * w + y * (255 - w) + 127) / 255.
inline uint32_t Lerp255(uint32_t x, uint32_t y, uint32_t w) {
    return Div255(x * w + y * (255 - w));
}

}  // namespace plat
