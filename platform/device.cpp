#include "platform/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/image.h"
#include "platform/window.h"

namespace plat {

namespace {

// Failures the switches have caused in this process.
int g_createFailures = 0;
int g_resetFailures = 0;
int g_beginSceneFailures = 0;

// The last texture content version given out, and the presents of every device of the process: a device
// whose last present is not the process's last hands the window the whole frame.
uint64_t g_textureVersions = 0;
uint64_t g_presents = 0;

// A frame's list longer than this is composed as it goes and is not compared with the next.
constexpr size_t kMaxFrameDraws = 4096;
// Rectangles handed to the window at most; more become their bounding box.
constexpr size_t kMaxPresentRects = 16;

bool Overlap(const FrameRect& a, const FrameRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

FrameRect Bounds(const FrameRect& a, const FrameRect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Adds a rectangle to a set of rectangles that do not overlap, keeping them apart: a rectangle that
// overlaps another becomes their bounding box, until none overlap. Past kMaxPresentRects the set becomes
// its bounding box. Empty rectangles are left out.
void AddRect(std::vector<FrameRect>& rects, FrameRect added) {
    if (added.width <= 0 || added.height <= 0) return;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            if (!Overlap(rects[i], added)) continue;
            added = Bounds(rects[i], added);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
            merged = true;
            break;
        }
    }
    rects.push_back(added);
    if (rects.size() > kMaxPresentRects) {
        FrameRect all = rects[0];
        for (const FrameRect& r : rects) all = Bounds(all, r);
        rects.assign(1, all);
    }
}

int SwitchValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return 0;
    int n = std::atoi(value);
    return n > 0 ? n : 0;
}

bool SideValid(int side) {
    return side >= 1 && side <= kMaxTextureSide;
}

int RoundUpToPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p <= kMaxTextureSide) p <<= 1;
    return p;
}

// The pixel grid line an edge lands on: floor(e + 0.5), kept within a range where the sampling
// arithmetic cannot overflow. False for a coordinate that is not a number.
bool GridLine(double e, int64_t* line) {
    if (std::isnan(e)) return false;
    constexpr double kLimit = 1 << 30;
    e = std::clamp(e, -kLimit, kLimit);
    *line = static_cast<int64_t>(std::floor(e + 0.5));
    return true;
}

// The compositor's inner loops work on chunks of this many pixels, each handled as 4 x kChunk bytes
// (blue, green, red, alpha), with loops of fixed length and no branches that the compiler turns into
// vector code.
constexpr int kChunk = 64;

// How a texel t becomes the source colour s, per channel.
enum class ColourOp {
    Identity,  // s = t: a sprite drawn with white (any alpha), a quad whose diffuse alpha is 255
    Modulate,  // s = MulDiv255(t, weight): a sprite modulated by its colour
    Diffuse,   // s = Lerp255(t, base, weight): a quad, the diffuse colour by its alpha
};

// The per-byte weights and bases of a chunk's colour operation, and the blend factor of a texel:
// Lerp255(t.alpha, alphaBase, alphaWeight) (alphaWeight 255: the texel's own alpha).
struct TexelOp {
    alignas(16) uint8_t base[kChunk * 4];
    alignas(16) uint8_t weight[kChunk * 4];
    uint32_t alphaBase;
    uint32_t alphaWeight;
    ColourOp colour;
};

// The blend factor of each pixel is repeated in its blue, green and red bytes and is 0 in its alpha
// byte, so that the frame's alpha byte stays 255: Lerp255(s, 255, 0) = 255 whatever s.
void MakeTexelOp(uint32_t colour, bool diffuseBlend, bool alphaBlend, TexelOp* op) {
    uint32_t alpha = colour >> 24;
    uint8_t base[4] = {}, weight[4] = {};
    for (int c = 0; c < 3; ++c) {
        uint32_t channel = (colour >> (8 * c)) & 0xFF;
        base[c] = static_cast<uint8_t>(diffuseBlend ? channel : 0);
        weight[c] = static_cast<uint8_t>(diffuseBlend ? alpha : channel);
    }
    for (int k = 0; k < kChunk * 4; ++k) {
        op->base[k] = base[k & 3];
        op->weight[k] = weight[k & 3];
    }
    if (diffuseBlend) {
        op->colour = alpha == 255 ? ColourOp::Identity : ColourOp::Diffuse;
    } else {
        op->colour = (colour & 0x00FFFFFFu) == 0x00FFFFFFu ? ColourOp::Identity : ColourOp::Modulate;
    }
    if (!alphaBlend) {
        op->alphaBase = 255;  // the factor is 255 whatever the texel
        op->alphaWeight = 0;
    } else {
        op->alphaBase = diffuseBlend ? alpha : 0;
        op->alphaWeight = alpha;
    }
}

