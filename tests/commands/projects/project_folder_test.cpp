/*
 * Pins down the exact bytes of project records and their layout on disk. The MetaJsonForms tests
 * work in memory: records are written in a pretty and a compact form, and texts are read back by
 * parse_meta, whose error texts are compared to the letter. The ProjectFolderTest tests add a home
 * folder and separate the calls that create folders from those that just join paths. Both halves
 * meet in write_meta and read_meta, which must store the pretty form and give back an equal
 * record.
 */
#include "commands/projects/project_folder.hpp"

#include "lib/files.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace penmar {
namespace {

namespace fs = std::filesystem;

// Gives the empty string for a success, so comparing with an expected message also fails when the
// call unexpectedly succeeds. Calling error() on a result that holds a value would be undefined
// behaviour.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
    return result ? std::string() : result.error();
}

// The title and word count follow from the order: chapter("c2", 1) is titled "Chapter 2" and has
// 10 words. Without a third argument there is no summary, which is different from an empty one.
ChapterMeta chapter(std::string id, std::uint32_t order, std::optional<std::string> summary = std::nullopt) {
    return {std::move(id), "Chapter " + std::to_string(order + 1), order, 10 * order, "100", "200", std::move(summary)};
}

TEST(MetaJsonForms, PrettyAndCompactBytes) {
    // The title mixes a quote, a backslash and non-ASCII letters, and just the first chapter has a
    // summary, so one record covers escaping as well as a chapter with and without the optional
    // key.
    const ProjectMeta meta{"p1", "Le \"Roman\" \\ été", "Fantasy", "1700000000", "1700000001",
                           {chapter("c1", 0, "Mara leaves.\nTab\there"), chapter("c2", 1)}};
    const std::string pretty =
        "{\n"
        "  \"id\": \"p1\",\n"
        "  \"title\": \"Le \\\"Roman\\\" \\\\ été\",\n"
        "  \"genre\": \"Fantasy\",\n"
        "  \"created_at\": \"1700000000\",\n"
        "  \"updated_at\": \"1700000001\",\n"
        "  \"chapters\": [\n"
        "    {\n"
        "      \"id\": \"c1\",\n"
        "      \"title\": \"Chapter 1\",\n"
        "      \"order\": 0,\n"
        "      \"word_count\": 0,\n"
        "      \"created_at\": \"100\",\n"
        "      \"updated_at\": \"200\",\n"
        "      \"summary\": \"Mara leaves.\\nTab\\there\"\n"
        "    },\n"
        "    {\n"
        "      \"id\": \"c2\",\n"
        "      \"title\": \"Chapter 2\",\n"
        "      \"order\": 1,\n"
        "      \"word_count\": 10,\n"
        "      \"created_at\": \"100\",\n"
        "      \"updated_at\": \"200\"\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(pretty_json_text(project_meta_json(meta)), pretty);
    // Inside the raw literals a backslash is an ordinary character, so \n here stands for the two
    // characters of the JSON escape, not for a line break.
    EXPECT_EQ(compact_json_text(project_meta_json(meta)),
              R"({"id":"p1","title":"Le \"Roman\" \\ été","genre":"Fantasy","created_at":"1700000000",)"
              R"("updated_at":"1700000001","chapters":[{"id":"c1","title":"Chapter 1","order":0,"word_count":0,)"
              R"("created_at":"100","updated_at":"200","summary":"Mara leaves.\nTab\there"},{"id":"c2",)"
              R"("title":"Chapter 2","order":1,"word_count":10,"created_at":"100","updated_at":"200"}]})");
    // The text the file holds reads back as the same record.
    EXPECT_EQ(parse_meta(pretty), meta);
}

// With no chapters the pretty form writes [] directly after the key instead of opening a block
// over two lines.
TEST(MetaJsonForms, EmptyChapterListStaysOnTheKeyLine) {
    const ProjectMeta meta{"p", "", "", "0", "0", {}};
    EXPECT_EQ(pretty_json_text(project_meta_json(meta)),
              "{\n  \"id\": \"p\",\n  \"title\": \"\",\n  \"genre\": \"\",\n  \"created_at\": \"0\",\n"
              "  \"updated_at\": \"0\",\n  \"chapters\": []\n}");
    EXPECT_EQ(compact_json_text(project_meta_json(meta)),
              R"({"id":"p","title":"","genre":"","created_at":"0","updated_at":"0","chapters":[]})");
}

