// The main road's two heavy commands beside their baselines, in one run:
//  - "updatefeature" with hsv and with lbp over 1,000 photo-like JPEGs of
//    500 x 375, per image, beside FreeImage loading the same files alone;
//  - "searchimage" over 100,000 images with hsv and lbp (256 values each),
//    the distance pass and the whole command, beside this machine's
//    single-thread memory read bandwidth (summing a 1 GiB array).
// The summary at the end prints each ratio and its target.

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "functions/function_search_image.h"
#include "functions/function_update_feature.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/var.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "variables/var_image.h"

namespace {

constexpr int kPhotoCount = 1000;
constexpr int kPhotoWidth = 500;
constexpr int kPhotoHeight = 375;
constexpr size_t kSearchImages = 100000;
constexpr uint32_t kFeatureLength = 256;
constexpr size_t kBandwidthBytes = size_t{1} << 30;

// The photos are kept in parts of 100 (directories part0 .. part9): every
// measurement alternates a baseline pass over one part with the measured
// pass over the same part, so that both see the same state of a shared
// machine.
constexpr int kParts = 10;
constexpr int kPerPart = kPhotoCount / kParts;

std::string PartName(int part)
{
    return "part" + std::to_string(part);
}

// 1,000 JPEGs in a temporary directory, written once for the whole run.
const TempDir& PhotoDirectory()
{
    static const auto dir = [] {
        auto made = std::make_unique<TempDir>();
        std::vector<std::unique_ptr<TImageColor>> pictures(kPhotoCount);
        std::vector<std::thread> workers;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&pictures, t, threads] {
                for (int i = static_cast<int>(t); i < kPhotoCount; i += static_cast<int>(threads)) {
                    pictures[i] = std::make_unique<TImageColor>();
                    FillPhotoLike(*pictures[i], kPhotoWidth, kPhotoHeight, static_cast<unsigned>(i));
                }
            });
        for (std::thread& worker : workers)
            worker.join();
        for (int part = 0; part < kParts; ++part)
            std::filesystem::create_directory(made->File(PartName(part)));
        for (int i = 0; i < kPhotoCount; ++i) {
            const std::string file =
                made->File(PartName(i / kPerPart) + "/im" + std::to_string(i) + ".jpg");
            if (!SaveColorImage(*pictures[i], file, 90))
                std::fprintf(stderr, "cannot write a benchmark picture\n");
        }
        return made;
    }();
    return *dir;
}

std::vector<std::string> PartFiles(int part)
{
    std::vector<std::string> files;
    for (int i = part * kPerPart; i < (part + 1) * kPerPart; ++i)
        files.push_back(PhotoDirectory().File(PartName(part) + "/im" + std::to_string(i) + ".jpg"));
    return files;
}

std::vector<std::string> PhotoFiles()
{
    std::vector<std::string> files;
    for (int part = 0; part < kParts; ++part)
        for (const std::string& file : PartFiles(part))
            files.push_back(file);
    return files;
}

// The best (smallest) seconds of one pass of each measurement, for the
// summary: the machine is shared, and the minimum is the least disturbed.
std::map<std::string, double>& Best()
{
    static std::map<std::string, double> best;
    return best;
}

void Record(benchmark::State& state, const std::string& name, double seconds)
{
    double& best = Best().emplace(name, seconds).first->second;
    best = std::min(best, seconds);
    state.counters[name + "_best_ms"] = best * 1e3;
}

void LoadAllWithFreeImage(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
        FIBITMAP* bitmap = FreeImage_Load(format, file.c_str(), 0);
        benchmark::DoNotOptimize(bitmap);
        FreeImage_Unload(bitmap);
    }
}

// The baseline: FreeImage loading and releasing every file, nothing else.
void BM_FreeImageLoad(benchmark::State& state)
{
    const std::vector<std::string> files = PhotoFiles();
    for (auto _ : state) {
        const double seconds = TimePass([&] { LoadAllWithFreeImage(files); });
        state.SetIterationTime(seconds);
        Record(state, "load", seconds / kPhotoCount);
    }
}

// Times work(part) for every part, each right after FreeImage's load of the
// same part's files (the baseline), and records both per image.
template <typename Work>
void MeasureAgainstLoad(benchmark::State& state, const std::string& name, Work&& work)
{
    std::vector<std::vector<std::string>> parts;
    for (int part = 0; part < kParts; ++part)
        parts.push_back(PartFiles(part));
    for (auto _ : state) {
        double baseline = 0.0;
        double seconds = 0.0;
        for (int part = 0; part < kParts; ++part) {
            baseline += TimePass([&] { LoadAllWithFreeImage(parts[part]); });
            seconds += TimePass([&] { work(part, parts[part]); });
        }
        state.SetIterationTime(seconds);
        Record(state, "load_" + name, baseline / kPhotoCount);
        Record(state, name, seconds / kPhotoCount);
    }
}

// For the breakdown: the same files loaded into our colour buffer.
void BM_LoadIntoBuffer(benchmark::State& state)
{
    MeasureAgainstLoad(state, "buffer", [](int, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            TImageColor picture;
            benchmark::DoNotOptimize(picture.LoadFromFile(file));
        }
    });
}

