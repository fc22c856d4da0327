// The hash the reader indexes keys by cannot be aimed from outside: keys built to share one value of
// the standard library's hash spread under it, and it changes from one process to the next, so
// keys found to collide in one run say nothing of the next.
#include "lib/keyed_hash.hpp"
#include "support/colliding_keys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using penmar::keyed_hash;

TEST(KeyedHash, KeysThatShareOneStandardHashSpread) {
    const auto keys = penmar::testing::keys_colliding_under_std_hash(1000);
    std::set<std::size_t> hashes;
    for (const auto& key : keys) hashes.insert(keyed_hash(key));
    EXPECT_EQ(hashes.size(), keys.size());
    EXPECT_EQ(keyed_hash(keys.front()), keyed_hash(std::string(keys.front()))) << "one text, one hash within a process";
}

TEST(KeyedHash, AnotherProcessHashesDifferently) {
    // The child is a new start of this program (not a copy of this process), with a key of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string here = "hash " + std::to_string(keyed_hash("Chapter One")) + ";";
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "hash %zu;\n", keyed_hash("Chapter One"));
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::AllOf(::testing::ContainsRegex("hash [0-9]+;"), ::testing::Not(::testing::HasSubstr(here))));
}

}  // namespace
