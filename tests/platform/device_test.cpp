// The software compositor in place of Direct3D 9 and D3DX9: creation and its switches, Reset, textures
// and their file images (BMP, "DDS ", PNG), sprites, quads and Present. The drawing paths are checked
// pixel for pixel against a plain reference blitter written here from the rules in platform/device.h.
#include "tests/xorshift.h"
#include "platform/device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/window.h"

namespace {

using plat::Device;
using plat::Texture;

// ---- Small helpers ----

const char* const kSwitches[] = {"YOMITE_DEVICE_CREATE_FAILS", "YOMITE_DEVICE_RESET_FAILS",
                                 "YOMITE_DEVICE_BEGINSCENE_FAILS", "YOMITE_DEVICE_NO_DYNAMIC",
                                 "YOMITE_DEVICE_NO_HAL"};

// Unsets every variable listed in kSwitches and then restarts the failure counts. A switch that a
// test sets must be in that list, or it would stay set for the tests that run after it.
void ClearSwitches() {
    for (const char* name : kSwitches) unsetenv(name);
    // The counts belong to the process, not to a device, so unsetting a variable alone would leave
    // its failures used up. With the counts restarted, the next test that sets "2" gets two
    // failures again.
    Device::ResetSwitchCounts();
}

// Sets only the back buffer size; every other field stays as PresentParameters constructs it. The
// size is not checked here, so tests can pass 0 or a negative number to see it refused.
plat::PresentParameters Parameters(int width, int height) {
    plat::PresentParameters parameters;
    parameters.backBufferWidth = width;
    parameters.backBufferHeight = height;
    return parameters;
}

// Returns null when creation fails, which the switch tests rely on. Otherwise the caller owns a
// reference and must Release it.
Device* MakeDevice(int width, int height) {
    return Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                          Parameters(width, height));
}

// The pixels of a texture, through a lock.
std::vector<uint32_t> ReadTexture(Texture* texture) {
    // Copies the pixels out, so the result stays valid after the unlock and after the texture is
    // released. The vector is row-major, with texel (x, y) at y * width + x.
    plat::LockedRect locked;
    // EXPECT is used because ASSERT_EQ returns without a value and so does not compile in a
    // function that returns a vector.
    EXPECT_EQ(texture->LockRect(&locked, plat::D3DLOCK_NO_DIRTY_UPDATE), plat::D3D_OK);
    // The single memcpy below treats the rows as contiguous. That holds only while the pitch is
    // exactly four bytes per texel, with no gap at the end of a row.
    EXPECT_EQ(locked.pitch, texture->Width() * 4);
    std::vector<uint32_t> pixels(static_cast<size_t>(texture->Width()) * texture->Height());
    std::memcpy(pixels.data(), locked.bits, pixels.size() * 4);
    texture->UnlockRect();
    return pixels;
}

// The length copied comes from the vector, not from the texture, so pixels must hold exactly width
// * height values in row order. The texture must not be locked already.
void WriteTexture(Texture* texture, const std::vector<uint32_t>& pixels) {
    plat::LockedRect locked;
    // A failing ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but carries on.
    ASSERT_EQ(texture->LockRect(&locked, plat::D3DLOCK_DISCARD), plat::D3D_OK);
    std::memcpy(locked.bits, pixels.data(), pixels.size() * 4);
    texture->UnlockRect();
}

// Returns a texture the caller must Release, or null when creation failed. The pixel vector is
// copied through a lock and can go away afterwards.
Texture* MakeTexture(Device* device, int width, int height, const std::vector<uint32_t>& pixels) {
    Texture* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, &texture), plat::D3D_OK);
    if (texture) WriteTexture(texture, pixels);
    return texture;
}

// Makes a sprite for this one draw and releases it again, so no object is left behind to block a
// later Reset. The position is given before scaling: the transform multiplies it along with the
// size, so x 600 with sx 0.5 starts at column 300.
void DrawSprite(Device* device, Texture* texture, float x, float y, uint32_t colour, float sx = 1,
                float sy = 1, unsigned flags = plat::D3DXSPRITE_ALPHABLEND) {
    plat::Sprite* sprite = nullptr;
    ASSERT_EQ(device->CreateSprite(&sprite), plat::D3D_OK);
    sprite->SetTransform(sx, sy);
    ASSERT_EQ(sprite->Begin(flags), plat::D3D_OK);
    EXPECT_EQ(sprite->Draw(texture, x, y, colour), plat::D3D_OK);
    EXPECT_EQ(sprite->End(), plat::D3D_OK);
    // Inside a scene the draw may still be waiting to be composed at this point; it has to outlive
    // the sprite that issued it.
    sprite->Release();
}

// A quad over left..right x top..bottom in the engine's vertex order, every vertex with the diffuse colour.
void DrawQuad(Device* device, Texture* texture, float left, float top, float right, float bottom,
              uint32_t diffuse) {
    // The buffer lives only for this call. As with DrawSprite, a draw made inside a scene must not
    // depend on it after the Release below.
    plat::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(&buffer), plat::D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(&data), plat::D3D_OK);
    // The order is bottom-left, top-left, bottom-right, top-right. The last two numbers of each
    // vertex are its texture coordinates, so the texture's top row lands on the top edge.
    plat::QuadVertex vertices[4] = {{left, bottom, 0, 1, diffuse, 0, 1},
                                    {left, top, 0, 1, diffuse, 0, 0},
                                    {right, bottom, 0, 1, diffuse, 1, 1},
                                    {right, top, 0, 1, diffuse, 1, 0}};
    std::memcpy(data, vertices, sizeof vertices);
    buffer->Unlock();
    EXPECT_EQ(device->DrawQuad(buffer, texture), plat::D3D_OK);
    buffer->Release();
}

// Eight upper-case digits with leading zeros, so 0x00FFFFFF gives "00FFFFFF". The result goes into
// failure messages and into file names.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// ---- The reference blitter: one pixel at a time, straight from the drawing rules ----

struct Drawing {
    // Borrowed, not owned: the vector must outlive the Drawing. It holds textureWidth *
    // textureHeight ARGB pixels in row order.
    const std::vector<uint32_t>* texels;
    int textureWidth, textureHeight;
    double left, top, right, bottom;  // the rectangle before it is snapped to the grid
    uint32_t colour;                  // sprite colour, or the quad's diffuse colour
    // Chooses how texel and colour combine. A quad mixes the two by the diffuse alpha, a sprite
    // multiplies them channel by channel.
    bool quad;
    // When false, the source replaces the frame whatever its alpha is.
    bool alphaBlend;
};

// Numbers the channels from the low byte up: 0 is blue, 1 green, 2 red and 3 alpha. For
// 0x80C04020, channel 2 is 0xC0 and channel 3 is 0x80.
int Channel(uint32_t p, int c) {
    return static_cast<int>((p >> (8 * c)) & 0xFF);
}

// Visits every pixel of the frame and works out its texel on its own, with no clipping ahead of
// time and no runs. The frame is both input and output, so it must hold what was on screen before
// the draw.
void ReferenceDraw(std::vector<uint32_t>& frame, int frameWidth, int frameHeight, const Drawing& d) {
    // Halves go up, towards positive infinity: 10.5 gives 11 and -0.5 gives 0. std::round would
    // take -0.5 to -1, which is a different grid line.
    auto snap = [](double e) { return static_cast<long long>(std::floor(e + 0.5)); };
    // Each edge is snapped by itself, so the drawn width follows from the two edges and not from a
    // rounded size. A 5 texel texture at 60 with scale 0.5 runs from 30 to 32.5, snaps to 30 and
    // 33, and is three pixels wide.
    long long l = snap(d.left), t = snap(d.top), r = snap(d.right), b = snap(d.bottom);
    for (long long y = 0; y < frameHeight; ++y) {
        for (long long x = 0; x < frameWidth; ++x) {
            // Left and top are included, right and bottom are not. An empty or reversed rectangle
            // skips every pixel here, so the divisions below never see a width or height of zero.
            if (x < l || x >= r || y < t || y >= b) continue;
            // Samples at the pixel's centre. For 5 texels over 3 pixels the offsets 0, 1 and 2
            // give 0.83, 2.5 and 4.17, so texels 0, 2 and 4. The centre lies strictly inside the
            // rectangle, which keeps the index below textureWidth. Counting from l keeps it right
            // when l is left of the frame.
            long long tx = static_cast<long long>(std::floor((x - l + 0.5) * d.textureWidth / double(r - l)));
            long long ty =
                static_cast<long long>(std::floor((y - t + 0.5) * d.textureHeight / double(b - t)));
            uint32_t texel = (*d.texels)[ty * d.textureWidth + tx];
            int s[4];
            // Only the quad formula uses this value. The sprite formula takes the colour's alpha
            // as an ordinary factor when c reaches 3.
            int diffuseAlpha = Channel(d.colour, 3);
            for (int c = 0; c < 4; ++c) {
                int tc = Channel(texel, c), cc = Channel(d.colour, c);
                // All four channels go through the same formula, alpha included. Adding 127 before
                // dividing by 255 rounds to nearest: a sprite texel of 200 under a colour of 128
                // gives (25600 + 127) / 255 = 100.
                s[c] = d.quad ? (tc * diffuseAlpha + cc * (255 - diffuseAlpha) + 127) / 255
                              : (tc * cc + 127) / 255;
            }
            // With a at 255 the blend below reduces to (s * 255 + 127) / 255, which is s exactly,
            // so an unblended draw is a plain copy of the combined colour.
            int a = d.alphaBlend ? s[3] : 255;
            uint32_t& out = frame[y * frameWidth + x];
            // The frame stays opaque whatever is drawn on it; only the three colour channels come
            // out of the blend.
            uint32_t result = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int v = (s[c] * a + Channel(out, c) * (255 - a) + 127) / 255;
                result |= static_cast<uint32_t>(v) << (8 * c);
            }
            out = result;
        }
    }
}

// Compares two frames; on a difference writes both, and a map of the differing pixels, as PNG files to
// /tmp to look at.
::testing::AssertionResult FramesEqual(const std::vector<uint32_t>& expected,
                                       const std::vector<uint32_t>& actual, int width, int height,
                                       const std::string& name) {
    // The loop below indexes both vectors with one counter, so unequal sizes must be turned away
    // first.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << name << ": frame sizes differ";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Only a differing pixel reaches the increment, and the old value 0 marks the first one,
        // whose index is kept for the message.
        if (expected[i] != actual[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    std::string base = "/tmp/yomite-device-" + name;
    std::vector<uint32_t> difference(expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        difference[i] = expected[i] == actual[i] ? 0xFF000000u : 0xFFFFFFFFu;
    // The pictures are an aid only: whether they could be written is not checked, and the
    // comparison fails either way.
    plat::WritePng(base + "-expected.png", expected.data(), width, height);
    plat::WritePng(base + "-actual.png", actual.data(), width, height);
    plat::WritePng(base + "-difference.png", difference.data(), width, height);
    // An index turns into coordinates by the row length. In a 300 wide frame, index 605 is column
    // 5 of row 2.
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels differ, the first at (" << first % width << ", "
           << first / width << "): expected " << Hex(expected[first]) << ", drawn " << Hex(actual[first])
           << "; see " << base << "-expected.png, -actual.png and -difference.png";
}

// Clears the switches on both sides of each test. SetUp drops whatever the surrounding environment
// had set, and TearDown also runs when an ASSERT ended the test early, so a switch cannot leak
// into the next one.
class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearSwitches(); }
    void TearDown() override { ClearSwitches(); }
};

// ---- The rounding rule ----

TEST_F(DeviceTest, RoundingRuleIsDivisionBy255RoundedToNearest) {
    // 255 * 255 = 65025 is the largest product of two channels, so this covers the full range a
    // product can take. The step lies between 127, which gives 254 / 255 = 0, and 128, which gives
    // 255 / 255 = 1.
    for (uint32_t v = 0; v <= 255 * 255; ++v) ASSERT_EQ(plat::Div255(v), (v + 127) / 255) << v;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t b = 0; b < 256; ++b) {
            ASSERT_EQ(plat::MulDiv255(a, b), (a * b + 127) / 255) << a << " " << b;
            // The weight w belongs to the first value and 255 - w to the second, so the sum never
            // exceeds 255 * 255 and stays in the range checked above. All 256 * 256 * 256
            // combinations are tried.
            for (uint32_t w = 0; w < 256; w += 1) {
                ASSERT_EQ(plat::Lerp255(a, b, w), (a * w + b * (255 - w) + 127) / 255)
                    << a << " " << b << " " << w;
            }
        }
    }
}

// ---- Drawing against the reference ----

// Three textures: one wide enough for whole opaque, transparent and mixed runs (and colour under alpha
// 0, which must not show), one of exactly one 64-pixel run, one tiny and odd.
struct Fixture {
    // width * height gives the length of pixels, which are ARGB in row order.
    int width, height;
    std::vector<uint32_t> pixels;
};