// updatefeature(db<k>, "<feature>") on scanned databases of the parts.
void BM_UpdateFeature(benchmark::State& state, const char* feature)
{
    TVarList variables;
    variables.SetOnOutput([](const std::string&) {});
    for (int part = 0; part < kParts; ++part) {
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("db" + std::to_string(part));
        database->SetLocation(PhotoDirectory().File(PartName(part)));
        TVarDatabase* db = database.get();
        variables.AddVariable(std::move(database));
        db->Scan();
    }
    TFeatureList features(PhotoDirectory().Path().string());
    TFunctionUpdateFeature update;
    update.SetVarList(&variables);
    update.SetFeatureList(&features);
    update.SetOnOutput([](const std::string&) {});
    bool ok = true;
    MeasureAgainstLoad(state, std::string("update_") + feature, [&](int part, const std::vector<std::string>&) {
        const TParameterList parameters = {"db" + std::to_string(part), std::string("\"") + feature + "\""};
        ok = update.Execute(parameters) && ok;
    });
    if (!ok)
        state.SkipWithError("updatefeature failed");
}

// For the breakdown: the imaging calls that updatefeature makes per image
// (load, grey when needed, the feature), called directly.
void BM_ImagingCalls(benchmark::State& state, const char* feature)
{
    TFeatureList features(PhotoDirectory().Path().string());
    TFeature& computed = *features.FindFeature(feature);
    MeasureAgainstLoad(state, std::string("calls_") + feature, [&](int, const std::vector<std::string>& files) {
        for (const std::string& file : files) {
            TImageColor picture;
            picture.LoadFromFile(file);
            TFeatureVector vector;
            if (computed.NeedsColor()) {
                computed.ProcessColor(picture, vector);
            } else {
                TImageGrayscale grey;
                picture.ToGrayscale(grey);
                computed.ProcessGrayscale(grey, vector);
            }
            benchmark::DoNotOptimize(vector.GetData());
        }
    });
}

// One thread reading a 1 GiB array: eight independent sums (four vectors of
// two where SSE2 is there), so that the additions keep up with memory.
double SumArray(const std::vector<double>& values)
{
    const double* p = values.data();
    const size_t count = values.size() & ~size_t{7};
#ifdef __SSE2__
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (size_t i = 0; i < count; i += 8) {
        a0 = _mm_add_pd(a0, _mm_loadu_pd(p + i));
        a1 = _mm_add_pd(a1, _mm_loadu_pd(p + i + 2));
        a2 = _mm_add_pd(a2, _mm_loadu_pd(p + i + 4));
        a3 = _mm_add_pd(a3, _mm_loadu_pd(p + i + 6));
    }
    double pair[2];
    _mm_storeu_pd(pair, _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3)));
    return pair[0] + pair[1];
#else
    double s[8] = {};
    for (size_t i = 0; i < count; i += 8)
        for (size_t j = 0; j < 8; ++j)
            s[j] += p[i + j];
    double total = 0.0;
    for (double v : s)
        total += v;
    return total;
#endif
}

void BM_MemoryReadBandwidth(benchmark::State& state)
{
    std::vector<double> values(kBandwidthBytes / sizeof(double), 1.0);
    for (auto _ : state) {
        double total = 0.0;
        const double seconds = TimePass([&] { total = SumArray(values); });
        benchmark::DoNotOptimize(total);
        state.SetIterationTime(seconds);
        Record(state, "bandwidth", seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBandwidthBytes));
}

// 100,000 images with hsv then lbp, each in its own array, and a query.
struct SearchSetup {
    TVarList variables;
    TVarDatabase* db = nullptr;
    TVarImage* query = nullptr;

    SearchSetup()
    {
        variables.SetOnOutput([](const std::string&) {});
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> uniform(0.0, 1.0 / kFeatureLength);
        auto fill = [&](TVarImage& image) {
            for (const char* name : {"hsv", "lbp"}) {
                auto* vector = new TFeatureVector();
                vector->SetName(name);
                vector->SetLength(kFeatureLength);
                for (uint32_t k = 0; k < kFeatureLength; ++k)
                    vector->GetData()[k] = uniform(random);
                image.GetImageSegment()->GetFeatures()->items.push_back(vector);
            }
        };
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("db");
        database->SetLocation("/photos");
        for (size_t i = 0; i < kSearchImages; ++i) {
            auto image = std::make_unique<TVarImage>();
            image->SetFilename("/photos/im" + std::to_string(i) + ".jpg");
            fill(*image);
            database->AppendImage(std::move(image));
        }
        db = database.get();
        variables.AddVariable(std::move(database));
        auto image = std::make_unique<TVarImage>();
        image->SetName("q");
        image->SetFilename("/photos/q.jpg");
        fill(*image);
        query = image.get();
        variables.AddVariable(std::move(image));
    }
};

SearchSetup& Search()
{
    static SearchSetup setup;
    return setup;
}

constexpr double kSearchBytes = static_cast<double>(kSearchImages) * 2 * kFeatureLength * sizeof(double);

