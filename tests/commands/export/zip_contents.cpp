/*
 * Reads a zip's raw header fields by hand and its contents through libzip, so that both come back
 * in one record per entry. The end record is found first and gives the entry count and the
 * directory's offset. libzip then opens the same bytes with its consistency checks, and the loop
 * follows each central header to its local header.
 */
#include "commands/export/zip_contents.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace penmar::testing {
namespace {

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error("zip: read past the end");
    // Zip numbers are little-endian: the bytes 0x50 0x4b give 0x4b50. Going through unsigned char
    // keeps a byte above 0x7f from being sign-extended.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

std::string entry_content(zip_t* archive, const std::string& name) {
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    if (!file) throw std::runtime_error("zip: cannot open " + name);
    std::string content;
    char buffer[65536];
    zip_int64_t count;
    while ((count = zip_fread(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(count));
    zip_fclose(file);
    // Checked after zip_fclose so that the handle is released before the throw.
    if (count < 0) throw std::runtime_error("zip: cannot read " + name);
    return content;
}

}  // namespace

std::vector<ZipEntryInfo> inspect_zip(std::string_view bytes) {
    if (bytes.size() < 22) throw std::runtime_error("zip: too short");
    // An end record without a comment takes 22 bytes. The search runs backwards from there because
    // a comment of unknown length may follow the record.
    std::size_t end = bytes.size() - 22;
    while (u32(bytes, end) != 0x06054b50) {
        if (end == 0) throw std::runtime_error("zip: no end of central directory");
        --end;
    }
    const std::size_t count = u16(bytes, end + 10);
    std::size_t at = u32(bytes, end + 16);

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; it only borrows `bytes`, which must outlive the
    // archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // libzip takes over the source only when the open succeeds, so a failed open leaves it to
        // be freed here.
        if (source) zip_source_free(source);
        throw std::runtime_error(std::string("zip: ") + zip_error_strerror(&error));
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, zip_discard);

    std::vector<ZipEntryInfo> entries;
    for (std::size_t i = 0; i < count; ++i) {
        if (u32(bytes, at) != 0x02014b50) throw std::runtime_error("zip: bad central directory");
        ZipEntryInfo entry;
        entry.method = u16(bytes, at + 10);
        entry.dos_time = u16(bytes, at + 12);
        entry.dos_date = u16(bytes, at + 14);
        entry.compressed_size = u32(bytes, at + 20);
        const std::size_t name_length = u16(bytes, at + 28);
        entry.central_extra_length = u16(bytes, at + 30);
        const std::size_t comment_length = u16(bytes, at + 32);
        const std::size_t local = u32(bytes, at + 42);
        entry.name = std::string(bytes.substr(at + 46, name_length));
        if (u32(bytes, local) != 0x04034b50) throw std::runtime_error("zip: bad local header");
        entry.local_extra_length = u16(bytes, local + 28);
        entry.content = entry_content(archive, entry.name);
        entries.push_back(std::move(entry));
        // A central header is 46 fixed bytes followed by name, extra field and comment. An 8-byte
        // name with neither of the others moves on by 54.
        at += 46 + name_length + entry.central_extra_length + comment_length;
    }
    return entries;
}

}  // namespace penmar::testing