// One byte of the source colour s from the texel's byte t.
template <ColourOp Op>
inline uint32_t SourceByte(uint32_t t, uint32_t base, uint32_t weight) {
    if (Op == ColourOp::Identity) return t;
    if (Op == ColourOp::Modulate) return MulDiv255(t, weight);
    return Lerp255(t, base, weight);
}

// The byte pass of a blend: frame = Lerp255(s, frame, w) for every byte, w = weight(k). Lerp255 is spelt
// in 16-bit steps (every intermediate fits), so that the vectors hold 16-bit lanes.
template <ColourOp Op, typename Weight>
inline __attribute__((always_inline)) void BlendBytes(uint8_t* __restrict f, const uint8_t* __restrict t,
                                                      const TexelOp& op, Weight weight) {
    for (int k = 0; k < kChunk * 4; ++k) {
        uint16_t source = static_cast<uint16_t>(SourceByte<Op>(t[k], op.base[k], op.weight[k]));
        uint16_t w = weight(k);
        uint16_t v = static_cast<uint16_t>(source * w + f[k] * static_cast<uint16_t>(255 - w) + 128);
        f[k] = static_cast<uint8_t>(static_cast<uint16_t>(v + (v >> 8)) >> 8);
    }
}

// Blends exactly kChunk source pixels into the frame. A chunk whose factor is 0 throughout is left as it
// is (Lerp255(s, f, 0) = f); one whose factor is 255 throughout is copied (with the identity colour) or
// takes s without the blend (Lerp255(s, f, 255) = s); the others take the byte pass. AlphaAsStored: the
// factor is the texel's own alpha (alphaWeight 255), the common case, found without arithmetic.
template <ColourOp Op, bool AlphaAsStored>
inline __attribute__((always_inline)) void BlendChunk(uint32_t* __restrict frame,
                                                      const uint32_t* __restrict texels, const TexelOp& op) {
    auto* f = reinterpret_cast<uint8_t*>(frame);
    const auto* t = reinterpret_cast<const uint8_t*>(texels);
    // The AND and the OR of the chunk's texel alphas.
    uint32_t allTexels = ~0u, anyTexel = 0;
    for (int i = 0; i < kChunk; ++i) {
        allTexels &= texels[i];
        anyTexel |= texels[i];
    }
    allTexels >>= 24;
    anyTexel >>= 24;
    alignas(16) uint32_t factor[kChunk];
    uint32_t all, any;
    if (AlphaAsStored) {
        all = allTexels;
        any = anyTexel;
    } else if (allTexels == anyTexel) {
        // One texel alpha throughout (an opaque picture faded by its colour): one factor for every byte,
        // the frame's alpha byte included, which is made 255 again afterwards.
        uint32_t a = Lerp255(allTexels, op.alphaBase, op.alphaWeight);
        if (a == 0) return;
        if (a != 255) {
            const uint16_t w = static_cast<uint16_t>(a);
            BlendBytes<Op>(f, t, op, [w](int) { return w; });
            for (int i = 0; i < kChunk; ++i) frame[i] |= 0xFF000000u;
            return;
        }
        all = any = a;
    } else {
        all = 0xFF;
        any = 0;
        for (int i = 0; i < kChunk; ++i) {
            uint32_t a = Lerp255(texels[i] >> 24, op.alphaBase, op.alphaWeight);
            all &= a;
            any |= a;
            factor[i] = a | a << 8 | a << 16;
        }
    }
    if (any == 0) return;
    if (Op == ColourOp::Identity && all == 0xFF) {
        for (int i = 0; i < kChunk; ++i) frame[i] = texels[i] | 0xFF000000u;
        return;
    }
    if (Op != ColourOp::Identity && all == 0xFF) {
        // Opaque throughout: the frame takes s. Its alpha byte is made 255 afterwards.
        for (int k = 0; k < kChunk * 4; ++k)
            f[k] = static_cast<uint8_t>(SourceByte<Op>(t[k], op.base[k], op.weight[k]));
        for (int i = 0; i < kChunk; ++i) frame[i] |= 0xFF000000u;
        return;
    }
    if (AlphaAsStored) {
        for (int i = 0; i < kChunk; ++i) {
            uint32_t a = texels[i] >> 24;
            factor[i] = a | a << 8 | a << 16;
        }
    }
    const auto* a = reinterpret_cast<const uint8_t*>(factor);
    BlendBytes<Op>(f, t, op, [a](int k) { return static_cast<uint16_t>(a[k]); });
}

