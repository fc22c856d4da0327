// What the host held for a burst of calls and for one long request line goes back to the system
// once they are answered: its resident memory (VmRSS) comes back to within a few MiB of where it
// was, where without the give-back it stayed tens of MiB higher (about 1.2 KiB for each call with a
// new project id, and some 35 bytes for each value of a long line).
#include "host_process.hpp"
#include "support/sanitized_build.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace penmar::testing {
namespace {

// What the host may still hold, in KiB, over what it held before.
constexpr std::size_t kept_margin_kib = 16 * 1024;

// Sends `count` load_chapter calls with a new project id each, all at once, and waits for every answer.
void burst_of_calls(HostProcess& host, std::size_t count, std::string_view tag) {
    const std::size_t answered = host.answers().size();
    std::vector<std::int64_t> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(host.send("load_chapter", {{"projectId", std::string(tag) + std::to_string(i)}, {"chapterId", "c"}}));
    host.wait_for_answers(answered + count, 120s);
    for (const auto id : ids) ASSERT_TRUE(host.answers().contains(id)) << "no answer to request " << id;
}

// The host's resident memory once it has come down to `before` and the margin, or where it stands
// after a while: an answer goes out a moment before its call has let go of what it held.
std::size_t resident_after(const HostProcess& host, std::size_t before) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::size_t resident = host.resident_memory_kib();
    while (resident > before + kept_margin_kib && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        resident = host.resident_memory_kib();
    }
    return resident;
}

class MemoryGivenBack : public ::testing::Test {
protected:
    void SetUp() override {
        if (sanitized_build) GTEST_SKIP() << "a sanitized host's memory says nothing of the program's own";
        // A first burst makes the workers and their heaps; what they keep from then on is the baseline.
        burst_of_calls(host_, 2'000, "warm-");
        std::this_thread::sleep_for(1s);
    }

    ScratchHome home_;
    HostProcess host_{home_.path()};
};

TEST_F(MemoryGivenBack, AfterABurstOfCallsWithNewProjectIds) {
    const std::size_t before = host_.resident_memory_kib();
    burst_of_calls(host_, 60'000, "lane-");
    const std::size_t after = resident_after(host_, before);
    RecordProperty("kept KiB", std::to_string(after - std::min(after, before)));
    EXPECT_LE(after, before + kept_margin_kib) << "resident before the burst: " << before << " KiB, peak "
                                               << host_.peak_memory_kib() << " KiB";
    EXPECT_EQ(host_.finish(), 0);
}

TEST_F(MemoryGivenBack, AfterALongRequestLine) {
    const std::size_t before = host_.resident_memory_kib();
    // [{},{},...]: three bytes a value, each a block of its own once parsed.
    constexpr std::size_t values = 3'000'000;
    std::string line = R"({"id":0,"cmd":"list_projects","args":{"pad":[{})";
    line.reserve(line.size() + values * 3 + 8);
    for (std::size_t i = 1; i < values; ++i) line += ",{}";
    line += "]}}";
    const std::size_t answered = host_.answers().size();
    host_.send_line(line);
    line = std::string();
    host_.wait_for_answers(answered + 1, 120s);
    ASSERT_TRUE(host_.answers().contains(0));
    EXPECT_TRUE(host_.answers().at(0).ok) << host_.answers().at(0).error;
    const std::size_t after = resident_after(host_, before);
    RecordProperty("kept KiB", std::to_string(after - std::min(after, before)));
    EXPECT_LE(after, before + kept_margin_kib) << "resident before the line: " << before << " KiB, peak "
                                               << host_.peak_memory_kib() << " KiB";
    EXPECT_EQ(host_.finish(), 0);
}

}  // namespace
}  // namespace penmar::testing
