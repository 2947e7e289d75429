// Loading JPEG photos, and "updatefeature" over them, against the floor:
// libjpeg-turbo alone decoding the same files with the same settings (the
// fast integer DCT, no smoothing upsampler) into one reused buffer.
//
// BM_LoadAgainstFloor times, in turn on every round, the floor, the
// loader (TImageColor::Load) and FreeImage's JPEG reader with the
// conversion into the same buffer (the way JPEGs were loaded before);
// the counters are the medians of the paired ratios, which hold when the
// shared machine's speed drifts. BM_UpdateFeature runs the real command
// over a database of the photos (grid segments), each pass right after a
// pass of the floor.
//
// BM_PhotoOf makes one JPEG of a phone's 200 (16,320 x 12,240) or 108
// (12,000 x 9,000) megapixels, written row by row so that writing it costs
// little memory, and runs segmentimage "grid" and updatefeature "hsv" and
// "lbp" on it; run each alone (--benchmark_filter=200Megapixels) for its
// peak_rss_mb to be that of the commands.

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/bench_timing.h"
#include "functions/function_segment_image.h"
#include "functions/function_update_feature.h"
#include "imaging/feature.h"
#include "imaging/image.h"
#include "tests/support/test_images.h"
#include "variables/var_database.h"
#include "variables/var_image.h"

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 1600;
constexpr int kPhotos = 4;

std::filesystem::path MakeTemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brimscope-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

class TPhotoSet {
public:
    TPhotoSet() : dir(MakeTemporaryDirectory())
    {
        TImageColor photo;
        for (int i = 0; i < kPhotos; ++i) {
            FillPhotoLike(photo, kWidth, kHeight, unsigned(2000 + i));
            paths.push_back((dir / ("photo" + std::to_string(i) + ".jpg")).string());
            if (!SaveColorImage(photo, paths.back(), 90))
                std::abort();
        }
    }
    ~TPhotoSet()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    std::vector<std::string> paths;
};

const TPhotoSet& Photos()
{
    static const TPhotoSet photos;
    return photos;
}

struct TJpegError {
    jpeg_error_mgr manager;
    jmp_buf exit;
};

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->exit, 1);
}

