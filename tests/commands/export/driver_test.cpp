/*
 * Runs the `export_project` command end to end against projects written by hand into a temporary
 * home, and checks the answer and the file it names. A test fills project folders through
 * ProjectFixture, builds the JSON arguments with export_args, calls run_command and reads the
 * error text or the path out of the answer. Environment variables decide where exports land, so
 * they have to be set before the command runs. Exported files are opened as ZIP archives or handed
 * to validators and converters, which the tests need on the machine.
 */
#include "commands/export/lexical.hpp"
#include "commands/export/programs.hpp"
#include "commands/export/validators.hpp"
#include "commands/export/zip_contents.hpp"
#include "lib/path_id.hpp"
#include "support/run_command.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <regex>

namespace penmar {
namespace {

namespace fs = std::filesystem;
using namespace penmar::testing;
using ::testing::HasSubstr;

// The stream is a temporary, so it is closed at the end of the statement and the next command
// reads the complete file.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A project folder written by hand: `meta.json` as given and the chapter files by id.
struct ProjectFixture {
    // Held by reference, so the TempHome has to be declared before the fixture and outlive it.
    const TempHome& home;
    std::string id = "p1";

    fs::path folder() const { return home.data_folder() / "penmar" / "projects" / id; }
    void meta(const std::string& text) const { write(folder() / "meta.json", text); }
    // Entries go in unchanged, so a test can list broken ones. The explicit json(chapters) keeps
    // the list an array, also when it is empty. The title here is a fixed "T"; the exported file
    // is named after the title in the command's arguments instead.
    void meta_with(const std::vector<nlohmann::json>& chapters) const {
        meta(nlohmann::json{{"id", id}, {"title", "T"}, {"genre", ""}, {"created_at", "1"}, {"updated_at", "1"},
                            {"chapters", nlohmann::json(chapters)}}
                 .dump());
    }
    // A listed chapter without such a file is still exported, with its title alone, so tests about
    // order and names write few or none.
    void chapter(const std::string& chapter_id, const std::string& text) const {
        write(folder() / "chapters" / (chapter_id + ".lexical"), text);
    }
};

// A null title or order leaves the key out, which is a different case from an empty value: below,
// entry "f" without a title exports as "Untitled", while "g" with "" exports as "Chapter 7".
nlohmann::json entry(const std::string& id, const nlohmann::json& title, const nlohmann::json& order) {
    nlohmann::json value{{"id", id}, {"word_count", 0}, {"created_at", "1"}, {"updated_at", "1"}};
    if (!title.is_null()) value["title"] = title;
    if (!order.is_null()) value["order"] = order;
    return value;
}

// The author is present even when empty, because the command refuses arguments without that field.
// Callers spell an empty filter `nlohmann::json::array()`, since `{}` would become null and not an
// empty list.
std::string export_args(const std::string& project_id, const nlohmann::json& chapter_ids, const std::string& title,
                        const std::string& format, const std::string& author = "") {
    return nlohmann::json{{"opts",
                           {{"project_id", project_id}, {"chapter_ids", chapter_ids}, {"title", title}, {"format", format}, {"author", author}}}}
        .dump();
}

std::string error_of(const CommandAnswer& answer) { return answer ? "(no error: " + *answer + ")" : answer.error(); }

// A failed answer gives an empty path, while an answer without a "path" key throws from at() and
// fails the test.
fs::path path_of(const CommandAnswer& answer) {
    if (!answer) return {};
    return nlohmann::json::parse(*answer).at("path").get<std::string>();
}

// The chapter titles of an exported EPUB, in reading order, from its navigation document.
std::vector<std::string> epub_chapter_titles(const fs::path& path) {
    const auto entries = inspect_zip(read_bytes(path));
    const std::string& nav = entries.back().content;
    std::vector<std::string> titles;
    const std::regex link(R"(<a href="chapter-\d+\.xhtml">([^<]*)</a>)");
    // The iterator keeps pointers into `nav` and to `link`, so both have to stay alive through the
    // loop. Capture 1 is the raw markup between the tags, with no entities decoded.
    for (std::sregex_iterator it(nav.begin(), nav.end(), link), end; it != end; ++it) titles.push_back((*it)[1]);
    return titles;
}

TEST(ExportProject, Errors) {
    TempHome home;
    ProjectFixture project{home};
    ProjectFixture empty{home, "empty"};
    empty.meta_with({});
    ProjectFixture listed{home, "listed"};
    listed.meta("[1,2]");
    ProjectFixture object{home, "object"};
    object.meta(R"({"chapters":{"id":"c1"}})");
    ProjectFixture broken{home, "broken"};
    broken.meta("{\"chapters\": [}");
    ProjectFixture bad_chapter{home, "bad"};
    bad_chapter.meta_with({entry("ok", "Ok", 0), entry("../escape", "Bad", 1)});
    ProjectFixture unnamed{home, "unnamed"};
    // One entry for each way an id is unusable here: absent, empty, a number, and an entry that is
    // no object. They are skipped without an error of their own, so the project counts as having
    // no chapters.
    unnamed.meta(R"({"chapters":[{"title":"No id"},{"id":"","title":"Empty id"},{"id":7},"text"]})");

    struct Case {
        const char* name;
        std::string args;
        std::string error;
    };
    // Several rows fix the order of the checks. An empty selection is reported before an unknown
    // format, so the format rows need project "bad" with the filter {"ok"}, which leaves one
    // chapter and keeps "../escape" out. Format names match by exact case.
    const Case cases[] = {
        {"missing field", R"({"opts":{"project_id":"p1","chapter_ids":[],"title":"T","format":"epub"}})",
         "invalid args `opts` for command `export_project`: missing field `author`"},
        {"refused project id", export_args("../p1", nlohmann::json::array(), "T", "epub"), invalid_path_id_text},
        {"no such project", export_args("nothing", nlohmann::json::array(), "T", "epub"), "No such file or directory (os error 2)"},
        {"meta not JSON", export_args("broken", nlohmann::json::array(), "T", "epub"), "at line 1 column"},
        {"meta is a list", export_args("listed", nlohmann::json::array(), "T", "epub"), "No chapters array"},
        {"chapters is an object", export_args("object", nlohmann::json::array(), "T", "epub"), "No chapters array"},
        {"no chapters", export_args("empty", nlohmann::json::array(), "T", "epub"), "No chapters with content to export."},
        {"no chapters beats a bad format", export_args("empty", nlohmann::json::array(), "T", "odt"),
         "No chapters with content to export."},
        {"only entries without ids", export_args("unnamed", nlohmann::json::array(), "T", "pdf"), "No chapters with content to export."},
        {"no listed id exists", export_args("bad", {"zzz"}, "T", "epub"), "No chapters with content to export."},
        {"refused chapter id", export_args("bad", nlohmann::json::array(), "T", "epub"), invalid_path_id_text},
        {"unknown format", export_args("bad", {"ok"}, "T", "odt"), "Unknown export format: odt"},
        {"format in capitals", export_args("bad", {"ok"}, "T", "EPUB"), "Unknown export format: EPUB"},
    };
    for (const auto& [name, args, error] : cases) EXPECT_THAT(error_of(run_command("export_project", args)), HasSubstr(error)) << name;
    // This has to stand before the export below, which succeeds: none of the failing rows may have
    // created the export folder.
    EXPECT_FALSE(fs::exists(home.path() / "Penmar Exports"));
    // The bad id is only refused when the filter lets it through.
    EXPECT_TRUE(run_command("export_project", export_args("bad", {"ok"}, "T", "epub")));
}

TEST(ExportProject, ChapterSelectionAndOrder) {
    TempHome home;
    ProjectFixture project{home};
    // With the keys read as 3, 0, 0, 1, 3, 0, 5 and 6, a stable sort gives b, c, f, d, a, e, g, a.
    // The id "a" is listed twice and both entries stay, and the last item is dropped because it is
    // no object.
    project.meta_with({
        entry("a", "A", 3),
        entry("b", "B", -1),
        entry("c", "C", "2"),
        entry("d", "D", 4294967297ULL),
        entry("e", "E", 3),
        entry("f", nullptr, 1.5),
        entry("g", "", 5),
        entry("a", "A again", 6),
        nlohmann::json("not an entry"),
    });
    project.chapter("a", document(paragraph(text_node("alpha"))));

    struct Case {
        const char* name;
        nlohmann::json chapter_ids;
        std::vector<std::string> titles;
    };
    // An empty list selects every chapter. The second row names "e" before "a" and twice, yet E
    // comes once and after A; "zzz" matches nothing and is ignored, and "a" picks both of its
    // entries.
    const Case cases[] = {
        // Equal keys keep their order in the file; -1, "2" and 1.5 sort as 0; 2^32 + 1 sorts as 1.
        {"every chapter", nlohmann::json::array(), {"B", "C", "Untitled", "D", "A", "E", "Chapter 7", "A again"}},
        {"a filter, not an order", {"e", "a", "zzz", "e"}, {"A", "E", "A again"}},
    };
    for (const auto& [name, chapter_ids, titles] : cases) {
        const auto answer = run_command("export_project", export_args("p1", chapter_ids, "Book", "epub"));
        ASSERT_TRUE(answer) << name << ": " << answer.error();
        EXPECT_EQ(epub_chapter_titles(path_of(answer)), titles) << name;
    }
}

TEST(ExportProject, ExportFolderAndFileName) {
    TempHome home;
    ProjectFixture project{home};
    project.meta_with({entry("a", "A", 0)});

    {
        ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (home.path() / "Docs").string());
        const auto first = run_command("export_project", export_args("p1", nlohmann::json::array(), "My Book: Part 1/2", "docx"));
        ASSERT_TRUE(first) << first.error();
        const fs::path expected = home.path() / "Docs" / "Penmar Exports" / "My Book_ Part 1_2.docx";
        EXPECT_EQ(*first, (nlohmann::json{{"path", expected.string()}}.dump()));
        EXPECT_TRUE(fs::is_regular_file(expected));

        // The same title again replaces the file, and leaves nothing else beside it.
        project.meta_with({entry("a", "Renamed", 0)});
        const auto second = run_command("export_project", export_args("p1", nlohmann::json::array(), "My Book: Part 1/2", "docx"));
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(*second, *first);
        EXPECT_THAT(inspect_zip(read_bytes(expected))[3].content, HasSubstr("Renamed"));
        EXPECT_EQ(std::distance(fs::directory_iterator(expected.parent_path()), fs::directory_iterator{}), 1);
    }
    {
        // Without a Documents folder the export goes to the home folder.
        ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
        // Cleared too, so a configuration folder set on the machine running the tests cannot
        // influence where Documents is looked for.
        ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        const auto answer = run_command("export_project", export_args("p1", nlohmann::json::array(), "   ", "pdf"));
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(path_of(answer), home.path() / "Penmar Exports" / "Export.pdf");
    }
    {
        // Neither folder known.
        ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
        ScopedEnvironment no_home("HOME", std::nullopt);
        EXPECT_EQ(error_of(run_command("export_project", export_args("p1", nlohmann::json::array(), "T", "pdf"))), "unknown path");
    }
}

TEST(ExportProject, FailedWritesLeaveNoPartialFile) {
    TempHome home;
    ProjectFixture project{home};
    project.meta_with({entry("a", "A", 0)});
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (home.path() / "Docs").string());

