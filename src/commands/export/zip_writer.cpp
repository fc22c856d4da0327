/*
 * Builds a ZIP archive in memory from entries the caller owns. `deflate_entries` first compresses
 * every deflated entry in parallel pieces and joins them, then `build_zip` gives libzip each entry
 * as a source: stored ones as plain buffers, the others through the `deflated_source` callback.
 * libzip reads those sources only when the archive closes, so the caller's data and the deflated
 * entries must live until then. Last, the finished bytes are read back from the buffer source the
 * archive was written to.
 */
#include "commands/export/zip_writer.hpp"

#include "lib/parallel.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace penmar {
namespace {

// 1980-01-01 in the DOS date layout (years since 1980 << 9 | month << 5 | day) at 00:00:00.
constexpr zip_uint16_t dos_date_1980_01_01 = (0U << 9) | (1U << 5) | 1U;
constexpr zip_uint16_t dos_time_midnight = 0;

// Deflating is most of the time a book's archive takes, so entries are deflated in pieces on a few
// threads at once, the way parallel gzip does it: each piece starts from the 32 KiB before it as
// its dictionary and ends on a byte boundary, so the pieces joined are one ordinary deflate stream
// that any reader inflates, about the size of one made in a single pass.
constexpr std::size_t piece_bytes = 128 * 1024;
constexpr std::size_t window_bytes = 32 * 1024;

// One slice of an entry, `begin` up to but not including `end`. Each thread writes only to its own
// piece, so the pieces need no lock.
struct DeflatedPiece {
    std::size_t entry = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool last = false;
    std::string bytes;
    uLong crc = 0;
};

// The entry's data, already deflated, with the sizes and checksum the archive records.
struct DeflatedEntry {
    // `size` and `crc` describe the data before compression and `bytes` the data after it;
    // `read_at` is how far libzip has read `bytes`.
    std::string bytes;
    std::size_t size = 0;
    uLong crc = 0;
    std::size_t read_at = 0;
};

// Fills in `bytes` and `crc` of the piece. It reads `data` before `piece.begin` too, for the
// dictionary, so it needs the whole entry and not just the slice.
bool deflate_piece(std::string_view data, DeflatedPiece& piece) {
    z_stream stream{};
    // zlib's own default level, the one most ZIP writers use.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // Frees zlib's state on every return below. It is set up only after `deflateInit2` succeeded.
    std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, deflateEnd);
    // The first piece has nothing before it. The one that begins at 128 KiB takes the bytes from
    // 96 KiB to 128 KiB as its dictionary, which a reader will already have inflated by then.
    if (piece.begin > 0) {
        const std::size_t from = piece.begin - std::min(piece.begin, window_bytes);
        if (deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(data.data() + from),
                                 static_cast<uInt>(piece.begin - from)) != Z_OK)
            return false;
    }
    const std::size_t length = piece.end - piece.begin;
    // The bound is for one finishing call; the extra 64 bytes leave room for the flush marker. If
    // that is still too little, the loop below grows the buffer.
    piece.bytes.resize(deflateBound(&stream, static_cast<uLong>(length)) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + piece.begin));
    stream.avail_in = static_cast<uInt>(length);
    // Only the last piece may finish the stream, as a reader stops at the final block and would
    // miss any piece after it. The sync flush ends the others on a byte boundary, so their bytes
    // can simply be joined.
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
        // Both values are worked out anew in each round, because the resize below can move the
        // buffer. `total_out` is where the output goes on.
        stream.next_out = reinterpret_cast<Bytef*>(piece.bytes.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(piece.bytes.size() - stream.total_out);
        const int status = deflate(&stream, flush);
        // A sync flush has no end status of its own. It is complete once all input is taken and
        // output space is left over; a full buffer may mean that more is waiting.
        if (status == Z_STREAM_END || (status == Z_OK && !piece.last && stream.avail_in == 0 && stream.avail_out > 0)) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return false;
        piece.bytes.resize(piece.bytes.size() * 2);
    }
    piece.bytes.resize(stream.total_out);
    piece.crc = crc32(0, reinterpret_cast<const Bytef*>(data.data() + piece.begin), static_cast<uInt>(length));
    return true;
}

