// SIFT keypoints through VLFeat.
//
// VLFeat does not check its allocations: a null pointer from malloc is
// used as memory. So that a picture too large for the memory left stops
// the command instead of ending the program, VLFeat's allocations on a
// thread that runs a detection come from an arena reserved before VLFeat
// is called, sized from the picture; what does not fit goes to malloc, and
// when that fails too, the detection jumps back out of VLFeat's frames
// (which are C, with nothing to unwind) to the call that started it, and
// the arena with everything VLFeat took is released at once.

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <vl/generic.h>
#include <vl/sift.h>
}

#include "imaging/image.h"
#include "imaging/segment.h"

namespace {

constexpr int kOctaves = 3;
constexpr int kLevels = 3;
constexpr int kFirstOctave = 1;  // the picture is halved before the first octave
// The smallest side for which every octave still has a pixel (the last
// octave is 1 / 2^3 of the picture). Smaller pictures have no keypoints,
// and octaves without pixels are left to VLFeat's handling of empty
// allocations otherwise.
constexpr int kMinimumSide = 1 << (kFirstOctave + kOctaves - 1);

constexpr size_t kAlignment = 16;

size_t Aligned(size_t n)
{
    return (n + kAlignment - 1) & ~(kAlignment - 1);
}

// A block of the arena or of malloc, with its size in front.
struct alignas(kAlignment) TBlockHeader {
    size_t size;
    TBlockHeader* next;  // blocks from malloc: the list of them
};

struct TArena {
    unsigned char* base = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    size_t last = SIZE_MAX;           // offset of the last block's header
    TBlockHeader* overflow = nullptr; // blocks that did not fit
    long long limit = 0;              // of arena and overflow together; 0: none
    long long taken = 0;              // bytes of the overflow blocks
    jmp_buf outOfMemory;
};

thread_local TArena* currentArena = nullptr;
thread_local long long memoryLimit = 0;

bool InArena(const TArena* arena, const void* pointer)
{
    const auto* p = static_cast<const unsigned char*>(pointer);
    return arena->base && p >= arena->base && p < arena->base + arena->capacity;
}

TBlockHeader* HeaderOf(void* pointer)
{
    return static_cast<TBlockHeader*>(pointer) - 1;
}

[[noreturn]] void OutOfMemory(TArena* arena)
{
    std::longjmp(arena->outOfMemory, 1);
}

void* OverflowAllocate(TArena* arena, size_t n)
{
    const size_t total = sizeof(TBlockHeader) + n;
    if (n > SIZE_MAX - sizeof(TBlockHeader) ||
        (arena->limit > 0 && static_cast<long long>(arena->capacity) + arena->taken + static_cast<long long>(total) > arena->limit))
        OutOfMemory(arena);
    auto* header = static_cast<TBlockHeader*>(std::malloc(total));
    if (!header)
        OutOfMemory(arena);
    header->size = n;
    header->next = arena->overflow;
    arena->overflow = header;
    arena->taken += static_cast<long long>(total);
    return header + 1;
}

bool UnlinkOverflow(TArena* arena, TBlockHeader* header)
{
    for (TBlockHeader** link = &arena->overflow; *link; link = &(*link)->next)
        if (*link == header) {
            *link = header->next;
            arena->taken -= static_cast<long long>(sizeof(TBlockHeader) + header->size);
            return true;
        }
    return false;
}

void* ArenaAllocate(TArena* arena, size_t n)
{
    const size_t need = sizeof(TBlockHeader) + Aligned(n);
    if (n <= arena->capacity && need <= arena->capacity - arena->used) {
        auto* header = reinterpret_cast<TBlockHeader*>(arena->base + arena->used);
        header->size = n;
        header->next = nullptr;
        arena->last = arena->used;
        arena->used += need;
        return header + 1;
    }
    return OverflowAllocate(arena, n);
}

void ArenaFree(TArena* arena, void* pointer)
{
    TBlockHeader* header = HeaderOf(pointer);
    if (InArena(arena, pointer)) {
        // Only the last block gives its room back.
        if (reinterpret_cast<unsigned char*>(header) == arena->base + arena->last) {
            arena->used = arena->last;
            arena->last = SIZE_MAX;
        }
        return;
    }
    if (UnlinkOverflow(arena, header))
        std::free(header);
    else
        std::free(pointer);  // from before the arena
}

void* HookMalloc(size_t n)
{
    TArena* arena = currentArena;
    return arena ? ArenaAllocate(arena, n) : std::malloc(n);
}

void* HookCalloc(size_t count, size_t size)
{
    TArena* arena = currentArena;
    if (!arena)
        return std::calloc(count, size);
    if (size != 0 && count > SIZE_MAX / size)
        OutOfMemory(arena);
    void* pointer = ArenaAllocate(arena, count * size);
    std::memset(pointer, 0, count * size);
    return pointer;
}

void HookFree(void* pointer)
{
    if (!pointer)
        return;
    TArena* arena = currentArena;
    if (arena)
        ArenaFree(arena, pointer);
    else
        std::free(pointer);
}

void* HookRealloc(void* pointer, size_t n)
{
    TArena* arena = currentArena;
    if (!arena)
        return std::realloc(pointer, n);
    if (!pointer)
        return ArenaAllocate(arena, n);
    TBlockHeader* header = HeaderOf(pointer);
    size_t old = 0;
    if (InArena(arena, pointer)) {
        old = header->size;
        // The last block (the keypoints, as they grow) grows in place.
        const size_t offset = size_t(reinterpret_cast<unsigned char*>(header) - arena->base);
        if (offset == arena->last && n <= arena->capacity - offset - sizeof(TBlockHeader)) {
            header->size = n;
            arena->used = offset + sizeof(TBlockHeader) + Aligned(n);
            return pointer;
        }
    } else if (UnlinkOverflow(arena, header)) {
        auto* grown = static_cast<TBlockHeader*>(std::realloc(header, sizeof(TBlockHeader) + n));
        if (!grown) {
            header->next = arena->overflow;  // still owned by the arena
            arena->overflow = header;
            arena->taken += static_cast<long long>(sizeof(TBlockHeader) + header->size);
            OutOfMemory(arena);
        }
        grown->size = n;
        grown->next = arena->overflow;
        arena->overflow = grown;
        arena->taken += static_cast<long long>(sizeof(TBlockHeader) + n);
        return grown + 1;
    } else {
        void* grown = std::realloc(pointer, n);
        if (!grown && n > 0)
            OutOfMemory(arena);
        return grown;
    }
    void* moved = ArenaAllocate(arena, n);
    std::memcpy(moved, pointer, old < n ? old : n);
    ArenaFree(arena, pointer);
    return moved;
}

void InstallHooks()
{
    static std::once_flag once;
    std::call_once(once, [] { vl_set_alloc_func(HookMalloc, HookRealloc, HookCalloc, HookFree); });
}

// What VLFeat allocates for a picture: for the first octave (half the
// picture each way) one temporary level, the 6 Gaussian levels, the 5
// differences and 2 x 5 gradient levels, and a few filters and the first
// keypoints besides. Later octaves reuse these buffers.
size_t ArenaBytes(int width, int height)
{
    const size_t pixels = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    return pixels * sizeof(vl_sift_pix) * 22 + (size_t(1) << 20);
}

// The detection itself, in a frame that holds no C++ object, so that the
// jump out of VLFeat skips nothing to unwind. False when the memory ran
// out.
bool RunSift(TArena* arena, const vl_sift_pix* pixels, int width, int height,
             std::vector<TInterestPoint>* points)
{
    if (setjmp(arena->outOfMemory))
        return false;
    VlSiftFilt* filter = vl_sift_new(width, height, kOctaves, kLevels, kFirstOctave);
    // VLFeat's defaults are the usual ones: nominal smoothing 0.5 of the
    // input, base smoothing 1.6 * 2^(1/3), levels -1 .. 4 of each octave.
    vl_sift_set_peak_thresh(filter, 0.04f / 3 / 2);
    vl_sift_set_edge_thresh(filter, 10);
    int status = vl_sift_process_first_octave(filter, pixels);
    while (status != VL_ERR_EOF) {
        vl_sift_detect(filter);
        const VlSiftKeypoint* keys = vl_sift_get_keypoints(filter);
        const int count = vl_sift_get_nkeypoints(filter);
        for (int i = 0; i < count; ++i)
            points->push_back({static_cast<int>(keys[i].x), static_cast<int>(keys[i].y)});
        status = vl_sift_process_next_octave(filter);
    }
    vl_sift_delete(filter);
    return true;
}

// The arena of one detection on this thread, released with every block
// VLFeat left in it.
class TArenaScope {
public:
    explicit TArenaScope(size_t bytes)
    {
        // Under a limit the arena is no larger than it; what VLFeat then
        // asks for beyond it ends the detection from inside.
        arena.limit = memoryLimit;
        if (arena.limit > 0 && static_cast<long long>(bytes) > arena.limit)
            bytes = size_t(arena.limit);
        arena.base = static_cast<unsigned char*>(std::malloc(bytes));
        if (!arena.base)
            throw std::bad_alloc();
        arena.capacity = bytes;
        currentArena = &arena;
    }
    ~TArenaScope()
    {
        currentArena = nullptr;
        while (arena.overflow) {
            TBlockHeader* next = arena.overflow->next;
            std::free(arena.overflow);
            arena.overflow = next;
        }
        std::free(arena.base);
    }
    TArenaScope(const TArenaScope&) = delete;
    TArenaScope& operator=(const TArenaScope&) = delete;
    TArena* Get() { return &arena; }

private:
    TArena arena;
};

}  // namespace

void TInterestPointsSift::SetMemoryLimit(long long bytes)
{
    memoryLimit = bytes > 0 ? bytes : 0;
}

void TInterestPointsSift::Detect(const TImageColor& image, std::vector<TInterestPoint>& points)
{
    points.clear();
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (width < kMinimumSide || height < kMinimumSide || !image.GetData())
        return;

    TImageGrayscale grey;
    image.ToGrayscale(grey);
    std::vector<vl_sift_pix> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = grey.GetData() + size_t(y) * size_t(grey.GetStride());
        vl_sift_pix* out = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            out[x] = row[x] / 255.0f;
    }
    grey.Release();

    InstallHooks();
    TArenaScope scope(ArenaBytes(width, height));
    if (!RunSift(scope.Get(), pixels.data(), width, height, &points)) {
        points.clear();
        throw std::bad_alloc();
    }
}