// Builds the same textures on every run, because the seed is fixed. The contents depend on the
// order of the calls to random, so adding a call or moving a fixture changes everything generated
// after it.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    Random random{0xC0FFEE11u};
    Fixture wide{320, 48, {}};
    for (int y = 0; y < wide.height; ++y) {
        for (int x = 0; x < wide.width; ++x) {
            // Drawn for every pixel, also for those that end up with alpha 0. Their colour is
            // therefore noise that would show at once if a transparent texel leaked into the
            // frame.
            uint32_t rgb = random.Next() & 0xFFFFFF;
            uint32_t alpha;
            // With 48 rows this picks rows 15, 31 and 47; the branch after it picks rows 7, 23 and
            // 39.
            if (y % 16 == 15) {
                alpha = random.Next() >> 24;  // a row of random alpha all the way
            } else if (y % 16 == 7) {
                // Barely visible, then barely transparent: runs that only just need blending.
                alpha = x < 130 ? random.Next() % 2 : x < 210 ? 254 + random.Next() % 2 : random.Next() >> 24;
            } else if (x < 130) {
                // Columns 0 to 129 are opaque and 130 to 209 transparent. Both stretches are
                // longer than 64 pixels, and their ends do not fall on multiples of 64.
                alpha = 255;
            } else if (x < 210) {
                alpha = 0;
            } else {
                // One texel in four is transparent, one in four opaque and the other half takes a
                // random alpha, so the kinds change from pixel to pixel.
                uint32_t pick = random.Next() % 4;
                alpha = pick == 0 ? 0 : pick == 1 ? 255 : random.Next() >> 24;
            }
            wide.pixels.push_back(alpha << 24 | rgb);
        }
    }
    fixtures.push_back(wide);
    Fixture square{64, 64, {}};
    // Every third pixel is forced opaque; the others keep the random alpha that comes with the
    // number.
    for (int i = 0; i < 64 * 64; ++i) square.pixels.push_back(random.Next() | (i % 3 == 0 ? 0xFF000000u : 0));
    fixtures.push_back(square);
    Fixture tiny{5, 3, {}};
    for (int i = 0; i < 15; ++i) tiny.pixels.push_back(random.Next());
    fixtures.push_back(tiny);
    return fixtures;
}

// The position is in units before scaling, as the sprite takes it. An edge lies at (x + width) *
// scaleX, so "half" at x 60 starts at column 30.
struct Placement {
    // Becomes part of a file name under /tmp when a comparison fails, so it has no spaces.
    const char* name;
    float x, y, scaleX, scaleY;
};

// Against a 300 x 200 frame: inside, at the origin, over each edge, wholly outside on each side, scaled
// up, down and unevenly, at fractional positions.
const Placement kPlacements[] = {
    {"inside", 10, 7, 1, 1},
    {"origin", 0, 0, 1, 1},
    {"negative_origin", -37, -5, 1, 1},
    {"over_right_and_bottom", 250, 180, 1, 1},
    {"wholly_left", -400, 10, 1, 1},
    {"wholly_right", 300, 10, 1, 1},
    {"wholly_above", 10, -48, 1, 1},
    {"wholly_below", 10, 200, 1, 1},
    {"half", 60, 40, 0.5f, 0.5f},
    {"double", 5, 3, 2, 2},
    {"uneven", 33.3f, 12.7f, 1.37f, 0.61f},
    {"fractional", 10.5f, 20.49f, 1, 1},
    {"negative_scaled", -20, -10, 1.5f, 1.25f},
    {"stretched_wide", -3, 50, 3.3f, 1},
};

// Sprite colours and quad diffuse colours: white, grey and a mixed colour, each at alpha 255, 128 and 0.
// Alpha 1 and 254 as well: factors that only just differ from 0 and 255.
const uint32_t kColours[] = {0xFFFFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0xFF7F7F7Fu, 0x807F7F7Fu, 0x007F7F7Fu,
                             0xFFC04020u, 0x80C04020u, 0x00C04020u, 0xFF000000u, 0x01FFFFFFu, 0xFEFFFFFFu};

// Sprite and Quad both blend by alpha. SpriteUnblended is the same sprite drawn with flags 0,
// which copies the combined colour.
enum class Path { Sprite, SpriteUnblended, Quad };

// Runs every texture, placement, colour and path over the same frame without clearing it in
// between. Each case starts from what the device holds, computes the expected result from that,
// draws and compares, so the backgrounds become more varied as the cases go on.
TEST_F(DeviceTest, DrawingMatchesTheReferencePixelForPixel) {
    constexpr int kFrameWidth = 300, kFrameHeight = 200;
    Device* device = MakeDevice(kFrameWidth, kFrameHeight);
    ASSERT_NE(device, nullptr);
    // An opaque backdrop, drawn first: gradients and a checkerboard (to make a failure's pictures
    // readable), with noise in the low bits.
    Random random{0x5EED5EEDu};
    // Has exactly the size of the frame, so the one opaque sprite below covers it all.
    std::vector<uint32_t> backdrop(kFrameWidth * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            uint32_t noise = random.Next();
            // No channel spills into its neighbour: red and green reach at most 199 + 31 = 230 and
            // blue 180 + 63 = 243. The shifts bind tighter than the masks, so each channel takes
            // its noise from different bits.
            uint32_t r = x * 200 / kFrameWidth + (noise & 31), g = y * 200 / kFrameHeight + (noise >> 8 & 31);
            uint32_t b = ((x / 10 + y / 10) % 2) * 180 + (noise >> 16 & 63);
            backdrop[y * kFrameWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    Texture* backdropTexture = MakeTexture(device, kFrameWidth, kFrameHeight, backdrop);
    DrawSprite(device, backdropTexture, 0, 0, 0xFFFFFFFFu);
    backdropTexture->Release();
    // Shows that a white, opaque, unscaled sprite copies its texture exactly. It stops the test if
    // not, since all the cases below are drawn over this picture.
    ASSERT_TRUE(FramesEqual(backdrop, device->BackBuffer(), kFrameWidth, kFrameHeight, "backdrop"));

    int cases = 0;
    std::vector<Fixture> fixtures = Fixtures();
    for (size_t f = 0; f < fixtures.size(); ++f) {
        const Fixture& fixture = fixtures[f];
        Texture* texture = MakeTexture(device, fixture.width, fixture.height, fixture.pixels);
        // The same placement can mean different things for different textures. At y -48 the 320 x
        // 48 texture ends at row 0 and shows nothing, while the 64 x 64 one still shows its last
        // 16 rows.
        for (const Placement& placement : kPlacements) {
            for (uint32_t colour : kColours) {
                for (Path path : {Path::Sprite, Path::SpriteUnblended, Path::Quad}) {
                    // A copy, taken before the draw; the reference blitter then changes the copy
                    // while the device changes its own frame.
                    std::vector<uint32_t> expected = device->BackBuffer();
                    // The edges are worked out in double. A float times a float is exact there, so
                    // the snapping sees the true product, not one already rounded to float.
                    Drawing drawing{&fixture.pixels,
                                    fixture.width,
                                    fixture.height,
                                    double(placement.x) * placement.scaleX,
                                    double(placement.y) * placement.scaleY,
                                    (double(placement.x) + fixture.width) * placement.scaleX,
                                    (double(placement.y) + fixture.height) * placement.scaleY,
                                    colour,
                                    path == Path::Quad,
                                    path != Path::SpriteUnblended};
                    // The reference must snap the same numbers the vertices carry. An edge close
                    // to a half could otherwise round to one grid line in double and to the next
                    // in float.
                    if (path == Path::Quad) {  // a quad's corners are floats
                        for (double* edge : {&drawing.left, &drawing.top, &drawing.right, &drawing.bottom})
                            *edge = static_cast<float>(*edge);
                    }
                    ReferenceDraw(expected, kFrameWidth, kFrameHeight, drawing);
                    if (path == Path::Quad) {
                        DrawQuad(device, texture, static_cast<float>(drawing.left),
                                 static_cast<float>(drawing.top), static_cast<float>(drawing.right),
                                 static_cast<float>(drawing.bottom), colour);
                    } else {
                        // The sprite gets the position before scaling, because its transform
                        // applies the scale. The quad above gets edges that are already scaled.
                        DrawSprite(device, texture, placement.x, placement.y, colour, placement.scaleX,
                                   placement.scaleY, path == Path::Sprite ? plat::D3DXSPRITE_ALPHABLEND : 0);
                    }
                    // Path, texture size, placement and colour together are unique to a case, so
                    // the pictures of one failure can be told from those of another.
                    std::string name = std::string(path == Path::Quad     ? "quad"
                                                   : path == Path::Sprite ? "sprite"
                                                                          : "unblended") +
                                       "-" + std::to_string(fixture.width) + "x" +
                                       std::to_string(fixture.height) + "-" + placement.name + "-" +
                                       Hex(colour);
                    // Stops at the first difference. Carrying on could write three pictures for
                    // each of the remaining cases.
                    ASSERT_TRUE(FramesEqual(expected, device->BackBuffer(), kFrameWidth, kFrameHeight, name));
                    ++cases;
                }
            }
        }
        texture->Release();
    }
    // 1512 cases. It catches a loop that was skipped or a table that changed size; adding a
    // placement, colour, texture or path means changing a factor here.
    EXPECT_EQ(cases, 3 * 14 * 12 * 3);
    device->Release();
}

// The fast paths (whole runs left alone or copied) must agree with the blend over long rows too: a frame
// as wide as the engine's, every row through many full runs and a partial one.
TEST_F(DeviceTest, FullWidthLayersMatchTheReference) {
    // The texture is 1024 wide, so every layer reaches past the right edge of the 800 pixel frame,
    // even the one that starts at -70 and ends at 954.
    constexpr int kFrameWidth = 800, kFrameHeight = 24;
    Device* device = MakeDevice(kFrameWidth, kFrameHeight);
    ASSERT_NE(device, nullptr);
    Random random{0xABCDEF01u};
    const int textureWidth = 1024, textureHeight = 32;
    std::vector<uint32_t> pixels(textureWidth * textureHeight);
    for (int y = 0; y < textureHeight; ++y) {
        for (int x = 0; x < textureWidth; ++x) {
            // Runs of 40 to 200 pixels of one alpha class: opaque, transparent, mixed.
            int run = (x / 97 + y) % 3;
            // The alpha class changes every 97 columns and moves by one class per row: row 0
            // starts opaque, row 1 transparent and row 2 mixed. Neighbouring rows therefore meet
            // their runs in a different order.
            uint32_t alpha = run == 0 ? 255 : run == 1 ? 0 : random.Next() >> 24;
            pixels[y * textureWidth + x] = alpha << 24 | (random.Next() & 0xFFFFFF);
        }
    }
    Texture* texture = MakeTexture(device, textureWidth, textureHeight, pixels);
    // The layers go on top of each other in this order, three sprites and then three quads, with
    // offsets that start the runs at different columns of the frame.
    struct Layer {
        float x, y;
        uint32_t colour;
        bool quad;
    } layers[] = {{0, 0, 0xFFFFFFFFu, false}, {-70, -3, 0xFF7F7F7Fu, false}, {3, 2, 0x80FFFFFFu, false},
                  {0, 0, 0xFFFFFFFFu, true},  {-5, 1, 0x80FF0000u, true},    {17, -1, 0xC0FFFFFFu, true}};
    for (const Layer& layer : layers) {
        // Taken anew for each layer, since each one blends over the result of those before it.
        std::vector<uint32_t> expected = device->BackBuffer();
        Drawing drawing{&pixels,
                        textureWidth,
                        textureHeight,
                        layer.x,
                        layer.y,
                        layer.x + textureWidth,
                        layer.y + textureHeight,
                        layer.colour,
                        layer.quad,
                        true};
        ReferenceDraw(expected, kFrameWidth, kFrameHeight, drawing);
        if (layer.quad) {
            // Whole numbers of this size are exact in float, so these corners equal the edges
            // given to the reference.
            DrawQuad(device, texture, layer.x, layer.y, layer.x + textureWidth, layer.y + textureHeight,
                     layer.colour);
        } else {
            DrawSprite(device, texture, layer.x, layer.y, layer.colour);
        }
        ASSERT_TRUE(FramesEqual(expected, device->BackBuffer(), kFrameWidth, kFrameHeight,
                                std::string(layer.quad ? "wide-quad-" : "wide-sprite-") + Hex(layer.colour)));
    }
    texture->Release();
    device->Release();
}

// ---- Geometry ----

TEST_F(DeviceTest, SpriteScaleScalesThePositionToo) {
    // Checks the scale rule against columns and rows worked out by hand, without the reference
    // blitter. The first case runs from 600 * 0.5 = 300 to (600 + 400) * 0.5 = 500. The third
    // scales y the same way, from 200 * 0.5 = 100 to 300 * 0.5 = 150.
    Device* device = MakeDevice(800, 600);
    ASSERT_NE(device, nullptr);
    struct Case {
        int textureWidth;  // the picture is 400 x 100 at the texture's top left
        float x, y, scaleX, scaleY;
        int left, right, top, bottom;  // columns left..right-1 and rows top..bottom-1 are drawn
    } cases[] = {
        {400, 600, 0, 0.5f, 1, 300, 500, 0, 100},
        {512, 600, 0, 0.5f, 1, 300, 500, 0, 100},  // the texture's padding is transparent
        {400, 100, 200, 1, 0.5f, 100, 500, 100, 150},
        {400, 0, 0, 1.5f, 2, 0, 600, 0, 200},
        {400, 200, 0, 1, 1, 200, 600, 0, 100},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> black(800 * 600, 0xFF000000u);
        // An opaque black sprite over the full frame wipes the picture of the case before, so each
        // case can check every pixel of the frame.
        Texture* clear = MakeTexture(device, 800, 600, black);
        DrawSprite(device, clear, 0, 0, 0xFFFFFFFFu);
        clear->Release();
        // The texture is 128 rows high and the picture 100, so every case has 28 transparent rows
        // below the picture that must leave the frame black.
        std::vector<uint32_t> pixels(c.textureWidth * 128, 0);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) pixels[y * c.textureWidth + x] = 0xFFFFFFFFu;
        Texture* texture = MakeTexture(device, c.textureWidth, 128, pixels);
        DrawSprite(device, texture, c.x, c.y, 0xFFFFFFFFu, c.scaleX, c.scaleY);
        texture->Release();
        const std::vector<uint32_t>& frame = device->BackBuffer();
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                // Right and bottom are exclusive, as in the reference: a picture from 300 to 500
                // has its last white column at 499.
                bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(frame[y * 800 + x], inside ? 0xFFFFFFFFu : 0xFF000000u)
                    << "(" << x << ", " << y << ") of the picture at " << c.x << ", " << c.y << " scaled "
                    << c.scaleX << " x " << c.scaleY;
            }
        }
    }
    device->Release();
}

