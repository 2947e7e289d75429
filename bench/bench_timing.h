#pragma once
// Timing helpers shared by the benchmarks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

// The wall-clock seconds one call of pass takes.
template <typename Pass>
double TimePass(Pass&& pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best (smallest) seconds of each named measurement so far, for a
// summary: the machine is shared, and the minimum is the least disturbed.
inline std::map<std::string, double>& BestSeconds()
{
    static std::map<std::string, double> best;
    return best;
}

// The best seconds of the named measurement, or 0 when it did not run.
inline double BestOf(const std::string& name)
{
    const auto found = BestSeconds().find(name);
    return found == BestSeconds().end() ? 0.0 : found->second;
}

// Keeps the best of the named measurement and shows it as a counter, in
// milliseconds (or microseconds, for per-file figures).
enum class TCounterUnit { Milliseconds, Microseconds };
inline void RecordBest(benchmark::State& state, const std::string& name, double seconds,
                       TCounterUnit unit = TCounterUnit::Milliseconds)
{
    double& best = BestSeconds().emplace(name, seconds).first->second;
    best = std::min(best, seconds);
    if (unit == TCounterUnit::Microseconds)
        state.counters[name + "_best_us"] = best * 1e6;
    else
        state.counters[name + "_best_ms"] = best * 1e3;
}
