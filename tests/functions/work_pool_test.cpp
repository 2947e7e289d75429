#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "functions/work_pool.h"
#include "imaging/image.h"
#include "tests/support/test_images.h"
#include "tests/support/test_util.h"
#include "ui/display_pictures.h"

namespace {

// A little uneven work, so that later items often finish before earlier
// ones.
void Dawdle(size_t index)
{
    if (index % 7 == 3)
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    else if (index % 5 == 1)
        std::this_thread::yield();
}

struct TOrdered {
    size_t index = 0;
    size_t worker = 0;
    std::thread::id thread;
    int runs = 0;
};

// Whatever the thread count, and whatever order the jobs end in, the
// caller gets every item once, in order, with its own result; without
// workers the jobs run on the caller's thread.
TEST(WorkPool, ItemsComeBackInOrderWithTheirOwnResults)
{
    struct Case {
        size_t count;
        size_t threads;
    };
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{2, 1}, Case{3, 8}, Case{200, 3}, Case{300, 16},
                         Case{64, 0}, Case{50, TWorkPool::kCallerOnly}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) + " threads");
        std::atomic<int> jobs{0};
        TOrderedWork<TOrdered> work(
            c.count,
            [&](size_t index, size_t worker, TOrdered& result, TWorkPool::TTurn&) {
                Dawdle(index);
                result.index = index;
                result.worker = worker;
                result.thread = std::this_thread::get_id();
                ++result.runs;
                ++jobs;
            },
            TWorkPool::kPixelBudget, c.threads);
        const size_t threads = work.Threads();
        EXPECT_GE(threads, 1u);
        for (size_t i = 0; i < c.count; ++i) {
            TOrdered& result = work.Take();
            EXPECT_EQ(result.index, i);
            EXPECT_LT(result.worker, threads);
            EXPECT_EQ(result.thread == std::this_thread::get_id(), c.count < 2 || c.threads == TWorkPool::kCallerOnly);
            // A slot is reused by a later item only once it was handed back.
            result.runs = 0;
        }
        EXPECT_THROW(work.Take(), std::out_of_range);
        EXPECT_EQ(jobs.load(), static_cast<int>(c.count));
    }
}

