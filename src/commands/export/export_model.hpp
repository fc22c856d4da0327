// The manuscript as the three export writers see it: chapters of blocks of text runs, already
// sorted into reading order by the driver. Only bold and italic survive from the editor's format
// bits; everything else a writer needs is the block's kind and, for a heading, its level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace penmar {

struct TextRun {
    // Never empty. A line feed in it ends the line there; a block's text never starts or ends with
    // one and never holds two in a row, which part paragraphs (see line_feeds.hpp).
    std::string text;
    bool bold = false;
    bool italic = false;

    bool operator==(const TextRun&) const = default;
};

enum class BlockKind : std::uint8_t { Paragraph = 0, Heading = 1, Quote = 2 };

struct ExportBlock {
    std::vector<TextRun> runs;  // never empty
    BlockKind kind = BlockKind::Paragraph;
    std::uint8_t level = 0;  // 0 to 9, read only for headings

    bool operator==(const ExportBlock&) const = default;
};

struct ExportChapter {
    std::string title;
    std::vector<ExportBlock> blocks;
    std::uint32_t order = 0;

    bool operator==(const ExportChapter&) const = default;
};

}  // namespace penmar