// The row loops, one instance per colour operation and factor kind. Where the compiler can, they are also
// built for AVX2 and chosen when the program starts on a processor that has it: the same loops, in wider
// vectors.
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define YOMITE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define YOMITE_VECTOR_CLONES
#endif

template <ColourOp Op, bool AlphaAsStored>
struct Rows {
    // A last, partial chunk of n < kChunk pixels, through a full one.
    static inline __attribute__((always_inline)) void PartialChunk(uint32_t* frame, const uint32_t* texels,
                                                                   int n, const TexelOp& op) {
        alignas(16) uint32_t t[kChunk] = {};
        alignas(16) uint32_t f[kChunk] = {};
        std::memcpy(t, texels, sizeof(uint32_t) * n);
        std::memcpy(f, frame, sizeof(uint32_t) * n);
        BlendChunk<Op, AlphaAsStored>(f, t, op);
        std::memcpy(frame, f, sizeof(uint32_t) * n);
    }

    // One row: n texels in a row of the texture, one per frame pixel.
    YOMITE_VECTOR_CLONES static void Row(uint32_t* frame, const uint32_t* texels, int n, const TexelOp& op) {
        int i = 0;
        for (; i + kChunk <= n; i += kChunk) BlendChunk<Op, AlphaAsStored>(frame + i, texels + i, op);
        if (i < n) PartialChunk(frame + i, texels + i, n - i, op);
    }

    // One row of a stretched draw: frame pixel i shows texel columns[i] of the row.
    YOMITE_VECTOR_CLONES static void StretchedRow(uint32_t* frame, const uint32_t* row, const int* columns,
                                                  int n, const TexelOp& op) {
        alignas(16) uint32_t t[kChunk];
        for (int i = 0; i < n; i += kChunk) {
            int m = std::min(kChunk, n - i);
            for (int j = 0; j < m; ++j) t[j] = row[columns[i + j]];
            if (m == kChunk) {
                BlendChunk<Op, AlphaAsStored>(frame + i, t, op);
            } else {
                PartialChunk(frame + i, t, m, op);
            }
        }
    }
};

using RowFunction = void (*)(uint32_t*, const uint32_t*, int, const TexelOp&);
using StretchedRowFunction = void (*)(uint32_t*, const uint32_t*, const int*, int, const TexelOp&);

template <ColourOp Op>
void ChooseRows(bool alphaAsStored, RowFunction* row, StretchedRowFunction* stretched) {
    *row = alphaAsStored ? Rows<Op, true>::Row : Rows<Op, false>::Row;
    *stretched = alphaAsStored ? Rows<Op, true>::StretchedRow : Rows<Op, false>::StretchedRow;
}

void ChooseRows(const TexelOp& op, RowFunction* row, StretchedRowFunction* stretched) {
    bool alphaAsStored = op.alphaWeight == 255;
    switch (op.colour) {
        case ColourOp::Identity:
            ChooseRows<ColourOp::Identity>(alphaAsStored, row, stretched);
            break;
        case ColourOp::Modulate:
            ChooseRows<ColourOp::Modulate>(alphaAsStored, row, stretched);
            break;
        case ColourOp::Diffuse:
            ChooseRows<ColourOp::Diffuse>(alphaAsStored, row, stretched);
            break;
    }
}

}  // namespace

// ---- Texture ----

Texture::Texture(Device* device, int width, int height, bool surface)
    : m_device(device),
      m_width(width),
      m_height(height),
      m_surface(surface),
      m_pixels(static_cast<size_t>(width) * height, 0u) {
    NewVersion();
}

void Texture::NewVersion() {
    m_version = ++g_textureVersions;
}