    // A folder where the file should go: the write fails and the folder is untouched.
    const fs::path exports = home.path() / "Docs" / "Penmar Exports";
    fs::create_directories(exports / "Book.epub" / "inside");
    EXPECT_EQ(error_of(run_command("export_project", export_args("p1", nlohmann::json::array(), "Book", "epub"))),
              "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(exports / "Book.epub" / "inside"));
    // Book.epub itself is the one entry allowed, so a temporary file left behind would make it
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(exports), fs::directory_iterator{}), 1);

    // A file where the export folder should be.
    fs::remove_all(home.path() / "Docs");
    write(exports, "a file");
    EXPECT_THAT(error_of(run_command("export_project", export_args("p1", nlohmann::json::array(), "Book", "pdf"))),
                HasSubstr("(os error"));
}

TEST(ExportProject, LongTitleStillWrites) {
    TempHome home;
    ProjectFixture project{home};
    project.meta_with({entry("a", "A", 0)});
    // 300 letters and ".epub" would be 305 bytes, over the 255 that common Linux file systems
    // allow for a name. The title is cut to 250 letters and the extension is kept whole.
    const auto answer = run_command("export_project", export_args("p1", nlohmann::json::array(), std::string(300, 'x'), "epub"));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(path_of(answer).filename().string().size(), 255U);
    EXPECT_TRUE(fs::is_regular_file(path_of(answer)));
}

