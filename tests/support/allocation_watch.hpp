// The test programs' own operator new, which lets a test see and steer the allocations of the code
// it runs: how much one thread holds at most while it works, an allocation of one exact size that
// fails, or that waits until the test lets it go. A size no other allocation has (the length of a
// string the test chose, plus one for its terminator) marks a known point in the code under test,
// such as the parse of that string, without any hook in the program itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace penmar::testing {

// Measures the heap the current thread takes from its construction on: blocks it allocates less
// blocks it frees, at their usable sizes. Only one per thread at a time.
void note_allocated(std::size_t bytes);
void note_freed(std::size_t bytes);

class ThreadHeapPeak {
public:
    ThreadHeapPeak();
    ~ThreadHeapPeak();
    ThreadHeapPeak(const ThreadHeapPeak&) = delete;
    ThreadHeapPeak& operator=(const ThreadHeapPeak&) = delete;

    // The most the thread held at once since construction, over what it held then.
    std::size_t peak_bytes() const;

private:
    long long held_ = 0;
    long long peak_ = 0;
    friend void note_allocated(std::size_t);
    friend void note_freed(std::size_t);
};

// While it lives, allocations of exactly `bytes` on any thread throw std::bad_alloc, after the first
// `spared` of them. One at a time in the process.
class FailingAllocation {
public:
    explicit FailingAllocation(std::size_t bytes, std::size_t spared = 0);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    std::size_t failed() const;  // how many it made fail so far
};

// While it lives, one allocation of any size on the thread that made it throws std::bad_alloc: the
// one after the first `spared` it makes from its construction on. A test walks a path's allocations
// one by one by raising `spared` until none fails.
// `before_failing`, when given, runs on that thread just before the allocation fails, with the
// failure already spent: what the code under test does meanwhile on other paths (another call made
// while it is about to fail) is made to happen there.
class FailingNthAllocation {
public:
    explicit FailingNthAllocation(std::size_t spared, std::function<void()> before_failing = nullptr);
    ~FailingNthAllocation();
    FailingNthAllocation(const FailingNthAllocation&) = delete;
    FailingNthAllocation& operator=(const FailingNthAllocation&) = delete;

    bool failed() const;  // whether it made its allocation fail

private:
    std::size_t spared_;
    std::function<void()> before_failing_;
    bool failed_ = false;
    friend void fail_if_nth();
};

// While it lives, the allocations asio makes with aligned_alloc (the operation of a posted task) are
// watched as operator new's are: a FailingNthAllocation counts them and can make one fail.
class WatchedAlignedAllocations {
public:
    WatchedAlignedAllocations();
    ~WatchedAlignedAllocations();
    WatchedAlignedAllocations(const WatchedAlignedAllocations&) = delete;
    WatchedAlignedAllocations& operator=(const WatchedAlignedAllocations&) = delete;
};

// While it lives and until `release`, allocations of exactly `bytes` on any thread wait. One at a
// time in the process; it releases what waits when it goes.
class HeldAllocation {
public:
    explicit HeldAllocation(std::size_t bytes);
    ~HeldAllocation();
    HeldAllocation(const HeldAllocation&) = delete;
    HeldAllocation& operator=(const HeldAllocation&) = delete;

    // How many threads wait in such an allocation now.
    std::size_t held() const;
    // Waits until `threads` threads wait in it; false when that did not happen within `timeout`.
    bool wait_until_held(std::size_t threads, std::chrono::milliseconds timeout) const;
    void release();
};

}  // namespace penmar::testing