bool Texture::Opaque(int x0, int y0, int x1, int y1) {
    const int region[4] = {x0, y0, x1, y1};
    if (m_opaqueVersion == m_version && std::equal(region, region + 4, m_opaqueRegion)) return m_opaque;
    bool opaque = true;
    for (int y = y0; y < y1 && opaque; ++y) {
        const uint32_t* row = m_pixels.data() + static_cast<size_t>(y) * m_width;
        uint32_t all = 0xFFFFFFFFu;
        for (int x = x0; x < x1; ++x) all &= row[x];
        opaque = (all >> 24) == 0xFF;
    }
    m_opaqueVersion = m_version;
    std::copy(region, region + 4, m_opaqueRegion);
    m_opaque = opaque;
    return opaque;
}

int Texture::LockRect(LockedRect* locked, unsigned) {
    if (!locked || m_locked) return D3DERR_INVALIDCALL;
    m_device->TextureChanging(this);
    m_locked = true;
    NewVersion();
    if (m_backBufferView) {
        const std::vector<uint32_t>& frame = m_device->BackBuffer();
        if (frame.size() == m_pixels.size()) std::copy(frame.begin(), frame.end(), m_pixels.begin());
    }
    locked->pitch = m_width * 4;
    locked->bits = reinterpret_cast<uint8_t*>(m_pixels.data());
    return D3D_OK;
}

int Texture::UnlockRect() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    NewVersion();
    return D3D_OK;
}

void Texture::Release() {
    Device* device = m_device;
    device->TextureChanging(this);
    delete this;
    device->ObjectReleased();
}

// ---- VertexBuffer ----

int VertexBuffer::Lock(void** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_vertices;
    return D3D_OK;
}

int VertexBuffer::Unlock() {
    return D3D_OK;
}

void VertexBuffer::Release() {
    Device* device = m_device;
    delete this;
    device->ObjectReleased();
}

// ---- Sprite ----

int Sprite::SetTransform(float scaleX, float scaleY) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    return D3D_OK;
}

int Sprite::Begin(unsigned flags) {
    if (m_begun) return D3DERR_INVALIDCALL;
    m_begun = true;
    m_flags = flags;
    return D3D_OK;
}

int Sprite::Draw(Texture* texture, float x, float y, uint32_t colour) {
    if (!m_begun || !texture || texture->m_surface || texture->m_device != m_device)
        return D3DERR_INVALIDCALL;
    m_device->Blend(*texture, x, y, m_scaleX, m_scaleY, colour, false,
                    (m_flags & D3DXSPRITE_ALPHABLEND) != 0);
    return D3D_OK;
}

int Sprite::End() {
    if (!m_begun) return D3DERR_INVALIDCALL;
    m_begun = false;
    return D3D_OK;
}

void Sprite::Release() {
    Device* device = m_device;
    delete this;
    device->ObjectReleased();
}

// ---- Device ----

namespace {

// A device that is not windowed runs the display in the mode of its back buffer's size, as Direct3D's
// full-screen devices do; a windowed one, and the release of a full-screen one, give the desktop's mode
// back. Only with a main window: a device on its own (in tests) leaves the display alone.
void TakeDisplayMode(const PresentParameters& parameters) {
    if (!GetMainWindow()) return;
    int width = 0, height = 0;
    bool set = GetDisplayModeSet(&width, &height);
    if (parameters.windowed) {
        if (set) ChangeDisplaySettings(nullptr);
        return;
    }
    if (set && width == parameters.backBufferWidth && height == parameters.backBufferHeight) return;
    DisplayMode mode{parameters.backBufferWidth, parameters.backBufferHeight, GetDisplayBitsPerPixel(),
                     GetDisplayRefreshRate()};
    ChangeDisplaySettings(&mode);
}

void GiveDisplayModeBack() {
    if (GetMainWindow() && GetDisplayModeSet(nullptr, nullptr)) ChangeDisplaySettings(nullptr);
}

}  // namespace

