// The database commands beside the machine's floor, in one run:
//  - "updatefeature" with hsv and with lbp over 2,000 photo-like JPEGs of
//    500 x 375, beside FreeImage decoding the same files (with the 24-bit
//    conversion) on every hardware thread;
//  - the same with hsv over 200 photos of 4000 x 3000 (12 megapixels), with
//    the command's peak resident memory;
//  - "segmentimage" with sift over 300 of the small photos, unpinned beside
//    the same command with the process pinned to one core;
//  - "updatefeature" with hsv over the 2,000 photos while one busy loop per
//    hardware thread runs beside it (an overloaded machine);
//  - "findvisualconceptlocations" and "updatevisualconcepttags" over the
//    300 photos cut into grids, with a concept learned from 20 + 20 others
//    by each classifier, beside "updatefeature" of the same database,
//    through the controller.
// Every ratio is measured in pairs (the floor or the pinned run right
// before the command, on the same files) and the median of the rounds is
// printed in the summary at the end.

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_app.h"
#include "bench/bench_timing.h"
#include "functions/function_segment_image.h"
#include "functions/function_update_feature.h"
#include "imaging/feature.h"
#include "imaging/image.h"
#include "interpreter/ctrl_main.h"
#include "interpreter/var.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"
#include "variables/var_database.h"

namespace {

constexpr int kSmallCount = 2000;
constexpr int kBigCount = 200;
constexpr int kSiftCount = 300;

unsigned HardwareThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs body(i) for i in [0, count) on every hardware thread.
template <typename Body>
void OnEveryThread(int count, Body&& body)
{
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < HardwareThreads(); ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                body(i);
        });
    for (std::thread& thread : threads)
        thread.join();
}

// The photos, written once for the whole run: small/ (2,000 of 500 x 375),
// big/ (200 of 4000 x 3000) and sift/ (links to the first 300 small ones).
const TempDir& Photos()
{
    static const auto dir = [] {
        auto made = std::make_unique<TempDir>();
        for (const char* sub : {"small", "big", "sift", "pos", "neg"})
            std::filesystem::create_directory(made->File(sub));
        auto write = [&](const std::string& sub, int count, int width, int height) {
            OnEveryThread(count, [&](int i) {
                TImageColor picture;
                FillPhotoLike(picture, width, height, static_cast<unsigned>(i));
                char name[32];
                std::snprintf(name, sizeof name, "/im%05d.jpg", i);
                if (!SaveColorImage(picture, made->File(sub) + name, 90))
                    std::fprintf(stderr, "cannot write a benchmark picture\n");
            });
        };
        write("small", kSmallCount, 500, 375);
        write("big", kBigCount, 4000, 3000);
        for (int i = 0; i < kSiftCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/im%05d.jpg", i);
            std::filesystem::create_hard_link(made->File("small") + name, made->File("sift") + name);
        }
        for (int i = 0; i < 40; ++i) {
            char from[32];
            char to[32];
            std::snprintf(from, sizeof from, "/im%05d.jpg", kSmallCount - 1 - i);
            std::snprintf(to, sizeof to, "/im%05d.jpg", i);
            std::filesystem::create_hard_link(made->File("small") + from, made->File(i < 20 ? "pos" : "neg") + to);
        }
        return made;
    }();
    return *dir;
}

// A database variable of one folder, scanned as loaddatabase scans it, and
// the two commands on it.
struct TCommands {
    TVarList variables;
    TFeatureList features{Photos().Path().string()};
    TFunctionUpdateFeature update;
    TFunctionSegmentImage segment;
    std::vector<std::string> files;

    explicit TCommands(const std::string& folder)
    {
        variables.SetOnOutput([](const std::string&) {});
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("db");
        database->SetLocation(Photos().File(folder));
        TVarDatabase* db = database.get();
        variables.AddVariable(std::move(database));
        db->Scan();
        for (const auto& image : db->GetImages())
            files.push_back(image->Filename());
        for (TFunction* function : {static_cast<TFunction*>(&update), static_cast<TFunction*>(&segment)}) {
            function->SetVarList(&variables);
            function->SetFeatureList(&features);
            function->SetOnOutput([](const std::string&) {});
        }
    }

