#pragma once
// Runs one job per item of a list on worker threads and hands the items back
// to the calling thread in their order.
//
// The caller (a command's own thread) takes items 0, 1, 2, ... with Take;
// the workers run the job of later items meanwhile, at most `window` items
// ahead of the caller. Each item's job runs on one worker; a job writes only
// what belongs to its item (its result slot, its worker's scratch) and reads
// only what the caller does not change while the pool lives.
//
// Pictures in flight are bounded by a pixel budget: a job calls
// TTurn::Reserve with the size of its picture before decoding it. The
// budget is granted in item order, so the item the caller waits for can
// always be admitted; a picture larger than what is left waits until
// enough pixels before it are given back, and one larger than the whole
// budget waits until it is the only one.
//
// What a job throws is kept and rethrown by Take when that item's turn
// comes. Destroying the pool (the command ended, or stopped half way) lets
// no further job start, wakes the jobs waiting for budget, waits for the
// running ones and joins every worker. Where no thread can be started, Take
// runs each job itself, on the caller's thread, with the same results.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TImageColor;
class TImageGrayscale;

class TWorkPool {
public:
    // Pixels of pictures in flight that the commands allow: 256 Mi pixels
    // (768 MiB of colour pixels, 1 GiB with their grey versions).
    static constexpr long long kPixelBudget = 1LL << 28;

    // What a job may ask of the pool while it runs.
    class TTurn {
    public:
        // Waits until the pixels may be held: every item before has had its
        // budget, and the pictures in flight leave room (or none is in
        // flight). At most once per job; a job that never calls it takes
        // none. The reservation lasts until Release, or until the caller
        // hands the item back. When the pool stops meanwhile, it throws an
        // exception of the pool's own, which the job must let pass.
        void Reserve(long long pixels);
        // Gives the item's reservation back early (its pixels are freed).
        void Release();

    private:
        friend class TWorkPool;
        TTurn(TWorkPool& pool, size_t index) : pool(pool), index(index) {}
        TWorkPool& pool;
        size_t index;
    };

    // job(index, worker, turn): worker is in [0, Threads()), one value per
    // thread, so a job may keep scratch per worker.
    using TJob = std::function<void(size_t index, size_t worker, TTurn& turn)>;

    // threads 0 means one per hardware thread; kCallerOnly starts none:
    // Take runs each job on the caller's thread, as where no thread can be
    // started.
    static constexpr size_t kCallerOnly = static_cast<size_t>(-1);
    TWorkPool(size_t count, TJob job, long long pixelBudget = kPixelBudget, size_t threads = 0);
    ~TWorkPool();
    TWorkPool(const TWorkPool&) = delete;
    TWorkPool& operator=(const TWorkPool&) = delete;

    // How many workers run jobs (1 when jobs run on the caller's thread).
    size_t Threads() const { return workers.empty() ? 1 : workers.size(); }
    // How many items may be in the caller's hands or in work at once: the
    // size of a ring of result slots indexed by index % Window().
    size_t Window() const { return window; }
    // The workers a pool of that many items starts when asked for that
    // many threads (0: std::thread::hardware_concurrency(), at least 1): no
    // more than the items, and none for a single item or kCallerOnly.
    static size_t ThreadsFor(size_t count, size_t threads);
    // The window of a pool of that many threads.
    static size_t WindowFor(size_t threads) { return 4 * threads + 2; }

    // Hands the item taken before back (its slot may be reused, its
    // reservation ends), waits until the next item's job has run and
    // returns its index; rethrows what the job threw. Past the last item,
    // throws std::out_of_range. Caller's thread only.
    size_t Take();

    // The pixels reserved and not yet given back (for tests).
    long long PixelsInFlight();

private:
    enum class TState : unsigned char { Waiting, Running, Done };
    struct TSlot {
        TState state = TState::Waiting;
        bool granted = false;        // its budget was granted (or passed)
        long long reserved = 0;      // pixels still held
        std::exception_ptr failure;
    };
    // Thrown out of Reserve when the pool stops; ends the worker.
    struct TStopped {};

    void Work(size_t worker);
    void Run(size_t index, size_t worker);
    // Under the lock: moves the grant on past items that took no budget.
    void PassGrants();
    // Under the lock: gives the slot's pixels back; true when a job waits
    // for budget.
    bool ReleaseLocked(TSlot& slot);

    const size_t count;
    const TJob job;
    const long long pixelBudget;
    size_t window = 1;
    std::vector<TSlot> ring;
    std::vector<std::thread> workers;

    std::mutex mutex;
    // Each waits for one kind of change, and is woken only when someone
    // waits on it: jobs for budget, workers for a free slot, the caller for
    // its item.
    std::condition_variable budgetChanged;
    std::condition_variable slotFreed;
    std::condition_variable itemDone;
    // Guarded by mutex.
    size_t next = 0;      // the next item a worker starts
    size_t taken = 0;     // items the caller has taken
    size_t granted = 0;   // items whose budget question is settled, in order
    long long inFlight = 0;
    size_t budgetWaiters = 0;
    size_t slotWaiters = 0;
    bool callerWaits = false;
    bool quit = false;
};

// A TWorkPool with one result per item in a ring of Window() slots: the job
// fills the result of its item, Take gives it to the caller, and the slot is
// reused for item index + Window() once the caller has taken the next one.
// A result's buffers are reused by later items unless the job or the caller
// frees them.
template <class TResult>
class TOrderedWork {
public:
    using TJob = std::function<void(size_t index, size_t worker, TResult& result,
                                    TWorkPool::TTurn& turn)>;

    TOrderedWork(size_t count, TJob work, long long pixelBudget = TWorkPool::kPixelBudget,
                 size_t threads = 0)
        : job(std::move(work)),
          results(TWorkPool::WindowFor(TWorkPool::ThreadsFor(count, threads))),
          pool(count,
               [this](size_t index, size_t worker, TWorkPool::TTurn& turn) {
                   job(index, worker, results[index % results.size()], turn);
               },
               pixelBudget, threads)
    {
    }

    size_t Threads() const { return pool.Threads(); }
    // The next item's result (rethrowing what its job threw); valid until
    // the next call.
    TResult& Take() { return results[pool.Take() % results.size()]; }

private:
    // Made before the pool, whose workers use them.
    TJob job;
    std::vector<TResult> results;
    TWorkPool pool;
};

// LoadPicture inside a job: the file is opened and sized, its pixels
// reserved in the turn, then decoded. Gives the same picture and the same
// message as LoadPicture.
std::string LoadPictureInTurn(const std::string& path, TImageColor& picture, TWorkPool::TTurn& turn);

// A worker's grey buffer kept from one job to the next while it holds no
// more than the worker's share of the budget (budget / threads); a larger
// one is freed after its job, so the kept buffers stay within the budget
// too. (The colour buffer is given up anyway: LoadPicture frees it before
// each decode.)
void KeepWithinShare(TImageGrayscale& grey, size_t threads, long long pixelBudget = TWorkPool::kPixelBudget);
