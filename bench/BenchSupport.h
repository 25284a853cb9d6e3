#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Prints as the console reporter does and keeps each benchmark's real time per iteration
// under its function name, so that main() can print the ratio against the baseline.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // None when the benchmark did not run or failed.
    std::optional<double> seconds(const std::string& functionName) const
    {
        const auto found = m_seconds.find(functionName);
        if (found == m_seconds.end()) return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

// The main() of a benchmark that prints a ratio: runs the benchmarks the command line names,
// then hands their times to printRatio.
inline int runAndPrintRatio(int argc, char** argv,
                            const std::function<void(const RecordingReporter&)>& printRatio)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter);
    benchmark::Shutdown();
    return 0;
}
