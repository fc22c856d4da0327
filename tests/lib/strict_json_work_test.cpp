// What reading an object costs in work, counted in the reader's steps over keys rather than timed:
// about one step for each key given again and next to none for a new key, whatever the keys are,
// keys built to share one value of the standard library's hash and keys that all come twice
// included. Looking every key up among all before it, or noting each repeat by searching those
// noted before, costs as many steps as the square of the keys.
#include "lib/strict_json.hpp"
#include "support/colliding_keys.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using penmar::json_key_steps_on_this_thread;
using penmar::parse_json;
using penmar::testing::keys_colliding_under_std_hash;

constexpr std::size_t key_count = 10'000;

std::vector<std::string> ordinary_keys(std::size_t count) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back("key-" + std::to_string(i));
    return keys;
}

// An object of `keys`, each given `times` times in a row.
std::string object_of(const std::vector<std::string>& keys, int times) {
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (int time = 0; time < times; ++time) text += (text.size() > 1 ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    return text + "}";
}

TEST(StrictJsonWork, KeyStepsGrowWithTheKeysWhateverTheyAre) {
    const auto colliding = keys_colliding_under_std_hash(key_count);
    const std::hash<std::string> standard_hash;
    for (const auto& key : colliding) ASSERT_EQ(standard_hash(key), standard_hash(colliding.front())) << "the keys do not collide";
    const auto ordinary = ordinary_keys(key_count);

    struct Case {
        const char* name;
        const std::vector<std::string>& keys;
        int times;
    };
    for (const Case& c : {Case{"ordinary keys", ordinary, 1}, Case{"ordinary keys, each given twice", ordinary, 2},
                          Case{"keys that share one standard hash", colliding, 1},
                          Case{"keys that share one standard hash, each given twice", colliding, 2}}) {
        SCOPED_TRACE(c.name);
        const std::string text = object_of(c.keys, c.times);
        const std::size_t before = json_key_steps_on_this_thread();
        const auto parsed = parse_json(text);
        const std::size_t steps = json_key_steps_on_this_thread() - before;
        ASSERT_TRUE(parsed) << parsed.error().text();
        ASSERT_EQ(parsed->value.size(), key_count);
        EXPECT_EQ(parsed->value[c.keys.back()], key_count - 1);
        EXPECT_EQ(parsed->repeated_key(parsed->value[c.keys.back()]).has_value(), c.times == 2);
        // A key given again: the comparison that finds its member and the note of the repeat. The
        // few keys before the index starts are searched in order.
        EXPECT_LE(steps, 2 * key_count * static_cast<std::size_t>(c.times - 1) + 100);
    }
}

}  // namespace
