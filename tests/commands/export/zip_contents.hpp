// Reads back the archives the export writers make, the way a validator sees them: the raw
// central-directory fields (method, DOS date and time, extra fields) and each entry's content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penmar::testing {

struct ZipEntryInfo {
    std::string name;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t central_extra_length = 0;
    std::uint16_t local_extra_length = 0;
    std::uint32_t compressed_size = 0;
    std::string content;
};

// Every entry in central-directory order; throws std::runtime_error on a malformed archive.
std::vector<ZipEntryInfo> inspect_zip(std::string_view bytes);

}  // namespace penmar::testing
