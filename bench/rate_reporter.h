// The benchmarks' console report, keeping each benchmark's bytes per second: the median when repetitions
// give one, otherwise the mean of its runs. The programs compare these rates with a memcpy of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            auto counter = run.counters.find("bytes_per_second");
            if (counter == run.counters.end()) continue;
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") m_median[name] = counter->second.value;
            } else {
                m_sum[name] += counter->second.value;
                m_count[name] += 1;
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }

    // Bytes per second of a benchmark; 0 when it did not run.
    double Rate(const std::string& name) const {
        if (auto median = m_median.find(name); median != m_median.end()) return median->second;
        auto sum = m_sum.find(name);
        return sum == m_sum.end() ? 0.0 : sum->second / m_count.at(name);
    }

private:
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_sum;
    std::map<std::string, int> m_count;
};

// One memcpy of a width x height ARGB frame per iteration, the yardstick of the drawing benchmarks.
inline void CopyOneFrame(benchmark::State& state, int width, int height) {
    std::vector<uint32_t> source(static_cast<size_t>(width) * height), out(source.size());
    uint32_t seed = 0x13579BDFu;
    for (uint32_t& p : source) p = seed = seed * 1664525u + 1013904223u;
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * 4);
}

// Runs the benchmarks, then prints how many frame memcpys (BM_Memcpy) one frame of `name` takes against
// the target; both rates count one frame of `frameBytes` bytes.
inline int RunAgainstFrameCopy(int argc, char** argv, const char* name, const char* label, double frameBytes,
                               double target) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double frame = reporter.Rate(name), copy = reporter.Rate("BM_Memcpy");
    if (frame > 0 && copy > 0) {
        double n = copy / frame;
        std::printf("%s/memcpy = %.1f  (one %s %.0f us, one memcpy %.0f us; target at most %.0f: %s)\n", label, n,
                    label, frameBytes / frame * 1e6, frameBytes / copy * 1e6, target, n <= target ? "met" : "NOT met");
    }
    std::fflush(stdout);
    return 0;
}
