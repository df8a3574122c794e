// Text layers. The two images are "DDS " images of the layer's size, top row first, each pixel blue,
// green, red, alpha. Every operation writes the images first and then copies the rectangle it changed into
// the textures; rectangles and source blocks are clipped to the buffers they touch, so a rectangle that
// lies partly or wholly outside the layer writes only what is inside.
#include "message/text_layer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "message/message_window.h"
#include "platform/text.h"
#include "render/scene_renderer.h"
#include "script/game_state.h"

TextLayer* g_TextCanvas = nullptr;

namespace {

// The largest side a layer's images may have.
constexpr int MAX_LAYER_SIDE = plat::kMaxTextureSide;

// The header and four bytes a pixel, with no padding between rows. The width is widened before it
// is multiplied, so the product is not formed in int. A layer with a zero side still has room for
// its header.
size_t ImageSize(int width, int height) {
    return DDS_HEADER_SIZE + static_cast<size_t>(width) * height * 4;
}

// Pixel (2, 1) of an image 10 pixels wide lies 12 pixels, or 48 bytes, past the header. Nothing is
// checked here: an x at or past the width would land in another row and a y outside the image
// would leave the buffer, so the callers clip first or loop within the layer's size.
uint8_t* PixelAt(uint8_t* image, int width, int x, int y) {
    return image + DDS_HEADER_SIZE + (static_cast<size_t>(y) * width + x) * 4;
}

// A rectangle given by its edges, right and bottom exclusive.
struct Rect {
    int left, top, right, bottom;
    bool Empty() const { return right <= left || bottom <= top; }
};

// A rectangle of (x, y, w, h) in 64 bits, so that no sum overflows.
Rect MakeRect(int64_t x, int64_t y, int64_t w, int64_t h) {
    // Clamping holds an edge at the end of the int range instead of letting it wrap. With x =
    // 2147483647 and w = 10, both left and right become 2147483647 and the rectangle is empty.
    auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return {narrow(x), narrow(y), narrow(x + w), narrow(y + h)};
}

// Each edge is cut on its own, so a rectangle outside the buffer comes back inside out: 900 to 950
// on a width of 800 becomes 900 to 800. Callers must test Empty before using its width, which
// would be negative and turn into a huge size_t.
Rect ClipRect(Rect r, int width, int height) {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r;
}

void PutPixel(uint8_t* pixel, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    pixel[3] = alpha;
}

// Copies a rectangle of an image (width x height pixels) into the same place of a texture; nothing
// outside the image or the texture is read or written, and a missing texture is skipped.
void UploadRect(const uint8_t* image, int width, int height, plat::Texture* texture, Rect r) {
    r = ClipRect(r, width, height);
    if (!image || r.Empty()) return;
    CopyImageRectToTexture(image + DDS_HEADER_SIZE, width, height, texture, r.left, r.top, r.right - r.left,
                           r.bottom - r.top);
}

// Takes the pointer by reference and nulls it, so releasing twice does no harm and MakeTextures
// sees that the texture has to be made again.
void ReleaseTexture(plat::Texture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

// The x a tab moves to: the next multiple of four character cells strictly greater than x.
int64_t NextTabStop(int64_t x, int64_t size) {
    // The step matches the advance in DrawRun, where a two-byte character takes size + 2 pixels.
    // At size 22 a step is 96, so x = 0 moves to 96 and x = 96 moves on to 192. A size of -2 or
    // less gives no usable step and leaves x where it is.
    int64_t step = 4 * (size + 2);
    if (step <= 0) return x;
    // Division in C++ rounds towards zero, so a negative x needs its own form to round down. With
    // a step of 96, x = -1 gives the quotient -1 and the next stop is 0.
    int64_t quotient = x >= 0 ? x / step : -((-x + step - 1) / step);
    return (quotient + 1) * step;
}

// How many bytes of text fit into a run's text field with its terminator, cut between characters.
size_t FittingLength(const char* text, size_t capacity) {
    // With a capacity of 4, two single bytes followed by a two-byte character give 2: taking the
    // pair as well would need five bytes with the terminator. A lead byte that is the last byte of
    // the string counts as a single byte.
    size_t length = 0;
    while (text[length] && length + 1 < capacity) {
        size_t next = plat::IsLeadByte(static_cast<unsigned char>(text[length])) && text[length + 1] ? 2 : 1;
        if (length + next + 1 > capacity) break;
        length += next;
    }
    return length;
}

}  // namespace

// Made from the image when it is missing; the quad follows the texture size the image gives.
static void MakeTextures(TextLayer& layer) {
    // A texture that already exists is left as it is, which is why callers upload their changed
    // rectangle afterwards. One made here already holds the whole image, including changes made
    // while there was no texture.
    size_t size = ImageSize(layer.m_width, layer.m_height);
    int textureWidth = 0, textureHeight = 0;
    if (!layer.m_textTexture)
        CreateTextureFromDds(&layer.m_header, g_Device, layer.m_textImage.get(), size, &layer.m_textTexture,
                             &textureWidth, &textureHeight);
    if (!layer.m_shadowTexture)
        CreateTextureFromDds(&layer.m_header, g_Device, layer.m_shadowImage.get(), size,
                             &layer.m_shadowTexture, &textureWidth, &textureHeight);
    UpdateQuadVertices(layer.m_header, layer.m_vertexBuffer, layer.m_quad);
}

static void UploadText(TextLayer& layer, Rect r) {
    UploadRect(layer.m_textImage.get(), layer.m_width, layer.m_height, layer.m_textTexture, r);
}

static void UploadShadow(TextLayer& layer, Rect r) {
    UploadRect(layer.m_shadowImage.get(), layer.m_width, layer.m_height, layer.m_shadowTexture, r);
}

// The sides are clamped before the images are allocated, and m_width and m_height are from then on
// the bounds for clipping. Clear comes last because it needs both images and writes the DDS
// headers into them. The layer starts hidden and without textures.
TextLayer::TextLayer(int width, int height)
    : m_width(std::clamp(width, 0, MAX_LAYER_SIDE)), m_height(std::clamp(height, 0, MAX_LAYER_SIDE)) {
    InitImageHeader(&m_header);
    std::memcpy(m_quad, QUAD_TEMPLATE, sizeof m_quad);
    ChooseTextureSize(width, height, &m_header.textureWidth, &m_header.textureHeight);
    m_textImage = MakeZeroedBytes(ImageSize(m_width, m_height));
    m_shadowImage = MakeZeroedBytes(ImageSize(m_width, m_height));
    if (g_Device && g_Device->CreateVertexBuffer(&m_vertexBuffer) != plat::D3D_OK) m_vertexBuffer = nullptr;
    UpdateQuadVertices(m_header, m_vertexBuffer, m_quad);
    Clear();
}

// The glyph targets are reset only if one of them is this layer's image, so another layer that has
// become the target meanwhile is left alone. The images themselves are freed by their members
// after this body.
TextLayer::~TextLayer() {
    ReleaseTextures();
    // Glyphs drawn after this must not go into the images freed here.
    if (g_SceneRenderer && (g_SceneRenderer->m_glyphTargets[0] == m_textImage.get() ||
                            g_SceneRenderer->m_glyphTargets[1] == m_shadowImage.get()))
        g_SceneRenderer->ResetGlyphTargets();
}

// Clearing wipes the DDS headers too, so they are written again before anything makes a texture
// from the images. The textures are dropped rather than overwritten, and the next MakeTextures
// builds them from the images. The layer is also hidden, so a screen has to call SetShown after
// it.
void TextLayer::Clear() {
    m_shown = 0;
    size_t size = ImageSize(m_width, m_height);
    for (uint8_t* image : {m_textImage.get(), m_shadowImage.get()}) {
        ClearBytes(image, size);
        WriteDdsHeader(image, m_width, m_height);
    }
    ReleaseTexture(m_textTexture);
    ReleaseTexture(m_shadowTexture);
}

// Only the text image is coloured, and the last argument is 0 where InvertRect passes 255. No
// texture is made here, and because Clear has hidden the layer, nothing is drawn until it is shown
// again.
void TextLayer::Fill(uint32_t colour) {
    Clear();
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) PutColourPixel(PixelAt(m_textImage.get(), m_width, x, y), colour, 0);
}

