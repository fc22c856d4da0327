#include "commands/export/pdf_fonts.hpp"

namespace penmar {

const PdfFallbackFonts& debian_fallback_fonts() {
    static const PdfFallbackFonts fonts = [] {
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
        PdfFallbackFonts set;
        set.files = {
            {"DejaVu Sans", dejavu / "DejaVuSans.ttf", 0, "fonts-dejavu-core"},
            {"DejaVu Sans Bold", dejavu / "DejaVuSans-Bold.ttf", 0, "fonts-dejavu-core"},
            {"DejaVu Sans Oblique", dejavu / "DejaVuSans-Oblique.ttf", 0, "fonts-dejavu-extra"},
            {"DejaVu Sans Bold Oblique", dejavu / "DejaVuSans-BoldOblique.ttf", 0, "fonts-dejavu-extra"},
            // Chinese and Japanese, including the rarer ideographs of Extension A.
            {"Droid Sans Fallback", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0, "fonts-droid-fallback"},
            // Korean Hangul, which the first lacks.
            {"WenQuanYi Micro Hei", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, "fonts-wqy-microhei"},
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