TEST(MetaJsonForms, OnlyQuoteBackslashAndControlCharactersAreEscaped) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The NUL case needs its explicit length of 1, because a string built from a plain "\0"
    // literal would stop at the NUL and be empty.
    const Case cases[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x0b", R"("\u000b")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {"é ñ ß", "\"é ñ ß\""},
        {"日本語 \u2028 \U0001F600", "\"日本語 \u2028 \U0001F600\""},
        {"<script>&'", "\"<script>&'\""},
    };
    // A lone string has no members to indent, so both forms must give the same bytes.
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(compact_json_text(ordered_json(text)), written) << text;
        EXPECT_EQ(pretty_json_text(ordered_json(text)), written) << text;
    }
}

// An absent summary and a null one both read as nullopt and are written back without the key. An
// empty or blank summary is a value of its own and survives unchanged, so the reader must neither
// trim it nor fold it into nullopt.
TEST(MetaJsonForms, SummaryAbsentNullAndEmpty) {
    const std::string base = R"({"id":"p","title":"t","genre":"g","created_at":"1","updated_at":"2","chapters":[)";
    const std::string fields = R"("id":"c","title":"T","order":0,"word_count":0,"created_at":"1","updated_at":"2")";
    struct Case {
        std::string chapter;
        std::optional<std::string> summary;
        std::string written;  // the chapter as the compact form writes it back
    };
    const Case cases[] = {
        {"{" + fields + "}", std::nullopt, "{" + fields + "}"},
        {"{" + fields + R"(,"summary":null})", std::nullopt, "{" + fields + "}"},
        {"{" + fields + R"(,"summary":""})", std::string(), "{" + fields + R"(,"summary":""})"},
        {"{" + fields + R"(,"summary":"  "})", std::string("  "), "{" + fields + R"(,"summary":"  "})"},
    };
    for (const auto& [chapter_text, summary, written] : cases) {
        const auto meta = parse_meta(base + chapter_text + "]}");
        ASSERT_TRUE(meta) << meta.error();
        EXPECT_EQ(meta->chapters.at(0).summary, summary) << chapter_text;
        EXPECT_EQ(compact_json_text(chapter_meta_json(meta->chapters.at(0))), written);
    }
}

// Unknown keys are accepted in the project and in a chapter, whatever their value holds, but the
// record has no place for them. Reading a file and writing it back therefore loses them.
TEST(MetaJsonForms, UnknownKeysAreReadAndDropped) {
    const auto meta = parse_meta(
        R"({"id":"p","extra":{"deep":[1,2]},"title":"t","genre":"g","created_at":"1","updated_at":"2",)"
        R"("chapters":[{"id":"c","title":"T","order":0,"word_count":0,"created_at":"1","updated_at":"2","colour":"red"}]})");
    ASSERT_TRUE(meta) << meta.error();
    const std::string written = compact_json_text(project_meta_json(*meta));
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_EQ(written.find("colour"), std::string::npos);
}

// A record may also be given as a list of its values in field order. The first chapter stops after
// six values and gets no summary; the second gives "s" as its seventh.
TEST(MetaJsonForms, ArrayFormsOfTheRecords) {
    const auto six = parse_meta(R"(["p","t","g","1","2",[["c","T",3,7,"1","2"],["d","U",4,0,"1","2","s"]]])");
    ASSERT_TRUE(six) << six.error();
    EXPECT_EQ(six->chapters.at(0), (ChapterMeta{"c", "T", 3, 7, "1", "2", std::nullopt}));
    EXPECT_EQ(six->chapters.at(1).summary, "s");
}

