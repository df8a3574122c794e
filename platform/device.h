// The drawing device, in place of Direct3D 9 and D3DX9: a software compositor.
//
// Textures are CPU pixel arrays of the size asked for (the engine asks for powers of two), A8R8G8B8 (bytes
// blue, green, red, alpha), pitch exactly width x 4, padding at alpha 0, contents kept between locks. Sprites
// and pre-transformed quads are blended into a persistent back buffer that is never cleared; Present hands
// the frame to the window.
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
// Device::ResetSwitchCounts starts the counts of the process again (for tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    int LockRect(LockedRect* locked, unsigned flags);
    int UnlockRect();
    void Release();

  private:
    friend class Device;
    friend class Sprite;
    Texture(Device* device, int width, int height, bool surface);
    ~Texture() = default;
    Device* m_device;
    int m_width;
    int m_height;
    bool m_surface;  // an off-screen surface: lockable, not drawable
    bool m_locked = false;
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
    // Draws at once: the texture covers (x, y) to (x + width, y + height), both corners multiplied by the
    // transform's scale. A null texture, a surface or another device's texture: D3DERR_INVALIDCALL.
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
    // Hands the back buffer to the window (scaled and letterboxed at full screen).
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
    int CreateVertexBuffer(VertexBuffer** buffer);
    int CreateSprite(Sprite** sprite);

    // Draws a quad of the vertex buffer as a two-triangle strip with the texture: the texel colour blended
    // with the diffuse colour by the diffuse alpha, then blended into the frame by the result's alpha. The
    // quad is the bounding box of its four vertices, the texture stretched over it (u and v 0 to 1).
    int DrawQuad(VertexBuffer* buffer, Texture* texture);

    // The back buffer: width x height ARGB pixels, top row first.
    const std::vector<uint32_t>& BackBuffer() const { return m_backBuffer; }
    int BackBufferWidth() const { return m_parameters.backBufferWidth; }
    int BackBufferHeight() const { return m_parameters.backBufferHeight; }
    int PresentCount() const { return m_presents; }

    // Blends one texture into the back buffer: the core both sprites and quads use. The texture covers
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
    Texture* NewTexture(int width, int height, bool surface);
    void ObjectReleased();
    PresentParameters m_parameters;
    std::vector<uint32_t> m_backBuffer;
    std::vector<int> m_columns;  // texel column of each drawn column of a stretched draw, kept for reuse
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
