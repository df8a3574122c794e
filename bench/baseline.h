// The yardstick of the drawing benchmarks, and the machine's load beside their figures.
//
// CopyOutOfCache copies `count` images of `bytes` bytes with memcpy per iteration. Each copy takes the next
// source/destination pair of a set larger than the last-level cache, so no copy finds its data in the cache
// from the iterations before: the figure is the memory's, and two runs on one machine give close figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The set is at least this large, and at least twice the largest cache of the first processor that the
// system lists (the last-level cache the copying core shares).
constexpr size_t COPY_SET_MIN_BYTES = size_t(64) << 20;
constexpr size_t COPY_SET_MAX_BYTES = size_t(512) << 20;

inline size_t LargestCacheBytes() {
    size_t largest = 0;
    for (int index = 0; index < 8; ++index) {
        std::string path = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file) continue;
        unsigned long long size = 0;
        char unit = 0;
        int got = std::fscanf(file, "%llu%c", &size, &unit);
        std::fclose(file);
        if (got < 1) continue;
        if (got == 2 && (unit == 'K' || unit == 'k')) size <<= 10;
        if (got == 2 && (unit == 'M' || unit == 'm')) size <<= 20;
        largest = std::max(largest, static_cast<size_t>(size));
    }
    return largest;
}

inline size_t CopySetBytes() {
    return std::clamp(2 * LargestCacheBytes(), COPY_SET_MIN_BYTES, COPY_SET_MAX_BYTES);
}

inline void CopyOutOfCache(benchmark::State& state, size_t bytes, int count = 1) {
    // Each buffer starts on a page of its own.
    const size_t stride = (bytes + 4095) / 4096 * 4096;
    const size_t pairs = std::max<size_t>(2, (CopySetBytes() + 2 * stride - 1) / (2 * stride));
    std::unique_ptr<uint8_t[]> set(new uint8_t[2 * pairs * stride + 4096]);
    uint8_t* base = set.get() + (4096 - reinterpret_cast<uintptr_t>(set.get()) % 4096) % 4096;
    // Every page written once before the timing, so that no copy pays for a page fault.
    for (size_t i = 0; i < pairs; ++i) {
        std::memset(base + 2 * i * stride, static_cast<int>(0x40 + i % 64), stride);
        std::memset(base + (2 * i + 1) * stride, 0, stride);
    }
    size_t next = 0;
    for (auto _ : state) {
        for (int c = 0; c < count; ++c) {
            uint8_t* source = base + 2 * next * stride;
            uint8_t* destination = source + stride;
            std::memcpy(destination, source, bytes);
            benchmark::DoNotOptimize(destination);
            if (++next == pairs) next = 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * count);
    state.counters["set_MiB"] = static_cast<double>(2 * pairs * stride) / (1 << 20);
}

// The first three fields of /proc/loadavg ("1.02 0.87 0.75"), or "unknown".
inline std::string ReadLoadAverage() {
    char text[128] = {};
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return "unknown";
    size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    std::string fields;
    int count = 0;
    for (const char* p = text; *p && count < 3;) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\n') ++p;
        if (p == start) break;
        if (count++) fields += ' ';
        fields.append(start, p);
    }
    return count == 3 ? fields : "unknown";
}