// Returns one element for each entry, at the same index. Those of stored entries stay empty, and
// `build_zip` does not use them.
std::expected<std::vector<DeflatedEntry>, std::string> deflate_entries(std::span<const ZipEntry> entries) {
    std::vector<DeflatedPiece> pieces;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].compression != ZipCompression::Deflated) continue;
        const std::size_t size = entries[i].data.size();
        // The end test comes after the push, so an empty entry still gets one piece and with it a
        // valid, finished stream. An entry of 300 KiB gives pieces of 128, 128 and 44 KiB; one of
        // exactly 128 KiB gives a single piece, with no empty one after it.
        for (std::size_t begin = 0;; begin += piece_bytes) {
            const std::size_t end = std::min(size, begin + piece_bytes);
            pieces.push_back({i, begin, end, end == size, {}, 0});
            if (end == size) break;
        }
    }
    // `char` and not `bool`: `std::vector<bool>` packs its flags into shared words, which several
    // threads could not write at once.
    std::vector<char> deflated(pieces.size(), 0);
    for_each_index_in_parallel(pieces.size(), [&](std::size_t i) {
        deflated[i] = deflate_piece(entries[pieces[i].entry].data, pieces[i]) ? 1 : 0;
    });
    if (std::find(deflated.begin(), deflated.end(), 0) != deflated.end())
        return std::unexpected(std::string("Compression error: could not deflate the archive's data"));

    std::vector<DeflatedEntry> out(entries.size());
    // The pieces were made in entry order and by rising `begin`, so appending them in turn
    // restores each entry's stream.
    for (auto& piece : pieces) {
        DeflatedEntry& entry = out[piece.entry];
        const std::size_t length = piece.end - piece.begin;
        // Joins the checksums without reading the data again. The length is that of the
        // uncompressed piece, since the checksum covers the data before compression.
        entry.crc = piece.begin == 0 ? piece.crc : crc32_combine(entry.crc, piece.crc, static_cast<z_off_t>(length));
        entry.size += length;
        entry.bytes += piece.bytes;
    }
    return out;
}

// Hands libzip data that is already deflated: with the method, sizes and checksum in its stat,
// libzip copies the bytes into the archive as they are.
zip_int64_t deflated_source(void* user_data, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<DeflatedEntry*>(user_data);
    switch (command) {
        // Starts again from the first byte, so libzip can open the source more than once.
        case ZIP_SOURCE_OPEN: entry->read_at = 0; return 0;
        case ZIP_SOURCE_READ: {
            // At the end the count is 0, which tells libzip that the data is finished.
            const std::size_t count = std::min<std::size_t>(length, entry->bytes.size() - entry->read_at);
            std::memcpy(data, entry->bytes.data() + entry->read_at, count);
            entry->read_at += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            // libzip uses just the fields flagged here. The method and both sizes must be among
            // them for the data to count as already compressed.
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            stat->size = entry->size;
            stat->comp_size = entry->bytes.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = static_cast<zip_uint32_t>(entry->crc);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
    }
}

// Copies the message before `zip_error_fini` releases what it may point to, so `error` is finished
// after this call.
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
    auto deflated = deflate_entries(entries);
    if (!deflated) return std::unexpected(deflated.error());

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceDeleter> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) return std::unexpected(error_text(&error));
    // The archive writes into `buffer` when it closes; keep the buffer alive past that to read it.
    zip_source_keep(buffer.get());
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        // The failed open did not take over the reference, so it is dropped by hand; `buffer`
        // still drops its own.
        zip_source_free(buffer.get());  // drop the reference taken for the archive
        return std::unexpected(error_text(&error));
    }
    auto fail = [&]() -> std::expected<std::string, std::string> {
        // The message belongs to the archive, so it is copied before the archive is discarded.
        std::string text = zip_strerror(archive);
        zip_discard(archive);
        return std::unexpected(text);
    };

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        const bool stored = entry.compression == ZipCompression::Stored;
        // The last 0 tells libzip not to free the caller's data. The pointer into `deflated` stays
        // good because that vector is not changed again.
        zip_source_t* source = stored ? zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0)
                                      : zip_source_function(archive, deflated_source, &(*deflated)[i]);
        if (!source) return fail();
        // A `string_view` need not end in a NUL, which the C call needs, hence the `std::string`.
        const zip_int64_t index = zip_file_add(archive, std::string(entry.name).c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // The archive owns the source only once it has been added, so after a failed add it is
            // freed here.
            zip_source_free(source);
            return fail();
        }
        const auto added = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, added, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_dostime(archive, added, dos_time_midnight, dos_date_1980_01_01, 0) != 0)
            return fail();
    }
    // Here libzip reads the sources and writes the archive. A failed close leaves `archive` open,
    // so `fail` can still read its error and discard it.
    if (zip_close(archive) != 0) return fail();

    zip_source_t* source = buffer.get();
    if (zip_source_open(source) != 0) return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
    std::string bytes;
    // The size is found by seeking to the end; then the position goes back to 0 for the read.
    bool ok = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(source) : -1;
    ok = ok && size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        // A short read counts as a failure, so a cut-off archive is never returned.
        ok = zip_source_read(source, bytes.data(), bytes.size()) == size;
    }
    std::string text = ok ? "" : zip_error_strerror(zip_source_error(source));
    zip_source_close(source);
    if (!ok) return std::unexpected(text);
    return bytes;
}

}  // namespace penmar
