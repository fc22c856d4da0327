// ZIP archives built in memory, for the EPUB and DOCX writers. The caller writes the bytes with
// `write_file_atomically`, so a failed export never leaves a half-written archive behind.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace penmar {

enum class ZipCompression { Stored, Deflated };

struct ZipEntry {
    std::string_view name;
    std::string_view data;  // must stay alive until `build_zip` returns
    ZipCompression compression = ZipCompression::Deflated;
};

// The archive holding `entries` in this order, without folder entries or extra fields, every entry
// dated 1980-01-01 00:00:00. The date is written as the DOS date and time fields themselves rather
// than converted from a clock time, so the local time zone never changes the bytes.
std::expected<std::string, std::string> build_zip(std::span<const ZipEntry> entries);

}  // namespace penmar
