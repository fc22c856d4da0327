#include "commands/export/programs.hpp"
#include "commands/export/zip_contents.hpp"
#include "commands/export/zip_writer.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <random>

namespace penmar {
namespace {

using namespace penmar::testing;

// Entries deflated in pieces must come back whole: empty, on a piece boundary, across many pieces
// (with text that repeats across them, so the shared dictionary matters) and next to stored ones.
TEST(ZipWriter, EntriesRoundTrip) {
    std::mt19937 random(7);
    std::string book;
    const char* words[] = {"lantern ", "harbour ", "\xC3\xBC" "ber ", "night\n", "<p>", "</p>\n"};
    while (book.size() < 1'000'000) book += words[random() % std::size(words)];
    const std::string boundary(128 * 1024, 'b');
    std::string noise(300'000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());

    const std::vector<ZipEntry> entries = {
        {"mimetype", "application/epub+zip", ZipCompression::Stored},
        {"empty", "", ZipCompression::Deflated},
        {"boundary", boundary, ZipCompression::Deflated},
        {"book.xhtml", book, ZipCompression::Deflated},
        {"noise.bin", noise, ZipCompression::Deflated},
        {"stored-empty", "", ZipCompression::Stored},
    };
    const auto bytes = build_zip(entries);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto read = inspect_zip(*bytes);
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(read[i].name, entries[i].name);
        EXPECT_EQ(read[i].method, entries[i].compression == ZipCompression::Stored ? 0 : 8) << read[i].name;
        EXPECT_EQ(read[i].content, entries[i].data) << read[i].name;
    }
    // Deflated in pieces, the book is hardly bigger than deflated in one pass.
    uLongf single_pass = compressBound(static_cast<uLong>(book.size()));
    std::string buffer(single_pass, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(buffer.data()), &single_pass, reinterpret_cast<const Bytef*>(book.data()),
                        static_cast<uLong>(book.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    EXPECT_LT(read[3].compressed_size, single_pass * 102 / 100);

    // An independent reader checks every entry's checksum.
    TempHome home;
    const auto path = home.path() / "test.zip";
    std::ofstream(path, std::ios::binary) << *bytes;
    const auto test = run_program({"unzip", "-t", path.string()});
    EXPECT_EQ(test.exit_status, 0) << test.output;
    EXPECT_THAT(test.output, ::testing::HasSubstr("No errors detected"));
}

}  // namespace
}  // namespace penmar
