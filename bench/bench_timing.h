#pragma once
// Timing helpers shared by the benchmarks.

#include <chrono>

// The wall-clock seconds one call of pass takes.
template <typename Pass>
double TimePass(Pass&& pass)
{
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