void BM_SearchDistancePass(benchmark::State& state)
{
    SearchSetup& setup = Search();
    TFunctionSearchImage search;
    search.SetOnOutput([](const std::string&) {});
    search.SelectFeatures(*setup.db->GetImage(0), *setup.query);
    std::vector<const TVarImage*> images;
    for (const auto& image : setup.db->GetImages())
        images.push_back(image.get());
    TFunctionSearchImage::TVectorTable queryTable, imageTable;
    search.CollectVectors(*setup.query, {setup.query}, queryTable);
    search.CollectVectors(*setup.query, images, imageTable);
    const std::vector<uint32_t> lengths = search.QueryLengths(*setup.query);
    std::vector<double> distances;
    for (auto _ : state) {
        const double seconds = TimePass([&] {
            TFunctionSearchImage::ComputeDistances(queryTable, lengths, imageTable, distances);
        });
        benchmark::DoNotOptimize(distances.data());
        state.SetIterationTime(seconds);
        Record(state, "pass", seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSearchBytes));
}

void BM_SearchImageCommand(benchmark::State& state)
{
    SearchSetup& setup = Search();
    TFunctionSearchImage search;
    search.SetVarList(&setup.variables);
    search.SetOnOutput([](const std::string&) {});
    TVarDatabaseIndex index;
    const TParameterList parameters = {"db", "q"};
    for (auto _ : state) {
        bool ok = true;
        const double seconds =
            TimePass([&] { ok = search.ExecuteWithResult(&index, parameters); });
        if (!ok)
            state.SkipWithError("searchimage failed");
        state.SetIterationTime(seconds);
        Record(state, "command", seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSearchBytes));
}

BENCHMARK(BM_FreeImageLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadIntoBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_UpdateFeature, hsv, "hsv")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_UpdateFeature, lbp, "lbp")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_ImagingCalls, hsv, "hsv")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_ImagingCalls, lbp, "lbp")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_MemoryReadBandwidth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchDistancePass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchImageCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void PrintSummary()
{
    const auto& best = Best();
    auto get = [&best](const char* name) {
        const auto it = best.find(name);
        return it == best.end() ? 0.0 : it->second;
    };
    const double load = get("load");
    const double buffer = get("buffer");
    const double hsv = get("update_hsv");
    const double lbp = get("update_lbp");
    // Each ratio against the baseline passes of the same benchmark.
    const double loadBuffer = get("load_buffer");
    const double loadHsv = get("load_update_hsv");
    const double loadLbp = get("load_update_lbp");
    const double bandwidthTime = get("bandwidth");
    const double pass = get("pass");
    const double command = get("command");
    std::printf("\nsummary (best pass of each)\n");
    if (load > 0) {
        std::printf("  FreeImage load alone       %8.3f ms per image\n", load * 1e3);
        if (buffer > 0 && loadBuffer > 0)
            std::printf("  load into TImageColor      %8.3f ms per image  %.2f x load (%.3f ms)\n",
                        buffer * 1e3, buffer / loadBuffer, loadBuffer * 1e3);
        if (hsv > 0 && loadHsv > 0)
            std::printf("  updatefeature hsv          %8.3f ms per image  %.2f x load (%.3f ms) "
                        "(target <= 1.30)\n",
                        hsv * 1e3, hsv / loadHsv, loadHsv * 1e3);
        for (const char* name : {"hsv", "lbp"}) {
            const double calls = get((std::string("calls_") + name).c_str());
            const double loadCalls = get((std::string("load_calls_") + name).c_str());
            if (calls > 0 && loadCalls > 0)
                std::printf("  imaging calls alone, %s   %8.3f ms per image  %.2f x load (%.3f ms)\n",
                            name, calls * 1e3, calls / loadCalls, loadCalls * 1e3);
        }
        if (lbp > 0 && loadLbp > 0)
            std::printf("  updatefeature lbp          %8.3f ms per image  %.2f x load (%.3f ms) "
                        "(target <= 1.30)\n",
                        lbp * 1e3, lbp / loadLbp, loadLbp * 1e3);
    }
    if (bandwidthTime > 0) {
        const double bandwidth = kBandwidthBytes / bandwidthTime / 1e9;
        std::printf("  memory read bandwidth      %8.2f GB/s (one thread)\n", bandwidth);
        if (pass > 0)
            std::printf("  search distance pass       %8.2f ms  %.2f GB/s = %.2f x bandwidth "
                        "(target >= 0.33)\n",
                        pass * 1e3, kSearchBytes / pass / 1e9, kSearchBytes / pass / 1e9 / bandwidth);
    }
    if (pass > 0 && command > 0)
        std::printf("  searchimage command        %8.2f ms  %.2f x distance pass (target < 3)\n",
                    command * 1e3, command / pass);
}

} // namespace

int main(int argc, char** argv)
{
    // updatefeature lets the window repaint; a core application suffices.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The baseline and our loader run with the same allocator settings,
    // which the imaging library makes at its first load.
    // (Even a load that fails makes them.)
    TImageColor warmUp;
    warmUp.LoadFromFile(std::string());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
