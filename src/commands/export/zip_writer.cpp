#include "commands/export/zip_writer.hpp"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace penmar {
namespace {

// 1980-01-01 in the DOS date layout (years since 1980 << 9 | month << 5 | day) at 00:00:00.
constexpr zip_uint16_t dos_date_1980_01_01 = (0U << 9) | (1U << 5) | 1U;
constexpr zip_uint16_t dos_time_midnight = 0;

// zlib's own default, the level most ZIP writers use: a good size at a fraction of level 9's time.
constexpr zip_uint32_t deflate_level = 6;

std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

struct SourceDeleter {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

std::expected<std::string, std::string> build_zip(std::span<const ZipEntry> entries) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) return std::unexpected(error_text(&error));
    // The archive writes into `buffer` when it closes; keep the buffer alive past that to read it.
    zip_source_keep(buffer.get());
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer.get());  // drop the reference taken for the archive
        return std::unexpected(error_text(&error));
    }
    auto fail = [&]() -> std::expected<std::string, std::string> {
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        return std::unexpected(text);
    };

    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        if (!source) return fail();
        const zip_int64_t index = zip_file_add(archive, std::string(entry.name).c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            return fail();
        }
        const auto i = static_cast<zip_uint64_t>(index);
        const bool stored = entry.compression == ZipCompression::Stored;
        if (zip_set_file_compression(archive, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : deflate_level) != 0 ||
            zip_file_set_dostime(archive, i, dos_time_midnight, dos_date_1980_01_01, 0) != 0)
            return fail();
    }
    if (zip_close(archive) != 0) return fail();

    zip_source_t* source = buffer.get();
    if (zip_source_open(source) != 0) return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
    std::string bytes;
    bool ok = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(source) : -1;
    ok = ok && size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = zip_source_read(source, bytes.data(), bytes.size()) == size;
    }
    std::string text = ok ? "" : zip_error_strerror(zip_source_error(source));
    zip_source_close(source);
    if (!ok) return std::unexpected(text);
    return bytes;
}

}  // namespace penmar
