#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace velmora::bench
{
// Google Benchmark's usual main: false when the command line holds arguments it does not know.
inline bool runRegisteredBenchmarks (int& argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// Wall-clock seconds of one call.
template <typename Operation>
double secondsOf (Operation&& operation)
{
    const auto start = std::chrono::steady_clock::now();
    operation();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Runs the state's iterations of a body that times its own measured part (returning seconds, so
// that set-up and tear-down stay outside), reports each as the iteration's time, and returns the
// mean in seconds; the mean is also shown as the counter "ms".
template <typename Body>
double meanSecondsOf (benchmark::State& state, Body&& body)
{
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state)
    {
        const double took = body();
        state.SetIterationTime (took);
        seconds += took;
        ++runs;
    }
    const double mean = runs > 0 ? seconds / (double) runs : 0.0;
    state.counters["ms"] = mean * 1e3;
    return mean;
}
} // namespace velmora::bench
