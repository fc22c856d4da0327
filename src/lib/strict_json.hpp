// The one JSON reader of the program. Everything that comes from outside (page calls, files on disk)
// is read here, so every reader refuses the same things with the same texts: a byte-order mark,
// malformed JSON, nesting deeper than `max_json_depth`, and (for records) a key given twice.
// nlohmann-json is the document model and writer; its own error texts never reach the writer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace penmar {

using ordered_json = nlohmann::ordered_json;

inline constexpr int max_json_depth = 128;

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct JsonError {
    std::string message;
    TextPosition position;
    // The message as the writer sees it: "<message> at line L column C".
    std::string text() const;
};

// Where a value begins (its first byte) and ends in the text.
struct ValueSpan {
    TextPosition start;
    TextPosition end;
};

// A parsed document. Objects keep their key order; a key given twice keeps its last value, in the
// place where the key first came, and is remembered so that record decoders can refuse it where a
// key must be unique.
//
// What the reader remembers about a value (where it is in the text, whether its key was given twice)
// is kept by the value's address inside `value`, not by its path: a path built for every value costs
// as much as every key above it, which for a long key over deep lists is hundreds of times the text.
// Those addresses hold while the document is moved, never copied, so a document cannot be copied.
struct JsonDocument {
    JsonDocument() = default;
    // Takes `value` apart without allocating (see json_teardown.hpp): a document read from outside
    // may be millions of values wide, and freeing it must not fail.
    ~JsonDocument();
    JsonDocument(JsonDocument&&) = default;
    JsonDocument& operator=(JsonDocument&&) = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    ordered_json value;
    TextPosition end;
    bool read_as_stream = false;  // see ParseOptions

    // Where the key of the member whose value is `member` was given a second time, if it was.
    std::optional<TextPosition> repeated_key(const ordered_json& member) const;
    // Where `node` (a value inside `value`) begins and ends; zeros unless positions were asked for,
    // as they are for files.
    ValueSpan span(const ordered_json& node) const;

private:
    friend class JsonReader;
    std::unordered_map<const ordered_json*, TextPosition> repeated_keys_;
    std::unordered_map<const ordered_json*, ValueSpan> spans_;
    ValueSpan root_span_;
};

struct ParseOptions {
    bool track_positions = false;
    // Record decoders report what a reader of the text as a stream reports: a record given as an
    // array with more values than it has fields stops at the first value too many, with "trailing
    // characters" and that value's position, rather than reporting the array's length.
    bool read_as_stream = false;
    // Text from outside whose length is bounded can still stand for millions of tiny values ("{},"
    // is three bytes but a heap object once parsed); a document with more values than this is
    // refused with "too many values" at the first one too many, before it holds them all.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
};

// Reads `text` whole. Running out of memory while reading is refused like malformed text ("out of
// memory", where the reader was), so whoever asked gets an answer and the process goes on.
std::expected<JsonDocument, JsonError> parse_json(std::string_view text, ParseOptions options = {});

// The reader's steps over keys on this thread so far: each key compared with another while looking
// a key up, and each member looked up to note its key given again. Linear in the text read whatever
// the keys; tests bound the reader's work by it rather than by a clock.
std::size_t json_key_steps_on_this_thread();

// Number text as the reader's messages and the program's own files show it: the shortest digits
// that read back to the same value, in plain decimal notation with ".0" on whole numbers (80.0,
// 260.5, 0.0001), and in exponent notation only far from 1 (1e16, 1.5e-7).
std::string format_float(double value);
// The same for a 32-bit value (shortest digits of the float itself: 0.1f is "0.1").
std::string format_float32(float value);

}  // namespace penmar