// Pins the snapping to fixed numbers, including the halves and the negative side. -0.5 goes up to
// 0, while -0.51 goes to -1 and loses its first column to the left edge of the frame.
TEST_F(DeviceTest, PositionsRoundToTheNearestGridLine) {
    Device* device = MakeDevice(64, 8);
    ASSERT_NE(device, nullptr);
    Texture* texture = MakeTexture(device, 4, 1, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    struct Case {
        float x;
        int first;  // the first column drawn; four are drawn
    } cases[] = {{10.0f, 10}, {10.49f, 10}, {10.5f, 11}, {10.51f, 11}, {-0.5f, 0}, {-0.51f, -1}, {-2.4f, -2}};
    for (const Case& c : cases) {
        Texture* clear = MakeTexture(device, 64, 8, std::vector<uint32_t>(64 * 8, 0xFF000000u));
        DrawSprite(device, clear, 0, 0, 0xFFFFFFFFu);
        clear->Release();
        DrawSprite(device, texture, c.x, 0, 0xFFFFFFFFu);
        for (int x = 0; x < 64; ++x) {
            // The texture is one row high, so only row 0 is looked at. At a first column of -2
            // just columns 0 and 1 are white.
            bool inside = x >= c.first && x < c.first + 4;
            ASSERT_EQ(device->BackBuffer()[x], inside ? 0xFFFFFFFFu : 0xFF000000u)
                << "x " << c.x << " column " << x;
        }
    }
    texture->Release();
    device->Release();
}

// ---- Quads ----

TEST_F(DeviceTest, QuadBlendsTheTexelWithTheDiffuseColourByItsAlpha) {
    // Checks the quad's arithmetic against numbers worked out by hand, so that a mistake shared by
    // the compositor and the reference blitter would still show.
    Device* device = MakeDevice(16, 16);
    ASSERT_NE(device, nullptr);
    Texture* backdrop = MakeTexture(device, 16, 16, std::vector<uint32_t>(256, 0xFF0A141Eu));  // 10, 20, 30
    DrawSprite(device, backdrop, 0, 0, 0xFFFFFFFFu);
    backdrop->Release();
    // Texel alpha 200, red 100, green 50, blue 250; diffuse alpha 128, red 255.
    // Source: alpha (200*128 + 128*127 + 127) / 255 = 164, red (100*128 + 255*127 + 127) / 255 = 177,
    // green (50*128 + 127) / 255 = 25, blue (250*128 + 127) / 255 = 125.
    // Frame: red (177*164 + 10*91 + 127) / 255 = 117, green (25*164 + 20*91 + 127) / 255 = 23,
    // blue (125*164 + 30*91 + 127) / 255 = 91.
    Texture* texture = MakeTexture(device, 2, 2, std::vector<uint32_t>(4, 0xC86432FAu));
    DrawQuad(device, texture, 4, 4, 8, 8, 0x80FF0000u);
    // 117, 23 and 91 in hexadecimal are 75, 17 and 5B.
    EXPECT_EQ(device->BackBuffer()[5 * 16 + 5], 0xFF75175Bu);
    // Column 5 of row 3 lies just above the quad, and the pixel checked next, (8, 8), is the first
    // one past its right and bottom edges. Both must still show the backdrop.
    EXPECT_EQ(device->BackBuffer()[3 * 16 + 5], 0xFF0A141Eu);
    EXPECT_EQ(device->BackBuffer()[8 * 16 + 8], 0xFF0A141Eu);
    // A diffuse alpha of 255 shows the texel as it is; 0 shows the diffuse colour with its own alpha, here 0.
    Texture* opaque = MakeTexture(device, 1, 1, std::vector<uint32_t>(1, 0xFF336699u));
    // The one texel is stretched over 2 x 2 pixels. With a diffuse alpha of 255 the red of the
    // diffuse colour has weight 0.
    DrawQuad(device, opaque, 0, 0, 2, 2, 0xFFFF0000u);
    EXPECT_EQ(device->BackBuffer()[0], 0xFF336699u);
    DrawQuad(device, opaque, 10, 10, 12, 12, 0x00FF0000u);
    EXPECT_EQ(device->BackBuffer()[10 * 16 + 10], 0xFF0A141Eu);
    opaque->Release();
    texture->Release();
    device->Release();
}

// The box comes from the smallest and largest vertex positions, not from the order of the
// vertices. The DrawQuad helper always uses one order, so this test fills the buffer itself.
TEST_F(DeviceTest, QuadIsTheBoundingBoxOfItsVerticesWithTheTextureStretchedOverIt) {
    Device* device = MakeDevice(32, 32);
    ASSERT_NE(device, nullptr);
    // Row by row: red and green on top, blue and white below.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    Texture* texture = MakeTexture(device, 2, 2, std::vector<uint32_t>(texels, texels + 4));
    plat::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(&buffer), plat::D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(&data), plat::D3D_OK);
    // Top-right, bottom-left, top-left, bottom-right: any order gives the same box.
    plat::QuadVertex vertices[4] = {{20, 2, 0, 1, 0xFFFFFFFFu, 1, 0},
                                    {10, 12, 0, 1, 0xFFFFFFFFu, 0, 1},
                                    {10, 2, 0, 1, 0xFFFFFFFFu, 0, 0},
                                    {20, 12, 0, 1, 0xFFFFFFFFu, 1, 1}};
    std::memcpy(data, vertices, sizeof vertices);
    buffer->Unlock();
    ASSERT_EQ(device->DrawQuad(buffer, texture), plat::D3D_OK);
    const std::vector<uint32_t>& frame = device->BackBuffer();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint32_t expected = 0xFF000000u;
            // The box is 10 x 10 pixels for 2 x 2 texels, so each texel covers 5 x 5. Column 14
            // gives (14 - 10) / 5 = 0 and column 15 gives 1.
            if (x >= 10 && x < 20 && y >= 2 && y < 12) expected = texels[((y - 2) / 5) * 2 + (x - 10) / 5];
            ASSERT_EQ(frame[y * 32 + x], expected) << x << ", " << y;
        }
    }
    // The buffer keeps its vertices between locks.
    ASSERT_EQ(buffer->Lock(&data), plat::D3D_OK);
    // Drawing and unlocking must leave the vertices alone, so a buffer can be filled once and
    // drawn many times.
    EXPECT_EQ(std::memcmp(data, vertices, sizeof vertices), 0);
    buffer->Unlock();
    // A missing buffer or texture is answered with an error code and not a crash; each is tried
    // with the other argument valid.
    EXPECT_EQ(device->DrawQuad(nullptr, texture), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawQuad(buffer, nullptr), plat::D3DERR_INVALIDCALL);
    buffer->Release();
    texture->Release();
    device->Release();
}

// ---- Sprites ----

TEST_F(DeviceTest, SpriteCallsOutOfOrderFail) {
    // Goes through the states of a sprite: nothing but Begin is accepted before Begin, a second
    // Begin is refused, and only a texture of the sprite's own device can be drawn.
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    // A second device, needed only to own a texture that the first one must refuse.
    Device* other = MakeDevice(8, 8);
    ASSERT_NE(other, nullptr);
    Texture* texture = nullptr;
    // An offscreen surface has the same C++ type as a texture, so the compiler accepts it in Draw;
    // the refusal has to come at run time.
    Texture* surface = nullptr;
    Texture* foreign = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, &texture), plat::D3D_OK);
    ASSERT_EQ(device->CreateOffscreenSurface(8, 8, &surface), plat::D3D_OK);
    ASSERT_EQ(other->CreateTexture(8, 8, &foreign), plat::D3D_OK);
    plat::Sprite* sprite = nullptr;
    ASSERT_EQ(device->CreateSprite(&sprite), plat::D3D_OK);
    EXPECT_EQ(sprite->Draw(texture, 0, 0, 0xFFFFFFFFu), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->End(), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->Begin(plat::D3DXSPRITE_ALPHABLEND), plat::D3D_OK);
    // The refused Begin must not close the batch already open, which the good Draw and End further
    // down depend on.
    EXPECT_EQ(sprite->Begin(plat::D3DXSPRITE_ALPHABLEND), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->Draw(nullptr, 0, 0, 0xFFFFFFFFu), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->Draw(surface, 0, 0, 0xFFFFFFFFu), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(sprite->Draw(foreign, 0, 0, 0xFFFFFFFFu), plat::D3DERR_INVALIDCALL);
    // Still works after three refused draws: an error leaves the sprite between Begin and End.
    EXPECT_EQ(sprite->Draw(texture, 0, 0, 0xFFFFFFFFu), plat::D3D_OK);
    EXPECT_EQ(sprite->End(), plat::D3D_OK);
    sprite->Release();
    surface->Release();
    texture->Release();
    foreign->Release();
    // Released after the texture it owns, as the first device is after its own objects.
    other->Release();
    device->Release();
}

// ---- Textures ----

