// The imaging work per photo: loading a 500 x 375 JPEG (quality 90), grey
// conversion, the HSV and LBP histograms, and SIFT keypoint detection.
//
// The photos are made in code and written to a temporary directory once.
// Each benchmark cycles through them, so that the figures are per image of
// a small collection rather than of one picture in the cache. Every time
// is per image. Grey conversion and both histograms of one decoded image
// are meant to cost at most a third of loading it: BM_GreyHsvLbpAgainstLoad
// times the two in turn on every image and reports the median of their
// ratios, which holds when the machine's speed drifts between benchmarks.
//
// BM_UpdateFeatureSegments runs the real "updatefeature" command over a
// database of the photos after "segmentimage" with "grid" (64 rectangles) or
// "sift" (a square per keypoint), and times each pass right
// after FreeImage loading the same files alone: "update/load" is the median
// of the ratios, meant to stay within 1.3 with the grid.

#include <FreeImage.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_timing.h"
#include "functions/function_segment_image.h"
#include "functions/function_update_feature.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "tests/support/test_images.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 375;
constexpr int kPhotos = 8;

class TPhotoSet {
public:
    TPhotoSet()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimscope-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        TImageColor photo;
        for (int i = 0; i < kPhotos; ++i) {
            FillPhotoLike(photo, kWidth, kHeight, unsigned(1000 + i));
            paths.push_back((dir / ("photo" + std::to_string(i) + ".jpg")).string());
            if (!SaveColorImage(photo, paths.back(), 90))
                std::abort();
        }
        // The decoded pictures, as the computations see them.
        for (int i = 0; i < kPhotos; ++i) {
            if (!colour[size_t(i)].LoadFromFile(paths[size_t(i)]))
                std::abort();
            colour[size_t(i)].ToGrayscale(grey[size_t(i)]);
        }
    }
    ~TPhotoSet()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    std::vector<std::string> paths;
    TImageColor colour[kPhotos];
    TImageGrayscale grey[kPhotos];
};

const TPhotoSet& Photos()
{
    static const TPhotoSet photos;
    return photos;
}

void PerImage(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
}

void BM_Load(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TImageColor image;
    size_t i = 0;
    for (auto _ : state) {
        bool loaded = image.LoadFromFile(photos.paths[i++ % kPhotos]);
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(image.GetData());
    }
    PerImage(state);
}

void BM_Grey(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TImageGrayscale grey;
    size_t i = 0;
    for (auto _ : state) {
        photos.colour[i++ % kPhotos].ToGrayscale(grey);
        benchmark::DoNotOptimize(grey.GetData());
        benchmark::ClobberMemory();
    }
    PerImage(state);
}

void BM_Hsv(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TFeatureHsv hsv;
    TFeatureVector vector;
    size_t i = 0;
    for (auto _ : state) {
        hsv.ProcessColor(photos.colour[i++ % kPhotos], vector);
        benchmark::DoNotOptimize(vector.GetData());
        benchmark::ClobberMemory();
    }
    PerImage(state);
}

void BM_Lbp(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TFeatureLbp lbp;
    TFeatureVector vector;
    size_t i = 0;
    for (auto _ : state) {
        lbp.ProcessGrayscale(photos.grey[i++ % kPhotos], vector);
        benchmark::DoNotOptimize(vector.GetData());
        benchmark::ClobberMemory();
    }
    PerImage(state);
}

