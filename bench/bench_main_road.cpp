// The main road's two heavy commands beside their baselines, in one run:
//  - "updatefeature" with hsv and with lbp over 1,000 photo-like JPEGs of
//    500 x 375, per image, beside FreeImage loading the same files alone;
//  - "searchimage" through the controller over 1,000, 10,000 and 100,000
//    images whose hsv and lbp vectors (256 values each) "loadfeature" read
//    from a feature store: the distance pass beside this machine's
//    single-thread memory read bandwidth (summing a 1 GiB array), and the
//    whole command beside the pass. From 8,192 images on, the command's
//    lookups run on a second thread beside the pass ("lookups and pass");
//    "one after the other" is both on one thread;
//  - "searchimage" over 20,000 images whose lookups are slower than the
//    pass: the processor time of the process beside the command's wall
//    time, which shows whether the pass's wait for the lookups takes a core.
// The summary at the end prints each ratio and its target.

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_app.h"
#include "bench/bench_timing.h"
#include "functions/distance_kernels.h"
#include "functions/feature_store.h"
#include "functions/function_search_image.h"
#include "functions/function_update_feature.h"
#include "functions/search_pipeline.h"
#include "imaging/feature.h"
#include "imaging/feature_vector.h"
#include "imaging/image.h"
#include "imaging/segment.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "variables/var_database.h"
#include "variables/var_database_index.h"
#include "ui/main_window.h"
#include "variables/var_image.h"

namespace {

constexpr int kPhotoCount = 1000;
constexpr int kPhotoWidth = 500;
constexpr int kPhotoHeight = 375;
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
        RecordBest(state, "load", seconds / kPhotoCount);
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
        RecordBest(state, "load_" + name, baseline / kPhotoCount);
        RecordBest(state, name, seconds / kPhotoCount);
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
        RecordBest(state, "bandwidth", seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kBandwidthBytes));
}

// The search as users run it: databases of 1,000, 10,000 and 100,000
// images loaded with "loaddatabase", their hsv and lbp vectors read by
// "loadfeature" from a feature store written here (every image's hsv, then
// every image's lbp, each vector in its own array, as the command leaves
// them), a query with both features computed by "updatefeature", and
// "searchimage" run through the controller and the main window.
constexpr size_t kSearchSizes[] = {1000, 10000, 100000};
constexpr size_t kMaxSearchImages = 100000;

std::string SizeName(size_t images)
{
    return std::to_string(images);
}

struct SearchSetup {
    TempDir dir;
    ScopedWorkingDir cwd{dir.Path()};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TCtrlMain> controller;
    bool ok = true;

    SearchSetup()
    {
        // The feature files of im0 .. im99999, shared by the databases
        // through the images' base names.
        std::filesystem::create_directory(dir.File("FeatureStorage"));
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> uniform(0.0, 2.0 / kFeatureLength);
        std::vector<double> values(kFeatureLength);
        for (size_t i = 0; i < kMaxSearchImages; ++i)
            for (const char* name : {"hsv", "lbp"}) {
                for (double& value : values)
                    value = uniform(random);
                ok = WriteFeatureFile(dir.File(std::string("FeatureStorage/") + name + "-im" +
                                               std::to_string(i) + ".dat"),
                                      values.data(), values.size()) && ok;
            }
        // The images themselves are never opened: empty files suffice.
        for (size_t images : kSearchSizes) {
            const std::string folder = dir.File("d" + SizeName(images));
            std::filesystem::create_directory(folder);
            for (size_t i = 0; i < images; ++i)
                std::ofstream(folder + "/im" + std::to_string(i) + ".jpg");
        }
        TImageColor photo;
        FillPhotoLike(photo, kPhotoWidth, kPhotoHeight, 12345);
        ok = SaveColorImage(photo, dir.File("query.jpg"), 90) && ok;

        window = std::make_unique<MainWindow>();
        controller = std::make_unique<TCtrlMain>(window.get());
        for (size_t images : kSearchSizes) {
            const std::string db = "db" + SizeName(images);
            controller->ExecuteCommand(db + " = loaddatabase(\"" + dir.File("d" + SizeName(images)) + "/\")");
            controller->ExecuteCommand("loadfeature(" + db + ", \"hsv\")");
            controller->ExecuteCommand("loadfeature(" + db + ", \"lbp\")");
            const auto* database = dynamic_cast<const TVarDatabase*>(controller->GetVariables().FindVariable(db));
            ok = database && database->GetImageCount() == images && ok;
        }
        controller->ExecuteCommand("q = loadimage(\"" + dir.File("query.jpg") + "\")");
        controller->ExecuteCommand("updatefeature(q, \"hsv\")");
        controller->ExecuteCommand("updatefeature(q, \"lbp\")");
    }