TEST_F(DeviceTest, TexturesHaveTheirSizeZeroPixelsAndKeepThemBetweenLocks) {
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    // Sizes run from 1 upwards and need not be powers of two, as 800 x 600 shows. Zero, a negative
    // number and 8193 are refused in either direction where they are tried.
    struct Size {
        int width, height;
        bool valid;
    } sizes[] = {{1, 1, true},  {8, 8, true},  {512, 1024, true}, {1024, 16, true}, {800, 600, true},
                 {0, 8, false}, {8, 0, false}, {-8, 8, false},    {8193, 1, false}, {1, 8193, false}};
    for (const Size& size : sizes) {
        // A marker that is neither null nor a real texture. The check for null after a refused
        // call thus proves that CreateTexture writes the output even when it fails.
        Texture* texture = reinterpret_cast<Texture*>(1);
        int result = device->CreateTexture(size.width, size.height, &texture);
        if (!size.valid) {
            EXPECT_EQ(result, plat::D3DERR_INVALIDCALL) << size.width << " x " << size.height;
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_EQ(result, plat::D3D_OK) << size.width << " x " << size.height;
        EXPECT_EQ(texture->Width(), size.width);
        EXPECT_EQ(texture->Height(), size.height);
        std::vector<uint32_t> pixels = ReadTexture(texture);
        // A new texture is transparent black throughout, not left with whatever was in memory.
        EXPECT_EQ(pixels, std::vector<uint32_t>(pixels.size(), 0u));
        // Each round first checks the pixels left by the one before and then writes new ones. Even
        // a lock with the discard flag must show the old pixels.
        for (unsigned flags : {0u, plat::D3DLOCK_NO_DIRTY_UPDATE, plat::D3DLOCK_DISCARD}) {
            plat::LockedRect locked;
            ASSERT_EQ(texture->LockRect(&locked, flags), plat::D3D_OK);
            EXPECT_EQ(locked.pitch, size.width * 4);
            for (size_t i = 0; i < pixels.size(); ++i) {
                uint32_t p;
                // bits is addressed in bytes, so memcpy moves each pixel without assuming an
                // alignment. A running index crosses the rows correctly because the pitch was just
                // checked to have no gaps.
                std::memcpy(&p, locked.bits + i * 4, 4);
                ASSERT_EQ(p, pixels[i]) << "pixel " << i << " after a lock with flags " << flags;
                // Mixes the index with the flags, so the values differ between neighbours and
                // between rounds; a write that landed in the wrong place would show in the next
                // round.
                pixels[i] = static_cast<uint32_t>(i * 2654435761u + flags);
                std::memcpy(locked.bits + i * 4, &pixels[i], 4);
            }
            texture->UnlockRect();
        }
        texture->Release();
    }
    // Every texture was released and the refused sizes left nothing behind, so the count is back
    // at zero.
    EXPECT_EQ(device->LiveResources(), 0);
    device->Release();
}

// A surface is either locked or not. Locking needs the unlocked state and unlocking the locked
// one; a refused call changes neither.
TEST_F(DeviceTest, LockingTwiceOrUnlockingUnlockedFails) {
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    Texture* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenSurface(800, 600, &surface), plat::D3D_OK);
    EXPECT_EQ(surface->Width(), 800);
    EXPECT_EQ(surface->Height(), 600);
    plat::LockedRect locked;
    EXPECT_EQ(surface->UnlockRect(), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(surface->LockRect(&locked, plat::D3DLOCK_NO_DIRTY_UPDATE), plat::D3D_OK);
    // 800 pixels of 4 bytes.
    EXPECT_EQ(locked.pitch, 3200);
    // The refused lock gets the same struct as the first one, and the memset below writes through
    // its bits. It must therefore leave the struct untouched.
    EXPECT_EQ(surface->LockRect(&locked, plat::D3DLOCK_DISCARD), plat::D3DERR_INVALIDCALL);
    std::memset(locked.bits, 0, 800 * 600 * 4);  // the engine clears the whole surface this way
    EXPECT_EQ(surface->UnlockRect(), plat::D3D_OK);
    EXPECT_EQ(surface->UnlockRect(), plat::D3DERR_INVALIDCALL);
    surface->Release();
    device->Release();
}

// ---- File images: builders ----

void Put16(std::string& s, size_t at, uint32_t v) {
    // Writes the low byte first, in place. The string must already reach at + 1, since operator[]
    // does not grow it.
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
// The four-byte form of Put16, also low byte first and in place. A negative int passed in becomes
// its two's complement pattern, which is how MakeBmp stores a top-down height.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A 24-bit BMP of top-down ARGB pixels; rows padded to 4 bytes or not, stored bottom-up or top-down.
std::string MakeBmp(int width, int height, const std::vector<uint32_t>& argb, bool padded,
                    bool topDown = false) {
    // Rounds up to a multiple of four when padding is wanted. A width of 5 has 15 bytes of pixels,
    // and (15 + 3) & ~3 = 16; a width of 4 has 12 either way.
    size_t stride = padded ? (width * 3 + 3) & ~3 : width * 3;
    // 54 bytes are the 14 of the file header and the 40 of the info header. Fields not set below
    // stay zero, among them the compression field at offset 30.
    std::string bmp(54 + stride * height, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, width);
    // A negative height is how a BMP says that its first stored row is the top one.
    Put32(bmp, 22, topDown ? -height : height);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 24);
    Put32(bmp, 34, static_cast<uint32_t>(stride * height));
    for (int y = 0; y < height; ++y) {
        // Bottom-up is the usual order: for three rows, image row 0 is stored as row 2.
        int stored = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[y * width + x];
            size_t at = 54 + stored * stride + x * 3;
            // A pixel is stored as blue, green, red. Its alpha has no place in 24 bits and is
            // dropped, so a picture that should come back unchanged must be opaque.
            bmp[at] = static_cast<char>(p);
            bmp[at + 1] = static_cast<char>(p >> 8);
            bmp[at + 2] = static_cast<char>(p >> 16);
        }
    }
    return bmp;
}

// The engine's mask image: an 8-bit BMP with a 256-entry colour table, unpadded rows.
std::string MakeMaskBmp(int width, int height, uint8_t value) {
    // Fills everything with the value and then zeroes the front. 1078 is 14 + 40 for the headers
    // plus 256 * 4 for the colour table, which stays all zero.
    std::string bmp(1078 + width * height, static_cast<char>(value));
    std::memset(bmp.data(), 0, 1078);
    bmp[0] = 'B', bmp[1] = 'M';
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    Put32(bmp, 10, 1078);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, width);
    Put32(bmp, 22, height);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 8);
    return bmp;
}

// The engine's "DDS " image of top-down ARGB pixels; without alpha the pixel format is X8R8G8B8.
std::string MakeDds(int width, int height, const std::vector<uint32_t>& argb, bool alpha = true) {
    // The pixels start at 128: four bytes of magic and a header of 124, whose size is also stored
    // at offset 4.
    std::string dds(128 + width * height * 4, '\0');
    std::memcpy(dds.data(), "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, 0x1007);
    // Height comes before width here, the other way round from the BMP header.
    Put32(dds, 12, height);
    Put32(dds, 16, width);
    Put32(dds, 76, 32);
    // The lowest bit says whether the image has alpha, and has to agree with the alpha mask at
    // offset 104; both follow the same argument.
    Put32(dds, 80, alpha ? 0x41 : 0x40);
    Put32(dds, 88, 32);
    Put32(dds, 92, 0x00ff0000u);
    Put32(dds, 96, 0x0000ff00u);
    Put32(dds, 100, 0x000000ffu);
    Put32(dds, 104, alpha ? 0xff000000u : 0);
    Put32(dds, 108, 0x1002);
    // Low byte first, so a pixel lies in the file as blue, green, red, alpha, which is what the
    // four masks above describe. Rows follow each other from the top without padding.
    for (size_t i = 0; i < argb.size(); ++i) Put32(dds, 128 + i * 4, argb[i]);
    return dds;
}

// A PNG encoder for test images: stored (uncompressed) deflate blocks, no filtering, any colour type and
// depth, optionally Adam7-interlaced. samples holds the samples of each pixel, top-down.
uint32_t Crc32(const std::string& data) {
    // The bitwise form of the CRC-32 that PNG uses, lowest bit first. It starts from all ones and
    // is inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Appends with the high byte first, as PNG and zlib store numbers. Put32 does the opposite on both
// counts: low byte first, and over bytes that already exist.
void PutBig32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers the type as well. It is computed from whatever is passed in, so damaged data still gets a
// matching checksum.
void AddChunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, Crc32(body));
}

// Wraps the bytes in a valid zlib stream without compressing them, so the tests need no
// compressor: a two-byte header, stored blocks, then the Adler-32 checksum of the raw bytes.
std::string Zlib(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t at = 0;
    // The loop runs at least once, so empty input still yields one final block of length 0; a
    // stream without a final block would not be complete.
    do {
        // A stored block has a 16-bit length, so longer data is split. 70000 bytes become a block
        // of 65535 and one of 4465.
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        // Bit 0 marks the last block and the next two bits are the type, 0 for stored. The rest of
        // the byte is padding, so the length starts on a byte boundary.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n));
        out.push_back(static_cast<char>(n >> 8));
        // The length is followed by its complement, which lets a decoder notice a damaged one.
        out.push_back(static_cast<char>(~n));
        out.push_back(static_cast<char>(~n >> 8));
        out.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32: a sums the bytes starting from 1, and b sums the values of a. For the single byte
    // 65 both end at 66, and the stream closes with 00 42 00 42.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, b << 16 | a);
    return out;
}

// Describes a PNG as its raw samples, before packing. MakePng turns it into a file and checks
// nothing, so the samples must suit the depth and the colour type.
struct PngLayout {
    int width, height, depth, colourType;
    bool interlaced;
    // One inner vector per pixel, row by row from the top: one sample for grey or a palette index,
    // two for grey with alpha, three for RGB and four for RGBA.
    std::vector<std::vector<int>> samples;  // per pixel
    std::string palette, transparency;      // PLTE and tRNS contents, when not empty
};

// Returns one row as PNG stores it before compression, the filter byte and then the packed
// samples. It takes indices and not a range, because the pixels of an interlaced row are not next
// to each other in the image.
std::string PackRow(const PngLayout& layout, const std::vector<int>& pixels, int count) {
    // pixels: the indices of the row's pixels in layout.samples
    std::string row(1, '\0');  // filter 0
    int bitsUsed = 0;
    unsigned accumulator = 0;
    for (int i = 0; i < count; ++i) {
        for (int sample : layout.samples[pixels[i]]) {
            if (layout.depth == 16) {
                // 16-bit samples have their high byte first.
                row.push_back(static_cast<char>(sample >> 8));
                row.push_back(static_cast<char>(sample));
            } else if (layout.depth == 8) {
                row.push_back(static_cast<char>(sample));
            } else {
                // The leftmost pixel ends up in the highest bits. At two bits per sample, 1, 2, 3,
                // 0 collect to 01 10 11 00, which is 0x6C.
                accumulator = accumulator << layout.depth | static_cast<unsigned>(sample);
                bitsUsed += layout.depth;
                // Depths of 1, 2 and 4 all divide 8, so the count meets 8 exactly and no sample is
                // split between two bytes.
                if (bitsUsed == 8) {
                    row.push_back(static_cast<char>(accumulator));
                    accumulator = 0;
                    bitsUsed = 0;
                }
            }
        }
    }
    // A partly filled last byte is shifted up so that its samples sit at the top and the unused
    // bits are at the bottom. In a row of nine 1-bit pixels the ninth is alone in the second byte
    // and moves up by 7.
    if (bitsUsed > 0) row.push_back(static_cast<char>(accumulator << (8 - bitsUsed)));
    return row;
}

// Packs the rows first, then writes the signature and the chunks in the order the format requires:
// header, palette, transparency, image data, end.
std::string MakePng(const PngLayout& layout) {
    std::string raw;
    // Appends the rows of every dy-th line from y0, each with every dx-th column from x0. A plain
    // image is one pass with steps of 1.
    auto addPass = [&](int x0, int y0, int dx, int dy) {
        for (int y = y0; y < layout.height; y += dy) {
            std::vector<int> pixels;
            for (int x = x0; x < layout.width; x += dx) pixels.push_back(y * layout.width + x);
            // A pass that has no columns contributes nothing, not even filter bytes. In an image 4
            // pixels wide the pass that starts at column 4 is empty in this way.
            if (pixels.empty()) return;
            raw += PackRow(layout, pixels, static_cast<int>(pixels.size()));
        }
    };
    if (layout.interlaced) {
        // The seven Adam7 passes, each as first column, first row, column step and row step.
        // Together they visit each pixel exactly once.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) addPass(p[0], p[1], p[2], p[3]);
    } else {
        addPass(0, 0, 1, 1);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    // Thirteen bytes in the end: two sizes, depth, colour type, compression method, filter method
    // and the interlace flag.
    std::string header;
    PutBig32(header, layout.width);
    PutBig32(header, layout.height);
    header.push_back(static_cast<char>(layout.depth));
    header.push_back(static_cast<char>(layout.colourType));
    header.push_back(0);
    header.push_back(0);
    header.push_back(layout.interlaced ? 1 : 0);
    AddChunk(png, "IHDR", header);
    // The palette comes before the transparency values, which refer to its entries, and both come
    // before the image data.
    if (!layout.palette.empty()) AddChunk(png, "PLTE", layout.palette);
    if (!layout.transparency.empty()) AddChunk(png, "tRNS", layout.transparency);
    AddChunk(png, "IDAT", Zlib(raw));
    AddChunk(png, "IEND", "");
    return png;
}

// The same seed gives the same pixels every time. Tests rely on this to fill textures of two
// devices alike, or to build a texture again. Without alpha every pixel is forced opaque.
std::vector<uint32_t> Pattern(int width, int height, uint32_t seed, bool withAlpha) {
    Random random{seed};
    std::vector<uint32_t> pixels(width * height);
    for (uint32_t& p : pixels) p = withAlpha ? random.Next() : random.Next() | 0xFF000000u;
    return pixels;
}

// ---- File images: decoding ----

TEST_F(DeviceTest, BmpDecodesBothRowLayoutsAndBothOrders) {
    // Covers widths whose rows need padding, such as 5 with 15 bytes, and a width of 4, where
    // padded and unpadded rows are the same 12 bytes. The decoder gets only the bytes and has to
    // find the row layout itself.
    struct Case {
        int width, height;
        bool padded, topDown, withMask;
    } cases[] = {
        {5, 3, false, false, false}, {5, 3, true, false, false},  {5, 3, false, false, true},
        {5, 3, true, false, true},   {4, 4, false, false, false}, {7, 2, true, true, false},
        {7, 2, false, true, true},   {1, 1, false, false, false}, {2, 9, true, false, true},
        {2, 9, false, false, true},  {3, 1, true, false, false},
    };
    for (const Case& c : cases) {
        // Opaque, because the file stores no alpha and the decoder is expected to return 255.
        std::vector<uint32_t> pixels = Pattern(c.width, c.height, 7 + c.width * 31 + c.height, false);
        std::string bmp = MakeBmp(c.width, c.height, pixels, c.padded, c.topDown);
        // The mask is a complete second BMP behind the first. The pixels must come out as if it
        // were absent, still opaque and not with an alpha of 200.
        if (c.withMask) bmp += MakeMaskBmp(c.width, c.height, 200);
        plat::DecodedImage image;
        ASSERT_TRUE(plat::DecodeImage(bmp.data(), bmp.size(), &image))
            << c.width << " x " << c.height << (c.padded ? " padded" : " unpadded");
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.argb, pixels)
            << c.width << " x " << c.height << (c.padded ? " padded" : " unpadded")
            << (c.topDown ? " top-down" : " bottom-up") << (c.withMask ? " with mask" : "");
    }
}

// Takes one good file and either cuts it short or changes one thing, so each refusal has a single
// cause.
TEST_F(DeviceTest, DamagedBmpIsRefused) {
    const std::vector<uint32_t> pixels = Pattern(5, 3, 99, false);
    const std::string good = MakeBmp(5, 3, pixels, false);
    plat::DecodedImage image;
    // First proves that the undamaged file decodes; otherwise every refusal below could have the
    // same unrelated reason. It also leaves pixels in image for the next check.
    ASSERT_TRUE(plat::DecodeBmp(good.data(), good.size(), &image));
    // Every truncation fails, reading nothing past the end (the sanitizer build checks the reads).
    for (size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes. A read past the end then leaves the vector's own data, and
        // does not just land in the rest of the good file.
        std::vector<char> prefix(good.begin(), good.begin() + n);
        EXPECT_FALSE(plat::DecodeImage(prefix.data(), prefix.size(), &image)) << "first " << n << " bytes";
        // A failed decode must also drop the pixels that an earlier success left in the same
        // object.
        EXPECT_TRUE(image.argb.empty());
    }
    struct Damage {
        const char* what;
        // Changes the copy in place. A function is used because some entries change more than one
        // field.
        std::function<void(std::string&)> apply;
    } damages[] = {
        {"8 bits per pixel", [](std::string& s) { Put16(s, 28, 8); }},
        {"32 bits per pixel", [](std::string& s) { Put16(s, 28, 32); }},
        {"compressed", [](std::string& s) { Put32(s, 30, 1); }},
        {"width 0", [](std::string& s) { Put32(s, 18, 0); }},
        {"negative width", [](std::string& s) { Put32(s, 18, static_cast<uint32_t>(-5)); }},
        {"height 0", [](std::string& s) { Put32(s, 22, 0); }},
        {"huge", [](std::string& s) { Put32(s, 18, 0x7FFFFFFF), Put32(s, 22, 0x7FFFFFFF); }},
        {"larger than its data", [](std::string& s) { Put32(s, 18, 6); }},
        {"data offset past the end", [](std::string& s) { Put32(s, 10, 0x10000); }},
        {"data offset inside the header", [](std::string& s) { Put32(s, 10, 20); }},
        {"short info header", [](std::string& s) { Put32(s, 14, 12); }},
        {"huge info header", [](std::string& s) { Put32(s, 14, 0xFFFFFFF0u); }},
        {"not BM", [](std::string& s) { s[1] = 'A'; }},
    };
    for (const Damage& damage : damages) {
        // Each damage starts from the good file again. Width 6, for example, needs 3 rows of 18
        // bytes, 54 in all, where the file has 45.
        std::string bad = good;
        damage.apply(bad);
        EXPECT_FALSE(plat::DecodeImage(bad.data(), bad.size(), &image)) << damage.what;
    }
}

// Unlike a BMP, this format keeps the alpha of each pixel, so the pattern has random alpha and
// must come back unchanged.
TEST_F(DeviceTest, DdsDecodesWithItsAlphaAndRefusesDamage) {
    const std::vector<uint32_t> pixels = Pattern(6, 4, 1234, true);
    const std::string good = MakeDds(6, 4, pixels);
    plat::DecodedImage image;
    ASSERT_TRUE(plat::DecodeImage(good.data(), good.size(), &image));
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.argb, pixels);
    // Without an alpha mask the pixels are opaque.
    const std::string opaque = MakeDds(6, 4, pixels, false);
    ASSERT_TRUE(plat::DecodeImage(opaque.data(), opaque.size(), &image));
    // The alpha bytes are still in the file, but without a mask they mean nothing: the colour
    // stays and the alpha reads as 255.
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(image.argb[i], pixels[i] | 0xFF000000u);
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<char> prefix(good.begin(), good.begin() + n);
        EXPECT_FALSE(plat::DecodeImage(prefix.data(), prefix.size(), &image)) << "first " << n << " bytes";
    }
    // Here one 32-bit field is enough for each damage, so an offset and a value do. Height 5 needs
    // 6 * 5 * 4 = 120 bytes of pixels where the file has 96.
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    } damages[] = {
        {"surface description size", 4, 100},
        {"pixel format size", 76, 24},
        {"four-character code", 80, 0x45},
        {"not RGB", 80, 0x1},
        {"24 bits", 88, 24},
        {"red mask", 92, 0x000000ffu},
        {"blue mask", 100, 0x00ff0000u},
        {"alpha mask", 104, 0x00ff0000u},
        {"width 0", 16, 0},
        {"height past the data", 12, 5},
        {"huge", 16, 0xFFFFFFFFu},
    };
    for (const Damage& damage : damages) {
        std::string bad = good;
        Put32(bad, damage.at, damage.value);
        EXPECT_FALSE(plat::DecodeImage(bad.data(), bad.size(), &image)) << damage.what;
    }
    // The fourth character of the magic is a space, so a check of just the three letters would let
    // this file through.
    std::string magic = good;
    magic[3] = 'X';
    EXPECT_FALSE(plat::DecodeImage(magic.data(), magic.size(), &image));
}

