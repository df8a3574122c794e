// The benchmarks' console report, keeping each benchmark's bytes per second: the median when repetitions
// give one, otherwise the mean of its runs. The programs compare these rates with a memcpy of the same run.
#pragma once

#include <benchmark/benchmark.h>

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
