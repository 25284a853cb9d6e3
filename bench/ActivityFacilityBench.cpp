// One tick of the activity facility with many running activities against one tick with a
// single running activity; prints the time ratio (target: at most 2, as a tick rotates only
// to the first activity with a message, whatever the length of the list).
#include <cstdio>

#include <benchmark/benchmark.h>

#include "services/OrvaneActivityFacility.h"
#include "BenchSupport.h"

namespace {

constexpr int kManyActivities = 100000;

void tickWith(benchmark::State& state, int runningCount)
{
    // No QCoreApplication here, so no timer ticks behind the benchmark's back.
    OrvaneActivityFacility facility;
    for (int index = 0; index < runningCount; ++index)
        facility.startActivityWithType(OrvaneActivityDownload, QStringLiteral("Downloading"), 1000,
                                       0);
    for (auto _ : state)
        facility.update();
}

void tickOneRunning(benchmark::State& state)
{
    tickWith(state, 1);
}

void tickManyRunning(benchmark::State& state)
{
    tickWith(state, kManyActivities);
}

} // namespace

BENCHMARK(tickOneRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(tickManyRunning)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto baseline = reporter.seconds("tickOneRunning");
    const auto many = reporter.seconds("tickManyRunning");
    if (!baseline || !many) return 0;
    std::printf("tick with %d running / tick with 1 running: %.2f (target <= 2.00)\n",
                kManyActivities, *many / *baseline);
    return 0;
}