// Builds each image together with the pixels it must decode to, then compares. A width of 9 leaves
// a partly filled last byte at 1, 2 and 4 bits per sample, so the packing at the row's end is
// checked too.
TEST_F(DeviceTest, PngOfEveryColourTypeDecodesTo8BitArgb) {
    // A 9 x 10 image (odd sizes, every interlace pass used) of each colour type and depth.
    constexpr int kW = 9, kH = 10;
    struct Case {
        const char* name;
        int depth, colourType;
        bool interlaced;
    } cases[] = {
        {"grey 1", 1, 0, false},        {"grey 2", 2, 0, false},    {"grey 4", 4, 0, true},
        {"grey 8", 8, 0, false},        {"grey 16", 16, 0, false},  {"grey alpha 8", 8, 4, false},
        {"grey alpha 16", 16, 4, true}, {"rgb 8", 8, 2, false},     {"rgb 8 interlaced", 8, 2, true},
        {"rgb 16", 16, 2, false},       {"rgba 8", 8, 6, false},    {"rgba 8 interlaced", 8, 6, true},
        {"rgba 16", 16, 6, false},      {"palette 8", 8, 3, false}, {"palette 4", 4, 3, true},
        {"palette 2", 2, 3, false},     {"palette 1", 1, 3, false},
    };
    for (const Case& c : cases) {
        // The seed depends on depth and colour type, so a case gets the same image on every run
        // wherever it stands in the table.
        Random random{0x600D + static_cast<uint32_t>(c.depth * 7 + c.colourType)};
        PngLayout layout{kW, kH, c.depth, c.colourType, c.interlaced, {}, {}, {}};
        std::vector<uint32_t> expected;
        int maxSample = (1 << c.depth) - 1;
        // 8-bit value of a sample: bit replication below 8 bits; 16-bit samples are chosen as v x 257.
        auto sample = [&](int* eight) {
            // The lambda returns the sample to store and hands back its 8-bit value for the
            // expected pixel.
            if (c.depth == 16) {
                *eight = static_cast<int>(random.Next() & 0xFF);
                // 257 repeats the byte: 0xAB becomes 0xABAB. Keeping the high byte and scaling
                // with rounding both give 0xAB again, so the test does not depend on which way the
                // decoder reduces 16 bits.
                return *eight * 257;
            }
            int v = static_cast<int>(random.Next() % (maxSample + 1));
            *eight = c.depth == 8 ? v : v * 255 / maxSample;
            // The maximum below 8 bits is 1, 3 or 15, and each divides 255, so the expected value
            // is exact. A 2-bit sample of 2 stands for 2 * 255 / 3 = 170.
            return v;
        };
        std::vector<uint32_t> palette;
        if (c.colourType == 3) {
            // As many entries as the depth can address, so every index that can be stored is
            // valid.
            int entries = 1 << c.depth;
            for (int i = 0; i < entries; ++i) {
                uint32_t rgb = random.Next() & 0xFFFFFF;
                layout.palette.push_back(static_cast<char>(rgb >> 16));
                layout.palette.push_back(static_cast<char>(rgb >> 8));
                layout.palette.push_back(static_cast<char>(rgb));
                // The first half of the entries have transparency values, the rest are opaque.
                uint32_t alpha = i < entries / 2 ? random.Next() & 0xFF : 255;
                // The table may be shorter than the palette, and entries beyond its end count as
                // opaque: with 16 entries only 8 values are written. With two entries both are
                // written, so a table of full length is covered as well.
                if (i < entries / 2 || entries == 2) layout.transparency.push_back(static_cast<char>(alpha));
                palette.push_back(alpha << 24 | rgb);
            }
        }
        for (int i = 0; i < kW * kH; ++i) {
            std::vector<int> samples;
            // Red, green, blue and alpha as 8-bit values. Alpha starts at 255 for the colour types
            // that store none.
            int e[4] = {0, 0, 0, 255};
            switch (c.colourType) {
                case 0:
                    samples = {sample(&e[0])};
                    // A grey sample stands for all three colours.
                    e[1] = e[2] = e[0];
                    break;
                case 4:
                    // The elements of a braced list are evaluated from left to right, so grey
                    // takes its random number before alpha, in the order the file stores them.
                    samples = {sample(&e[0]), sample(&e[3])};
                    e[1] = e[2] = e[0];
                    break;
                case 2:
                    samples = {sample(&e[0]), sample(&e[1]), sample(&e[2])};
                    break;
                case 6:
                    samples = {sample(&e[0]), sample(&e[1]), sample(&e[2]), sample(&e[3])};
                    break;
                case 3: {
                    int index = static_cast<int>(random.Next() % palette.size());
                    // The file stores only the index; the colour and its transparency come from
                    // the tables written above.
                    samples = {index};
                    uint32_t p = palette[index];
                    e[0] = (p >> 16) & 0xFF, e[1] = (p >> 8) & 0xFF, e[2] = p & 0xFF, e[3] = p >> 24;
                    break;
                }
            }
            layout.samples.push_back(samples);
            expected.push_back(static_cast<uint32_t>(e[3]) << 24 | e[0] << 16 | e[1] << 8 | e[2]);
        }
        std::string png = MakePng(layout);
        plat::DecodedImage image;
        ASSERT_TRUE(plat::DecodeImage(png.data(), png.size(), &image)) << c.name;
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        EXPECT_EQ(image.argb, expected) << c.name;
    }
}

// Closes the circle between WritePng and the decoder, which must agree with each other on the
// pixels of an opaque picture.
TEST_F(DeviceTest, PngWrittenByTheLayerReadsBack) {
    std::vector<uint32_t> pixels = Pattern(13, 7, 4321, false);
    // The process id keeps runs that happen at the same time from using the same file.
    std::string path = "/tmp/yomite-device-roundtrip-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(plat::WritePng(path, pixels.data(), 13, 7));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string data;
    char buffer[4096];
    // fread may return less than a full buffer, so the count is appended each time and the loop
    // ends at 0.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, n);
    std::fclose(file);
    // Removed before the decoding is checked, so a failing check does not leave the file behind.
    std::remove(path.c_str());
    plat::DecodedImage image;
    ASSERT_TRUE(plat::DecodeImage(data.data(), data.size(), &image));
    EXPECT_EQ(image.argb, pixels);
}

