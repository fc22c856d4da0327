#include "commands/export/pdf_font_program.hpp"

#include <hpdf_fontdef.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace penmar {
namespace {

// Flags of a component record in a composite glyph.
constexpr std::uint16_t arguments_are_words = 0x0001;
constexpr std::uint16_t has_scale = 0x0008;
constexpr std::uint16_t more_components = 0x0020;
constexpr std::uint16_t has_x_and_y_scale = 0x0040;
constexpr std::uint16_t has_two_by_two = 0x0080;

std::uint16_t read_16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
}

void write_16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value >> 8 & 0xFF);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void write_32(std::string& bytes, std::size_t at, std::uint32_t value) {
    write_16(bytes, at, value >> 16);
    write_16(bytes, at + 2, value & 0xFFFF);
}

void append_32(std::string& bytes, std::uint32_t value) {
    bytes.append(4, '\0');
    write_32(bytes, bytes.size() - 4, value);
}

std::uint32_t checksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (at + k < bytes.size() ? static_cast<unsigned char>(bytes[at + k]) : 0U);
        sum += word;
    }
    return sum;
}

// The parts a composite glyph's record names; none for a simple or empty glyph.
std::vector<std::uint16_t> parts_of(std::string_view glyph) {
    std::vector<std::uint16_t> parts;
    if (glyph.size() < 10 || static_cast<std::int16_t>(read_16(glyph, 0)) >= 0) return parts;
    std::size_t at = 10;  // past the number of contours and the bounding box
    while (at + 4 <= glyph.size()) {
        const std::uint16_t flags = read_16(glyph, at);
        parts.push_back(read_16(glyph, at + 2));
        at += 4 + ((flags & arguments_are_words) ? 4 : 2);
        if (flags & has_scale) at += 2;
        else if (flags & has_x_and_y_scale) at += 4;
        else if (flags & has_two_by_two) at += 8;
        if (!(flags & more_components)) break;
    }
    return parts;
}

// Reads the parts of the font file it is asked for; a CJK font file runs to megabytes, of which an
// export needs a few tables and the outlines of the characters shown.
class SourceFont {
public:
    SourceFont(HPDF_TTFontDefAttr attributes, const std::filesystem::path& path)
        : attributes_(attributes), file_(path, std::ios::binary) {
        file_.seekg(0, std::ios::end);
        size_ = file_ ? static_cast<std::uint64_t>(file_.tellg()) : 0;
    }

    bool is_open() const { return static_cast<bool>(file_); }

    // The table's bytes, or nothing when the font has no such table or it cannot be read.
    std::optional<std::string> table(std::string_view tag) {
        const auto& tables = attributes_->offset_tbl;
        for (unsigned i = 0; i < tables.num_tables; ++i) {
            const HPDF_TTFTable& entry = tables.table[i];
            if (std::string_view(entry.tag, 4) == tag) return read(entry.offset, std::uint64_t{entry.offset} + entry.length);
        }
        return std::nullopt;
    }