// A paragraph of 70,000 Japanese characters without a space and a title as long: each format
// exports the project, the PDF with the whole paragraph on one line.
TEST(ExportProject, VeryLongLinesExportInEachFormat) {
    TempHome home;
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (home.path() / "Docs").string());
    ProjectFixture project{home};
    std::string title;
    std::string paragraph_text;
    for (int i = 0; i < 70000; ++i) {
        title += static_cast<char>('A' + i % 26);
        paragraph_text += i % 2 ? "\xE3\x81\x82" : "\xE6\x9C\xAC";  // あ本
    }
    project.meta_with({entry("one", title, 0)});
    project.chapter("one", document(paragraph(text_node(paragraph_text))));
    for (const char* format : {"epub", "docx"}) {
        const auto answer = run_command("export_project", export_args("p1", nlohmann::json::array(), title, format));
        ASSERT_TRUE(answer) << format << ": " << answer.error();
    }
    const auto pdf = run_command("export_project", export_args("p1", nlohmann::json::array(), title, "pdf"));
    ASSERT_TRUE(pdf) << "pdf: " << pdf.error();
    // Equality with the whole text shows that nothing was cut, wrapped or repeated. The title
    // stands there once, although it is both the book's and the chapter's.
    EXPECT_EQ(text_of(path_of(pdf), PdfReading::whole_lines), title + "\n" + paragraph_text + "\n\n\x0C");
}