Device* Device::Create(DeviceType type, unsigned behaviour, const PresentParameters& parameters) {
    if (g_createFailures < SwitchValue("YOMITE_DEVICE_CREATE_FAILS")) {
        ++g_createFailures;
        return nullptr;
    }
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return nullptr;
    if (type == D3DDEVTYPE_HAL && SwitchValue("YOMITE_DEVICE_NO_HAL")) return nullptr;
    bool software = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    bool hardware = (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0;
    if (software == hardware) return nullptr;
    if (!SideValid(parameters.backBufferWidth) || !SideValid(parameters.backBufferHeight)) return nullptr;
    auto* device = new Device;
    device->m_parameters = parameters;
    device->m_backBuffer.assign(static_cast<size_t>(parameters.backBufferWidth) * parameters.backBufferHeight,
                                0xFF000000u);
    device->m_resetFailSwitch = SwitchValue("YOMITE_DEVICE_RESET_FAILS");
    device->m_beginSceneFailSwitch = SwitchValue("YOMITE_DEVICE_BEGINSCENE_FAILS");
    device->m_verifyDamage = SwitchValue("YOMITE_DEVICE_VERIFY_DAMAGE") != 0;
    device->ReserveFrameRoom();
    TakeDisplayMode(parameters);
    return device;
}

bool Device::CheckDeviceType(DeviceType type, bool) {
    if (type == D3DDEVTYPE_REF) return true;
    return type == D3DDEVTYPE_HAL && !SwitchValue("YOMITE_DEVICE_NO_HAL");
}

DeviceCaps Device::GetDeviceCaps(DeviceType) {
    DeviceCaps caps;
    if (!SwitchValue("YOMITE_DEVICE_NO_DYNAMIC")) caps.caps2 |= D3DCAPS2_DYNAMICTEXTURES;
    return caps;
}

void Device::ResetSwitchCounts() {
    g_createFailures = 0;
    g_resetFailures = 0;
    g_beginSceneFailures = 0;
}

int Device::Reset(const PresentParameters& parameters) {
    if (m_live > 0) return D3DERR_INVALIDCALL;
    if (!SideValid(parameters.backBufferWidth) || !SideValid(parameters.backBufferHeight)) {
        return D3DERR_INVALIDCALL;
    }
    if (g_resetFailures < m_resetFailSwitch) {
        ++g_resetFailures;
        return D3DERR_DEVICELOST;
    }
    bool resized = parameters.backBufferWidth != m_parameters.backBufferWidth ||
                   parameters.backBufferHeight != m_parameters.backBufferHeight;
    // Every texture is released: nothing waits to be composed.
    ComposePending();
    m_parameters = parameters;
    TakeDisplayMode(parameters);
    if (resized) {
        m_backBuffer.assign(static_cast<size_t>(parameters.backBufferWidth) * parameters.backBufferHeight,
                            0xFF000000u);
    }
    m_inScene = false;
    m_draws.clear();
    m_composedDraws = 0;
    m_frameWhole = false;
    m_frameComparable = true;
    m_previousDraws.clear();
    m_previousValid = false;
    MarkWholeFrame();
    ReserveFrameRoom();
    return D3D_OK;
}

void Device::ReserveFrameRoom() {
    constexpr size_t kDraws = 256;
    m_draws.reserve(kDraws);
    m_previousDraws.reserve(kDraws);
    for (std::vector<FrameRect>* rects :
         {&m_changedRects, &m_frameRects, &m_lastComposedRects, &m_lastPresentedRects})
        rects->reserve(kMaxPresentRects + 1);
    if (m_verifyDamage) m_verifyBuffer.reserve(m_backBuffer.size());
}

void Device::Release() {
    if (!m_parameters.windowed) GiveDisplayModeBack();
    m_released = true;
    if (m_live == 0) delete this;
}

void Device::ObjectReleased() {
    --m_live;
    if (m_released && m_live == 0) delete this;
}

int Device::BeginScene() {
    if (m_inScene) return D3DERR_INVALIDCALL;
    if (g_beginSceneFailures < m_beginSceneFailSwitch) {
        ++g_beginSceneFailures;
        return D3DERR_DEVICELOST;
    }
    m_inScene = true;
    return D3D_OK;
}

int Device::EndScene() {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    EndFrame();
    return D3D_OK;
}

int Device::Present() {
    // Draws made outside a scene end their frame here.
    if (!m_draws.empty()) EndFrame();
    const int width = m_parameters.backBufferWidth, height = m_parameters.backBufferHeight;
    // The window shows this device's last present only when no other device has presented since.
    bool whole = m_changedWhole || m_presentSerial == 0 || m_presentSerial != g_presents;
    if (whole) {
        PresentFrame(m_backBuffer.data(), width, height);
        m_lastPresentedArea = Area::Whole;
        m_lastPresentedRects.clear();
    } else if (m_changedRects.empty()) {
        m_lastPresentedArea = Area::None;
        m_lastPresentedRects.clear();
    } else {
        PresentFrameRects(m_backBuffer.data(), width, height, m_changedRects.data(),
                          static_cast<int>(m_changedRects.size()));
        m_lastPresentedArea = Area::Rects;
        m_lastPresentedRects = m_changedRects;
    }
    m_changedWhole = false;
    m_changedRects.clear();
    m_presentSerial = ++g_presents;
    ++m_presents;
    return D3D_OK;
}

const std::vector<uint32_t>& Device::BackBuffer() {
    ComposePending();
    return m_backBuffer;
}

bool Device::DrawRecord::SameAs(const DrawRecord& other) const {
    return version == other.version && left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom && colour == other.colour && diffuseBlend == other.diffuseBlend &&
           alphaBlend == other.alphaBlend;
}

void Device::MarkWholeFrame() {
    m_changedWhole = true;
    m_changedRects.clear();
}

FrameRect Device::ClippedRect(const DrawRecord& draw) const {
    const int64_t x0 = std::max<int64_t>(draw.left, 0);
    const int64_t x1 = std::min<int64_t>(draw.right, m_parameters.backBufferWidth);
    const int64_t y0 = std::max<int64_t>(draw.top, 0);
    const int64_t y1 = std::min<int64_t>(draw.bottom, m_parameters.backBufferHeight);
    if (x0 >= x1 || y0 >= y1) return {0, 0, 0, 0};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

void Device::TextureChanging(const Texture* texture) {
    for (size_t i = m_composedDraws; i < m_draws.size(); ++i) {
        if (m_draws[i].texture == texture) {
            ComposePending();
            return;
        }
    }
}

void Device::ComposePending() {
    if (m_composedDraws == m_draws.size()) return;
    const int64_t width = m_parameters.backBufferWidth, height = m_parameters.backBufferHeight;
    for (size_t i = m_composedDraws; i < m_draws.size(); ++i)
        m_composedPixels += Compose(m_draws[i], 0, 0, width, height, m_backBuffer);
    m_composedDraws = m_draws.size();
    m_frameWhole = true;
}

bool Device::OpaqueCover(const DrawRecord& draw) {
    const int64_t width = m_parameters.backBufferWidth, height = m_parameters.backBufferHeight;
    if (draw.left > 0 || draw.top > 0 || draw.right < width || draw.bottom < height) return false;
    if (draw.alphaBlend && (draw.colour >> 24) != 0xFF) return false;
    const Texture& texture = *draw.texture;
    if (texture.m_locked) return false;
    if (!draw.alphaBlend) return true;  // written unblended: the factor is 255 whatever the texel
    // The texels the frame samples: the columns of its first and last pixel and those between (the
    // mapping only grows), rows likewise.
    const int64_t drawWidth = draw.right - draw.left, drawHeight = draw.bottom - draw.top;
    auto texel = [](int64_t k, int64_t texels, int64_t drawn) { return (2 * k + 1) * texels / (2 * drawn); };
    int64_t c0 = texel(0 - draw.left, texture.m_width, drawWidth);
    int64_t c1 = texel(width - 1 - draw.left, texture.m_width, drawWidth);
    int64_t r0 = texel(0 - draw.top, texture.m_height, drawHeight);
    int64_t r1 = texel(height - 1 - draw.top, texture.m_height, drawHeight);
    return const_cast<Texture&>(texture).Opaque(static_cast<int>(c0), static_cast<int>(r0),
                                                static_cast<int>(c1) + 1, static_cast<int>(r1) + 1);
}

bool Device::SameFrame(const std::vector<uint32_t>& whole, const std::vector<uint32_t>& damaged, int width,
                       std::string* report) {
    if (whole.size() != damaged.size()) {
        if (report) *report = "the frames differ in size";
        return false;
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        if (whole[i] == damaged[i]) continue;
        if (report) {
            char text[160];
            std::snprintf(text, sizeof text, "pixel (%zu, %zu): composed whole %08X, by rectangles %08X",
                          width > 0 ? i % static_cast<size_t>(width) : i,
                          width > 0 ? i / static_cast<size_t>(width) : 0, whole[i], damaged[i]);
            *report = text;
        }
        return false;
    }
    return true;
}

void Device::EndFrame() {
    const int width = m_parameters.backBufferWidth, height = m_parameters.backBufferHeight;
    // The rectangles by which this frame differs from the last, when the last frame's list describes the
    // back buffer and this one starts from an opaque cover of all of it (so that the pixels come from the
    // list alone): for every entry that differs, its old and its new rectangle.
    bool byRects = !m_frameWhole && m_frameComparable && m_previousValid && !m_draws.empty() &&
                   m_draws.size() == m_previousDraws.size() && OpaqueCover(m_draws[0]);
    std::vector<FrameRect>& rects = m_frameRects;
    rects.clear();
    if (byRects) {
        for (size_t i = 0; i < m_draws.size(); ++i) {
            if (m_draws[i].SameAs(m_previousDraws[i])) continue;
            AddRect(rects, ClippedRect(m_previousDraws[i]));
            AddRect(rects, ClippedRect(m_draws[i]));
        }
    }
    if (byRects) {
        if (m_verifyDamage) {
            m_verifyBuffer = m_backBuffer;
            for (const DrawRecord& draw : m_draws) Compose(draw, 0, 0, width, height, m_verifyBuffer);
        }
        for (const FrameRect& r : rects) {
            for (const DrawRecord& draw : m_draws)
                m_composedPixels += Compose(draw, r.x, r.y, r.x + r.width, r.y + r.height, m_backBuffer);
        }
        if (m_verifyDamage) {
            std::string report;
            if (!SameFrame(m_verifyBuffer, m_backBuffer, width, &report)) {
                std::fprintf(stderr,
                             "yomite: a frame composed by rectangles differs from its whole compose: %s\n",
                             report.c_str());
                std::abort();
            }
        }
        m_lastComposedArea = rects.empty() ? Area::None : Area::Rects;
        m_lastComposedRects = rects;
        if (!m_changedWhole)
            for (const FrameRect& r : rects) AddRect(m_changedRects, r);
    } else {
        ComposePending();
        // A frame without draws leaves the back buffer as it was.
        if (m_draws.empty()) {
            m_lastComposedArea = Area::None;
            m_lastComposedRects.clear();
        } else {
            m_lastComposedArea = Area::Whole;
            m_lastComposedRects.assign(1, FrameRect{0, 0, width, height});
            MarkWholeFrame();
        }
    }
    // The list now describes the back buffer (its textures are not read again).
    m_previousValid = m_frameComparable;
    m_previousDraws.swap(m_draws);
    for (DrawRecord& draw : m_previousDraws) draw.texture = nullptr;
    m_draws.clear();
    m_composedDraws = 0;
    m_frameWhole = false;
    m_frameComparable = true;
}

Texture* Device::NewTexture(int width, int height, bool surface) {
    ++m_live;
    return new Texture(this, width, height, surface);
}

int Device::CreateTexture(int width, int height, Texture** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!SideValid(width) || !SideValid(height)) return D3DERR_INVALIDCALL;
    *texture = NewTexture(width, height, false);
    return D3D_OK;
}

int Device::CreateTextureFromFileInMemory(const void* data, size_t size, int width, int height,
                                          Texture** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!data || width < 0 || height < 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
        return D3DERR_INVALIDCALL;
    }
    DecodedImage image;
    if (!DecodeImage(data, size, &image)) return D3DXERR_INVALIDDATA;
    if (width == 0) width = RoundUpToPowerOfTwo(image.width);
    if (height == 0) height = RoundUpToPowerOfTwo(image.height);
    if (!SideValid(width) || !SideValid(height)) return D3DERR_INVALIDCALL;
    Texture* made = NewTexture(width, height, false);
    int columns = std::min(width, image.width);
    int rows = std::min(height, image.height);
    for (int y = 0; y < rows; ++y) {
        std::memcpy(made->m_pixels.data() + static_cast<size_t>(y) * width,
                    image.argb.data() + static_cast<size_t>(y) * image.width, sizeof(uint32_t) * columns);
    }
    made->NewVersion();
    *texture = made;
    return D3D_OK;
}