    ~SearchSetup()
    {
        controller.reset();
        window.reset();
    }

    const TVarDatabase& Database(size_t images) const
    {
        return *dynamic_cast<const TVarDatabase*>(controller->GetVariables().FindVariable("db" + SizeName(images)));
    }
    const TVarImage& Query() const
    {
        return *dynamic_cast<const TVarImage*>(controller->GetVariables().FindVariable("q"));
    }
};

SearchSetup& Search()
{
    static SearchSetup setup;
    return setup;
}

double SearchBytes(size_t images)
{
    return static_cast<double>(images) * 2 * kFeatureLength * sizeof(double);
}

// The images of a database in list order, as the command hands them on.
std::vector<const TVarImage*> ImagesOf(const TVarDatabase& database)
{
    std::vector<const TVarImage*> images;
    for (const auto& image : database.GetImages())
        images.push_back(image.get());
    return images;
}

// For the breakdown: the same number of bytes in one array, read as the
// bandwidth floor reads.
void BM_SearchContiguousRead(benchmark::State& state)
{
    const size_t images = static_cast<size_t>(state.range(0));
    std::vector<double> values(images * 2 * kFeatureLength, 1.0);
    for (auto _ : state) {
        double total = 0.0;
        const double seconds = TimePass([&] { total = SumArray(values); });
        benchmark::DoNotOptimize(total);
        state.SetIterationTime(seconds);
        RecordBest(state, "contiguous_" + SizeName(images), seconds);
    }
}

// The search of the given size as the command sets it up: the database,
// its features selected by a quiet search, and the pipeline of the query.
struct SearchOf {
    explicit SearchOf(size_t images)
        : database(Search().Database(images)), list(ImagesOf(database)),
          pipeline(DistanceKernels(), Selected(search, database), Search().Query())
    {
    }
    static const std::vector<std::string>& Selected(TFunctionSearchImage& search, const TVarDatabase& database)
    {
        search.SetOnOutput([](const std::string&) {});
        search.SelectFeatures(*database.GetImage(0), Search().Query());
        return search.GetFeatureNames().lines;
    }

    TFunctionSearchImage search;
    const TVarDatabase& database;
    const std::vector<const TVarImage*> list;
    const TSearchPipeline pipeline;
    TVectorTable table;
    std::vector<double> distances;
    // Each distance to distances[position].
    void operator()(size_t position, double distance) { distances[position] = distance; }
    TDistanceStore Store()
    {
        distances.assign(list.size(), 0.0);
        return TDistanceStore(*this);
    }
};

// The distance pass alone, over the vectors loadfeature made.
void BM_SearchDistancePass(benchmark::State& state)
{
    const size_t images = static_cast<size_t>(state.range(0));
    if (!Search().ok) {
        state.SkipWithError("setup failed");
        return;
    }
    SearchOf search(images);
    search.pipeline.Collect(search.list, search.table);
    const TDistanceStore store = search.Store();
    for (auto _ : state) {
        const double seconds = TimePass([&] { search.pipeline.Sum(search.table, store); });
        benchmark::DoNotOptimize(search.distances.data());
        state.SetIterationTime(seconds);
        RecordBest(state, "pass_" + SizeName(images), seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SearchBytes(images)));
}

// For the breakdown: looking the selected vectors of every image up.
void BM_SearchCollect(benchmark::State& state)
{
    const size_t images = static_cast<size_t>(state.range(0));
    SearchOf search(images);
    for (auto _ : state) {
        const double seconds = TimePass([&] { search.pipeline.Collect(search.list, search.table); });
        benchmark::DoNotOptimize(search.table.values.data());
        state.SetIterationTime(seconds);
        RecordBest(state, "collect_" + SizeName(images), seconds);
    }
}

