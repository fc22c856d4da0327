/*
 * Extends the glyph marks in libharu's font definition until they also cover the components of
 * marked composite glyphs. The marks seed a worklist; each glyph taken off it has its record read
 * from the font file at the offsets libharu loaded, and components not yet marked are marked and
 * queued in turn. The marks are both input and result, so the text must have set its own before
 * the call, and libharu must write the font after it.
 */
#include "commands/export/pdf_glyph_subset.hpp"

#include <hpdf_fontdef.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

namespace penmar {
namespace {

// Flags of a component record in a composite glyph.
constexpr std::uint16_t arguments_are_words = 0x0001;
constexpr std::uint16_t has_scale = 0x0008;
constexpr std::uint16_t more_components = 0x0020;
constexpr std::uint16_t has_x_and_y_scale = 0x0040;
constexpr std::uint16_t has_two_by_two = 0x0080;

std::uint16_t big_endian_16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }

// The parts a composite glyph's record names; none for a simple or empty glyph.
std::vector<std::uint16_t> parts_of(const std::vector<unsigned char>& glyph) {
    std::vector<std::uint16_t> parts;
    // A negative contour count means a composite: the bytes FF FF read as 65535 and become -1 in
    // the signed cast.
    if (glyph.size() < 10 || static_cast<std::int16_t>(big_endian_16(glyph.data())) >= 0) return parts;
    std::size_t at = 10;  // past the number of contours and the bounding box
    for (;;) {
        if (at + 4 > glyph.size()) break;
        const std::uint16_t flags = big_endian_16(&glyph[at]);
        parts.push_back(big_endian_16(&glyph[at + 2]));
        // Flags and part index take four bytes, the two arguments four or two more: with flags
        // 0x0021 the next record starts at 10 + 8 = 18.
        at += 4 + ((flags & arguments_are_words) ? 4 : 2);
        if (flags & has_scale) at += 2;
        else if (flags & has_x_and_y_scale) at += 4;
        else if (flags & has_two_by_two) at += 8;
        if (!(flags & more_components)) break;
    }
    return parts;
}

}  // namespace

bool add_composite_glyph_parts(HPDF_FontDef definition, const std::filesystem::path& font_file) {
    auto* attributes = static_cast<HPDF_TTFontDefAttr>(definition->attr);
    const HPDF_TTF_GryphOffsets& table = attributes->glyph_tbl;
    const std::uint32_t glyph_count = attributes->num_glyphs;
    // A short location table stores offsets in units of two bytes.
    const std::uint32_t unit = attributes->header.index_to_loc_format == 0 ? 2 : 1;

    std::ifstream file(font_file, std::ios::binary);
    if (!file) return false;
    std::vector<std::uint16_t> pending;
    for (std::uint32_t glyph = 0; glyph < glyph_count; ++glyph)
        if (table.flgs[glyph] == 1) pending.push_back(static_cast<std::uint16_t>(glyph));

    std::vector<unsigned char> record;
    while (!pending.empty()) {
        const std::uint32_t glyph = pending.back();
        pending.pop_back();
        const std::uint32_t start = table.offsets[glyph] * unit;
        const std::uint32_t end = table.offsets[glyph + 1] * unit;
        // A glyph without an outline has equal offsets; skipping it also keeps the unsigned
        // subtraction below from wrapping.
        if (end <= start) continue;
        record.resize(end - start);
        file.seekg(static_cast<std::streamoff>(table.base_offset) + start);
        if (!file.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()))) return false;
        for (const std::uint16_t part : parts_of(record)) {
            // Marking before queueing lets a glyph enter the list only once, so the loop ends even
            // if parts name each other.
            if (part >= glyph_count || table.flgs[part] == 1) continue;
            table.flgs[part] = 1;
            pending.push_back(part);
        }
    }
    return true;
}

}  // namespace penmar