int Device::CreateOffscreenSurface(int width, int height, Texture** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!SideValid(width) || !SideValid(height)) return D3DERR_INVALIDCALL;
    *surface = NewTexture(width, height, true);
    return D3D_OK;
}

int Device::GetBackBuffer(Texture** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = NewTexture(m_parameters.backBufferWidth, m_parameters.backBufferHeight, true);
    (*surface)->m_backBufferView = true;
    return D3D_OK;
}

int Device::CreateVertexBuffer(VertexBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    ++m_live;
    *buffer = new VertexBuffer(this);
    return D3D_OK;
}

int Device::CreateSprite(Sprite** sprite) {
    if (!sprite) return D3DERR_INVALIDCALL;
    ++m_live;
    *sprite = new Sprite(this);
    return D3D_OK;
}

int Device::DrawQuad(VertexBuffer* buffer, Texture* texture) {
    if (!buffer || !texture || texture->m_surface || buffer->m_device != this || texture->m_device != this) {
        return D3DERR_INVALIDCALL;
    }
    const QuadVertex* v = buffer->m_vertices;
    double left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
    for (int i = 1; i < 4; ++i) {
        left = std::min<double>(left, v[i].x);
        right = std::max<double>(right, v[i].x);
        top = std::min<double>(top, v[i].y);
        bottom = std::max<double>(bottom, v[i].y);
    }
    BlendRect(*texture, left, top, right, bottom, v[0].diffuse, true, true);
    return D3D_OK;
}

