/*
 * Builds an EPUB 3 book in memory as a zip archive and writes it to disk. build_epub makes one
 * XHTML document for each chapter and, in the same pass, the manifest, spine and navigation
 * entries that refer to it, then wraps those in the package document and the table of contents and
 * hands everything to build_zip. Chapters are numbered by their position in the vector, so the
 * caller's order is the reading order. export_epub adds a new identifier and the atomic write, and
 * an error from either step reaches the caller as text.
 */
#include "commands/export/epub.hpp"

#include "commands/export/line_feeds.hpp"
#include "commands/export/xml_text.hpp"
#include "commands/export/zip_writer.hpp"
#include "commands/projects/project_folder.hpp"
#include "lib/files.hpp"

#include <algorithm>
#include <cstdio>

namespace penmar {
namespace {

// The container format wants exactly these bytes in the entry, so no line feed may follow them.
constexpr std::string_view mimetype = "application/epub+zip";

// Leads a reading system to the package document; full-path must equal the archive name that
// build_epub gives to content.opf.
constexpr std::string_view container_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"OEBPS/content.opf\"\n"
    "              media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>";

// The .tab rule belongs to the span that append_runs writes for a tab; without it the tab would
// still fold. p:first-of-type also matches the single paragraph inside each blockquote, so a quote
// has no indent either.
constexpr std::string_view style_css =
    "body{font-family:Georgia,serif;font-size:1em;line-height:1.6;margin:5% 10%}\n"
    "h1,h2,h3{font-family:Georgia,serif;margin-top:2em}\n"
    "p{margin:0 0 .8em 0;text-indent:1.5em}\n"
    "p:first-of-type{text-indent:0}\n"
    "blockquote{margin:1em 2em;font-style:italic}\n"
    ".tab{white-space:pre}\n";

// "ch001", "chapter-001.xhtml": at least three digits, more from the 1000th chapter on.
std::string chapter_number(std::size_t n) {
    // Room for the 20 digits of the largest 64-bit number and the closing null. 7 gives "007" and
    // 1000 gives "1000".
    char digits[24];
    std::snprintf(digits, sizeof digits, "%03zu", n);
    return digits;
}

// XHTML has six heading levels; the editor's tags can say h0 or h7 to h9, which no reader accepts.
int xhtml_heading_level(std::uint8_t level) { return std::clamp<int>(level, 1, 6); }

// A tab in running text would fold into one space, as any white space does; kept as it is, a
// reader moves on to its next tab stop.
constexpr std::string_view tab = "<span class=\"tab\">\t</span>";

// Cuts each run at its line feeds and each line at its tabs, so "a\tb\nc" gives a, the tab span,
// b, a line break and c. A separator goes before each piece except the first, so an empty piece
// still leaves its break or tab in the text.
void append_runs(std::string& out, const std::vector<TextRun>& runs) {
    for (const auto& run : runs) {
        if (run.bold) out += "<strong>";
        if (run.italic) out += "<em>";
        bool first_line = true;
        for (const auto line : lines_of(run.text)) {
            if (!first_line) out += "<br/>";
            bool first_piece = true;
            for (const auto piece : pieces_between_tabs(line)) {
                if (!first_piece) out += tab;
                // Only the text between the marks is escaped; the line breaks and tab spans are
                // markup and have to reach the output as they are.
                append_xml_text(out, piece);
                first_piece = false;
            }
            first_line = false;
        }
        // Closed in the reverse of the opening order, because XML elements must nest.
        if (run.italic) out += "</em>";
        if (run.bold) out += "</strong>";
    }
}

// The switch has no default: a new BlockKind would lose its text and leave only the line feed
// until it gets a case here.
void append_block(std::string& out, const ExportBlock& block) {
    switch (block.kind) {
        case BlockKind::Heading: {
            // Both tags use this one clamped number, so they match: level 0 gives h1 and level 9
            // gives h6.
            const std::string level = std::to_string(xhtml_heading_level(block.level));
            out += "<h" + level + ">";
            append_runs(out, block.runs);
            out += "</h" + level + ">";
            break;
        }
        case BlockKind::Quote:
            out += "<blockquote><p>";
            append_runs(out, block.runs);
            out += "</p></blockquote>";
            break;
        case BlockKind::Paragraph:
            out += "<p>";
            append_runs(out, block.runs);
            out += "</p>";
            break;
    }
    out += '\n';
}

// A reading system needs text in the document <title> and in every navigation link; a chapter
// whose title is blank there (empty, white space, or only characters XML cannot hold) is named by
// its position instead.
std::string label_title(const std::string& escaped_title, std::size_t n) {
    // The search also finds nothing in an empty string. It runs on the escaped text because that
    // is what ends up in the document.
    const bool blank = escaped_title.find_first_not_of(" \t\n\r") == std::string::npos;
    return blank ? "Chapter " + std::to_string(n) : escaped_title;
}

// Makes one complete chapter document. The title is escaped once and used twice: the head takes it
// through label_title, while the visible heading takes it unchanged, so the fallback name does not
// appear on the page.
std::string chapter_xhtml(const ExportChapter& chapter, std::size_t n) {
    const std::string title = xml_escape(chapter.title);
    std::string out;
    // An estimate that saves reallocations, not a limit: two blocks reserve 512 + 2 * 400 = 1312
    // bytes, and longer text still grows the string.
    out.reserve(512 + chapter.blocks.size() * 400);
    // An XML declaration is valid only at the very start of a file, so nothing may be appended
    // before it.
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n"
           "<head>\n"
           "  <meta charset=\"utf-8\"/>\n"
           "  <title>";
    out += label_title(title, n);
    out += "</title>\n"
           "  <link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n"
           "</head>\n"
           "<body>\n"
           "<h1>";
    out += title;
    out += "</h1>\n";
    for (const auto& block : chapter.blocks) append_block(out, block);
    out += "\n"
           "</body>\n"
           "</html>";
    return out;
}

}  // namespace

std::expected<std::string, std::string> build_epub(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                   std::string_view author, std::string_view identifier) {
    // The style sheet and the navigation document are listed here but not in the spine, which
    // holds chapters only. EPUB 3 finds the table of contents by properties="nav".
    std::string manifest =
        "    <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    std::string spine;
    std::string navigation;
    // names[i] and files[i] belong to the same chapter. Both vectors live until the function
    // returns, so the archive entries made from them stay valid even where they only refer to the
    // text.
    std::vector<std::string> names;
    std::vector<std::string> files;
    names.reserve(chapters.size());
    files.reserve(chapters.size());

    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // Counted from 1, so the first chapter is ch001 in chapter-001.xhtml. The same number goes
        // into the id, the file name and the fallback label, which keeps manifest, spine, links
        // and archive in step.
        const std::size_t n = i + 1;
        const std::string number = chapter_number(n);
        const std::string id = "ch" + number;
        const std::string file = "chapter-" + number + ".xhtml";
        manifest += "    <item id=\"" + id + "\" href=\"" + file + "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "    <itemref idref=\"" + id + "\"/>\n";
        navigation += "      <li><a href=\"" + file + "\">" + label_title(xml_escape(chapters[i].title), n) + "</a></li>\n";
        // Links in the manifest and the navigation are relative to the OEBPS folder, where those
        // documents lie; archive names start at the root and need the prefix.
        names.push_back("OEBPS/" + file);
        files.push_back(chapter_xhtml(chapters[i], n));
    }

