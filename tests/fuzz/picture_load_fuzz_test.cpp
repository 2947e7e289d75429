// The fuzz entry of the picture loader driven without a fuzzing engine: a
// sample of every format that loads and the hostile files, made in code,
// and a fixed series of mutations of the small ones (bit flips, bytes set,
// inserted and removed, cuts, 16- and 32-bit fields set to extremes). The
// series is the same on every run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_random.h"
#include "tests/fuzz/picture_load_fuzz.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_util.h"

namespace {


// The mode byte, then the file.
std::string Mutate(const std::string& input, TFuzzRandom& random)
{
    std::string out = input;
    out[0] = static_cast<char>(random.Next());
    const size_t rounds = 1 + random.Below(4);
    for (size_t round = 0; round < rounds && out.size() > 2; ++round) {
        const size_t at = 1 + random.Below(out.size() - 1);
        switch (random.Below(6)) {
        case 0:
            out[at] = static_cast<char>(out[at] ^ (1 << random.Below(8)));
            break;
        case 1:
            out[at] = static_cast<char>(random.Next());
            break;
        case 2:
            out.resize(at);
            break;
        case 3:
            out.insert(at, 1 + random.Below(8), static_cast<char>(random.Next()));
            break;
        case 4:
            out.erase(at, 1 + random.Below(16));
            break;
        default: {
            // A size or offset field set to an extreme.
            static const std::string kExtremes[] = {
                std::string("\xFF\xFF", 2), std::string("\0\0", 2), std::string("\x7F\xFF", 2),
                std::string("\x80\0", 2), std::string("\xFF\xFF\xFF\xFF", 4), std::string("\0\0\0\x01", 4)};
            const std::string& value = kExtremes[random.Below(std::size(kExtremes))];
            if (at + value.size() <= out.size())
                out.replace(at, value.size(), value);
        }
        }
    }
    return out;
}

void RunInput(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(PictureLoadFuzz, SeedsAndMutationsNeitherCrashNorBreakTheLoadersPromises)
{
    std::vector<std::string> loading, hostile;
    for (const TPictureBytes& picture : ReadablePictures())
        loading.push_back(std::string(1, '\0') + picture.bytes);
    for (const TPictureBytes& picture : HostilePictures())
        hostile.push_back(std::string(1, '\0') + picture.bytes);
    // The seeds as a starting corpus for a fuzzing engine.
    if (const char* corpus = std::getenv("BRIMSCOPE_FUZZ_CORPUS")) {
        size_t n = 0;
        for (const auto* seeds : {&loading, &hostile})
            for (const std::string& seed : *seeds)
                WriteFile(std::string(corpus) + "/seed-" + std::to_string(n++), seed);
    }
    PictureFuzzCounts() = TPictureFuzzCounts();
    for (const std::string& seed : loading)
        RunInput(seed);
    EXPECT_EQ(PictureFuzzCounts().refused, 0u) << "every sample loads";
    for (const std::string& seed : hostile)
        RunInput(seed);

    const TPictureFuzzCounts afterSeeds = PictureFuzzCounts();
    TFuzzRandom random(20261230);
    constexpr int kMutationsPerSeed = 300;
    for (const auto* seeds : {&loading, &hostile})
        for (const std::string& seed : *seeds) {
            if (seed.size() > 65536)
                continue;
            for (int i = 0; i < kMutationsPerSeed; ++i)
                RunInput(Mutate(seed, random));
        }
    // The mutations reach both sides.
    EXPECT_GT(PictureFuzzCounts().loaded, afterSeeds.loaded);
    EXPECT_GT(PictureFuzzCounts().refused, afterSeeds.refused);
}

}  // namespace