void Device::Blend(const Texture& texture, float x, float y, float scaleX, float scaleY, uint32_t colour,
                   bool diffuseBlend, bool alphaBlend) {
    double left = double(x) * scaleX, top = double(y) * scaleY;
    double right = (double(x) + texture.m_width) * scaleX, bottom = (double(y) + texture.m_height) * scaleY;
    BlendRect(texture, left, top, right, bottom, colour, diffuseBlend, alphaBlend);
}

void Device::BlendRect(const Texture& texture, double left, double top, double right, double bottom,
                       uint32_t colour, bool diffuseBlend, bool alphaBlend) {
    DrawRecord draw{&texture, texture.m_version, 0, 0, 0, 0, colour, diffuseBlend, alphaBlend};
    if (!GridLine(left, &draw.left) || !GridLine(top, &draw.top) || !GridLine(right, &draw.right) ||
        !GridLine(bottom, &draw.bottom))
        return;
    // A draw that covers no pixel of the frame changes nothing and is not recorded.
    if (draw.right <= draw.left || draw.bottom <= draw.top) return;
    if (ClippedRect(draw).width == 0) return;
    if (m_draws.size() >= kMaxFrameDraws) {
        ComposePending();
        m_draws.clear();
        m_composedDraws = 0;
        m_frameComparable = false;
    }
    m_draws.push_back(draw);
    // A locked texture may change under the draw: it is composed at once, and the frame, whose pixels its
    // list then no longer describes, is not compared with the next.
    if (texture.m_locked) {
        ComposePending();
        m_frameComparable = false;
    }
}

