// The JSON reader's speed on wide objects and its memory on deep ones: parses objects of 10,000,
// 40,000 and 199,000 keys (the widest a database answer may be), objects whose every key is given
// twice, objects of keys built to share one value of the standard library's string hash, and a
// long key over deep lists, and
// prints keys a second, milliseconds per parse and the peak of the process's resident memory. Times
// are the thread's processor time, so that other work on a shared machine does not count.
// Run: build/bench/json_reader_bench
#include "lib/strict_json.hpp"
#include "support/colliding_keys.hpp"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An object of `keys`, each given `times` times in a row.
std::string object_of(const std::vector<std::string>& keys, int times = 1) {
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (int time = 0; time < times; ++time) text += (text.size() > 1 ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    return text + "}";
}

std::vector<std::string> ordinary_keys(std::size_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back("key-" + std::to_string(i));
    return keys;
}

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Median processor time of `runs` parses, in seconds.
double median_seconds(const std::string& text, int runs, penmar::ParseOptions options = {}) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = thread_seconds();
        const auto parsed = penmar::parse_json(text, options);
        times.push_back(thread_seconds() - start);
        if (!parsed) std::fprintf(stderr, "did not parse: %s\n", parsed.error().text().c_str());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// VmHWM of this process, in MiB.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main() {
    std::printf("%-44s %12s %14s\n", "document", "ms / parse", "keys / s");
    for (const std::size_t keys : {10'000u, 40'000u, 199'000u}) {
        const std::string text = object_of(ordinary_keys(keys));
        const double seconds = median_seconds(text, 7);
        const std::string name = "object of " + std::to_string(keys) + " keys (" + std::to_string(text.size() / 1024) + " KiB)";
        std::printf("%-44s %12.1f %14.0f\n", name.c_str(), seconds * 1000, keys / seconds);
    }
    for (const std::size_t keys : {40'000u, 199'000u}) {
        const std::string text = object_of(ordinary_keys(keys), 2);
        const double seconds = median_seconds(text, 3);
        const std::string name = std::to_string(keys) + " keys, each given twice (" + std::to_string(text.size() / 1024) + " KiB)";
        std::printf("%-44s %12.1f %14.0f\n", name.c_str(), seconds * 1000, 2 * keys / seconds);
    }
    for (const std::size_t keys : {10'000u, 40'000u, 199'000u}) {
        const std::string text = object_of(penmar::testing::keys_colliding_under_std_hash(keys));
        const double seconds = median_seconds(text, 3);
        const std::string name = std::to_string(keys) + " keys of one standard hash (" + std::to_string(text.size() / 1024) + " KiB)";
        std::printf("%-44s %12.1f %14.0f\n", name.c_str(), seconds * 1000, keys / seconds);
    }
    const double before = peak_resident_mib();
    const std::string deep = "{\"" + std::string(std::size_t{4} << 20, '/') + "\":" + std::string(120, '[') + std::string(120, ']') + "}";
    const double seconds = median_seconds(deep, 3, {.track_positions = true});
    std::printf("%-44s %12.1f %14s\n", "4 MiB key of slashes over 120 lists", seconds * 1000, "-");
    std::printf("peak resident memory: %.0f MiB before the deep document (its text included), %.0f MiB after\n", before,
                peak_resident_mib());
    return 0;
}