// For the breakdown: the two steps of the search, the lookups and the pass,
// as the command runs them (the lookups running ahead of the pass), and one
// after the other.
void BM_SearchSteps(benchmark::State& state, bool pipelined)
{
    const size_t images = static_cast<size_t>(state.range(0));
    SearchOf search(images);
    const TDistanceStore store = search.Store();
    for (auto _ : state) {
        const double seconds = TimePass([&] {
            if (pipelined) {
                search.pipeline.Run(search.list, search.table, store);
            } else {
                search.pipeline.Collect(search.list, search.table);
                search.pipeline.Sum(search.table, store);
            }
        });
        benchmark::DoNotOptimize(search.distances.data());
        state.SetIterationTime(seconds);
        RecordBest(state, std::string(pipelined ? "pipelined_" : "sequential_") + SizeName(images), seconds);
    }
}

// For the breakdown: ordering the ranking of the distances the pass gives,
// as the command hands them to the result.
void BM_SearchSort(benchmark::State& state)
{
    const size_t images = static_cast<size_t>(state.range(0));
    SearchOf search(images);
    search.pipeline.Run(search.list, search.table, search.Store());
    TVarDatabaseIndex unsorted;
    for (size_t i = 0; i < search.distances.size(); ++i)
        unsorted.AddEntry(static_cast<uint32_t>(i), search.distances[i]);
    TVarDatabaseIndex index;
    for (auto _ : state) {
        index.Assign(&unsorted);
        const double seconds = TimePass([&] { index.Sort(); });
        benchmark::DoNotOptimize(index.GetEntries().data());
        state.SetIterationTime(seconds);
        RecordBest(state, "sort_" + SizeName(images), seconds);
    }
}