// Apart from the truncations, each file is built to pass the earlier checks and fail at one later
// point: checksum, block type, missing data, too little data, size.
TEST_F(DeviceTest, DamagedPngIsRefused) {
    PngLayout layout{8, 6, 8, 6, false, {}, {}, {}};
    Random random{77};
    for (int i = 0; i < 48; ++i) {
        layout.samples.push_back({int(random.Next() & 0xFF), int(random.Next() & 0xFF),
                                  int(random.Next() & 0xFF), int(random.Next() & 0xFF)});
    }
    const std::string good = MakePng(layout);
    plat::DecodedImage image;
    ASSERT_TRUE(plat::DecodeImage(good.data(), good.size(), &image));
    // Truncated anywhere, the end chunk included.
    for (size_t n = 0; n < good.size(); ++n) {
        // As for the BMP, exactly n bytes are copied, so a read past the end leaves the vector's
        // data.
        std::vector<char> prefix(good.begin(), good.begin() + n);
        EXPECT_FALSE(plat::DecodeImage(prefix.data(), prefix.size(), &image)) << "first " << n << " bytes";
        EXPECT_TRUE(image.argb.empty());
    }
    // A flipped bit in the header (the checksum no longer matches).
    std::string crc = good;
    // Byte 16 is the first byte of the width, after 8 bytes of signature, 4 of length and 4 of
    // chunk type.
    crc[16] ^= 1;
    EXPECT_FALSE(plat::DecodeImage(crc.data(), crc.size(), &image));
    // A damaged deflate stream with a correct checksum: the first block claims a reserved type.
    std::string raw = good.substr(0, 8 + 25);  // signature and IHDR
    // The 25 bytes kept from the good file are length, type, 13 bytes of header and checksum. A
    // row of 8 RGBA pixels takes 33 bytes with its filter byte, so six of them are just what the
    // header asks for and only the block type is wrong.
    std::string idat = Zlib(std::string(6 * 33, '\0'));
    // Index 2 is the first block's header byte, after the two bytes of the zlib header. 0x07 sets
    // the last-block bit and the type 3, which deflate reserves.
    idat[2] = 0x07;
    AddChunk(raw, "IDAT", idat);
    AddChunk(raw, "IEND", "");
    EXPECT_FALSE(plat::DecodeImage(raw.data(), raw.size(), &image));
    // No image data at all.
    std::string empty = good.substr(0, 8 + 25);
    AddChunk(empty, "IEND", "");
    EXPECT_FALSE(plat::DecodeImage(empty.data(), empty.size(), &image));
    // Too little image data for the size the header gives.
    std::string shortData = good.substr(0, 8 + 25);
    // A sound stream that holds one row where the header promises six.
    AddChunk(shortData, "IDAT", Zlib(std::string(33, '\0')));
    AddChunk(shortData, "IEND", "");
    EXPECT_FALSE(plat::DecodeImage(shortData.data(), shortData.size(), &image));
    // A header claiming a huge image is refused before anything is allocated for it.
    PngLayout huge{20000, 20000, 8, 6, false, {}, {}, {}};
    std::string big = "\x89PNG\r\n\x1a\n";
    std::string header;
    // 20000 x 20000 pixels of four bytes would take 1.6 GB.
    PutBig32(header, huge.width);
    PutBig32(header, huge.height);
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first of them.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    AddChunk(big, "IHDR", header);
    AddChunk(big, "IDAT", Zlib(std::string(100, '\0')));
    AddChunk(big, "IEND", "");
    EXPECT_FALSE(plat::DecodeImage(big.data(), big.size(), &image));
    // Matches none of the three formats. sizeof also counts the terminating zero.
    const char junk[] = "not an image at all";
    EXPECT_FALSE(plat::DecodeImage(junk, sizeof junk, &image));
}

// ---- Textures from file images ----

TEST_F(DeviceTest, TextureFromFileImageHasTheGivenSizeAndTransparentPadding) {
    // Puts the same green picture through each file format and expects the same texture every
    // time.
    Device* device = MakeDevice(200, 150);
    ASSERT_NE(device, nullptr);
    std::vector<uint32_t> green(100 * 100, 0xFF20C040u);
    PngLayout layout{100, 100, 8, 2, false, {}, {}, {}};
    // The same colour as the 0xFF20C040 above, as separate red, green and blue samples.
    for (int i = 0; i < 100 * 100; ++i) layout.samples.push_back({0x20, 0xC0, 0x40});
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {{"bmp", MakeBmp(100, 100, green, false) + MakeMaskBmp(100, 100, 255)},
                 {"padded bmp", MakeBmp(100, 100, green, true)},
                 {"dds", MakeDds(100, 100, green)},
                 {"png", MakePng(layout)}};
    for (const Case& c : cases) {
        Texture* texture = nullptr;
        // The picture is 100 x 100 and the texture asked for is 128 x 128. The picture must stay
        // at its own size in the top left corner and not be stretched.
        ASSERT_EQ(device->CreateTextureFromFileInMemory(c.data.data(), c.data.size(), 128, 128, &texture),
                  plat::D3D_OK)
            << c.name;
        EXPECT_EQ(texture->Width(), 128);
        EXPECT_EQ(texture->Height(), 128);
        std::vector<uint32_t> pixels = ReadTexture(texture);
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                // Padding is zero in all four channels, so its alpha of 0 keeps it invisible when
                // the texture is drawn.
                uint32_t expected = x < 100 && y < 100 ? 0xFF20C040u : 0u;
                ASSERT_EQ(pixels[y * 128 + x], expected) << c.name << " texel " << x << ", " << y;
            }
        }
        // Red lies under the picture, so both an opaque padding texel and a picture in the wrong
        // place would show in the four pixels checked.
        Texture* red = MakeTexture(device, 200, 150, std::vector<uint32_t>(200 * 150, 0xFFFF0000u));
        DrawSprite(device, red, 0, 0, 0xFFFFFFFFu);
        red->Release();
        DrawSprite(device, texture, 0, 0, 0xFFFFFFFFu);
        // Column 110 of row 50 is in the padding to the right of the picture, and the next check
        // looks at the padding below it. The last one, (99, 99), is the picture's bottom right
        // pixel.
        EXPECT_EQ(device->BackBuffer()[50 * 200 + 110], 0xFFFF0000u) << c.name;
        EXPECT_EQ(device->BackBuffer()[110 * 200 + 50], 0xFFFF0000u) << c.name;
        EXPECT_EQ(device->BackBuffer()[50 * 200 + 50], 0xFF20C040u) << c.name;
        EXPECT_EQ(device->BackBuffer()[99 * 200 + 99], 0xFF20C040u) << c.name;
        texture->Release();
    }
    EXPECT_EQ(device->LiveResources(), 0);
    device->Release();
}

// Checks how the requested size relates to the image's, and which error goes with which kind of
// failure: a bad argument gives D3DERR_INVALIDCALL, an image that cannot be decoded
// D3DXERR_INVALIDDATA.
TEST_F(DeviceTest, TextureFromFileImageSizesAndFailures) {
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    std::vector<uint32_t> pixels = Pattern(100, 60, 5, true);
    std::string dds = MakeDds(100, 60, pixels);
    struct Case {
        // The first two are the size asked for, the last two the size expected. With 0 and 0 the
        // 100 x 60 image gives 128 x 64.
        int width, height, result, textureWidth, textureHeight;
    } cases[] = {
        {128, 64, plat::D3D_OK, 128, 64},
        {0, 0, plat::D3D_OK, 128, 64},   // the image's size, rounded up to a power of two
        {64, 32, plat::D3D_OK, 64, 32},  // smaller than the image: cut
        {-1, 64, plat::D3DERR_INVALIDCALL, 0, 0},
        {8193, 64, plat::D3DERR_INVALIDCALL, 0, 0},
    };
    for (const Case& c : cases) {
        // Neither null nor a real texture, so the check after a refusal shows that the pointer was
        // set to null.
        Texture* texture = reinterpret_cast<Texture*>(1);
        ASSERT_EQ(device->CreateTextureFromFileInMemory(dds.data(), dds.size(), c.width, c.height, &texture),
                  c.result)
            << c.width << " x " << c.height;
        if (c.result != plat::D3D_OK) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_EQ(texture->Width(), c.textureWidth);
        ASSERT_EQ(texture->Height(), c.textureHeight);
        std::vector<uint32_t> texels = ReadTexture(texture);
        for (int y = 0; y < c.textureHeight; ++y) {
            for (int x = 0; x < c.textureWidth; ++x) {
                // A texel shows the image pixel at the same place, never a scaled one. The 64 x 32
                // texture thus holds the image's top left corner, and all its texels fall in the
                // first branch.
                uint32_t expected = x < 100 && y < 60 ? pixels[y * 100 + x] : 0u;
                ASSERT_EQ(texels[y * c.textureWidth + x], expected) << x << ", " << y;
            }
        }
        texture->Release();
    }
    Texture* texture = reinterpret_cast<Texture*>(1);
    const char junk[64] = "junk";
    EXPECT_EQ(device->CreateTextureFromFileInMemory(junk, sizeof junk, 16, 16, &texture),
              plat::D3DXERR_INVALIDDATA);
    EXPECT_EQ(texture, nullptr);
    // One byte short of the pixels the header promises.
    EXPECT_EQ(device->CreateTextureFromFileInMemory(dds.data(), dds.size() - 1, 128, 64, &texture),
              plat::D3DXERR_INVALIDDATA);
    // Without data the call itself is wrong, so the answer is the argument error and not the one
    // for a bad image.
    EXPECT_EQ(device->CreateTextureFromFileInMemory(nullptr, 100, 16, 16, &texture),
              plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(device->LiveResources(), 0);
    device->Release();
}

// ---- Device creation, capabilities, Reset, scenes and Present ----

TEST_F(DeviceTest, CreationChecksItsArguments) {
    // The behaviour must name exactly one kind of vertex processing: none and both together are
    // refused. Sizes must be positive.
    struct Case {
        // A plain int, so the table can also hold 3, which is no device type; it is cast at the
        // call.
        int type;
        unsigned behaviour;
        int width, height;
        bool made;
    } cases[] = {
        {plat::D3DDEVTYPE_HAL, plat::D3DCREATE_HARDWARE_VERTEXPROCESSING, 800, 600, true},
        {plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 800, 600, true},
        {plat::D3DDEVTYPE_REF, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 1024, 768, true},
        {plat::D3DDEVTYPE_HAL, 0, 800, 600, false},
        {plat::D3DDEVTYPE_HAL,
         plat::D3DCREATE_HARDWARE_VERTEXPROCESSING | plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 800, 600,
         false},
        {3, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 800, 600, false},
        {plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 0, 600, false},
        {plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, 800, -1, false},
    };
    for (const Case& c : cases) {
        Device* device =
            Device::Create(static_cast<plat::DeviceType>(c.type), c.behaviour, Parameters(c.width, c.height));
        EXPECT_EQ(device != nullptr, c.made)
            << c.type << " " << c.behaviour << " " << c.width << " x " << c.height;
        if (!device) continue;
        EXPECT_EQ(device->BackBufferWidth(), c.width);
        EXPECT_EQ(device->BackBufferHeight(), c.height);
        // A new device shows opaque black before anything is drawn, which other tests rely on when
        // they compare with 0xFF000000.
        EXPECT_EQ(device->BackBuffer(), std::vector<uint32_t>(size_t(c.width) * c.height, 0xFF000000u));
        EXPECT_EQ(device->LiveResources(), 0);
        EXPECT_EQ(device->PresentCount(), 0);
        device->Release();
    }
}

// Each switch holds a number of failures to hand out. The attempts are counted over the process
// and not per device, so a new device does not bring the failures back.
TEST_F(DeviceTest, SwitchesMakeCreationResetAndScenesFail) {
    // The first N creations fail, counted over the process, until the counts start again.
    setenv("YOMITE_DEVICE_CREATE_FAILS", "2", 1);
    // The first failure goes to a hardware device and the second to a reference device: both draw
    // on the same count.
    EXPECT_EQ(MakeDevice(8, 8), nullptr);
    EXPECT_EQ(
        Device::Create(plat::D3DDEVTYPE_REF, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, Parameters(8, 8)),
        nullptr);
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    device->Release();
    device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    device->Release();
    Device::ResetSwitchCounts();
    // The variable is still "2", so with the counts restarted the very next creation fails again.
    EXPECT_EQ(MakeDevice(8, 8), nullptr);
    unsetenv("YOMITE_DEVICE_CREATE_FAILS");

    setenv("YOMITE_DEVICE_RESET_FAILS", "2", 1);
    setenv("YOMITE_DEVICE_BEGINSCENE_FAILS", "1", 1);
    device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    // A failure from the switch reports a lost device, which tells it apart from the invalid call
    // that a live object causes.
    EXPECT_EQ(device->Reset(Parameters(8, 8)), plat::D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(Parameters(8, 8)), plat::D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(Parameters(8, 8)), plat::D3D_OK);
    EXPECT_EQ(device->BeginScene(), plat::D3DERR_DEVICELOST);
    // A failed BeginScene opens no scene, so there is nothing to end. The next BeginScene works,
    // since its one failure is spent.
    EXPECT_EQ(device->EndScene(), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), plat::D3D_OK);
    EXPECT_EQ(device->EndScene(), plat::D3D_OK);
    device->Release();
    // A second device of the same process: the failures are used up.
    device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Reset(Parameters(8, 8)), plat::D3D_OK);
    EXPECT_EQ(device->BeginScene(), plat::D3D_OK);
    EXPECT_EQ(device->EndScene(), plat::D3D_OK);
    device->Release();
}

