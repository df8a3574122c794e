// The benchmarks' console report, keeping each benchmark's bytes per second: the median when repetitions
// give one, otherwise the mean of its runs. The programs compare these rates with a memcpy of the same run
// (CopyOutOfCache).
#pragma once

#include <benchmark/benchmark.h>

#include "bench/baseline.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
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

// What a benchmark is held against: its name, the label of its unit in the report, and the most copies
// one unit may take.
struct CopyTarget {
    const char* name;
    const char* label;
    double target;
};

// Runs the benchmarks, then prints for each target how many copies (BM_Memcpy) one unit of it takes
// against its target, with the load average beside; all the rates count units of `unitBytes` bytes.
inline int RunAgainstCopy(int argc, char** argv, double unitBytes,
                          std::initializer_list<CopyTarget> targets) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string loadBefore = ReadLoadAverage();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::string loadAfter = ReadLoadAverage();
    double copy = reporter.Rate("BM_Memcpy");
    for (const CopyTarget& t : targets) {
        double rate = reporter.Rate(t.name);
        if (rate <= 0 || copy <= 0) continue;
        double n = copy / rate;
        std::printf(
            "%s/memcpy = %.1f  (one %s %.0f us, one memcpy %.0f us; target at most %.0f: %s)"
            "  load average %s before, %s after\n",
            t.label, n, t.label, unitBytes / rate * 1e6, unitBytes / copy * 1e6, t.target,
            n <= t.target ? "met" : "NOT met", loadBefore.c_str(), loadAfter.c_str());
    }
    std::fflush(stdout);
    return 0;
}
