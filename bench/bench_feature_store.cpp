// The feature store through the real controller and window, in one run:
//  - "loadfeature" over databases of 1,000 and 10,000 images, beside the
//    floor of reading the same feature files (open, fstat, read, close);
//  - "savefeature" of the same databases, beside the floor of writing the
//    same bytes over the same files in place (open with truncation, write,
//    close), which is what a store that never replaces files would cost.
// Each measurement alternates the floor with the command, so that both see
// the same state of a shared machine. The summary prints the ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/bench_app.h"
#include "bench/bench_timing.h"
#include "interpreter/ctrl_main.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"

namespace {

constexpr size_t kValues = 256;
constexpr size_t kFileBytes = kValues * sizeof(double);

// The window and the controller in a temporary working directory, made
// once for the whole run.
struct Program {
    TempDir dir;
    ScopedWorkingDir cwd{dir.Path()};
    MainWindow window;
    TCtrlMain controller{&window};
};

Program& TheProgram()
{
    static Program program;
    return program;
}

// A database "db<count>" of that many (empty) pictures, with an hsv file
// of random values in the store for every one of them.
struct Store {
    std::string database;
    std::vector<std::string> files;
};

const Store& StoreOf(size_t count)
{
    static std::map<size_t, Store> stores;
    auto found = stores.find(count);
    if (found != stores.end())
        return found->second;
    Program& program = TheProgram();
    Store store;
    store.database = "db" + std::to_string(count);
    const std::string photos = program.dir.File("photos" + std::to_string(count));
    std::filesystem::create_directory(photos);
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> uniform(0.0, 1.0 / kValues);
    std::string bytes(kFileBytes, '\0');
    for (size_t i = 0; i < count; ++i) {
        const std::string base = "s" + std::to_string(count) + "im" + std::to_string(i);
        WriteFile(photos + "/" + base + ".jpg", std::string());
        for (size_t k = 0; k < kValues; ++k) {
            const double value = uniform(random);
            std::memcpy(&bytes[k * sizeof value], &value, sizeof value);
        }
        const std::string file = "FeatureStorage/hsv-" + base + ".dat";
        WriteFile(program.dir.File(file), bytes);
        store.files.push_back(file);
    }
    program.controller.ExecuteCommand(store.database + "=loaddatabase(\"" + photos + "/\")");
    return stores.emplace(count, std::move(store)).first->second;
}

void ReadAll(const std::vector<std::string>& files, std::vector<char>& buffer)
{
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) == 0) {
            buffer.resize(static_cast<size_t>(info.st_size));
            benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
        }
        close(fd);
    }
}

void WriteAllInPlace(const std::vector<std::string>& files, const std::vector<char>& bytes)
{
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
        close(fd);
    }
}

// One command over the whole database per iteration, beside its floor.
template <typename Floor>
void MeasureCommand(benchmark::State& state, const std::string& name, Floor&& floor)
{
    const Store& store = StoreOf(static_cast<size_t>(state.range(0)));
    Program& program = TheProgram();
    const std::string key = name + "_" + std::to_string(store.files.size());
    const std::string full = name + "(" + store.database + ",\"hsv\")";
    for (auto _ : state) {
        const double floorSeconds = TimePass([&] { floor(store.files); });
        const double seconds = TimePass([&] { program.controller.ExecuteCommand(full); });
        state.SetIterationTime(seconds);
        RecordBest(state, "floor_" + key, floorSeconds / double(store.files.size()),
                   TCounterUnit::Microseconds);
        RecordBest(state, key, seconds / double(store.files.size()), TCounterUnit::Microseconds);
    }
}

void BM_LoadFeature(benchmark::State& state)
{
    std::vector<char> buffer;
    MeasureCommand(state, "loadfeature", [&](const std::vector<std::string>& files) {
        ReadAll(files, buffer);
    });
}

void BM_SaveFeature(benchmark::State& state)
{
    // The database must hold the vectors first.
    TheProgram().controller.ExecuteCommand("loadfeature(db" + std::to_string(state.range(0)) +
                                           ",\"hsv\")");
    const std::vector<char> bytes(kFileBytes, '\1');
    MeasureCommand(state, "savefeature", [&](const std::vector<std::string>& files) {
        WriteAllInPlace(files, bytes);
    });
}

BENCHMARK(BM_LoadFeature)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFeature)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void PrintSummary()
{
    const auto get = BestOf;
    std::printf("\nFeature store, per file (best of the iterations):\n");
    for (const char* count : {"1000", "10000"}) {
        const double load = get(std::string("loadfeature_") + count);
        const double readFloor = get(std::string("floor_loadfeature_") + count);
        if (load > 0 && readFloor > 0)
            std::printf("  loadfeature, %5s images  %7.2f us  %.2f x read floor (%.2f us) "
                        "(target <= 1.50)\n",
                        count, load * 1e6, load / readFloor, readFloor * 1e6);
        const double save = get(std::string("savefeature_") + count);
        const double writeFloor = get(std::string("floor_savefeature_") + count);
        if (save > 0 && writeFloor > 0)
            std::printf("  savefeature, %5s images  %7.2f us  %.2f x in-place write floor (%.2f us)\n",
                        count, save * 1e6, save / writeFloor, writeFloor * 1e6);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInApplication(argc, argv, PrintSummary);
}