// These switches are on or off and not counted. "0" means off, just like a variable that is not
// set.
TEST_F(DeviceTest, SwitchesTakeAwayDynamicTexturesAndTheHardwareDevice) {
    struct Case {
        // Null leaves the variable unset, which is a case of its own next to "0".
        const char* noDynamic;
        const char* noHal;
        bool dynamic, hal;
    } cases[] = {{nullptr, nullptr, true, true},
                 {"1", nullptr, false, true},
                 {nullptr, "1", true, false},
                 {"1", "1", false, false},
                 {"0", "0", true, true}};
    for (const Case& c : cases) {
        // The loop runs inside one test, so SetUp does not clear the variables between the cases.
        ClearSwitches();
        if (c.noDynamic) setenv("YOMITE_DEVICE_NO_DYNAMIC", c.noDynamic, 1);
        if (c.noHal) setenv("YOMITE_DEVICE_NO_HAL", c.noHal, 1);
        for (plat::DeviceType type : {plat::D3DDEVTYPE_HAL, plat::D3DDEVTYPE_REF}) {
            // The caps lose the dynamic texture bit for both device types, not only for the
            // hardware one.
            EXPECT_EQ((Device::GetDeviceCaps(type).caps2 & plat::D3DCAPS2_DYNAMICTEXTURES) != 0, c.dynamic);
        }
        for (bool windowed : {true, false}) {
            EXPECT_EQ(Device::CheckDeviceType(plat::D3DDEVTYPE_HAL, windowed), c.hal);
            EXPECT_TRUE(Device::CheckDeviceType(plat::D3DDEVTYPE_REF, windowed));
        }
        // Creation must agree with CheckDeviceType: without the hardware device it returns null.
        // The reference device below can be made in every case, which leaves a caller something to
        // fall back on.
        Device* hal =
            Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, Parameters(8, 8));
        EXPECT_EQ(hal != nullptr, c.hal);
        if (hal) hal->Release();
        Device* ref =
            Device::Create(plat::D3DDEVTYPE_REF, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, Parameters(8, 8));
        EXPECT_NE(ref, nullptr);
        if (ref) ref->Release();
    }
}

// Every kind of object that a device hands out counts as live and blocks Reset until it is
// released. A new kind of object needs an entry in the enum and in the switch below.
TEST_F(DeviceTest, ResetFailsWhileAnyObjectLives) {
    enum Kind { kTexture, kSurface, kSprite, kVertexBuffer, kFileTexture };
    const std::string dds = MakeDds(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    for (Kind kind : {kTexture, kSurface, kSprite, kVertexBuffer, kFileTexture}) {
        Device* device = MakeDevice(16, 16);
        ASSERT_NE(device, nullptr);
        // Holds the one call that releases the object, so the checks after the switch are the same
        // for every kind.
        std::function<void()> release;
        switch (kind) {
            case kTexture: {
                Texture* texture = nullptr;
                ASSERT_EQ(device->CreateTexture(8, 8, &texture), plat::D3D_OK);
                release = [texture] { texture->Release(); };
                break;
            }
            case kSurface: {
                Texture* surface = nullptr;
                ASSERT_EQ(device->CreateOffscreenSurface(16, 16, &surface), plat::D3D_OK);
                release = [surface] { surface->Release(); };
                break;
            }
            case kSprite: {
                plat::Sprite* sprite = nullptr;
                ASSERT_EQ(device->CreateSprite(&sprite), plat::D3D_OK);
                release = [sprite] { sprite->Release(); };
                break;
            }
            case kVertexBuffer: {
                plat::VertexBuffer* buffer = nullptr;
                ASSERT_EQ(device->CreateVertexBuffer(&buffer), plat::D3D_OK);
                release = [buffer] { buffer->Release(); };
                break;
            }
            case kFileTexture: {
                Texture* texture = nullptr;
                ASSERT_EQ(device->CreateTextureFromFileInMemory(dds.data(), dds.size(), 8, 8, &texture),
                          plat::D3D_OK);
                release = [texture] { texture->Release(); };
                break;
            }
        }
        EXPECT_EQ(device->LiveResources(), 1) << kind;
        // The refusal must leave the device usable, as the same call succeeds once the object is
        // gone.
        EXPECT_EQ(device->Reset(Parameters(16, 16)), plat::D3DERR_INVALIDCALL) << kind;
        release();
        EXPECT_EQ(device->LiveResources(), 0) << kind;
        EXPECT_EQ(device->Reset(Parameters(16, 16)), plat::D3D_OK) << kind;
        device->Release();
    }
}

// 16 x 8 and 32 x 4 both have 128 pixels. The frame is therefore cleared because its shape
// changed, even though the amount of memory did not.
TEST_F(DeviceTest, ResetKeepsTheFrameAtTheSameSizeAndClearsItAtANewOne) {
    Device* device = MakeDevice(16, 8);
    ASSERT_NE(device, nullptr);
    Texture* texture = MakeTexture(device, 16, 8, std::vector<uint32_t>(128, 0xFF123456u));
    DrawSprite(device, texture, 0, 0, 0xFFFFFFFFu);
    texture->Release();
    // A copy, so that the comparison after Reset is with the old frame and not with the device's
    // current one.
    const std::vector<uint32_t> drawn = device->BackBuffer();
    ASSERT_EQ(drawn, std::vector<uint32_t>(128, 0xFF123456u));
    ASSERT_EQ(device->Reset(Parameters(16, 8)), plat::D3D_OK);
    EXPECT_EQ(device->BackBuffer(), drawn);
    ASSERT_EQ(device->Reset(Parameters(32, 4)), plat::D3D_OK);
    EXPECT_EQ(device->BackBufferWidth(), 32);
    EXPECT_EQ(device->BackBufferHeight(), 4);
    EXPECT_EQ(device->BackBuffer(), std::vector<uint32_t>(128, 0xFF000000u));
    // A refused size must leave the device as it was, hence the check that the width is still 32.
    EXPECT_EQ(device->Reset(Parameters(0, 4)), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BackBufferWidth(), 32);
    device->Release();
}

// Scenes cannot be nested or ended twice. The frame the window reports after Present must have the
// device's size and pixels.
TEST_F(DeviceTest, ScenesPairAndPresentHandsTheFrameToTheWindow) {
    Device* device = MakeDevice(24, 10);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->EndScene(), plat::D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), plat::D3D_OK);
    EXPECT_EQ(device->BeginScene(), plat::D3DERR_INVALIDCALL);
    Texture* texture = MakeTexture(device, 8, 8, Pattern(8, 8, 31, true));
    DrawSprite(device, texture, 3, 1, 0xFFFFFFFFu);
    texture->Release();
    EXPECT_EQ(device->EndScene(), plat::D3D_OK);
    EXPECT_EQ(device->Present(), plat::D3D_OK);
    EXPECT_EQ(device->PresentCount(), 1);
    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    // Reads back what the window was last given, not the device's own buffer.
    plat::GetPresentedFrame(shown, &width, &height);
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 10);
    EXPECT_EQ(shown, device->BackBuffer());
    EXPECT_EQ(device->Present(), plat::D3D_OK);
    EXPECT_EQ(device->Present(), plat::D3D_OK);
    // Nothing was drawn between these presents, yet each one counts.
    EXPECT_EQ(device->PresentCount(), 3);
    device->Release();
}

// The objects keep the device alive after its owner let go. The device pointer must not be used
// after its Release; from there on only the sprite and the texture are.
TEST_F(DeviceTest, DeviceReleasedBeforeItsObjectsGoesWithTheLast) {
    Device* device = MakeDevice(8, 8);
    ASSERT_NE(device, nullptr);
    Texture* texture = nullptr;
    plat::Sprite* sprite = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, &texture), plat::D3D_OK);
    ASSERT_EQ(device->CreateSprite(&sprite), plat::D3D_OK);
    device->Release();
    // Both still work, and releasing them frees the device (the sanitizer build checks there is no leak
    // or use after free).
    EXPECT_EQ(sprite->Begin(plat::D3DXSPRITE_ALPHABLEND), plat::D3D_OK);
    EXPECT_EQ(sprite->Draw(texture, 0, 0, 0xFFFFFFFFu), plat::D3D_OK);
    EXPECT_EQ(sprite->End(), plat::D3D_OK);
    // The device can go only with the second of these two, since either object alone must still
    // hold it.
    texture->Release();
    sprite->Release();
}

// ---- Composing only what changed ----

// A scene of one device: an opaque background whose texture is larger than the frame (its padding
// transparent, outside the frame), two sprites with alpha and a fourth texture to swap in.
struct DamageScene {
    // The background textures are 64 x 64, so their rows 48 to 63 lie below the frame.
    static constexpr int kWidth = 64, kHeight = 48;
    Device* device = nullptr;
    Texture* background = nullptr;
    Texture* sprites[3] = {};

    // Uses fixed seeds, so two scenes hold the same pixels and can be compared with each other.
    // The argument chooses whether the background is drawn as a quad or as a sprite.
    explicit DamageScene(bool quadBackground = false) : quad(quadBackground) {
        device = MakeDevice(kWidth, kHeight);
        std::vector<uint32_t> backdrop(64 * 64, 0);
        std::vector<uint32_t> opaque = Pattern(64, 48, 5, false);
        // Texture and picture are both 64 wide, so one copy fills the first 48 rows and the 16
        // rows below stay transparent.
        std::copy(opaque.begin(), opaque.end(), backdrop.begin());
        background = MakeTexture(device, 64, 64, backdrop);
        for (int i = 0; i < 3; ++i) sprites[i] = MakeTexture(device, 8, 8, Pattern(8, 8, 40 + i, true));
    }
    // Releases whatever the members point to at the end. A test that releases a texture itself has
    // to put a new one in its place.
    ~DamageScene() {
        background->Release();
        for (Texture* t : sprites) t->Release();
        device->Release();
    }

    // One sprite of a frame: which texture, where, with what colour.
    struct Item {
        // An index into sprites, from 0 to 2.
        int texture;
        float x, y;
        uint32_t colour;
    };
    // A frame: the background (at an offset, with a colour) and the sprites, in a scene, then a present.
    // With readEachDraw the back buffer is read after every draw, so that each is composed at once, and the
    // frame is not presented (a reference for another device, which alone talks to the window).
    void Frame(const std::vector<Item>& items, float backgroundX = 0, uint32_t backgroundColour = 0xFFFFFFFFu,
               bool readEachDraw = false) {
        // A refused call ends only this function, so the calling test would go on with an
        // incomplete frame, though marked as failed.
        ASSERT_EQ(device->BeginScene(), plat::D3D_OK);
        if (quad) {
            DrawQuad(device, background, backgroundX, 0, backgroundX + 64, 64, backgroundColour);
        } else {
            DrawSprite(device, background, backgroundX, 0, backgroundColour);
        }
        // The read is made for its effect and its result is dropped: it forces the waiting draws
        // to be composed now.
        if (readEachDraw) device->BackBuffer();
        for (const Item& item : items) {
            DrawSprite(device, sprites[item.texture], item.x, item.y, item.colour);
            if (readEachDraw) device->BackBuffer();
        }
        ASSERT_EQ(device->EndScene(), plat::D3D_OK);
        if (!readEachDraw) {
            ASSERT_EQ(device->Present(), plat::D3D_OK);
        }
    }
    bool quad;
};

// The order counts too: the same rectangles listed differently are not equal. Expected lists must
// follow the order in which the device reports them.
bool SameRects(const std::vector<plat::FrameRect>& a, const std::vector<plat::FrameRect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height)
            return false;
    }
    return true;
}

// Gives each rectangle as position and size, such as "(5,5 13x10)". Used only in failure messages,
// as FrameRect is compared by hand above.
std::string RectsText(const std::vector<plat::FrameRect>& rects) {
    std::string text;
    for (const plat::FrameRect& r : rects)
        text += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                std::to_string(r.height) + ")";
    return text;
}