void BM_Sift(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TInterestPointsSift sift;
    std::vector<TInterestPoint> points;
    size_t i = 0;
    double found = 0.0;
    for (auto _ : state) {
        sift.Detect(photos.colour[i++ % kPhotos], points);
        benchmark::DoNotOptimize(points.data());
        found += double(points.size());
    }
    state.counters["points/image"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    PerImage(state);
}

// What "updatefeature" computes per image with the two built-in features,
// once the picture is loaded.
struct TBuiltInFeatures {
    void Compute(const TImageColor& image)
    {
        image.ToGrayscale(grey);
        hsv.ProcessColor(image, hsvVector);
        lbp.ProcessGrayscale(grey, lbpVector);
        benchmark::DoNotOptimize(lbpVector.GetData());
        benchmark::ClobberMemory();
    }

    TImageGrayscale grey;
    TFeatureHsv hsv;
    TFeatureLbp lbp;
    TFeatureVector hsvVector, lbpVector;
};

void BM_GreyHsvLbp(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TBuiltInFeatures features;
    size_t i = 0;
    for (auto _ : state)
        features.Compute(photos.colour[i++ % kPhotos]);
    PerImage(state);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Each image loaded, then its grey conversion and histograms computed, both
// timed; the iteration time is that of the features.
void BM_GreyHsvLbpAgainstLoad(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TImageColor image;
    TBuiltInFeatures features;
    std::vector<double> loads, computations, ratios;
    size_t i = 0;
    for (auto _ : state) {
        const double load = TimePass([&] { image.LoadFromFile(photos.paths[i++ % kPhotos]); });
        const double computation = TimePass([&] { features.Compute(image); });
        state.SetIterationTime(computation);
        loads.push_back(load);
        computations.push_back(computation);
        ratios.push_back(computation / load);
    }
    state.counters["load_ms"] = Median(loads) * 1e3;
    state.counters["features_ms"] = Median(computations) * 1e3;
    state.counters["features/load"] = Median(ratios);
    PerImage(state);
}

// One image through the whole chain, as "updatefeature" with both built-in
// features and "segmentimage" with "sift" would do it.
void BM_AllPerImage(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    TImageColor image;
    TBuiltInFeatures features;
    TInterestPointsSift sift;
    std::vector<TInterestPoint> points;
    size_t i = 0;
    for (auto _ : state) {
        image.LoadFromFile(photos.paths[i++ % kPhotos]);
        features.Compute(image);
        sift.Detect(image, points);
        benchmark::DoNotOptimize(points.data());
    }
    PerImage(state);
}

// FreeImage alone loading and releasing each file: the floor of a command
// that reads every picture.
void LoadWithFreeImage(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        benchmark::DoNotOptimize(bitmap);
        FreeImage_Unload(bitmap);
    }
}

// updatefeature(db, feature) over the photos segmented by the methods
// ("grid" or "sift"), against FreeImage's load of the files.
void BM_UpdateFeatureSegments(benchmark::State& state, const char* feature, const char* method)
{
    const TPhotoSet& photos = Photos();
    TVarList variables;
    variables.SetOnOutput([](const std::string&) {});
    auto database = std::make_unique<TVarDatabase>();
    database->SetName("db");
    database->SetLocation(photos.dir.string() + "/");
    database->Scan();
    variables.AddVariable(std::move(database));
    TFeatureList features(photos.dir.string());
    const auto quiet = [](const std::string&) {};
    TFunctionSegmentImage segment;
    segment.SetVarList(&variables);
    segment.SetOnOutput(quiet);
    bool ok = segment.Execute({"db", std::string("\"") + method + "\""});
    TFunctionUpdateFeature update;
    update.SetVarList(&variables);
    update.SetFeatureList(&features);
    update.SetOnOutput(quiet);
    const TParameterList parameters = {"db", std::string("\"") + feature + "\""};
    std::vector<double> ratios;
    for (auto _ : state) {
        const double load = TimePass([&] { LoadWithFreeImage(photos.paths); });
        const double seconds = TimePass([&] { ok = update.Execute(parameters) && ok; });
        state.SetIterationTime(seconds / kPhotos);
        ratios.push_back(seconds / load);
    }
    if (!ok)
        state.SkipWithError("segmentimage or updatefeature failed");
    const auto* images = dynamic_cast<const TVarDatabase*>(variables.FindVariable("db"));
    state.counters["segments/image"] =
        images && images->GetImageCount() ? double(images->GetImage(0)->GetSegments()->segments.size()) : 0.0;
    state.counters["update/load"] = Median(ratios);
    PerImage(state);
}

BENCHMARK(BM_Load);
BENCHMARK(BM_Grey);
BENCHMARK(BM_Hsv);
BENCHMARK(BM_Lbp);
BENCHMARK(BM_GreyHsvLbp);
BENCHMARK(BM_GreyHsvLbpAgainstLoad)->UseManualTime();
BENCHMARK(BM_Sift)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllPerImage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateFeatureSegments, grid_hsv, "hsv", "grid")->UseManualTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_UpdateFeatureSegments, grid_lbp, "lbp", "grid")->UseManualTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_UpdateFeatureSegments, sift_hsv, "hsv", "sift")->UseManualTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_UpdateFeatureSegments, sift_lbp, "lbp", "sift")->UseManualTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
