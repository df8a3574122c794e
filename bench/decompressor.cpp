// Decompressor speed against a plain memcpy of the same output.
//
// LZSS unpacks a picture-like 800x600 RGB image (gradients, flat areas and some noise); run-length
// unpacks data made mostly of runs, of the same size. After the runs, the ratio of each to memcpy is
// printed with its target: LZSS at least 1/50 of memcpy, run-length at least 1/4.
#include <benchmark/benchmark.h>

#include "tests/xorshift.h"
#include "bench/rate_reporter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shell/decompressor.h"
#include "tools/mkgame/pack.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr size_t kSize = size_t(kWidth) * kHeight * 3;

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A scene: a sky gradient over the top third, flat-coloured panels, a diagonal gradient floor with a
// little grain, and a noisy patch like a textured object.
std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> image(kSize);
    Random random{0x12345678u};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int r, g, b;
            if (y < kHeight / 3) {
                r = 40 + y / 3;
                g = 90 + y / 2;
                b = 200 + y / 8;
            } else if (x >= 80 && x < 300 && y >= 260 && y < 520) {
                r = 180, g = 150, b = 110;  // a wall
            } else if (x >= 520 && x < 720 && y >= 240 && y < 400) {
                r = 30, g = 30, b = 36;  // a window
            } else {
                int grain = static_cast<int>(random.Next() % 5) - 2;
                r = 90 + (x + y) / 12 + grain;
                g = 70 + (x + y) / 16 + grain;
                b = 50 + y / 20 + grain;
            }
            if (x >= 360 && x < 480 && y >= 300 && y < 560) {
                int noise = static_cast<int>(random.Next() % 64) - 32;
                r = 120 + noise, g = 100 + noise / 2, b = 80 + noise / 3;  // a textured object
            }
            uint8_t* p = &image[(size_t(y) * kWidth + x) * 3];
            p[0] = Clamp(b), p[1] = Clamp(g), p[2] = Clamp(r);
        }
    }
    return image;
}

// Mostly runs of 16 to 255 equal bytes, with a short stretch of literal bytes now and then.
std::vector<uint8_t> MakeRuns() {
    std::vector<uint8_t> data;
    data.reserve(kSize);
    Random random{0x9E3779B9u};
    while (data.size() < kSize) {
        uint32_t pick = random.Next();
        if (pick % 10 == 0) {
            size_t n = 4 + pick % 28;
            for (size_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(random.Next()));
        } else {
            size_t n = 16 + (pick >> 8) % 240;
            data.insert(data.end(), n, static_cast<uint8_t>(pick >> 24));
        }
    }
    data.resize(kSize);
    return data;
}

void Unpack(benchmark::State& state, const std::vector<uint8_t>& original, const PackedBlock& block) {
    std::vector<uint8_t> out(original.size());
    Decompressor decompressor(block.data.data(), block.data.size(), out.data(), out.size(), block.sizeWord);
    if (!decompressor.Decode() || out != original) {
        state.SkipWithError("the packed block does not unpack to its original");
        return;
    }
    for (auto _ : state) {
        decompressor.SetSizeWord(block.sizeWord);
        bool ok = decompressor.Decode();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["packed"] = static_cast<double>(block.data.size());
}

void BM_LzssPicture(benchmark::State& state) {
    static const std::vector<uint8_t> picture = MakePicture();
    static const PackedBlock block = PackLzss(picture.data(), picture.size());
    Unpack(state, picture, block);
}
BENCHMARK(BM_LzssPicture);

void BM_RunLength(benchmark::State& state) {
    static const std::vector<uint8_t> runs = MakeRuns();
    static const PackedBlock block = PackRunLength(runs.data(), runs.size());
    Unpack(state, runs, block);
}
BENCHMARK(BM_RunLength);

void BM_Memcpy(benchmark::State& state) {
    static const std::vector<uint8_t> source = MakePicture();
    std::vector<uint8_t> out(source.size());
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_Memcpy);


void PrintRatio(const char* label, double rate, double memcpyRate, double target) {
    if (rate <= 0 || memcpyRate <= 0) return;
    double n = memcpyRate / rate;
    std::printf("%s/memcpy = 1/%.1f  (%.0f MB/s against %.0f MB/s; target at least 1/%.0f: %s)\n", label, n,
                rate / 1e6, memcpyRate / 1e6, target, n <= target ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double memcpyRate = reporter.Rate("BM_Memcpy");
    PrintRatio("lzss", reporter.Rate("BM_LzssPicture"), memcpyRate, 50);
    PrintRatio("rle", reporter.Rate("BM_RunLength"), memcpyRate, 4);
    std::fflush(stdout);
    return 0;
}