// Draws a first frame, then a second that differs in one way, and checks three things: the pixels
// equal those of a reference that composes every draw at once, the area composed and presented is
// the one expected, and the work done fits that area.
TEST_F(DeviceTest, ASecondFrameComposesOnlyTheRectanglesThatChanged) {
    using Item = DamageScene::Item;
    using Area = Device::Area;
    const std::vector<Item> first = {{0, 5, 5, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}};
    struct Case {
        const char* name;
        bool quad;
        std::vector<Item> second;
        // At -1 the background ends at column 62, so it no longer covers the last column of the
        // frame.
        float backgroundX;
        uint32_t backgroundColour;
        int changeTexture;  // the sprite texture rewritten by a lock between the frames, -1 for none
        Area area;
        // A moved sprite changes both its old place and its new one. For "moved", (5, 5) and (10,
        // 7) overlap and join into 5 to 18 by 5 to 15, which is 13 x 10. At (60, -3) an 8 x 8
        // sprite is clipped to the frame, which leaves 4 x 5.
        std::vector<plat::FrameRect> rects;
    } const cases[] = {
        {"identical", false, first, 0, 0xFFFFFFFFu, -1, Area::None, {}},
        {"identical quads", true, first, 0, 0xFFFFFFFFu, -1, Area::None, {}},
        {"moved",
         false,
         {{0, 10, 7, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 13, 10}}},
        {"moved apart",
         false,
         {{0, 50, 40, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 8, 8}, {50, 40, 8, 8}}},
        {"moved partly out of the frame",
         false,
         {{0, 60, -3, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 8, 8}, {60, 0, 4, 5}}},
        {"another texture",
         false,
         {{2, 5, 5, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 8, 8}}},
        {"another colour",
         false,
         {{0, 5, 5, 0x80FFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 8, 8}}},
        {"rewritten by a lock", false, first, 0, 0xFFFFFFFFu, 1, Area::Rects, {{30, 20, 8, 8}}},
        {"overlapping changes merge",
         false,
         {{0, 28, 18, 0xFFFFFFFFu}, {1, 31, 21, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Rects,
         {{5, 5, 8, 8}, {28, 18, 11, 11}}},
        // Without an opaque cover the frame depends on the one before: composed whole.
        {"background faded", false, first, 0, 0xFEFFFFFFu, -1, Area::Whole, {}},
        {"quad background faded", true, first, 0, 0x80FFFFFFu, -1, Area::Whole, {}},
        {"background's padding in the frame", false, first, -1, 0xFFFFFFFFu, -1, Area::Whole, {}},
        {"a draw more",
         false,
         {{0, 5, 5, 0xFFFFFFFFu}, {1, 30, 20, 0xFFFFFFFFu}, {2, 0, 0, 0xFFFFFFFFu}},
         0,
         0xFFFFFFFFu,
         -1,
         Area::Whole,
         {}},
        {"a draw less", false, {{0, 5, 5, 0xFFFFFFFFu}}, 0, 0xFFFFFFFFu, -1, Area::Whole, {}},
    };
    for (const Case& c : cases) {
        // The scene under test and a reference whose every draw is composed at once.
        DamageScene scene(c.quad), reference(c.quad);
        // The first frame is the one the second is compared with. Only the scene under test
        // presents, so the window never shows the reference.
        scene.Frame(first);
        reference.Frame(first, 0, 0xFFFFFFFFu, true);
        // Both scenes get the same new pixels. The list of draws stays the same, so the device has
        // to notice the change from the texture itself.
        if (c.changeTexture >= 0) {
            WriteTexture(scene.sprites[c.changeTexture], Pattern(8, 8, 99, true));
            WriteTexture(reference.sprites[c.changeTexture], Pattern(8, 8, 99, true));
        }
        // The counter only grows, so the work of the second frame is the difference from here.
        uint64_t before = scene.device->ComposedPixels();
        std::vector<uint32_t> shownBefore;
        int width = 0, height = 0;
        plat::GetPresentedFrame(shownBefore, &width, &height);
        scene.Frame(c.second, c.backgroundX, c.backgroundColour);
        reference.Frame(c.second, c.backgroundX, c.backgroundColour, true);
        ASSERT_TRUE(FramesEqual(reference.device->BackBuffer(), scene.device->BackBuffer(), 64, 48, c.name));
        EXPECT_EQ(scene.device->LastComposedArea(), c.area) << c.name;
        EXPECT_EQ(scene.device->LastPresentedArea(), c.area) << c.name;
        // Present counts even when nothing changed.
        EXPECT_EQ(scene.device->PresentCount(), 2) << c.name;
        uint64_t composed = scene.device->ComposedPixels() - before;
        if (c.area == Area::Rects) {
            // The list is compared only for this kind of area; for the other two the table leaves
            // it empty.
            EXPECT_TRUE(SameRects(scene.device->LastComposedRects(), c.rects))
                << c.name << ": " << RectsText(scene.device->LastComposedRects());
            EXPECT_TRUE(SameRects(scene.device->LastPresentedRects(), c.rects))
                << c.name << ": " << RectsText(scene.device->LastPresentedRects());
            // Every draw clipped to the rectangles: at most the draw count times their area.
            uint64_t area = 0;
            for (const plat::FrameRect& r : c.rects) area += uint64_t(r.width) * r.height;
            // The 1 is the background. For "moved" the limit is 130 * 3 = 390 pixels, against 3072
            // for a single draw over the full frame.
            EXPECT_LE(composed, area * (c.second.size() + 1)) << c.name;
        } else if (c.area == Area::None) {
            EXPECT_EQ(composed, 0u) << c.name;
        } else {
            // At least one full frame's worth of pixels, so a partial composition cannot pass as a
            // whole one.
            EXPECT_GE(composed, 64u * 48u) << c.name;
        }
        // The window shows the frame (a frame that did not change is not handed to it again).
        std::vector<uint32_t> shown;
        plat::GetPresentedFrame(shown, &width, &height);
        if (c.area == Area::None) {
            EXPECT_EQ(shown, shownBefore) << c.name;
        }
        // Holds for all kinds of area: partial updates must add up to the same picture as handing
        // over the full frame.
        EXPECT_EQ(shown, scene.device->BackBuffer()) << c.name;
    }
}

TEST_F(DeviceTest, DrawsWaitingToBeComposedUseTheTextureAsItWasDrawn) {
    // Rewritten or released after the draw, before the scene ends: the frame shows what was drawn.
    for (bool release : {false, true}) {
        // A draw in a scene may be composed only later, so it needs the texels as they were at the
        // time of the draw.
        Device* device = MakeDevice(16, 16);
        ASSERT_NE(device, nullptr);
        const std::vector<uint32_t> first = Pattern(8, 8, 3, true), second = Pattern(8, 8, 4, true);
        Texture* texture = MakeTexture(device, 8, 8, first);
        Texture* expected = nullptr;
        Device* reference = MakeDevice(16, 16);
        expected = MakeTexture(reference, 8, 8, first);
        // Drawn outside a scene, from a texture that is not touched afterwards, so this frame
        // shows what the draw should look like.
        DrawSprite(reference, expected, 2, 3, 0xFFFFFFFFu);
        ASSERT_EQ(device->BeginScene(), plat::D3D_OK);
        DrawSprite(device, texture, 2, 3, 0xFFFFFFFFu);
        if (release) {
            // After this the test holds no reference to the texture; the waiting draw must still
            // be able to read its pixels.
            texture->Release();
        } else {
            // The new pixels may show only in later draws, not in the one already made.
            WriteTexture(texture, second);
        }
        ASSERT_EQ(device->EndScene(), plat::D3D_OK);
        EXPECT_EQ(device->BackBuffer(), reference->BackBuffer()) << release;
        // In the other round the texture is already released, and a second Release would be one
        // too many.
        if (!release) texture->Release();
        expected->Release();
        reference->Release();
        device->Release();
    }
}

// Three events after which the difference from the last frame is no longer enough for the window.
// Each starts from a scene whose latest present had nothing to hand over, so the whole area
// afterwards is due to the event.
TEST_F(DeviceTest, TheWholeFrameIsComposedAndPresentedAfterAResetAReadOrAnotherDevicesPresent) {
    using Item = DamageScene::Item;
    const std::vector<Item> items = {{0, 5, 5, 0xFFFFFFFFu}};
    enum Event { Reset, ReadMidScene, OtherDevice };
    for (Event event : {Reset, ReadMidScene, OtherDevice}) {
        DamageScene scene;
        scene.Frame(items);
        // The same frame twice: the second changes nothing, which the next line makes sure of.
        scene.Frame(items);
        ASSERT_EQ(scene.device->LastPresentedArea(), Device::Area::None) << event;
        if (event == Reset) {
            // Reset needs every object released; at the same size it keeps the frame, yet the window is
            // handed all of it.
            scene.background->Release();
            // A reference to the array element, so the loop releases exactly the pointers that are
            // filled again after the Reset. The scene's destructor releases the new ones.
            for (Texture*& t : scene.sprites) t->Release();
            ASSERT_EQ(scene.device->Reset(Parameters(64, 48)), plat::D3D_OK);
            scene.background = MakeTexture(scene.device, 64, 64, std::vector<uint32_t>(64 * 64, 0xFF000000u));
            for (int i = 0; i < 3; ++i)
                scene.sprites[i] = MakeTexture(scene.device, 8, 8, Pattern(8, 8, 40 + i, true));
            // Nothing was drawn since the Reset, so the whole area does not come from a change in
            // the draws.
            ASSERT_EQ(scene.device->Present(), plat::D3D_OK);
            EXPECT_EQ(scene.device->LastPresentedArea(), Device::Area::Whole);
            continue;
        }
        if (event == ReadMidScene) {
            ASSERT_EQ(scene.device->BeginScene(), plat::D3D_OK);
            DrawSprite(scene.device, scene.background, 0, 0, 0xFFFFFFFFu);
            // Composes the background at once, in the middle of the scene. The frame is then no
            // longer one list of draws to compare with the last, and is composed and presented
            // whole.
            scene.device->BackBuffer();
            DrawSprite(scene.device, scene.sprites[0], 5, 5, 0xFFFFFFFFu);
            ASSERT_EQ(scene.device->EndScene(), plat::D3D_OK);
            ASSERT_EQ(scene.device->Present(), plat::D3D_OK);
            EXPECT_EQ(scene.device->LastComposedArea(), Device::Area::Whole);
            EXPECT_EQ(scene.device->LastPresentedArea(), Device::Area::Whole);
            continue;
        }
        // A second device presents to the same window, which then no longer shows the first
        // device's frame.
        DamageScene other;
        other.Frame(items);
        scene.Frame(items);
        // The two answers differ here. The device's own frame did not change, so nothing is
        // composed, but the window needs all of it back.
        EXPECT_EQ(scene.device->LastComposedArea(), Device::Area::None);
        EXPECT_EQ(scene.device->LastPresentedArea(), Device::Area::Whole);
        std::vector<uint32_t> shown;
        int width = 0, height = 0;
        plat::GetPresentedFrame(shown, &width, &height);
        EXPECT_EQ(shown, scene.device->BackBuffer());
    }
}

// Composing compares a frame with the one just before it, while presenting has to cover everything
// since the last present. The two lists can therefore differ.
TEST_F(DeviceTest, PresentHandsOverTheChangesOfEveryFrameSinceTheLastAtMostSixteenRectangles) {
    using Item = DamageScene::Item;
    DamageScene scene;
    // Two frames between presents: both changes go to the window.
    scene.Frame({{0, 5, 5, 0xFFFFFFFFu}, {1, 40, 30, 0xFFFFFFFFu}});
    // Written out by hand because Frame would present at the end. This frame changes only the
    // sprite at (5, 5).
    ASSERT_EQ(scene.device->BeginScene(), plat::D3D_OK);
    DrawSprite(scene.device, scene.background, 0, 0, 0xFFFFFFFFu);
    DrawSprite(scene.device, scene.sprites[0], 5, 5, 0x80FFFFFFu);
    DrawSprite(scene.device, scene.sprites[1], 40, 30, 0xFFFFFFFFu);
    ASSERT_EQ(scene.device->EndScene(), plat::D3D_OK);
    scene.Frame({{0, 5, 5, 0x80FFFFFFu}, {1, 40, 30, 0x80FFFFFFu}});
    // Against the frame before, only the second sprite changed. The list checked next also holds
    // the rectangle of the frame that was never presented.
    EXPECT_TRUE(SameRects(scene.device->LastComposedRects(), {{40, 30, 8, 8}}));
    EXPECT_TRUE(SameRects(scene.device->LastPresentedRects(), {{5, 5, 8, 8}, {40, 30, 8, 8}}))
        << RectsText(scene.device->LastPresentedRects());
    // Seventeen separate changes: their bounding box.
    std::vector<Item> grid, changed;
    for (int i = 0; i < 17; ++i) {
        // Six to a row, 10 columns and 12 rows apart. The sprites are 8 x 8, so no two of them
        // touch and their changes cannot merge into fewer rectangles.
        grid.push_back({i % 3, float(2 + (i % 6) * 10), float(2 + (i / 6) * 12), 0xFFFFFFFFu});
        changed.push_back(grid.back());
        // Only the colour differs, so each sprite changes in place and gives one rectangle.
        changed.back().colour = 0xC0FFFFFFu;
    }
    // Makes the grid the previous frame, so that the next one has the same number of draws and can
    // be compared draw by draw.
    scene.Frame(grid);
    scene.Frame(changed);
    EXPECT_EQ(scene.device->LastPresentedArea(), Device::Area::Rects);
    // The columns start at 2 to 52 and the rows at 2 to 26. With 8 pixels for the last sprite the
    // box runs to 60 and 34, which makes it 58 x 32.
    EXPECT_TRUE(SameRects(scene.device->LastPresentedRects(), {{2, 2, 58, 32}}))
        << RectsText(scene.device->LastPresentedRects());
}

// Feeds SameFrame small frames directly and checks both its answer and the exact text of its
// report.
TEST_F(DeviceTest, TheDamageCheckNamesTheFirstDifferingPixel) {
    struct Case {
        std::vector<uint32_t> whole, damaged;
        bool same;
        const char* report;
    } const cases[] = {
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, true, ""},
        {{1, 2, 3, 4, 5, 6},
         {1, 2, 3, 4, 7, 6},
         false,
         "pixel (1, 1): composed whole 00000005, by rectangles 00000007"},
        {{0xFF000000u, 2, 3, 4, 5, 6},
         {0xFF000001u, 2, 3, 4, 5, 0},
         false,
         "pixel (0, 0): composed whole FF000000, by rectangles FF000001"},
        {{1, 2, 3}, {1, 2, 3, 4}, false, "the frames differ in size"},
    };
    for (const Case& c : cases) {
        std::string report;
        // The frames are 3 wide, so index 4 is reported as (1, 1). In the third case the last
        // pixel differs as well, but only the first difference is named.
        EXPECT_EQ(Device::SameFrame(c.whole, c.damaged, 3, &report), c.same) << c.report;
        // Equal frames must leave the report empty.
        EXPECT_EQ(report, c.report);
    }
}

}  // namespace