// Ends the process when a test has not finished in time: a pool that hands
// budget out of order waits for ever.
class TWatchdog {
public:
    explicit TWatchdog(std::chrono::seconds limit)
        : thread([this, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!changed.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "the pool did not finish: deadlock\n");
                  std::abort();
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};

// Budget is granted in item order, so the caller is never left waiting for
// an item whose picture does not fit beside later ones: pictures of more
// than half the budget each, held until the caller hands them back, items
// that reserve nothing, that give their pixels back early, and pictures
// larger than the whole budget, mixed, all come through.
TEST(WorkPool, BudgetIsGrantedInItemOrder)
{
    TWatchdog watchdog(std::chrono::seconds(60));
    constexpr long long kBudget = 100;
    const long long sizes[] = {60, 0, 70, 250, 55, 51, 60, 100, 1};
    for (const size_t threads : {size_t{2}, size_t{8}}) {
        constexpr size_t kCount = 400;
        TOrderedWork<size_t> work(
            kCount,
            [&](size_t index, size_t, size_t& result, TWorkPool::TTurn& turn) {
                const long long size = sizes[index % std::size(sizes)];
                result = index;
                Dawdle(index);
                if (size == 0)
                    return;
                turn.Reserve(size);
                if (index % 4 == 0)
                    turn.Release();
            },
            kBudget, threads);
        for (size_t i = 0; i < kCount; ++i)
            EXPECT_EQ(work.Take(), i);
    }
}

// The bound itself, seen from inside the jobs: right after a grant the
// pixels in flight are within the budget, or are the granted picture alone.
TEST(WorkPool, PixelsInFlightStayWithinTheBudget)
{
    constexpr long long kBudget = 1000;
    const long long sizes[] = {300, 700, 2500, 450, 999, 1, 1000, 600};
    constexpr size_t kCount = 300;
    std::atomic<long long> worst{0};
    std::atomic<int> breaches{0};
    TWorkPool* poolPointer = nullptr;
    std::atomic<bool> ready{false};
    TWorkPool pool(
        kCount,
        [&](size_t index, size_t, TWorkPool::TTurn& turn) {
            const long long size = sizes[index % std::size(sizes)];
            turn.Reserve(size);
            while (!ready.load())
                std::this_thread::yield();
            const long long inFlight = poolPointer->PixelsInFlight();
            if (inFlight > kBudget && inFlight != size)
                ++breaches;
            long long seen = worst.load();
            while (seen < inFlight && !worst.compare_exchange_weak(seen, inFlight)) {
            }
            Dawdle(index);
        },
        kBudget, 8);
    poolPointer = &pool;
    ready = true;
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(pool.Take(), i);
    EXPECT_EQ(breaches.load(), 0);
    EXPECT_LE(worst.load(), 2500);
    EXPECT_GE(worst.load(), 1000) << "the pool should hold several pictures at once";
}

// What a job throws comes out of Take at that item's turn, after every item
// before it came out whole; the pool then stops as at any other end.
TEST(WorkPool, AFailureIsRethrownAtItsTurn)
{
    for (const size_t threads : {size_t{1}, size_t{4}, TWorkPool::kCallerOnly}) {
        SCOPED_TRACE(threads);
        TOrderedWork<size_t> work(
            60,
            [](size_t index, size_t, size_t& result, TWorkPool::TTurn& turn) {
                turn.Reserve(10);
                if (index == 17 || index == 40)
                    throw std::runtime_error("item " + std::to_string(index));
                result = index;
            },
            25, threads);
        for (size_t i = 0; i < 17; ++i)
            EXPECT_EQ(work.Take(), i);
        try {
            work.Take();
            ADD_FAILURE() << "item 17 should have thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "item 17");
        }
        // A caller may go on past a failure.
        EXPECT_EQ(work.Take(), 18u);
    }
}

// A pool left half way (a command that stops) wakes the jobs waiting for
// budget or for a free slot, lets no new job start and joins its workers;
// no job runs after it is gone.
TEST(WorkPool, APoolLeftHalfWayStopsAndJoins)
{
    for (const size_t taken : {size_t{0}, size_t{1}, size_t{5}}) {
        SCOPED_TRACE(taken);
        std::atomic<int> started{0};
        std::atomic<int> running{0};
        {
            TWorkPool pool(
                10000,
                [&](size_t, size_t, TWorkPool::TTurn& turn) {
                    ++started;
                    ++running;
                    // Every picture fills the budget: the others wait.
                    turn.Reserve(50);
                    --running;
                },
                50, 8);
            for (size_t i = 0; i < taken; ++i)
                EXPECT_EQ(pool.Take(), i);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // At most a window of items is started ahead of the caller.
            EXPECT_LE(started.load(), static_cast<int>(taken + pool.Window()));
        }
        const int after = started.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(started.load(), after);
        EXPECT_LE(running.load(), after);
    }
}

// Pictures loaded in jobs are those LoadPicture makes of the same files on
// the caller's thread, with the same messages.
TEST(WorkPool, PicturesLoadedInJobsAreThoseLoadedInPlace)
{
    TempDir dir;
    TImageColor photo;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i) {
        photos.push_back(dir.File("photo" + std::to_string(i) + ".jpg"));
        FillPhotoLike(photo, 40 + 8 * i, 30 + 5 * i, unsigned(20 + i));
        ASSERT_TRUE(SaveColorImage(photo, photos.back(), 90));
    }
    ASSERT_TRUE(SaveJpegClaimingSize(dir.File("bomb.jpg"), 60000, 60000));
    WriteFile(dir.File("text.jpg"), "not a picture\n");
    WriteFile(dir.File("empty.jpg"), "");
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        const char* bad[] = {"missing.jpg", "bomb.jpg", "text.jpg", "empty.jpg"};
        files.push_back(i % 5 == 2 ? dir.File(bad[(i / 5) % 4]) : photos[size_t(i) % 3]);
    }
    struct TLoaded {
        TImageColor picture;
        std::string problem;
    };
    TOrderedWork<TLoaded> work(
        files.size(),
        [&](size_t index, size_t, TLoaded& loaded, TWorkPool::TTurn& turn) {
            loaded.problem = LoadPictureInTurn(files[index], loaded.picture, turn);
        },
        TWorkPool::kPixelBudget, 4);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const TLoaded& loaded = work.Take();
        TImageColor expected;
        EXPECT_EQ(loaded.problem, LoadPicture(file, expected));
        ASSERT_EQ(loaded.picture.GetWidth(), expected.GetWidth());
        ASSERT_EQ(loaded.picture.GetHeight(), expected.GetHeight());
        for (int y = 0; y < expected.GetHeight(); ++y) {
            const unsigned char* a = loaded.picture.GetData() + size_t(y) * size_t(loaded.picture.GetStride());
            const unsigned char* b = expected.GetData() + size_t(y) * size_t(expected.GetStride());
            ASSERT_EQ(std::vector<unsigned char>(a, a + expected.GetWidth() * 3),
                      std::vector<unsigned char>(b, b + expected.GetWidth() * 3))
                << "row " << y;
        }
    }
}

}  // namespace
