#include "commands/export/pdf_font_tables.hpp"

#include <hpdf_font.h>
#include <hpdf_fontdef.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>

#include <cstdio>
#include <string>

namespace penmar {
namespace {

// The text of a CMap that maps each code to the same Unicode value, for the 256-code blocks that
// hold a used character. A bfrange may not cross a block, and a list holds at most 100 entries.
std::string identity_to_unicode(const std::vector<bool>& used) {
    std::vector<unsigned> blocks;
    for (unsigned block = 0; block < 256; ++block) {
        for (unsigned low = 0; low < 256; ++low) {
            if (used[block * 256 + low]) {
                blocks.push_back(block);
                break;
            }
        }
    }
    std::string text =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (std::size_t first = 0; first < blocks.size(); first += 100) {
        const std::size_t count = std::min<std::size_t>(100, blocks.size() - first);
        text += std::to_string(count) + " beginbfrange\n";
        for (std::size_t i = first; i < first + count; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", blocks[i], blocks[i], blocks[i]);
            text += line;
        }
        text += "endbfrange\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return text;
}

bool replace_stream(HPDF_Dict dictionary, const void* bytes, std::size_t size) {
    HPDF_MemStream_FreeData(dictionary->stream);
    return size == 0 ||
           HPDF_Stream_Write(dictionary->stream, static_cast<const HPDF_BYTE*>(bytes), static_cast<HPDF_UINT>(size)) == HPDF_OK;
}

}  // namespace

bool fit_font_tables_to_text(HPDF_Font font, HPDF_FontDef definition, const std::vector<bool>& used) {
    auto* attributes = static_cast<HPDF_FontAttr>(font->attr);
    HPDF_Dict descendant = attributes->descendant_font;

    // Widths: runs of consecutive used codes, "first [w1 w2 ...]".
    HPDF_Array widths = HPDF_Array_New(font->mmgr);
    if (!widths) return false;
    unsigned last_code = 0;
    HPDF_Array run = nullptr;
    for (unsigned code = 0; code < used.size(); ++code) {
        if (!used[code]) {
            run = nullptr;
            continue;
        }
        last_code = code;
        if (!run) {
            run = HPDF_Array_New(font->mmgr);
            if (!run || HPDF_Array_AddNumber(widths, static_cast<HPDF_INT32>(code)) != HPDF_OK ||
                HPDF_Array_Add(widths, run) != HPDF_OK)
                return false;
        }
        const HPDF_INT16 width = HPDF_TTFontDef_GetCharWidth(definition, static_cast<HPDF_UNICODE>(code));
        if (HPDF_Array_AddNumber(run, width) != HPDF_OK) return false;
    }
    if (HPDF_Dict_Add(descendant, "W", widths) != HPDF_OK) return false;

    // Code-to-glyph map: two bytes per code up to the last used one, zero for the codes never shown.
    if (attributes->map_stream) {
        std::vector<HPDF_BYTE> map(2 * (last_code + 1), 0);
        for (unsigned code = 0; code <= last_code; ++code) {
            if (!used[code]) continue;
            const HPDF_UINT16 glyph = HPDF_TTFontDef_GetGlyphid(definition, static_cast<HPDF_UINT16>(code));
            map[2 * code] = static_cast<HPDF_BYTE>(glyph >> 8);
            map[2 * code + 1] = static_cast<HPDF_BYTE>(glyph & 0xFF);
        }
        if (!replace_stream(attributes->map_stream, map.data(), map.size())) return false;
    }

    // libharu gives its Identity-H encoding CMap as ToUnicode, whose cidrange entries a ToUnicode
    // map may not hold. The codes are Unicode values, so the right map is the identity.
    if (HPDF_Dict cmap = attributes->cmap_stream) {
        for (const char* key : {"CIDSystemInfo", "CMapName", "Type", "WMode"}) HPDF_Dict_RemoveElement(cmap, key);
        const std::string text = identity_to_unicode(used);
        if (!replace_stream(cmap, text.data(), text.size())) return false;
    }
    return true;
}

bool embed_font_program(HPDF_Font font, HPDF_FontDef definition, std::string_view program) {
    auto* attributes = static_cast<HPDF_FontAttr>(font->attr);
    auto* font_attributes = static_cast<HPDF_TTFontDefAttr>(definition->attr);
    HPDF_Dict program_stream = HPDF_DictStream_New(font->mmgr, attributes->xref);
    if (!program_stream || !replace_stream(program_stream, program.data(), program.size())) return false;
    program_stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;

    // The same description libharu gives a font whose program it writes itself; libharu keeps a
    // description that is already there.
    HPDF_Dict descriptor = HPDF_Dict_New(font->mmgr);
    if (!descriptor) return false;
    HPDF_STATUS status = HPDF_Xref_Add(attributes->xref, descriptor);
    status += HPDF_Dict_AddNumber(program_stream, "Length1", static_cast<HPDF_INT32>(program.size()));
    status += HPDF_Dict_Add(descriptor, "FontFile2", program_stream);
    status += HPDF_Dict_AddName(descriptor, "Type", "FontDescriptor");
    status += HPDF_Dict_AddNumber(descriptor, "Ascent", definition->ascent);
    status += HPDF_Dict_AddNumber(descriptor, "Descent", definition->descent);
    status += HPDF_Dict_AddNumber(descriptor, "Flags", static_cast<HPDF_INT32>(definition->flags));
    status += HPDF_Dict_Add(descriptor, "FontBBox", HPDF_Box_Array_New(font->mmgr, definition->font_bbox));
    status += HPDF_Dict_AddName(descriptor, "FontName", font_attributes->base_font);
    status += HPDF_Dict_AddNumber(descriptor, "ItalicAngle", definition->italic_angle);
    status += HPDF_Dict_AddNumber(descriptor, "StemV", definition->stemv);
    status += HPDF_Dict_AddNumber(descriptor, "XHeight", definition->x_height);
    if (status != HPDF_OK) return false;
    definition->descriptor = descriptor;
    return true;
}

}  // namespace penmar
