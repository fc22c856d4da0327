// The host's requests are read line by line; a long line's buffer does not stay behind it.
#include "lib/memory_release.hpp"
#include "lib/request_lines.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct SeenLine {
    // A copy of the line, made while the handler runs. A copy has a capacity of its own, so the
    // reader's buffer size is noted separately.
    std::string text;
    std::size_t capacity;
};

std::vector<SeenLine> lines_of(const std::string& input) {
    std::istringstream in(input);
    std::vector<SeenLine> seen;
    penmar::read_request_lines(
        in, [&seen](const std::string& line) { seen.push_back({line, line.capacity()}); }, [] { FAIL() << "a line went unread"; });
    return seen;
}

TEST(RequestLines, EachLineIsHandedOnWithoutItsEndAndEmptyOnesAreSkipped) {
    // The third line holds only a carriage return, which counts as empty once its end is taken
    // off. The last line has no newline and must still be handed on.
    const auto seen = lines_of("{\"id\":1}\r\n\n\r\n{\"id\":2}\n{\"id\":3}");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, "{\"id\":1}");
    EXPECT_EQ(seen[1].text, "{\"id\":2}");
    EXPECT_EQ(seen[2].text, "{\"id\":3}");
}

TEST(RequestLines, TheLineAfterALongOneIsReadIntoASmallBuffer) {
    const std::string long_line(4 * penmar::own_mapping_bytes, 'a');
    const auto seen = lines_of("{}\n" + long_line + "\n{\"id\":2}\n");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text.size(), long_line.size());
    EXPECT_EQ(seen[2].text, "{\"id\":2}");
    // Four times the threshold puts the long line well above it, so a reused buffer would show
    // here as a capacity of at least that size.
    EXPECT_LT(seen[2].capacity, penmar::own_mapping_bytes) << "the long line's buffer was kept";
}

}  // namespace
