#pragma once
// A console reporter that also keeps each benchmark's times by function name ("BM_Name"), so that a
// bench can print its ratios once the runs are done. It keeps each plain run (the last one of a
// name wins) or, when an aggregate is named ("mean", "median"), only that aggregate.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct BenchRunTime {
    double real = 0;  // in the benchmark's own time unit
    double cpu = 0;
};

class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    explicit RunTimesReporter(std::string aggregate = {}) : aggregate_(std::move(aggregate)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool kept = aggregate_.empty()
                                  ? run.run_type == Run::RT_Iteration
                                  : run.run_type == Run::RT_Aggregate && run.aggregate_name == aggregate_;
            if (kept) times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }

    // The kept times of a benchmark; zeros when it did not run.
    BenchRunTime Of(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? BenchRunTime{} : found->second;
    }

    // a / b of the wall times; 0 when either did not run.
    double RealRatio(const std::string& a, const std::string& b) const {
        const double over = Of(b).real;
        return over > 0 && Of(a).real > 0 ? Of(a).real / over : 0.0;
    }

private:
    std::string aggregate_;
    std::map<std::string, BenchRunTime> times_;
};
