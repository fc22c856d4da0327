// The strict JSON reader on any bytes: it answers a document or an error, never crashes, never
// recurses past its depth limit; what it accepts, the writer writes back as text that the reader
// accepts again, with the same value when the text was UTF-8; and the record decoder takes any
// document it produced.
#include "lib/decode.hpp"
#include "lib/strict_json.hpp"
#include "lib/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A record shaped like the project's own (texts, unsigned numbers, an optional, a list of records),
// so that every path of the record decoder runs on what the reader produced.
struct Entry {
    std::string id;
    std::uint32_t order = 0;
    std::optional<std::string> summary;
};

struct Record {
    std::string title;
    std::vector<Entry> entries;
};

}  // namespace

template <>
struct penmar::Decoder<Entry> {
    static std::expected<Entry, DecodeError> decode(const JsonNode& node) {
        return decode_record<Entry>(node, "Entry", Field<Entry, std::string>{"id", &Entry::id},
                                    Field<Entry, std::uint32_t>{"order", &Entry::order},
                                    Field<Entry, std::optional<std::string>>{"summary", &Entry::summary});
    }
};

template <>
struct penmar::Decoder<Record> {
    static std::expected<Record, DecodeError> decode(const JsonNode& node) {
        return decode_record<Record>(node, "Record", Field<Record, std::string>{"title", &Record::title},
                                     Field<Record, std::vector<Entry>>{"entries", &Record::entries});
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool positions : {false, true}) {
        auto parsed = penmar::parse_json(text, {.track_positions = positions});
        if (!parsed) {
            (void)parsed.error().text();
            continue;
        }
        // The program writes every value with bytes that are not UTF-8 replaced. Its text reaches
        // the reader already checked as UTF-8 (files) or as the page's own strings, so the round
        // trip must be exact for such text; for other bytes it must only not crash.
        const std::string written = parsed->value.dump(-1, ' ', false, penmar::ordered_json::error_handler_t::replace);
        const auto again = penmar::parse_json(written);
        if (!again || (penmar::is_valid_utf8(text) && again->value != parsed->value)) {
            std::fprintf(stderr, "accepted a document whose written form reads differently: %s\n", written.c_str());
            std::abort();
        }
        if (positions) {
            auto record = penmar::decode<Record>(penmar::JsonNode{parsed->value, *parsed});
            if (!record) (void)record.error().text();
        }
    }
    return 0;
}
