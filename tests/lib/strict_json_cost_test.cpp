// What reading a document costs in memory, whatever its shape: a small multiple of its text and of
// its count of values, never as much as a path per value (a long key over deep lists made the
// reader hold every level's copy of that key at once), and running out of memory is the document's
// error rather than the end of the program.
#include "lib/strict_json.hpp"
#include "support/allocation_watch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using penmar::parse_json;
using penmar::testing::FailingAllocation;
using penmar::testing::ThreadHeapPeak;

constexpr std::size_t mib = std::size_t{1} << 20;

std::string nested_lists(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `count` copies of `item`, separated by commas.
std::string repeated(const std::string& item, std::size_t count) {
    std::string out;
    out.reserve(count * (item.size() + 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += item;
    }
    return out;
}

// Objects nested `levels` deep, each with one key of `key_bytes` bytes.
std::string nested_long_keys(std::size_t levels, std::size_t key_bytes) {
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += "{\"" + std::string(key_bytes, 'k') + "\":";
    out += "0";
    out += std::string(levels, '}');
    return out;
}

struct ShapeCase {
    const char* name;
    std::string text;
    std::size_t values;
    bool positions;
};

TEST(StrictJsonCost, MemoryIsASmallMultipleOfTheTextWhateverTheShape) {
    const std::string slashes(mib, '/');
    const std::string deep = "{\"" + slashes + "\":" + nested_lists(120) + "}";
    const std::string wide_under_long_key = "{\"" + std::string(4 << 10, '/') + "\":[" + repeated("0", 20'000) + "]}";
    const std::string wide_object = "{" + repeated("\"k\":0", 1) + "," + [] {
        std::string members;
        for (std::size_t i = 0; i < 50'000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":[]";
        return members;
    }() + "}";
    for (const ShapeCase& c : {ShapeCase{"a key of slashes over 120 lists", deep, 121, false},
                               ShapeCase{"the same, with positions", deep, 121, true},
                               ShapeCase{"long keys in 120 nested objects", nested_long_keys(120, 8 << 10), 121, true},
                               ShapeCase{"a long list under a long key, with positions", wide_under_long_key, 20'002, true},
                               ShapeCase{"a wide object", wide_object, 50'002, false},
                               ShapeCase{"a wide object, with positions", wide_object, 50'002, true}}) {
        SCOPED_TRACE(c.name);
        std::size_t peak = 0;
        {
            ThreadHeapPeak heap;
            const auto parsed = parse_json(c.text, {.track_positions = c.positions});
            ASSERT_TRUE(parsed) << parsed.error().text();
            peak = heap.peak_bytes();
        }
        // Every value is a node of the document model, and with positions an entry of its own; a
        // few hundred bytes each covers both, with their containers' slack.
        const std::size_t allowed = 2 * c.text.size() + 400 * c.values + 64 * 1024;
        EXPECT_LE(peak, allowed) << "text of " << c.text.size() << " bytes";
    }
}

// The allocation that fails is that of one string of the document, whose length no other block has:
// first the value's own text, then a key.
TEST(StrictJsonCost, RunningOutOfMemoryIsTheDocumentsErrorWithWhereTheReaderWas) {
    const std::string value(300'007, 'v');
    const std::string key(300'011, 'k');
    const std::string text = "{\"a\":[\"" + value + "\"],\n\"" + key + "\":1}";
    struct Case {
        const char* name;
        std::size_t bytes;
        std::string error;
    };
    for (const Case& c : {Case{"a value", value.size() + 1, "out of memory at line 1 column 8"},
                          Case{"a key", key.size() + 1, "out of memory at line 2 column 2"}}) {
        SCOPED_TRACE(c.name);
        FailingAllocation failing(c.bytes);
        const auto parsed = parse_json(text);
        EXPECT_EQ(failing.failed(), 1u);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text(), c.error);
    }
    EXPECT_TRUE(parse_json(text)) << "with memory to spare the same text reads";
}

}  // namespace
