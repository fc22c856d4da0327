// A parsed document, and a command's answer, are taken apart without allocating: freeing a value of
// ten million "{}" the usual way first asks for a stack as large as the list, and a destructor that
// gets none ends the process.
#include "lib/json_teardown.hpp"
#include "lib/strict_json.hpp"
#include "support/allocation_watch.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace {

using penmar::JsonDocument;
using penmar::ordered_json;
using penmar::testing::FailingNthAllocation;
using penmar::testing::ThreadHeapPeak;

// `count` copies of `item` in a list.
std::string list_of(const std::string& item, std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i > 0 ? "," : "") + item;
    return out + "]";
}

// Lists nested `levels` deep, each also holding `beside` empty records next to the deeper list.
ordered_json deep_and_wide(std::size_t levels, std::size_t beside) {
    ordered_json value = ordered_json::array();
    for (std::size_t level = 0; level < levels; ++level) {
        ordered_json outer = ordered_json::array();
        for (std::size_t i = 0; i < beside; ++i) outer.push_back(ordered_json::object());
        outer.push_back(std::move(value));
        for (std::size_t i = 0; i < beside; ++i) outer.push_back({{"k", ordered_json::array({1, "two"})}});
        value = std::move(outer);
    }
    return value;
}

struct Shape {
    const char* name;
    ordered_json value;
};

TEST(JsonTeardown, TakingADocumentApartAllocatesNothingWhateverItsShape) {
    const std::size_t wide = 100'000;
    std::string record = "{";
    for (std::size_t i = 0; i < wide; ++i) record += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":[]";
    record += "}";
    Shape shapes[] = {
        {"a wide list of empty records", penmar::parse_json(list_of("{}", wide))->value},
        {"a wide record of empty lists", penmar::parse_json(record)->value},
        {"a wide list inside a list", penmar::parse_json("[" + list_of("[{}]", wide) + "]")->value},
        // Deeper than the levels the teardown keeps track of, with members beside every level.
        {"nested far deeper than it keeps track of", deep_and_wide(300, 3)},
        {"a scalar", ordered_json("text")},
    };
    for (Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::optional<JsonDocument> document(std::in_place);
        document->value = std::move(shape.value);
        ThreadHeapPeak peak;
        {
            // Even one allocation would end the process in a destructor; none is made.
            FailingNthAllocation failing(0);
            document.reset();
            EXPECT_FALSE(failing.failed());
        }
        EXPECT_EQ(peak.peak_bytes(), 0u);
    }
}

TEST(JsonTeardown, LeavesAnEmptyValueOfTheSameKind) {
    ordered_json list = deep_and_wide(100, 2);
    penmar::tear_down_json(list);
    EXPECT_EQ(list, ordered_json::array());
    ordered_json record = {{"a", {{"b", {1, 2, 3}}}}, {"c", "d"}};
    penmar::tear_down_json(record);
    EXPECT_EQ(record, ordered_json::object());
}

}  // namespace