// Changes the two images only. Existing textures keep the old pixels until a later upload covers
// these rows, such as DrawString with a mode of 0 or more.
void TextLayer::ClearRows(int x, int y, int width, int rows) {
    Rect r = ClipRect(MakeRect(x, y, width, rows), m_width, m_height);
    if (r.Empty()) return;
    for (int row = r.top; row < r.bottom; ++row)
        for (uint8_t* image : {m_textImage.get(), m_shadowImage.get()})
            std::memset(PixelAt(image, m_width, r.left, row), 0, static_cast<size_t>(r.right - r.left) * 4);
}

void TextLayer::SetPosition(int x, int y) {
    m_header.x = x;
    m_header.y = y;
    UpdateQuadVertices(m_header, m_vertexBuffer, m_quad);
}

// The texture size fields of the header serve here as the drawn size. The images, m_width and
// m_height do not change, so drawing and clipping still cover the whole layer.
void TextLayer::SetSourceRect(int extraOffsetX, int extraOffsetY, int drawnWidth, int drawnHeight) {
    m_header.extraOffsetX = extraOffsetX;
    m_header.extraOffsetY = extraOffsetY;
    m_header.textureWidth = drawnWidth;
    m_header.textureHeight = drawnHeight;
    UpdateQuadVertices(m_header, m_vertexBuffer, m_quad);
}

