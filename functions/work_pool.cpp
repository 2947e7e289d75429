#include "functions/work_pool.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "imaging/image.h"
#include "ui/display_pictures.h"

size_t TWorkPool::ThreadsFor(size_t count, size_t threads)
{
    if (threads == kCallerOnly)
        return 0;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    // A single item is run by the caller: a thread would only add its start.
    return count < 2 ? 0 : std::min(threads, count);
}

TWorkPool::TWorkPool(size_t count, TJob work, long long pixelBudget, size_t threads)
    : count(count), job(std::move(work)), pixelBudget(pixelBudget)
{
    const size_t wanted = ThreadsFor(count, threads);
    window = WindowFor(wanted);
    ring.resize(window);
    workers.reserve(wanted);
    for (size_t worker = 0; worker < wanted; ++worker) {
        try {
            workers.emplace_back([this, worker] { Work(worker); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; with none, Take runs the jobs.
            break;
        }
    }
}

TWorkPool::~TWorkPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    budgetChanged.notify_all();
    slotFreed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void TWorkPool::TTurn::Reserve(long long pixels)
{
    TWorkPool& p = pool;
    std::unique_lock<std::mutex> lock(p.mutex);
    TSlot& slot = p.ring[index % p.window];
    if (slot.granted)
        return;
    // In item order, and only into room left (an empty pool admits any
    // picture, so the item the caller waits for is never held up by later
    // ones).
    const auto admitted = [&] {
        return p.quit || (p.granted == index && (p.inFlight == 0 || p.inFlight + pixels <= p.pixelBudget));
    };
    if (!admitted()) {
        ++p.budgetWaiters;
        p.budgetChanged.wait(lock, admitted);
        --p.budgetWaiters;
    }
    if (p.quit)
        throw TStopped();
    slot.granted = true;
    slot.reserved = std::max(pixels, 0LL);
    p.inFlight += slot.reserved;
    ++p.granted;
    p.PassGrants();
    // The next item in order may be waiting for this grant.
    const bool wake = p.budgetWaiters > 0;
    lock.unlock();
    if (wake)
        p.budgetChanged.notify_all();
}

void TWorkPool::TTurn::Release()
{
    std::unique_lock<std::mutex> lock(pool.mutex);
    const bool wake = pool.ReleaseLocked(pool.ring[index % pool.window]);
    lock.unlock();
    if (wake)
        pool.budgetChanged.notify_all();
}

bool TWorkPool::ReleaseLocked(TSlot& slot)
{
    if (slot.reserved == 0)
        return false;
    inFlight -= slot.reserved;
    slot.reserved = 0;
    return budgetWaiters > 0;
}

void TWorkPool::PassGrants()
{
    // An item whose job ended without asking for budget takes none; the
    // grant moves on past it once every item before it is settled.
    while (granted < count) {
        TSlot& slot = ring[granted % window];
        if (slot.granted || slot.state != TState::Done)
            break;
        slot.granted = true;
        ++granted;
    }
}

void TWorkPool::Run(size_t index, size_t worker)
{
    TTurn turn(*this, index);
    std::exception_ptr failure;
    try {
        job(index, worker, turn);
    } catch (const TStopped&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex);
    TSlot& slot = ring[index % window];
    slot.failure = std::move(failure);
    slot.state = TState::Done;
    const size_t before = granted;
    PassGrants();
    const bool wakeBudget = granted != before && budgetWaiters > 0;
    const bool wakeCaller = callerWaits && index + 1 == taken;
    lock.unlock();
    if (wakeBudget)
        budgetChanged.notify_all();
    if (wakeCaller)
        itemDone.notify_one();
}

void TWorkPool::Work(size_t worker)
{
    try {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // An item's slot is free once the caller has handed back the
                // item a window before it (by taking the one after that).
                const auto free = [this] {
                    return quit || next >= count || next < window || next + 2 <= taken + window;
                };
                if (!free()) {
                    ++slotWaiters;
                    slotFreed.wait(lock, free);
                    --slotWaiters;
                }
                if (quit || next >= count)
                    return;
                index = next++;
                ring[index % window].state = TState::Running;
            }
            Run(index, worker);
        }
    } catch (const TStopped&) {
        // The pool is being destroyed.
    }
}

size_t TWorkPool::Take()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (taken >= count)
        throw std::out_of_range("no item left to take");
    const size_t index = taken;
    // Taking an item hands the one before back.
    bool wakeBudget = false;
    if (index > 0) {
        TSlot& before = ring[(index - 1) % window];
        wakeBudget = ReleaseLocked(before);
        before = TSlot();
    }
    taken = index + 1;
    const bool wakeWorkers = slotWaiters > 0;
    TSlot& slot = ring[index % window];
    if (workers.empty()) {
        lock.unlock();
        slot.state = TState::Running;
        Run(index, 0);
        lock.lock();
    } else {
        lock.unlock();
        if (wakeBudget)
            budgetChanged.notify_all();
        if (wakeWorkers)
            slotFreed.notify_all();
        lock.lock();
        if (slot.state != TState::Done) {
            callerWaits = true;
            itemDone.wait(lock, [&] { return slot.state == TState::Done; });
            callerWaits = false;
        }
    }
    if (slot.failure)
        std::rethrow_exception(std::exchange(slot.failure, nullptr));
    return index;
}

long long TWorkPool::PixelsInFlight()
{
    std::lock_guard<std::mutex> lock(mutex);
    return inFlight;
}

std::string LoadPictureInTurn(const std::string& path, TImageColor& picture, TWorkPool::TTurn& turn)
{
    return LoadPicture(path, picture, [&turn](long long pixels) { turn.Reserve(pixels); });
}

void KeepWithinShare(TImageGrayscale& grey, size_t threads, long long pixelBudget)
{
    const long long share = pixelBudget / static_cast<long long>(std::max<size_t>(threads, 1));
    if (grey.GetCapacity() > share)
        grey.Release();
}
