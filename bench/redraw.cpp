// Whole-frame redraw through the software compositor against a plain memcpy of one frame.
//
// Each iteration composes the frame the engine draws most: an opaque 800x600 background sprite, three
// 400x600 character sprites with a partly transparent mask (one of them dimmed), the 800x180 message
// window as a quad with half alpha, and the two text quads (text and shadow, 792x120, mostly
// transparent), into an 800x600 back buffer, then presents it (headless). The textures have the sizes the
// engine chooses (a power of two above each side). After the runs the ratio of the frame's time to the
// memcpy of one 800x600 ARGB frame is printed with its target: at most 20.
#include <benchmark/benchmark.h>

#include "tests/xorshift.h"
#include "bench/rate_reporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/device.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kTarget = 20;

// A texture of the given size whose image area (w x h at the top left) gets pixel(x, y); the rest stays
// transparent black.
template <typename Pixel>
plat::Texture* MakeTexture(plat::Device* device, int textureWidth, int textureHeight, int w, int h,
                           Pixel pixel) {
    plat::Texture* texture = nullptr;
    if (device->CreateTexture(textureWidth, textureHeight, &texture) != plat::D3D_OK) return nullptr;
    plat::LockedRect locked;
    texture->LockRect(&locked, plat::D3DLOCK_DISCARD);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(locked.bits + static_cast<size_t>(y) * locked.pitch);
        for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
    }
    texture->UnlockRect();
    return texture;
}

uint32_t Rgb(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

struct Scene {
    plat::Device* device = nullptr;
    plat::Sprite* sprite = nullptr;
    plat::Texture* background = nullptr;
    plat::Texture* characters[3] = {};
    plat::Texture* window = nullptr;
    plat::Texture* text[2] = {};
    plat::VertexBuffer* windowQuad = nullptr;
    plat::VertexBuffer* textQuads[2] = {};

    bool Build() {
        plat::PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        device =
            plat::Device::Create(plat::D3DDEVTYPE_HAL, plat::D3DCREATE_SOFTWARE_VERTEXPROCESSING, parameters);
        if (!device || device->CreateSprite(&sprite) != plat::D3D_OK) return false;
        Random random{0x2468ACE1u};
        background = MakeTexture(device, 1024, 1024, kWidth, kHeight, [&](int x, int y) {
            int grain = static_cast<int>(random.Next() % 7) - 3;
            return 0xFF000000u | Rgb(60 + y / 4 + grain, 90 + x / 8 + grain, 160 - y / 6 + grain);
        });
        // A character: a rounded body and a head, opaque inside, a 6-pixel soft edge, transparent outside.
        for (int i = 0; i < 3; ++i) {
            characters[i] = MakeTexture(device, 512, 1024, 400, 600, [&](int x, int y) {
                double dx = (x - 200) / 150.0, dy = (y - 420) / 260.0;
                double hx = (x - 200) / 70.0, hy = (y - 130) / 80.0;
                double body = 1.0 - (dx * dx + dy * dy), head = 1.0 - (hx * hx + hy * hy);
                double inside = std::max(body * 130.0, head * 60.0);  // about the distance from the edge
                int alpha = inside <= 0 ? 0 : inside >= 6 ? 255 : static_cast<int>(inside * 255 / 6);
                return static_cast<uint32_t>(alpha) << 24 |
                       Rgb(200 - y / 5 + i * 20, 150 + x / 10, 140 + i * 30);
            });
        }
        // The message window: a 4-pixel opaque frame round a body of alpha 128.
        window = MakeTexture(device, 1024, 256, kWidth, 180, [&](int x, int y) {
            bool edge = x < 4 || y < 4 || x >= kWidth - 4 || y >= 176;
            return (edge ? 0xFF000000u : 0x80000000u) | Rgb(20, 30 + y / 6, 80);
        });
        // Text and shadow: four lines of glyph-like marks, about a fifth of the area covered.
        for (int i = 0; i < 2; ++i) {
            text[i] = MakeTexture(device, 1024, 128, 792, 120, [&](int x, int y) {
                int line = y % 30, cell = x % 24;
                bool ink = line >= 4 && line < 26 && cell >= 2 && cell < 22 && ((x * 7 + y * 13) % 11 < 3);
                uint32_t alpha = ink ? ((x + y) % 3 == 0 ? 160u : 255u) : 0u;
                return alpha << 24 | (i == 0 ? 0xFFFFFFu : 0x202020u);
            });
        }
        auto makeQuad = [&](float left, float top, const plat::Texture* texture) {
            plat::VertexBuffer* buffer = nullptr;
            device->CreateVertexBuffer(&buffer);
            void* data = nullptr;
            buffer->Lock(&data);
            float right = left + texture->Width(), bottom = top + texture->Height();
            plat::QuadVertex vertices[4] = {{left, bottom, 0, 1, 0xFFFFFFFFu, 0, 1},
                                            {left, top, 0, 1, 0xFFFFFFFFu, 0, 0},
                                            {right, bottom, 0, 1, 0xFFFFFFFFu, 1, 1},
                                            {right, top, 0, 1, 0xFFFFFFFFu, 1, 0}};
            std::memcpy(data, vertices, sizeof vertices);
            buffer->Unlock();
            return buffer;
        };
        windowQuad = makeQuad(0, 420, window);
        textQuads[0] = makeQuad(6, 438, text[1]);  // the shadow first, a pixel below and right
        textQuads[1] = makeQuad(5, 437, text[0]);
        return background && characters[2] && window && text[1];
    }

    void Draw() {
        device->BeginScene();
        const uint32_t colours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF7F7F7Fu};
        sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
        sprite->Draw(background, 0, 0, 0xFFFFFFFFu);
        sprite->End();
        for (int i = 0; i < 3; ++i) {
            sprite->Begin(plat::D3DXSPRITE_ALPHABLEND);
            sprite->Draw(characters[i], 200.0f * i, 0, colours[i]);
            sprite->End();
        }
        device->DrawQuad(windowQuad, window);
        device->DrawQuad(textQuads[0], text[1]);
        device->DrawQuad(textQuads[1], text[0]);
        device->EndScene();
        device->Present();
    }
};

void BM_Redraw(benchmark::State& state) {
    static Scene scene;
    static bool built = scene.Build();
    if (!built) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    for (auto _ : state) {
        scene.Draw();
        benchmark::DoNotOptimize(scene.device->BackBuffer().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_Redraw);

void BM_Memcpy(benchmark::State& state) { CopyOneFrame(state, kWidth, kHeight); }
BENCHMARK(BM_Memcpy);


}  // namespace

int main(int argc, char** argv) {
    setenv("YOMITE_BACKEND", "headless", 0);
    return RunAgainstFrameCopy(argc, argv, "BM_Redraw", "frame", kWidth * kHeight * 4.0, kTarget);
}