// libjpeg alone: the file decoded to RGB rows of the reused buffer.
bool DecodeFloor(jpeg_decompress_struct* info, TJpegError* error, FILE* file, std::vector<unsigned char>* pixels)
{
    if (setjmp(error->exit)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_read_header(info, TRUE);
    info->dct_method = JDCT_IFAST;
    info->do_fancy_upsampling = FALSE;
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    const size_t stride = size_t(info->output_width) * 3;
    pixels->resize(stride * info->output_height);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = pixels->data() + stride * info->output_scanline;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_abort_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

void Floor(const std::vector<std::string>& paths, std::vector<unsigned char>& pixels)
{
    for (const std::string& path : paths) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            std::abort();
        jpeg_decompress_struct info;
        TJpegError error;
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = ErrorExit;
        if (!DecodeFloor(&info, &error, file, &pixels))
            std::abort();
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// JPEGs as they were loaded before: FreeImage's reader, then the
// conversion into the buffer.
void LoadWithFreeImage(const std::vector<std::string>& paths, TImageColor& picture)
{
    for (const std::string& path : paths) {
        FIBITMAP* bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
        if (!bitmap || !picture.LoadFromBitmap(bitmap))
            std::abort();
        FreeImage_Unload(bitmap);
    }
}

void Load(const std::vector<std::string>& paths, TImageColor& picture)
{
    for (const std::string& path : paths)
        if (picture.Load(path) != TLoadResult::Loaded)
            std::abort();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_LoadAgainstFloor(benchmark::State& state)
{
    const TPhotoSet& photos = Photos();
    std::vector<unsigned char> pixels;
    TImageColor picture;
    std::vector<double> floors, loads, freeImage, loadRatios, freeImageRatios;
    for (auto _ : state) {
        const double floor = TimePass([&] { Floor(photos.paths, pixels); });
        const double load = TimePass([&] { Load(photos.paths, picture); });
        const double before = TimePass([&] { LoadWithFreeImage(photos.paths, picture); });
        state.SetIterationTime(load / kPhotos);
        floors.push_back(floor / kPhotos);
        loads.push_back(load / kPhotos);
        freeImage.push_back(before / kPhotos);
        loadRatios.push_back(load / floor);
        freeImageRatios.push_back(before / floor);
    }
    state.counters["floor_ms"] = Median(floors) * 1e3;
    state.counters["load_ms"] = Median(loads) * 1e3;
    state.counters["freeimage_ms"] = Median(freeImage) * 1e3;
    state.counters["load/floor"] = Median(loadRatios);
    state.counters["freeimage/floor"] = Median(freeImageRatios);
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

struct TCommands {
    explicit TCommands(const std::string& directory) : features(directory)
    {
        variables.SetOnOutput([](const std::string&) {});
        auto database = std::make_unique<TVarDatabase>();
        database->SetName("db");
        database->SetLocation(directory + "/");
        database->Scan();
        variables.AddVariable(std::move(database));
        for (TFunction* function : {static_cast<TFunction*>(&segment), static_cast<TFunction*>(&update)}) {
            function->SetVarList(&variables);
            function->SetOnOutput([](const std::string&) {});
        }
        update.SetFeatureList(&features);
    }
    bool Segment() { return segment.Execute({"db", "\"grid\""}); }
    bool Update(const char* feature) { return update.Execute({"db", std::string("\"") + feature + "\""}); }

    TVarList variables;
    TFeatureList features;
    TFunctionSegmentImage segment;
    TFunctionUpdateFeature update;
};

void BM_UpdateFeature(benchmark::State& state, const char* feature)
{
    const TPhotoSet& photos = Photos();
    TCommands commands(photos.dir.string());
    bool ok = commands.Segment();
    std::vector<unsigned char> pixels;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double floor = TimePass([&] { Floor(photos.paths, pixels); });
        const double seconds = TimePass([&] { ok = commands.Update(feature) && ok; });
        state.SetIterationTime(seconds / kPhotos);
        ratios.push_back(seconds / floor);
    }
    if (!ok)
        state.SkipWithError("segmentimage or updatefeature failed");
    state.counters["update/floor"] = Median(ratios);
    state.SetItemsProcessed(state.iterations() * kPhotos);
}

// A photo-like JPEG of any size, written row by row.
bool WriteLargeJpeg(const std::string& path, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    uint32_t noise = 12345;
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8;
            row[size_t(x) * 3] = static_cast<unsigned char>(std::clamp((x * 255) / width + n, 0, 255));
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>(std::clamp((y * 255) / height + n, 0, 255));
            row[size_t(x) * 3 + 2] = static_cast<unsigned char>(std::clamp(((x / 97 + y / 89) % 2) * 160 + 40 + n, 0, 255));
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

long long PeakResidentMegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void BM_PhotoOf(benchmark::State& state, int width, int height)
{
    const std::filesystem::path dir = MakeTemporaryDirectory();
    const bool written = WriteLargeJpeg((dir / "photo.jpg").string(), width, height);
    const long long before = PeakResidentMegabytes();
    TCommands commands(dir.string());
    bool ok = written;
    double seconds = 0.0;
    // The peak so far after each command: the peaks of the commands in turn.
    long long afterGrid = 0, afterHsv = 0;
    for (auto _ : state)
        seconds += TimePass([&] {
            ok = commands.Segment() && ok;
            afterGrid = PeakResidentMegabytes();
            ok = commands.Update("hsv") && ok;
            afterHsv = PeakResidentMegabytes();
            ok = commands.Update("lbp") && ok;
        });
    if (!ok)
        state.SkipWithError("a command failed");
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["peak_rss_mb_before"] = double(before);
    state.counters["peak_rss_mb_grid"] = double(afterGrid);
    state.counters["peak_rss_mb_grid_hsv"] = double(afterHsv);
    state.counters["peak_rss_mb"] = double(PeakResidentMegabytes());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_LoadAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_UpdateFeature, hsv, "hsv")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_UpdateFeature, lbp, "lbp")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_PhotoOf, 200Megapixels, 16320, 12240)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PhotoOf, 108Megapixels, 12000, 9000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
