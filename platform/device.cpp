#include "platform/device.h"

#include <algorithm>
#include <cmath>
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
      m_pixels(static_cast<size_t>(width) * height, 0u) {}

int Texture::LockRect(LockedRect* locked, unsigned) {
    if (!locked || m_locked) return D3DERR_INVALIDCALL;
    m_locked = true;
    locked->pitch = m_width * 4;
    locked->bits = reinterpret_cast<uint8_t*>(m_pixels.data());
    return D3D_OK;
}

int Texture::UnlockRect() {
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

void Texture::Release() {
    Device* device = m_device;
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
    m_parameters = parameters;
    if (resized) {
        m_backBuffer.assign(static_cast<size_t>(parameters.backBufferWidth) * parameters.backBufferHeight,
                            0xFF000000u);
    }
    m_inScene = false;
    return D3D_OK;
}

void Device::Release() {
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
    return D3D_OK;
}

int Device::Present() {
    PresentFrame(m_backBuffer.data(), m_parameters.backBufferWidth, m_parameters.backBufferHeight);
    ++m_presents;
    return D3D_OK;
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
    int64_t l, t, r, b;
    if (!GridLine(left, &l) || !GridLine(top, &t) || !GridLine(right, &r) || !GridLine(bottom, &b)) return;
    if (r <= l || b <= t) return;
    const int64_t frameWidth = m_parameters.backBufferWidth, frameHeight = m_parameters.backBufferHeight;
    const int64_t x0 = std::max<int64_t>(l, 0), x1 = std::min<int64_t>(r, frameWidth);
    const int64_t y0 = std::max<int64_t>(t, 0), y1 = std::min<int64_t>(b, frameHeight);
    if (x0 >= x1 || y0 >= y1) return;
    const int64_t texWidth = texture.m_width, texHeight = texture.m_height;
    const int64_t drawWidth = r - l, drawHeight = b - t;
    const int n = static_cast<int>(x1 - x0);

    TexelOp op;
    MakeTexelOp(colour, diffuseBlend, alphaBlend, &op);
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
        uint32_t* frame = m_backBuffer.data() + y * frameWidth + x0;
        if (stretched) {
            blendStretchedRow(frame, texels, m_columns.data(), n, op);
        } else {
            blendRow(frame, texels + (x0 - l), n, op);
        }
    }
}

}  // namespace plat