// One fixture project exported in each format and read back by the real validators.
TEST(ExportProject, EachFormatPassesItsValidator) {
    TempHome home;
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", (home.path() / "Docs").string());
    ProjectFixture project{home};
    // Chapter "two" gets no file, so each format has to carry a chapter that is a title and
    // nothing else.
    project.meta_with({entry("one", "The \"Storm\" & After", 0), entry("two", "Empty", 1), entry("three", "Harbour", 2)});
    // Format 1 is bold and 2 is italic, as the expected markup shows. The entity comes out as
    // plain text, though its node carries format 1, and the ghost node's text leaves no trace.
    project.chapter("one", document(heading("h2", text_node("Night")) + "," +
                                    paragraph(text_node("Marcus", 1) + "," + text_node(" met ") + "," + entity_node("Anna") + "," +
                                              ghost_node("GHOSTLY") + "," + text_node(" at dawn\xE2\x80\xA6", 2)) +
                                    "," + quote(text_node("\xE2\x80\x9CRun,\xE2\x80\x9D she said."))));
    project.chapter("three", document(paragraph(text_node("The end."))));

    const auto epub = run_command("export_project", export_args("p1", nlohmann::json::array(), "Sea Book", "epub", "Ann"));
    ASSERT_TRUE(epub) << epub.error();
    const auto check = run_epubcheck(path_of(epub));
    EXPECT_EQ(check.exit_status, 0) << check.output;
    // Entries 0 to 2 are the mimetype, the container file and the style sheet, so the first
    // chapter is entry 3.
    const auto chapter = inspect_zip(read_bytes(path_of(epub)))[3].content;
    EXPECT_THAT(chapter, HasSubstr("<h2>Night</h2>\n<p><strong>Marcus</strong> met Anna<em> at dawn\xE2\x80\xA6</em></p>\n"
                                   "<blockquote><p>\xE2\x80\x9CRun,\xE2\x80\x9D she said.</p></blockquote>\n\n</body>"));

    const auto docx = run_command("export_project", export_args("p1", nlohmann::json::array(), "Sea Book", "docx", "Ann"));
    ASSERT_TRUE(docx) << docx.error();
    const auto text = run_program({"pandoc", "-f", "docx", "-t", "plain", "--wrap=none", path_of(docx).string()});
    ASSERT_EQ(text.exit_status, 0) << text.output;
    EXPECT_EQ(text.output,
              "Sea Book\n\nAnn\n\nThe \"Storm\" & After\n\nNight\n\nMarcus met Anna at dawn\xE2\x80\xA6\n\n"
              "\xE2\x80\x9CRun,\xE2\x80\x9D she said.\n\nEmpty\n\nHarbour\n\nThe end.\n");

    const auto pdf = run_command("export_project", export_args("p1", nlohmann::json::array(), "Sea Book", "pdf", "Ann"));
    ASSERT_TRUE(pdf) << pdf.error();
    const auto qpdf = run_program({"qpdf", "--check", path_of(pdf).string()});
    EXPECT_EQ(qpdf.exit_status, 0) << qpdf.output;
    const auto pdf_text = run_program({"pdftotext", "-enc", "UTF-8", path_of(pdf).string(), "-"});
    ASSERT_EQ(pdf_text.exit_status, 0) << pdf_text.output;
    EXPECT_THAT(pdf_text.output, HasSubstr("Marcus met Anna at dawn\xE2\x80\xA6"));
    EXPECT_THAT(pdf_text.output, ::testing::Not(HasSubstr("GHOSTLY")));
    // The newline is part of the search because "Anna" in the chapter also contains "Ann".
    EXPECT_THAT(pdf_text.output, ::testing::Not(HasSubstr("Ann\n")));  // the author is not part of a PDF
    for (const auto& answer : {epub, docx, pdf}) EXPECT_EQ(path_of(answer).parent_path(), home.path() / "Docs" / "Penmar Exports");
}

}  // namespace
}  // namespace penmar
