#include "commands/export/pdf_fonts.hpp"

namespace penmar {

const PdfFallbackFonts& debian_fallback_fonts() {
    static const PdfFallbackFonts fonts = [] {
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
        PdfFallbackFonts set;
        set.files = {
            {dejavu / "DejaVuSans.ttf"},                 // fonts-dejavu-core
            {dejavu / "DejaVuSans-Bold.ttf"},            // fonts-dejavu-core
            {dejavu / "DejaVuSans-Oblique.ttf"},         // fonts-dejavu-extra
            {dejavu / "DejaVuSans-BoldOblique.ttf"},     // fonts-dejavu-extra
            // Chinese and Japanese, including the rarer ideographs of Extension A (fonts-droid-fallback).
            {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},
            // Korean Hangul, which the first lacks (fonts-wqy-microhei).
            {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
        };
        // A slanted or bold DejaVu face lacks a few hundred characters of the regular one; the
        // regular face shows those rather than nothing. The CJK fonts have one face for all.
        set.chains = {{
            {1, 0, 4, 5},  // Helvetica-Bold
            {0, 4, 5},     // Helvetica
            {2, 0, 4, 5},  // Helvetica-Oblique
            {3, 0, 4, 5},  // Helvetica-BoldOblique
        }};
        return set;
    }();
    return fonts;
}

}  // namespace penmar