// Draws one line into the images and uploads nothing, so several runs can be drawn before one
// upload. The y never changes within a run, and a tab is the only character handled as a movement.
void TextLayer::DrawRun(const TextRun& run) {
    SceneRenderer* renderer = g_SceneRenderer;
    if (!renderer) return;
    // The glyph calls below pass null images, so the targets have to be set to this layer's images
    // for every run; another layer may have drawn in between.
    renderer->SetGlyphTargets(m_textImage.get(), m_shadowImage.get());
    renderer->SetTextStyle(run.face, run.size, run.weight, run.colour, run.shadowColour);
    const int64_t cell = static_cast<int64_t>(run.size) + 2;
    int64_t x = run.x;
    const size_t end = sizeof run.text;
    for (size_t i = 0; i < end && run.text[i];) {
        unsigned char lead = static_cast<unsigned char>(run.text[i]);
        char bytes[3] = {run.text[i], 0, 0};
        size_t length = 1;
        // A lead byte with nothing after it is taken as a single byte, so the loop reads neither
        // past the terminator nor past the text field.
        if (plat::IsLeadByte(lead) && i + 1 < end && run.text[i + 1]) {
            bytes[1] = run.text[i + 1];
            length = 2;
        }
        i += length;
        if (lead == '\t') {
            x = NextTabStop(x, run.size);
            continue;
        }
        // The position is kept in 64 bits, and a glyph outside the int range is skipped while x
        // still advances.
        if (x >= INT_MIN && x <= INT_MAX) {
            int drawX = static_cast<int>(x);
            if (g_FontSmoothing) {
                renderer->DrawGlyph(nullptr, nullptr, bytes, drawX, run.y, m_width, m_height, run.colour,
                                    run.shadowColour);
            } else {
                renderer->DrawGlyphPlain(nullptr, nullptr, bytes, drawX, run.y, m_width, m_height, run.colour,
                                         run.shadowColour);
            }
        }
        // At size 22 a two-byte character moves x by 24 and a single byte by 12.
        x += length == 2 ? cell : cell / 2;
    }
}