// The reader's refusals, with the texts and positions the writer is shown.
TEST(MetaJsonForms, ReaderErrorTable) {
    const std::string head = R"({"id":"p","title":"t","genre":"g","created_at":"1","updated_at":"2","chapters":[)";
    // The count is spliced in as raw JSON text, so tokens that are no valid u32, such as null or
    // 1e3, reach the reader exactly as typed.
    auto with_word_count = [&](const std::string& count) {
        return head + R"({"id":"c","title":"T","order":0,"word_count":)" + count +
               R"(,"created_at":"1","updated_at":"2"}]})";
    };
    // Column of the character after the word count value in `with_word_count`.
    const std::size_t count_column = (head + R"({"id":"c","title":"T","order":0,"word_count":)").size();
    auto at = [](std::size_t line, std::size_t column) {
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // The positions show where the reader stops. A missing field is reported at the closing brace
    // (column 70 in the genre case), a duplicate at the end of the second key: {"id":"p","id" is
    // 14 characters long. In {"id":"p"} x the x at column 12 is reported although fields are
    // missing too. Empty input has column 0, since no character was read.
    const Case cases[] = {
        {with_word_count("-1"), "invalid value: integer `-1`, expected u32" + at(1, count_column + 2)},
        {with_word_count("4294967296"), "invalid value: integer `4294967296`, expected u32" + at(1, count_column + 10)},
        {with_word_count("12.5"), "invalid type: floating point `12.5`, expected u32" + at(1, count_column + 4)},
        {with_word_count("1e3"), "invalid type: floating point `1000.0`, expected u32" + at(1, count_column + 3)},
        {with_word_count("null"), "invalid type: null, expected u32" + at(1, count_column + 4)},
        {R"({"id":"p","title":"t","created_at":"1","updated_at":"2","chapters":[]})",
         "missing field `genre`" + at(1, 70)},
        {"{\n  \"id\": \"p\",\n  \"title\": null\n}", "invalid type: null, expected a string" + at(3, 15)},
        {R"({"id":"p","id":"q","title":"t","genre":"g","created_at":"1","updated_at":"2","chapters":[]})",
         "duplicate field `id`" + at(1, 14)},
        {"\xEF\xBB\xBF{}", "expected value" + at(1, 1)},
        {"", "EOF while parsing a value" + at(1, 0)},
        {R"({"id":"p"} x)", "trailing characters" + at(1, 12)},
        {R"({"id":"p","title":"t","genre":"g","created_at":"1","updated_at":"2","chapters":{}})",
         "invalid type: map, expected a sequence" + at(1, 81)},
        {"[]", "invalid length 0, expected struct ProjectMeta with 6 elements" + at(1, 2)},
        {R"(["p","t","g","1","2",[],7])", "invalid length 7, expected fewer elements in array" + at(1, 26)},
        {R"(["p","t","g","1","2",[["c","T",0,0,"1"]]])",
         "invalid length 5, expected struct ChapterMeta with 7 elements" + at(1, 39)},
        {"\"text\"", "invalid type: string \"text\", expected struct ProjectMeta" + at(1, 6)},
    };
    for (const auto& [text, error] : cases) {
        const auto meta = parse_meta(text);
        // Must be an ASSERT: error() may not be called on a result that holds a value.
        ASSERT_FALSE(meta) << text;
        EXPECT_EQ(meta.error(), error) << text;
    }
}

TEST(MetaJsonForms, TimeStamps) {
    using namespace std::chrono;
    // Times before the epoch are held at 0 instead of going negative, and fractions of a second
    // are cut off, not rounded: 1700000000999 ms gives 1700000000.
    const struct {
        system_clock::time_point time;
        std::string text;
    } cases[] = {
        {system_clock::time_point{}, "0"},
        {system_clock::time_point{} - seconds(5), "0"},
        {system_clock::time_point{} + milliseconds(999), "0"},
        {system_clock::time_point{} + milliseconds(1700000000999), "1700000000"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(unix_seconds_text(time), text);
    // The clock can't be pinned to a value here, so the test asks for at least ten digits and no
    // leading zero.
    EXPECT_TRUE(std::regex_match(now_unix_seconds(), std::regex("[1-9][0-9]{9,}")));
}

TEST(MetaJsonForms, NewIdsAreRandomVersionFourUuids) {
    // The fixed 4 is the version digit of a UUID, and [89ab] covers the four hex digits whose top
    // two bits are 10, the variant. Upper-case hex does not match.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = new_id();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// Google Test builds a new fixture object for each test, so one test's folders are not reached
// through another's home member.
class ProjectFolderTest : public ::testing::Test {
protected:
    testing::TempHome home;
    fs::path projects() const { return home.data_folder() / "penmar" / "projects"; }
};

// Both calls create what they return, parents included. The first assertion matters: with the
// folder already there, the later checks would prove nothing.
TEST_F(ProjectFolderTest, FoldersAreCreatedOnDemand) {
    ASSERT_FALSE(fs::exists(projects()));
    EXPECT_EQ(projects_dir(), projects());
    EXPECT_TRUE(fs::is_directory(projects()));
    EXPECT_EQ(chapters_dir("abc"), projects() / "abc" / "chapters");
    EXPECT_TRUE(fs::is_directory(projects() / "abc" / "chapters"));
}

// These three calls run without any folder in place and must leave it that way, so a caller can
// ask for a path without side effects.
TEST_F(ProjectFolderTest, PlainJoinsCreateNothing) {
    EXPECT_EQ(meta_path("abc"), projects() / "abc" / "meta.json");
    EXPECT_EQ(chapter_file_path("abc", "c1"), projects() / "abc" / "chapters" / "c1.lexical");
    EXPECT_EQ(project_path("abc"), projects() / "abc");
    EXPECT_FALSE(fs::exists(home.data_folder()));
}

TEST_F(ProjectFolderTest, RefusedIdsCreateAndReadNothing) {
    // Besides separators and dot names, the list has a colon, a NUL and a line break. The NUL case
    // gives its length, as the literal alone would end at "x".
    const std::string refused[] = {"", ".", "..", "a/b", "a\\b", "C:x", std::string("x\0", 2), "x\ny"};
    const ProjectMeta meta{"p", "t", "g", "1", "1", {}};
    for (const auto& id : refused) {
        const std::string expected = "Invalid id: not a plain file name";
        EXPECT_EQ(error_of(project_dir(id)), expected) << id;
        EXPECT_EQ(error_of(chapters_dir(id)), expected) << id;
        EXPECT_EQ(error_of(read_meta(id)), expected) << id;
        EXPECT_EQ(error_of(write_meta(id, meta)), expected) << id;
        EXPECT_EQ(error_of(project_path(id)), expected) << id;
        // Each of the two ids is checked on its own, so a good project id does not let a bad
        // chapter id through, nor the other way round.
        EXPECT_EQ(error_of(chapter_file_path("good", id)), expected) << id;
        EXPECT_EQ(error_of(chapter_file_path(id, "good")), expected) << id;
    }
    // Even the data folder is still absent, which shows that the id is checked before any folder
    // is created.
    EXPECT_FALSE(fs::exists(home.data_folder()));
}

// read_meta creates the project's folder before it tries the file, so a failed read has a lasting
// side effect. Code that takes an existing folder as proof of a project would be misled by it.
TEST_F(ProjectFolderTest, ReadingAProjectThatDoesNotExistLeavesItsEmptyFolder) {
    EXPECT_EQ(error_of(read_meta("missing")), "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(projects() / "missing"));
    EXPECT_TRUE(fs::is_empty(projects() / "missing"));
}

TEST_F(ProjectFolderTest, WriteThenReadKeepsEveryCharacter) {
    // The record combines an empty genre, an empty summary and a missing one, so the comparison
    // also fails if the trip through the file mixes up empty and absent.
    const ProjectMeta meta{"p", "Quote \" backslash \\ line\nfeed\ttab Ünïcödé 日本", "", "5", "6",
                           {chapter("c", 0, ""), chapter("d", 1)}};
    ASSERT_TRUE(write_meta("p", meta));
    EXPECT_EQ(read_meta("p"), meta);
    const auto bytes = read_file(projects() / "p" / "meta.json");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, pretty_json_text(project_meta_json(meta)));
    EXPECT_NE(bytes->find("Ünïcödé 日本"), std::string::npos);
}

TEST_F(ProjectFolderTest, WriteGoesToTheFolderOfTheGivenIdNotTheRecordsId) {
    // If the record's own id were used for the path, "../elsewhere" would lead from projects to
    // its parent folder, which is where the check below looks.
    const ProjectMeta meta{"../elsewhere", "t", "g", "1", "1", {}};
    ASSERT_TRUE(write_meta("p", meta));
    EXPECT_TRUE(fs::exists(projects() / "p" / "meta.json"));
    EXPECT_FALSE(fs::exists(projects().parent_path() / "elsewhere"));
    // Only meta.json is in the folder: the temporary file of the atomic write is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(projects() / "p"), fs::directory_iterator()), 1);
}

// The byte 0xff cannot occur in UTF-8, and the error must name the encoding rather than a JSON
// position. In the second half a folder called meta.json stands where the file should be, so
// opening the path as a file cannot give a record.
TEST_F(ProjectFolderTest, InvalidUtf8AndAFolderInPlaceOfTheFile) {
    ASSERT_TRUE(create_folders(projects() / "bad"));
    ASSERT_TRUE(write_file_atomically(projects() / "bad" / "meta.json", "{\"id\":\"\xff\"}"));
    EXPECT_EQ(error_of(read_meta("bad")), "stream did not contain valid UTF-8");
    ASSERT_TRUE(create_folders(projects() / "dir" / "meta.json"));
    EXPECT_EQ(error_of(read_meta("dir")), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace penmar