// "r = searchimage(db<n>, q)" through the controller: parsing, the search,
// the result variable and the refresh of the window's tables.
void BM_SearchImageCommand(benchmark::State& state)
{
    const size_t images = static_cast<size_t>(state.range(0));
    SearchSetup& setup = Search();
    if (!setup.ok) {
        state.SkipWithError("setup failed");
        return;
    }
    const std::string command = "r = searchimage(db" + SizeName(images) + ", q)";
    for (auto _ : state) {
        const double seconds = TimePass([&] { setup.controller->ExecuteCommand(command); });
        state.SetIterationTime(seconds);
        RecordBest(state, "command_" + SizeName(images), seconds);
    }
    const auto* index = dynamic_cast<const TVarDatabaseIndex*>(setup.controller->GetVariables().FindVariable("r"));
    if (!index || index->GetEntries().size() != images)
        state.SkipWithError("searchimage failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SearchBytes(images)));
}

// The command's wait for its lookups: a database whose images hold many
// vectors before the two compared, so that each lookup walks the list by
// name and the lookups, not the pass, set the pace. The command's thread
// then waits for the helper most of the time; the processor time of the
// whole process beside the wall time of the command shows whether the wait
// takes a core of its own.
constexpr size_t kSlowLookupImages = 20000;
constexpr int kSlowLookupExtraVectors = 48;

void BM_SearchSlowLookups(benchmark::State& state)
{
    SearchSetup& setup = Search();
    if (!setup.ok) {
        state.SkipWithError("setup failed");
        return;
    }
    static const bool built = [&setup] {
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("dbslow");
        database->SetLocation(setup.dir.File("dslow"));
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> uniform(0.0, 2.0 / kFeatureLength);
        for (size_t i = 0; i < kSlowLookupImages; ++i) {
            auto image = std::make_unique<TVarImage>();
            image->SetFilename(setup.dir.File("dslow/im" + std::to_string(i) + ".jpg"));
            TFeatureVectorList& list = *image->GetImageSegment()->GetFeatures();
            for (int extra = 0; extra < kSlowLookupExtraVectors; ++extra) {
                auto* vector = new TFeatureVector();
                list.items.push_back(vector);
                vector->SetName("x" + std::to_string(10 + extra));
                vector->SetLength(1);
            }
            for (const char* name : {"hsv", "lbp"}) {
                auto* vector = new TFeatureVector();
                list.items.push_back(vector);
                vector->SetName(name);
                vector->SetLength(kFeatureLength);
                for (uint32_t k = 0; k < kFeatureLength; ++k)
                    vector->GetData()[k] = uniform(random);
            }
            database->AppendImage(std::move(image));
        }
        setup.controller->GetVariables().AddVariable(std::move(database));
        return true;
    }();
    benchmark::DoNotOptimize(built);
    for (auto _ : state) {
        timespec cpuStart{}, cpuEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
        const double seconds =
            TimePass([&] { setup.controller->ExecuteCommand("r = searchimage(dbslow, q)"); });
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
        const double cpu = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                           static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) * 1e-9;
        state.SetIterationTime(seconds);
        RecordBest(state, "slow_wall", seconds);
        RecordBest(state, "slow_cpu", cpu);
        // The ratio of this run; the summary shows the best (smallest).
        double& ratio = BestSeconds().emplace("slow_cpu_per_wall", cpu / seconds).first->second;
        ratio = std::min(ratio, cpu / seconds);
        state.counters["cpu_per_wall"] = cpu / seconds;
    }
    const auto* index = dynamic_cast<const TVarDatabaseIndex*>(setup.controller->GetVariables().FindVariable("r"));
    if (!index || index->GetEntries().size() != kSlowLookupImages)
        state.SkipWithError("searchimage failed");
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
// Each size's command right after its pass, so that both see the same state
// of a shared machine.
void SearchArguments(benchmark::internal::Benchmark* benchmark)
{
    for (size_t images : kSearchSizes)
        benchmark->Arg(static_cast<int64_t>(images));
}
BENCHMARK(BM_SearchContiguousRead)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchCollect)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchDistancePass)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_SearchSteps, sequential, false)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_SearchSteps, pipelined, true)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchSort)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchImageCommand)->Apply(SearchArguments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchSlowLookups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void PrintSummary()
{
    const auto& best = BestSeconds();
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
    const double bandwidth = bandwidthTime > 0 ? kBandwidthBytes / bandwidthTime / 1e9 : 0.0;
    if (bandwidth > 0)
        std::printf("  memory read bandwidth      %8.2f GB/s (one thread, 1 GiB)\n", bandwidth);
    for (size_t images : kSearchSizes) {
        const std::string size = SizeName(images);
        const double pass = get(("pass_" + size).c_str());
        const double command = get(("command_" + size).c_str());
        const double collect = get(("collect_" + size).c_str());
        const double contiguous = get(("contiguous_" + size).c_str());
        const double bytes = SearchBytes(images);
        std::printf("  searchimage, %6zu images (vectors from loadfeature)\n", images);
        if (pass > 0 && bandwidth > 0)
            std::printf("    distance pass            %8.3f ms  %.2f GB/s = %.2f x bandwidth "
                        "(target >= 0.67)\n",
                        pass * 1e3, bytes / pass / 1e9, bytes / pass / 1e9 / bandwidth);
        if (pass > 0 && contiguous > 0)
            std::printf("    the same bytes in one array read in %.3f ms: pass %.2f x that\n",
                        contiguous * 1e3, pass / contiguous);
        if (pass > 0 && collect > 0)
            std::printf("    collecting the vectors   %8.3f ms  %.2f x pass\n", collect * 1e3,
                        collect / pass);
        const double sequential = get(("sequential_" + size).c_str());
        const double pipelined = get(("pipelined_" + size).c_str());
        if (pass > 0 && sequential > 0 && pipelined > 0)
            std::printf("    lookups and pass         %8.3f ms  %.2f x pass (one after the other: "
                        "%.3f ms, %.2f x pass)\n",
                        pipelined * 1e3, pipelined / pass, sequential * 1e3, sequential / pass);
        const double sort = get(("sort_" + size).c_str());
        if (pass > 0 && sort > 0)
            std::printf("    sorting the ranking      %8.3f ms  %.2f x pass\n", sort * 1e3, sort / pass);
        if (pass > 0 && command > 0)
            std::printf("    whole command            %8.3f ms  %.2f x pass, %.2f x (pass + 1 ms) "
                        "(target <= 1.30%s)\n",
                        command * 1e3, command / pass, command / (pass + 1e-3),
                        images <= 1000 ? " of pass + 1 ms" : "");
    }
    const double slowWall = get("slow_wall");
    const double slowCpu = get("slow_cpu");
    const double slowRatio = get("slow_cpu_per_wall");
    if (slowWall > 0 && slowCpu > 0)
        std::printf("  searchimage, %6zu images, lookups by name past %d other vectors\n"
                    "    whole command            %8.3f ms, processor time %.3f ms: "
                    "at best %.2f x the wall time\n",
                    kSlowLookupImages, kSlowLookupExtraVectors, slowWall * 1e3, slowCpu * 1e3, slowRatio);
}

} // namespace

int main(int argc, char** argv)
{
    // The search runs through the real main window. The baseline and our
    // loader run with the same allocator settings, which the imaging
    // library makes at its first load (even a load that fails makes them).
    return RunBenchmarksInApplication(argc, argv, PrintSummary, {}, [] {
        TImageColor warmUp;
        warmUp.LoadFromFile(std::string());
    });
}