// Null text leaves the zeroed run empty, so no glyph is drawn, but the upload and redraw asked for
// by the mode still happen. Longer text is cut to the run's field between characters. The style is
// whatever the renderer currently holds.
void TextLayer::DrawString(const char* text, int x, int y, int mode) {
    TextRun run{};
    if (text) {
        size_t length = FittingLength(text, sizeof run.text);
        std::memcpy(run.text, text, length);
        run.text[length] = '\0';
    }
    run.x = x;
    run.y = y;
    if (g_SceneRenderer) g_SceneRenderer->GetTextStyle(&run);
    DrawRun(run);
    if (mode >= 0) {
        MakeTextures(*this);
        Rect whole{0, 0, m_width, m_height};
        UploadText(*this, whole);
        UploadShadow(*this, whole);
    }
    if (mode > 0) RedrawScreen();
}

// Swaps text and background inside the rectangle: pixels with any alpha are inverted and fully
// transparent ones take the given colour. It does not undo itself, because the colour put into the
// background is not the value that was there.
void TextLayer::InvertRect(int x, int y, int width, int height, uint32_t colour) {
    Rect r = ClipRect(MakeRect(x, y, width, height), m_width, m_height);
    if (r.Empty()) return;
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column) {
            uint8_t* pixel = PixelAt(m_textImage.get(), m_width, column, row);
            if (pixel[3] != 0) {
                // The alpha is inverted with the colours, so opaque white (255, 255, 255, 255)
                // becomes (0, 0, 0, 0), a hole in the filled background, and an edge pixel of
                // alpha 64 becomes 191.
                for (int k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>(~pixel[k]);
            } else {
                PutColourPixel(pixel, colour, 255);
            }
        }
        std::memset(PixelAt(m_shadowImage.get(), m_width, r.left, row), 0,
                    static_cast<size_t>(r.right - r.left) * 4);
    }
    MakeTextures(*this);
    UploadText(*this, r);
    UploadShadow(*this, r);
}

// Takes edges, not a width and height, with right and bottom exclusive. Each colour part is cut to
// its low byte, so 256 counts as 0; the tests on alpha use the cut value as well.
void TextLayer::FillRect(int left, int top, int right, int bottom, int red, int green, int blue, int alpha) {
    Rect r = ClipRect({left, top, right, bottom}, m_width, m_height);
    if (r.Empty()) return;
    auto byte = [](int v) { return static_cast<uint8_t>(v); };
    for (int row = r.top; row < r.bottom; ++row) {
        for (int column = r.left; column < r.right; ++column) {
            PutPixel(PixelAt(m_textImage.get(), m_width, column, row), byte(blue), byte(green), byte(red),
                     byte(alpha));
            // A transparent fill works as an eraser and has to clear the shadow too, or the shadow
            // of the erased text would stay visible. With any other alpha the shadow image keeps
            // its pixels.
            if (byte(alpha) == 0)
                PutPixel(PixelAt(m_shadowImage.get(), m_width, column, row), byte(blue), byte(green),
                         byte(red), 0);
        }
    }
    MakeTextures(*this);
    UploadText(*this, r);
    if (byte(alpha) == 0) UploadShadow(*this, r);
}

void TextLayer::BlitBitmap(const uint8_t* picture, size_t pictureSize, int x, int y, int width, int height,
                           int sourceX, int sourceY, int useMask) {
    BmpView view;
    // A picture whose mask cannot be read is copied opaque.
    if (!(useMask && ReadBmpView(picture, pictureSize, true, &view)) &&
        !ReadBmpView(picture, pictureSize, false, &view))
        return;
    // The unclipped block is kept beside the clipped one, because source positions are counted
    // from the block's own corner. With x = -5 the first visible column, 0, then reads source
    // column sourceX + 5.
    Rect block = MakeRect(x, y, width, height);
    Rect r = ClipRect(block, m_width, m_height);
    if (r.Empty()) return;
    for (int row = r.top; row < r.bottom; ++row) {
        int64_t sourceRow = static_cast<int64_t>(sourceY) + row - block.top;
        if (sourceRow < 0 || sourceRow >= view.height) continue;
        // The picture's rows are stored bottom first: for a height of 100, source row 0 is stored
        // row 99. The mask is turned over by its own height, which may differ from the picture's.
        const uint8_t* colours =
            view.pixels + static_cast<size_t>(view.height - 1 - sourceRow) * view.width * 3;
        const uint8_t* mask = nullptr;
        if (view.mask && sourceRow < view.maskHeight)
            mask = view.mask + static_cast<size_t>(view.maskHeight - 1 - sourceRow) * view.maskWidth;
        for (int column = r.left; column < r.right; ++column) {
            int64_t sourceColumn = static_cast<int64_t>(sourceX) + column - block.left;
            if (sourceColumn < 0 || sourceColumn >= view.width) continue;
            const uint8_t* source = colours + sourceColumn * 3;
            // The mask runs opposite to alpha: 0 gives 255, opaque, and 255 gives 0. Pixels beyond
            // the mask's width or height are opaque.
            uint8_t alpha =
                mask && sourceColumn < view.maskWidth ? static_cast<uint8_t>(255 - mask[sourceColumn]) : 255;
            PutPixel(PixelAt(m_textImage.get(), m_width, column, row), source[0], source[1], source[2],
                     alpha);
        }
    }
    MakeTextures(*this);
    UploadText(*this, r);
}