uint64_t Device::Compose(const DrawRecord& draw, int64_t clipX0, int64_t clipY0, int64_t clipX1,
                         int64_t clipY1, std::vector<uint32_t>& target) {
    const Texture& texture = *draw.texture;
    const int64_t l = draw.left, t = draw.top, r = draw.right, b = draw.bottom;
    const int64_t frameWidth = m_parameters.backBufferWidth, frameHeight = m_parameters.backBufferHeight;
    const int64_t x0 = std::max({l, clipX0, int64_t(0)}), x1 = std::min({r, clipX1, frameWidth});
    const int64_t y0 = std::max({t, clipY0, int64_t(0)}), y1 = std::min({b, clipY1, frameHeight});
    if (x0 >= x1 || y0 >= y1) return 0;
    const int64_t texWidth = texture.m_width, texHeight = texture.m_height;
    const int64_t drawWidth = r - l, drawHeight = b - t;
    const int n = static_cast<int>(x1 - x0);

    TexelOp op;
    MakeTexelOp(draw.colour, draw.diffuseBlend, draw.alphaBlend, &op);
    // Texel column (k + 0.5) x W / D of rectangle column k, in whole numbers.
    const bool stretched = drawWidth != texWidth;
    if (stretched) {
        m_columns.resize(n);
        for (int i = 0; i < n; ++i) {
            int64_t k = x0 + i - l;
            m_columns[i] = static_cast<int>((2 * k + 1) * texWidth / (2 * drawWidth));
        }
    }
    RowFunction blendRow = nullptr;
    StretchedRowFunction blendStretchedRow = nullptr;
    ChooseRows(op, &blendRow, &blendStretchedRow);
    const uint32_t* pixels = texture.m_pixels.data();
    for (int64_t y = y0; y < y1; ++y) {
        int64_t row = (2 * (y - t) + 1) * texHeight / (2 * drawHeight);
        const uint32_t* texels = pixels + row * texWidth;
        uint32_t* frame = target.data() + y * frameWidth + x0;
        if (stretched) {
            blendStretchedRow(frame, texels, m_columns.data(), n, op);
        } else {
            blendRow(frame, texels + (x0 - l), n, op);
        }
    }
    return static_cast<uint64_t>(n) * static_cast<uint64_t>(y1 - y0);
}

}  // namespace plat
