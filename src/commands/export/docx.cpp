/*
 * Renders the export model as one WordprocessingML string, packs it with four fixed parts into a
 * ZIP archive held in memory, and writes that to disk. Control runs from export_docx through
 * build_docx to docx_document_xml, which appends paragraph after paragraph to a single growing
 * string. Titles and chapter text share the same run writer, told apart by how they treat line
 * feeds. Looks are set on each run, so a heading is larger bold text, not a named Word style. The
 * fixed parts refer to each other by path, so a part's name has to change everywhere at once.
 */
#include "commands/export/docx.hpp"

#include "commands/export/line_feeds.hpp"
#include "commands/export/xml_text.hpp"
#include "commands/export/zip_writer.hpp"
#include "lib/files.hpp"

#include <array>

namespace penmar {
namespace {

// The smallest package that Word, LibreOffice and pandoc all open: the content types, the
// package relationship to the main document, the document, and a styles part that sets the
// document defaults every paragraph takes (the writer sets no paragraph properties itself).
constexpr std::string_view content_types_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

// The target is resolved from the root of the package, so it has to equal the name the main
// document gets in build_docx.
constexpr std::string_view package_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// This target is resolved from the folder of document.xml, so "styles.xml" here means
// "word/styles.xml" in the archive.
constexpr std::string_view document_rels_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// Sizes are in half-points, so 22 is 11 pt. Spacing after a paragraph is in twentieths of a point,
// so 160 is 8 pt, and an "auto" line of 259 counts in 240ths, about 1.08 lines.
constexpr std::string_view styles_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults>"
    "<w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Calibri\" w:eastAsia=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>"
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/>"
    "</w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "</w:styles>";

// Leaves the document and body elements open; document_end closes them, so everything between the
// two must be complete paragraphs.
constexpr std::string_view document_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";

// A4 with one-inch margins, in twentieths of a point.
constexpr std::string_view document_end =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
    "w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

struct RunStyle {
    int size = 22;  // half-points
    bool bold = false;
    bool italic = false;
};

// The book's title, its author and the chapter titles stand on one line each: their line feeds are
// removed and the text on both sides joined. In the chapters' text a line feed ends the line and a
// tab is Word's own tab.
enum class LineFeeds { joined, break_lines };

// A property that is off is left out, never written as an explicit "off". The order of the
// elements is the one the schema requires.
void append_run(std::string& out, std::string_view text, RunStyle style, LineFeeds line_feeds) {
    out += "<w:r><w:rPr>";
    if (style.bold) out += "<w:b/><w:bCs/>";
    if (style.italic) out += "<w:i/><w:iCs/>";
    const std::string size = std::to_string(style.size);
    out += "<w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size + "\"/></w:rPr>";
    const auto lines = lines_of(text);
    if (line_feeds == LineFeeds::joined) {
        // Without "preserve", a reader may drop spaces at the ends of the text, and words on
        // either side of a change to bold or italic would run together.
        out += "<w:t xml:space=\"preserve\">";
        for (const auto line : lines) append_xml_text(out, line);
        out += "</w:t>";
    } else {
        // Breaks and tabs go between pieces, never after the last: "a\tb\nc" becomes text a, tab,
        // text b, break, text c, all within one run.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) out += "<w:br/>";
            const auto pieces = pieces_between_tabs(lines[i]);
            for (std::size_t j = 0; j < pieces.size(); ++j) {
                if (j > 0) out += "<w:tab/>";
                // The tab is already written at this point, so skipping an empty piece loses only
                // a needless text element.
                if (pieces[j].empty()) continue;
                out += "<w:t xml:space=\"preserve\">";
                append_xml_text(out, pieces[j]);
                out += "</w:t>";
            }
        }
    }
    out += "</w:r>";
}

void append_title_paragraph(std::string& out, std::string_view text, RunStyle style) {
    out += "<w:p>";
    append_run(out, text, style, LineFeeds::joined);
    out += "</w:p>";
}

// Half-points again: 14 pt, 13 pt, and 12 pt for whatever else the level holds, including 0.
int heading_size(std::uint8_t level) {
    if (level == 1) return 28;
    if (level == 2) return 26;
    return 24;
}

}  // namespace

std::string docx_document_xml(const std::vector<ExportChapter>& chapters, std::string_view title,
                              std::string_view author) {
    std::string out(document_start);
    append_title_paragraph(out, title, {40, true, false});
    // An empty author leaves out the whole paragraph instead of leaving a blank line under the
    // title.
    if (!author.empty()) append_title_paragraph(out, author, {24, false, false});
    out += "<w:p/>";
    for (const auto& chapter : chapters) {
        append_title_paragraph(out, chapter.title, {32, true, false});
        // A chapter without blocks still keeps its title and the blank paragraph after it.
        for (const auto& block : chapter.blocks) {
            out += "<w:p>";
            // A heading is bold throughout and keeps only the italics of its runs; other kinds,
            // quotes included, take the body size with each run's own bold and italic.
            const bool heading = block.kind == BlockKind::Heading;
            for (const auto& run : block.runs)
                append_run(out, run.text,
                           heading ? RunStyle{heading_size(block.level), true, run.italic} : RunStyle{22, run.bold, run.italic},
                           LineFeeds::break_lines);
            out += "</w:p>";
        }
        out += "<w:p/>";
    }
    out += document_end;
    return out;
}

std::expected<std::string, std::string> build_docx(const std::vector<ExportChapter>& chapters, std::string_view title,
                                                   std::string_view author) {
    const std::string document = docx_document_xml(chapters, title, author);
    // These names must match the part names in the content types and the relationship targets, or
    // a reader cannot find the parts.
    const std::array<ZipEntry, 5> entries{{
        {"[Content_Types].xml", content_types_xml, ZipCompression::Deflated},
        {"_rels/.rels", package_rels_xml, ZipCompression::Deflated},
        {"word/_rels/document.xml.rels", document_rels_xml, ZipCompression::Deflated},
        {"word/document.xml", document, ZipCompression::Deflated},
        {"word/styles.xml", styles_xml, ZipCompression::Deflated},
    }};
    return build_zip(entries);
}

std::expected<void, std::string> export_docx(const std::vector<ExportChapter>& chapters, std::string_view title,
                                             std::string_view author, const std::filesystem::path& path) {
    // The archive is complete in memory before the path is used, so a packing error returns with
    // any earlier export still in place.
    auto bytes = build_docx(chapters, title, author);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file_atomically(path, *bytes, FileAccess::document);
}

}  // namespace penmar