void TextLayer::BlitPixels(const uint32_t* pixels, int x, int y, int width, int height, int sourceX,
                           int sourceY, int rowLength, int sourceHeight, int bottomUp) {
    if (!pixels || rowLength <= 0 || sourceHeight <= 0) return;
    Rect block = MakeRect(x, y, width, height);
    Rect r = ClipRect(block, m_width, m_height);
    if (r.Empty()) return;
    for (int row = r.top; row < r.bottom; ++row) {
        int64_t i = static_cast<int64_t>(row) - block.top;
        // Counted from the end when the rows are stored bottom first: with 100 rows and sourceY 0,
        // the top row of the block reads row 99.
        int64_t sourceRow = bottomUp ? static_cast<int64_t>(sourceHeight) - sourceY - 1 - i : sourceY + i;
        if (sourceRow < 0 || sourceRow >= sourceHeight) continue;
        // The columns of this row that lie inside the source row.
        int64_t first = std::max<int64_t>(r.left, static_cast<int64_t>(block.left) - sourceX);
        // Both ends are cut to the source row, so one memcpy is enough. With x = 10 and sourceX =
        // -3 the first column is 13, and the source index below comes to -3 + 13 - 10 = 0.
        int64_t last = std::min<int64_t>(r.right, static_cast<int64_t>(block.left) - sourceX + rowLength);
        if (last <= first) continue;
        const uint32_t* source = pixels + sourceRow * rowLength + (sourceX + first - block.left);
        std::memcpy(PixelAt(m_textImage.get(), m_width, static_cast<int>(first), row), source,
                    static_cast<size_t>(last - first) * 4);
    }
    MakeTextures(*this);
    UploadText(*this, r);
}

// The shadow goes first so that the text lies over it; both use the same quad.
void TextLayer::Draw() {
    if (!m_shown) return;
    if (g_TextShadowOn) DrawTexturedQuad(g_Device, m_vertexBuffer, m_shadowTexture);
    DrawTexturedQuad(g_Device, m_vertexBuffer, m_textTexture);
}

void TextLayer::ReleaseTextures() {
    if (m_vertexBuffer) m_vertexBuffer->Release();
    m_vertexBuffer = nullptr;
    ReleaseTexture(m_textTexture);
    ReleaseTexture(m_shadowTexture);
}

// Rebuilds the device objects from the images, which ReleaseTextures leaves alone, so what was
// drawn survives. The new vertex buffer must exist before MakeTextures, which ends by filling it
// from the quad.
void TextLayer::RecreateTextures() {
    ReleaseTextures();
    if (g_Device && g_Device->CreateVertexBuffer(&m_vertexBuffer) != plat::D3D_OK) m_vertexBuffer = nullptr;
    MakeTextures(*this);
}

// The old layer is deleted first, so pointers copied from g_TextCanvas before this call are no
// longer valid.
void MakeScreenTextLayer() {
    DestroyScreenTextLayer();
    g_TextCanvas = new TextLayer(800, 600);
}

void DestroyScreenTextLayer() {
    delete g_TextCanvas;
    g_TextCanvas = nullptr;
}
