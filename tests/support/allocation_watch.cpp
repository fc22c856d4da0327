/*
 * Replaces the global allocation functions so that a request first passes the watches, which may
 * throw or block, and only then reaches malloc. The watch objects hold little themselves: their
 * constructors arm state that the allocation path reads, and their destructors disarm it. That
 * state is thread-local for the heap peak and the nth failure, and process-wide for the watches
 * that match an exact size.
 */
#include "support/allocation_watch.hpp"

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace penmar::testing {

void note_allocated(std::size_t bytes);
void note_freed(std::size_t bytes);
// Outside the unnamed namespace because the header names it as a friend.
void fail_if_nth();

namespace {

thread_local ThreadHeapPeak* thread_peak = nullptr;

std::atomic<bool> aligned_allocations_watched{false};

std::atomic<std::size_t> failing_bytes{0};
std::atomic<std::size_t> failing_spared{0};
std::atomic<std::size_t> failing_count{0};

thread_local FailingNthAllocation* failing_nth = nullptr;

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> held_threads{0};
std::mutex held_mutex;
bool held_released = false;

// Built at first use, so it is ready even for an allocation made during static initialization,
// before this file's own dynamic initializers have run.
std::condition_variable& held_changed() {
    static std::condition_variable changed;
    return changed;
}

void watch_request(std::size_t bytes) {
    fail_if_nth();
    // Zero means "no size watched" below, so an empty request must not match it; the nth failure
    // has already counted it.
    if (bytes == 0) return;
    if (failing_bytes.load(std::memory_order_relaxed) == bytes) {
        std::size_t spared = failing_spared.load();
        // Takes one spared allocation without ever going below zero, even when threads race. With
        // 2 spared, two requests swap 2 to 1 and 1 to 0; the third reads 0 and throws.
        while (spared > 0 && !failing_spared.compare_exchange_weak(spared, spared - 1)) {
        }
        if (spared == 0) {
            ++failing_count;
            throw std::bad_alloc();
        }
    }
    if (held_bytes.load(std::memory_order_relaxed) == bytes) {
        std::unique_lock lock(held_mutex);
        // Checked again under the lock, since the hold may have been released or ended after the
        // unlocked test.
        if (held_released || held_bytes.load() != bytes) return;
        ++held_threads;
        held_changed().notify_all();
        held_changed().wait(lock, [] { return held_released; });
        --held_threads;
        held_changed().notify_all();
    }
}

void* allocate(std::size_t bytes) {
    watch_request(bytes);
    // malloc(0) may return null, which would look like exhaustion, while operator new must return
    // a non-null pointer.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) throw std::bad_alloc();
    note_allocated(malloc_usable_size(block));
    return block;
}

void release_block(void* block) noexcept {
    if (!block) return;
    note_freed(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

void note_allocated(std::size_t bytes) {
    if (ThreadHeapPeak* peak = thread_peak) {
        peak->held_ += static_cast<long long>(bytes);
        if (peak->held_ > peak->peak_) peak->peak_ = peak->held_;
    }
}

void note_freed(std::size_t bytes) {
    // Goes negative when the thread frees blocks it did not allocate under the watch, hence the
    // signed type. Freeing 100 and then taking 60 leaves -40 held and a peak of 0.
    if (ThreadHeapPeak* peak = thread_peak) peak->held_ -= static_cast<long long>(bytes);
}

ThreadHeapPeak::ThreadHeapPeak() { thread_peak = this; }
ThreadHeapPeak::~ThreadHeapPeak() { thread_peak = nullptr; }
std::size_t ThreadHeapPeak::peak_bytes() const { return static_cast<std::size_t>(peak_); }

FailingAllocation::FailingAllocation(std::size_t bytes, std::size_t spared) {
    failing_count = 0;
    failing_spared = spared;
    // Stored last because the size is what arms the watch; the counters are reset by then.
    failing_bytes = bytes;
}
FailingAllocation::~FailingAllocation() { failing_bytes = 0; }
std::size_t FailingAllocation::failed() const { return failing_count.load(); }

void fail_if_nth() {
    FailingNthAllocation* failing = failing_nth;
    if (!failing) return;
    if (failing->spared_ > 0) {
        --failing->spared_;
        return;
    }
    // Disarmed before the callback, whose own allocations would otherwise find nothing spared and
    // fail here again, calling it recursively.
    failing_nth = nullptr;
    failing->failed_ = true;
    if (failing->before_failing_) failing->before_failing_();
    throw std::bad_alloc();
}

FailingNthAllocation::FailingNthAllocation(std::size_t spared, std::function<void()> before_failing)
    : spared_(spared), before_failing_(std::move(before_failing)) {
    // Armed only after the callback has been moved in, so counting starts with the caller's next
    // allocation: 0 spared fails the first, 2 the third.
    failing_nth = this;
}
FailingNthAllocation::~FailingNthAllocation() {
    // The pointer is already null if the failure was spent, and may belong to a newer watch, which
    // must stay armed.
    if (failing_nth == this) failing_nth = nullptr;
}
bool FailingNthAllocation::failed() const { return failed_; }

WatchedAlignedAllocations::WatchedAlignedAllocations() { aligned_allocations_watched = true; }
WatchedAlignedAllocations::~WatchedAlignedAllocations() { aligned_allocations_watched = false; }

HeldAllocation::HeldAllocation(std::size_t bytes) {
    std::lock_guard lock(held_mutex);
    held_released = false;
    held_bytes = bytes;
}

HeldAllocation::~HeldAllocation() {
    release();
    std::unique_lock lock(held_mutex);
    // Waits until the released threads have left; a later HeldAllocation resets the released flag,
    // and a thread that had not yet seen it would go on waiting.
    held_changed().wait(lock, [] { return held_threads.load() == 0; });
    held_bytes = 0;
}

std::size_t HeldAllocation::held() const { return held_threads.load(); }

bool HeldAllocation::wait_until_held(std::size_t threads, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(held_mutex);
    // On a timeout this returns the condition's final value, so threads that arrive at the last
    // moment still count.
    return held_changed().wait_for(lock, timeout, [&] { return held_threads.load() >= threads; });
}

void HeldAllocation::release() {
    std::lock_guard lock(held_mutex);
    held_released = true;
    held_changed().notify_all();
}

}  // namespace penmar::testing

// The replacements every test program links (from the support library): plain malloc and free, with
// the watch above in front.
void* operator new(std::size_t bytes) { return penmar::testing::allocate(bytes); }
void* operator new[](std::size_t bytes) { return penmar::testing::allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would terminate the program, so a watched failure
    // becomes the null that nothrow callers expect.
    try {
        return penmar::testing::allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
// asio allocates its operations (a posted task, a coroutine's frame) with aligned_alloc, not with
// operator new: while a WatchedAlignedAllocations lives it is watched too. Such a block is freed with
// free, unseen, so it does not count towards a thread's heap.
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept {
    if (penmar::testing::aligned_allocations_watched.load()) {
        try {
            penmar::testing::watch_request(bytes);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void* block = nullptr;
    // Uses posix_memalign because calling aligned_alloc would re-enter this replacement.
    return ::posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}
void operator delete(void* block) noexcept { penmar::testing::release_block(block); }
void operator delete[](void* block) noexcept { penmar::testing::release_block(block); }
// The size passed in is ignored: the usable size is subtracted, matching what was added at
// allocation.
void operator delete(void* block, std::size_t) noexcept { penmar::testing::release_block(block); }
void operator delete[](void* block, std::size_t) noexcept { penmar::testing::release_block(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { penmar::testing::release_block(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { penmar::testing::release_block(block); }