    // The unique-identifier attribute names the id of the dc:identifier element, so both must say
    // "uid". The identifier is added without escaping and must therefore be plain UUID text.
    std::string package =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<package version=\"3.0\" xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"uid\">\n"
        "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "    <dc:identifier id=\"uid\">urn:uuid:";
    package += identifier;
    package += "</dc:identifier>\n    <dc:title>";
    package += xml_escape(title);
    package += "</dc:title>\n";
    // An empty dc:creator makes the package invalid; a book without an author simply has none.
    if (!author.empty()) {
        package += "    <dc:creator>";
        package += xml_escape(author);
        package += "</dc:creator>\n";
    }
    package += "    <dc:language>en</dc:language>\n"
               "    <meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>\n"
               "  </metadata>\n"
               "  <manifest>\n";
    package += manifest;
    package += "  </manifest>\n"
               "  <spine>\n";
    package += spine;
    package += "  </spine>\n"
               "</package>";

    // The epub prefix is declared because the nav element's epub:type attribute uses it; that
    // attribute marks the list as the table of contents.
    std::string nav =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"\n"
        "      xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
        "<head><title>Contents</title></head>\n"
        "<body>\n"
        "  <nav epub:type=\"toc\" id=\"toc\">\n"
        "    <ol>\n";
    nav += navigation;
    nav += "    </ol>\n"
           "  </nav>\n"
           "</body>\n"
           "</html>";

    std::vector<ZipEntry> entries;
    // The five besides the chapters are mimetype, container, style sheet, package and navigation.
    entries.reserve(chapters.size() + 5);
    // Must stay first and uncompressed: the container format lets a reader recognise the book from
    // the bytes at the start of the archive.
    entries.push_back({"mimetype", mimetype, ZipCompression::Stored});
    entries.push_back({"META-INF/container.xml", container_xml, ZipCompression::Deflated});
    entries.push_back({"OEBPS/style.css", style_css, ZipCompression::Deflated});
    for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({names[i], files[i], ZipCompression::Deflated});
    entries.push_back({"OEBPS/content.opf", package, ZipCompression::Deflated});
    entries.push_back({"OEBPS/nav.xhtml", nav, ZipCompression::Deflated});
    return build_zip(entries);
}

std::expected<void, std::string> export_epub(const std::vector<ExportChapter>& chapters, std::string_view title,
                                             std::string_view author, const std::filesystem::path& path) {
    auto bytes = build_epub(chapters, title, author, new_id());
    // A failed build returns before anything is written, so a file already at the path stays as it
    // was.
    if (!bytes) return std::unexpected(bytes.error());
    return write_file_atomically(path, *bytes, FileAccess::document);
}

}  // namespace penmar
