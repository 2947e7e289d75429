#pragma once
// The random numbers of the fixed fuzz series: splitmix64, so that every
// platform and every run mutates the seeds the same way.

#include <cstddef>
#include <cstdint>

class TFuzzRandom {
public:
    explicit TFuzzRandom(uint64_t seed) : state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }

private:
    uint64_t state;
};