    std::optional<std::string> glyph(std::uint32_t index) {
        const HPDF_TTF_GryphOffsets& glyphs = attributes_->glyph_tbl;
        // A short location table stores offsets in units of two bytes.
        const std::uint64_t unit = attributes_->header.index_to_loc_format == 0 ? 2 : 1;
        return read(glyphs.base_offset + glyphs.offsets[index] * unit, glyphs.base_offset + glyphs.offsets[index + 1] * unit);
    }

private:
    std::optional<std::string> read(std::uint64_t start, std::uint64_t end) {
        if (end < start || end > size_) return std::nullopt;
        std::string bytes(end - start, '\0');
        file_.seekg(static_cast<std::streamoff>(start));
        if (!file_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
        return bytes;
    }

    HPDF_TTFontDefAttr attributes_;
    std::ifstream file_;
    std::uint64_t size_ = 0;
};

// Marks every part of every marked glyph, at any depth. Answers the record of every glyph marked
// in the end, by glyph, or nothing when one cannot be read.
std::optional<std::unordered_map<std::uint32_t, std::string>> mark_composite_parts(SourceFont& font,
                                                                                   HPDF_TTFontDefAttr attributes) {
    HPDF_BYTE* marked = attributes->glyph_tbl.flgs;
    const std::uint32_t glyph_count = attributes->num_glyphs;
    std::vector<std::uint32_t> pending;
    std::unordered_map<std::uint32_t, std::string> records;
    for (std::uint32_t glyph = 0; glyph < glyph_count; ++glyph)
        if (marked[glyph] == 1) pending.push_back(glyph);
    while (!pending.empty()) {
        const std::uint32_t glyph = pending.back();
        pending.pop_back();
        auto record = font.glyph(glyph);
        if (!record) return std::nullopt;
        for (const std::uint16_t part : parts_of(*record)) {
            if (part >= glyph_count || marked[part] == 1) continue;
            marked[part] = 1;
            pending.push_back(part);
        }
        records.emplace(glyph, std::move(*record));
    }
    return records;
}

struct Table {
    std::string_view tag;
    std::string bytes;
};

// An sfnt file of `tables`, sorted by tag, each at a four-byte boundary with its checksum, and the
// whole-file checksum in the head table.
std::string assemble(std::vector<Table> tables) {
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const auto count = static_cast<std::uint16_t>(tables.size());
    std::uint16_t power = 1;
    std::uint16_t log2 = 0;
    while (power * 2 <= count) {
        power = static_cast<std::uint16_t>(power * 2);
        ++log2;
    }
    std::string font(12, '\0');
    write_32(font, 0, 0x00010000);
    write_16(font, 4, count);
    write_16(font, 6, power * 16U);
    write_16(font, 8, log2);
    write_16(font, 10, count * 16U - power * 16U);
    std::size_t offset = 12 + 16 * tables.size();
    std::size_t head_at = 0;
    for (const auto& table : tables) {
        font += table.tag;
        append_32(font, checksum(table.bytes));
        append_32(font, static_cast<std::uint32_t>(offset));
        append_32(font, static_cast<std::uint32_t>(table.bytes.size()));
        if (table.tag == "head") head_at = offset;
        offset += (table.bytes.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        font += table.bytes;
        font.append((4 - table.bytes.size() % 4) % 4, '\0');
    }
    write_32(font, head_at + 8, 0xB1B0AFBAU - checksum(font));
    return font;
}

}  // namespace

std::optional<std::string> subset_font_program(HPDF_FontDef definition, const std::filesystem::path& font_file) {
    auto* attributes = static_cast<HPDF_TTFontDefAttr>(definition->attr);
    SourceFont font(attributes, font_file);
    if (!font.is_open()) return std::nullopt;
    auto records = mark_composite_parts(font, attributes);
    if (!records) return std::nullopt;

    auto head = font.table("head");
    auto hhea = font.table("hhea");
    auto maxp = font.table("maxp");
    auto hmtx = font.table("hmtx");
    if (!head || head->size() < 54 || !hhea || hhea->size() < 36 || !maxp || !hmtx) return std::nullopt;
    const HPDF_BYTE* marked = attributes->glyph_tbl.flgs;
    const std::uint32_t glyph_count = attributes->num_glyphs;

    // Outlines of the marked glyphs, found through a long location table whatever the source used.
    std::string outlines;
    std::string locations;
    for (std::uint32_t glyph = 0; glyph < glyph_count; ++glyph) {
        append_32(locations, static_cast<std::uint32_t>(outlines.size()));
        if (marked[glyph] != 1) continue;
        outlines += (*records)[glyph];
        outlines.append((4 - outlines.size() % 4) % 4, '\0');
    }
    append_32(locations, static_cast<std::uint32_t>(outlines.size()));
    std::string& header = *head;
    write_32(header, 8, 0);   // the whole-file checksum, set last
    write_16(header, 50, 1);  // long location offsets

    // Metrics: zero for unmarked glyphs, except the last full entry, whose advance the glyphs after
    // it share.
    std::string& metrics = *hmtx;
    const std::uint32_t full_entries = read_16(*hhea, 34);
    for (std::uint32_t glyph = 0; glyph < glyph_count; ++glyph) {
        if (marked[glyph] == 1 || glyph + 1 == full_entries) continue;
        const std::size_t at = glyph < full_entries ? 4 * glyph : 4 * full_entries + 2 * (glyph - full_entries);
        const std::size_t size = glyph < full_entries ? 4 : 2;
        if (at + size <= metrics.size()) std::fill_n(metrics.begin() + static_cast<std::ptrdiff_t>(at), size, '\0');
    }

    std::vector<Table> tables = {{"head", std::move(header)},    {"hhea", std::move(*hhea)},
                                 {"maxp", std::move(*maxp)},     {"hmtx", std::move(metrics)},
                                 {"loca", std::move(locations)}, {"glyf", std::move(outlines)}};
    // Hinting programs, when the font has them; glyph names are dropped (a version 3 post table).
    for (const std::string_view tag : {"cvt ", "fpgm", "prep"})
        if (auto table = font.table(tag)) tables.push_back({tag, std::move(*table)});
    if (auto post = font.table("post"); post && post->size() >= 32) {
        post->resize(32);
        write_32(*post, 0, 0x00030000);
        tables.push_back({"post", std::move(*post)});
    }
    return assemble(std::move(tables));
}

}  // namespace penmar