    bool Update(const char* feature) { return update.Execute({"db", std::string("\"") + feature + "\""}); }
    bool Segment(const char* method) { return segment.Execute({"db", std::string("\"") + method + "\""}); }
};

// The floor: FreeImage decoding every file and converting it to 24 bits,
// on every hardware thread.
void DecodeOnEveryThread(const std::vector<std::string>& files)
{
    OnEveryThread(static_cast<int>(files.size()), [&](int i) {
        const char* file = files[size_t(i)].c_str();
        FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(file, 0), file, 0);
        FIBITMAP* converted = bitmap ? FreeImage_ConvertTo24Bits(bitmap) : nullptr;
        benchmark::DoNotOptimize(converted);
        FreeImage_Unload(converted);
        FreeImage_Unload(bitmap);
    });
}

// The ratios of every round, by name, for the medians of the summary.
std::map<std::string, std::vector<double>>& Rounds()
{
    static std::map<std::string, std::vector<double>> rounds;
    return rounds;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The peak resident memory since the last reset, in MiB.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

void BM_UpdateFeatureAgainstFloor(benchmark::State& state, const char* folder, const char* feature)
{
    TCommands commands(folder);
    const std::string name = std::string(folder) + "_" + feature;
    bool ok = true;
    for (auto _ : state) {
        const double floor = TimePass([&] { DecodeOnEveryThread(commands.files); });
        ResetPeakMemory();
        const double seconds = TimePass([&] { ok = commands.Update(feature) && ok; });
        Rounds()["peak_" + name].push_back(PeakMemoryMiB());
        state.SetIterationTime(seconds);
        RecordBest(state, "floor_" + name, floor);
        RecordBest(state, name, seconds);
        Rounds()[name].push_back(seconds / floor);
        Rounds()["seconds_" + name].push_back(seconds);
    }
    if (!ok)
        state.SkipWithError("updatefeature failed");
}

// Pins this thread, and the threads it starts, to the CPU it runs on; the
// destructor gives the old mask back.
class TPinnedToOneCore {
public:
    TPinnedToOneCore()
    {
        sched_getaffinity(0, sizeof old, &old);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(sched_getcpu(), 0), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~TPinnedToOneCore() { sched_setaffinity(0, sizeof old, &old); }

private:
    cpu_set_t old;
};

void BM_SiftAgainstOneCore(benchmark::State& state)
{
    bool ok = true;
    for (auto _ : state) {
        // A fresh database each time: sift appends squares.
        TCommands pinned("sift");
        TCommands free("sift");
        const double one = TimePass([&] {
            TPinnedToOneCore pin;
            ok = pinned.Segment("sift") && ok;
        });
        const double seconds = TimePass([&] { ok = free.Segment("sift") && ok; });
        state.SetIterationTime(seconds);
        RecordBest(state, "sift_one_core", one);
        RecordBest(state, "sift", seconds);
        Rounds()["sift_speedup"].push_back(one / seconds);
    }
    if (!ok)
        state.SkipWithError("segmentimage failed");
}

void BM_UpdateFeatureBesideBusyLoops(benchmark::State& state)
{
    TCommands commands("small");
    bool ok = true;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> loops;
        for (unsigned t = 0; t < HardwareThreads(); ++t)
            loops.emplace_back([&stop] {
                volatile unsigned long spins = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
        const double seconds = TimePass([&] { ok = commands.Update("hsv") && ok; });
        stop = true;
        for (std::thread& loop : loops)
            loop.join();
        state.SetIterationTime(seconds);
        RecordBest(state, "busy_small_hsv", seconds);
        Rounds()["seconds_busy_small_hsv"].push_back(seconds);
    }
    if (!ok)
        state.SkipWithError("updatefeature failed");
}

// The concept commands through the real controller, each beside
// "updatefeature(db, \"hsv\")" of the same database (the per-image work that
// is already on the pool).
void BM_ConceptCommands(benchmark::State& state, const char* classifier)
{
    TempDir dir;
    ScopedWorkingDir cwd(dir.Path());
    MainWindow window;
    TCtrlMain controller(&window);
    for (const char* folder : {"pos", "neg", "sift"}) {
        const std::string name = std::string(folder) == "sift" ? "db" : folder;
        controller.ExecuteCommand(name + " = loaddatabase(\"" + Photos().File(folder) + "\")");
        controller.ExecuteCommand("segmentimage(" + name + ", \"grid\")");
        controller.ExecuteCommand("updatefeature(" + name + ", \"hsv\")");
    }
    controller.ExecuteCommand(std::string("cl = createclassifier(\"") + classifier + "\")");
    controller.ExecuteCommand("c = learnvisualconcept(pos, neg, cl)");
    const std::string name = classifier;
    for (auto _ : state) {
        const double update = TimePass([&] { controller.ExecuteCommand("updatefeature(db, \"hsv\")"); });
        const double locate =
            TimePass([&] { controller.ExecuteCommand("findvisualconceptlocations(db, c, \"t\")"); });
        const double tags =
            TimePass([&] { controller.ExecuteCommand("updatevisualconcepttags(db, c, \"t\")"); });
        state.SetIterationTime(locate);
        RecordBest(state, "locate_" + name, locate);
        RecordBest(state, "tags_" + name, tags);
        RecordBest(state, "update_" + name, update);
        Rounds()["locate_" + name].push_back(locate / update);
        Rounds()["tags_" + name].push_back(tags / update);
        Rounds()["seconds_locate_" + name].push_back(locate);
    }
}

BENCHMARK_CAPTURE(BM_UpdateFeatureAgainstFloor, small_hsv, "small", "hsv")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateFeatureAgainstFloor, small_lbp, "small", "lbp")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpdateFeatureAgainstFloor, big_hsv, "big", "hsv")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SiftAgainstOneCore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFeatureBesideBusyLoops)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConceptCommands, nearest, "nearest")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConceptCommands, svm, "svm")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConceptCommands, neural, "neural")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintSummary()
{
    auto median = [](const std::string& name) { return Median(Rounds()[name]); };
    auto range = [](const std::string& name) {
        const std::vector<double>& values = Rounds()[name];
        if (values.empty())
            return std::string();
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char text[48];
        std::snprintf(text, sizeof text, " (rounds %.2f-%.2f)", *low, *high);
        return std::string(text);
    };
    std::printf("\nDatabase commands, %u hardware threads, medians of paired rounds\n", HardwareThreads());
    for (const char* name : {"small_hsv", "small_lbp", "big_hsv"})
        std::printf("  updatefeature %-10s %8.1f ms  %5.2f x the floor%s (target 1.5 x), peak %6.0f MiB\n",
                    name, median(std::string("seconds_") + name) * 1e3, median(name), range(name).c_str(),
                    median(std::string("peak_") + name));
    std::printf("  segmentimage sift          %5.2f x faster than on one core%s (target %.1f x)\n",
                median("sift_speedup"), range("sift_speedup").c_str(), std::min(8.0, HardwareThreads() / 2.0));
    std::printf("  updatefeature small_hsv beside %u busy loops: %8.1f ms\n", HardwareThreads(),
                median("seconds_busy_small_hsv") * 1e3);
    for (const char* classifier : {"nearest", "svm", "neural"})
        std::printf("  concept commands, %-8s findvisualconceptlocations %8.1f ms = %5.2f x "
                    "updatefeature, updatevisualconcepttags %5.2f x\n",
                    classifier, median(std::string("seconds_locate_") + classifier) * 1e3,
                    median(std::string("locate_") + classifier), median(std::string("tags_") + classifier));
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInApplication(argc, argv, PrintSummary, {}, [] { Photos(); });
}
